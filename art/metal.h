// Metal surfaces for controls and placards: brushed plates, round knobs.
#pragma once

#include <cstdint>

#include <cairo.h>

#include "art/color.h"
#include "art/geometry.h"

namespace art {

// A rectangle of brushed metal (x, y, width, height in canvas coordinates): `base` colour with
// fine streaks along x (or along y if `vertical`), lit from the top; the same for the same seed.
void brushed_metal(cairo_t* cr, double x, double y, double width, double height, Rgb base, uint64_t seed = 1,
                   bool vertical = false);

// A round knob seen from above: a knurled skirt of `ridges` grip ridges (0 = smooth) around a
// domed cap, lit from the upper left.
void draw_knob(cairo_t* cr, Point centre, double radius, Rgb base, int ridges = 24);

}  // namespace art

// The long pointer of the round engine dials and the cap over its pivot.
#pragma once

#include <cairo.h>

#include "art/color.h"
#include "art/geometry.h"

namespace art {

// A pointer lying along the x axis of an image_width x image_height image: the full image height
// across x = widest_x, a short tail narrowing to a point at the left edge, a slim shaft out to a
// short point at the right edge, centred on row mid_y.
void fill_pointer_needle(cairo_t* cr, int image_width, int image_height, double widest_x, double mid_y, Rgb colour);

// A dome over a needle's pivot, lit from straight above so that turning the needle does not
// turn its light.
void draw_hub_cap(cairo_t* cr, Point centre, double radius, Rgb lit, Rgb shadow);

}  // namespace art

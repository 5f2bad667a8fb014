// Drawing for round instruments: the case (bezel, corner screws, dial paint) and the scale
// (ticks, colour bands and arcs, numbers) laid out by a NeedleScale, so marks stand exactly where
// the host will turn the needle. Any size of dial works; every helper takes its centre and radii.
// Angles follow art/geometry.h (degrees, y down, growing clockwise).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <cairo.h>

#include "art/color.h"
#include "art/geometry.h"
#include "art/lettering.h"
#include "art/scale.h"

namespace art {

// ---- the case ----

// A metal bezel ring between r_inner and r_outer: lit from `light_angle_deg` (the direction the
// light comes from), with a raised outer rim and a sunken inner lip where it meets the dial.
struct BezelStyle {
  Rgb light{164, 164, 170};
  Rgb dark{16, 16, 18};
  double light_angle_deg = -135.0;  // upper left
  double lip = 5.0;                 // width of the sunken inner lip in pixels
};
void draw_bezel(cairo_t* cr, Point centre, double r_outer, double r_inner, const BezelStyle& style = {});

// Dial paint over a disc. `mottle` (0 = flat) scatters faint lighter and darker flecks, the same
// for the same seed; paint never reaches pure black.
void paint_dial(cairo_t* cr, Point centre, double radius, Rgb paint, double mottle = 0.0, uint64_t seed = 1);

enum class ScrewHead { Cross, Slot };
// A domed screw head of `radius`, its slot(s) turned to `slot_angle_deg`.
void draw_screw(cairo_t* cr, Point centre, double radius, double slot_angle_deg, ScrewHead head = ScrewHead::Cross);
// One screw in each corner of a width x height image, centred `inset` pixels from both edges and
// each turned differently, as screws are.
void draw_corner_screws(cairo_t* cr, int width, int height, double inset, double radius);

// ---- the scale ----

// One straight mark pointing at the pivot, its outer end at r_outer, reaching `length` inwards.
void draw_tick(cairo_t* cr, Point pivot, double angle_deg, double r_outer, double length, double width, Rgb colour);

// A kind of tick, standing at the values that are whole multiples of `every`.
struct TickClass {
  double every;
  double length;
  double width;
  Rgb colour;
};
// Ticks from `from` to `to` at the scale's angle for each value, outer ends `inset` inside the
// scale's radius. Each value takes the first class in `classes` whose `every` it falls on, so
// list the long ticks first; the last class's `every` is the spacing of all ticks.
void draw_scale_ticks(cairo_t* cr, const NeedleScale& scale, double from, double to,
                      std::span<const TickClass> classes, double inset = 0.0);

// A coloured band over the scale from value `from` to value `to`, between `inset_outer` and
// `inset_inner` pixels inside the scale's radius (following it where the radius varies).
void fill_scale_band(cairo_t* cr, const NeedleScale& scale, double from, double to, double inset_outer,
                     double inset_inner, Rgb colour);

// Numbers (or any labels) for scale values, upright, each placed with draw_label_inside at its
// value's angle, reaching out to `inset` pixels inside the scale's radius. Set the font first.
struct ScaleLabel {
  double value;
  std::string text;
};
void draw_scale_labels(cairo_t* cr, const NeedleScale& scale, std::span<const ScaleLabel> labels, double inset,
                       Rgb colour);

// Upright text in direction `angle_deg` from `pivot`, its ink box reaching out to exactly
// `radius` along that direction: how numbers sit inside a ring of ticks.
void draw_label_inside(cairo_t* cr, std::string_view text, Point pivot, double angle_deg, double radius, Rgb colour);

}  // namespace art

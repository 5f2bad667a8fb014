#include "art/pointer_needle.h"

#include <numbers>

namespace art {

void fill_pointer_needle(cairo_t* cr, int image_width, int image_height, double widest_x, double mid_y, Rgb colour) {
  const double tip = image_width - 0.5 - widest_x;  // to the image's right edge
  const double tail = widest_x + 0.5;               // to the image's left edge
  const double half = image_height / 2.0;           // the full image height at widest_x

  cairo_save(cr);
  cairo_translate(cr, widest_x, mid_y);
  // Upper outline from the tail point, over the widest place, out to the tip; the lower mirrors it.
  cairo_move_to(cr, -tail, 0.0);
  cairo_curve_to(cr, -tail * 0.6, -half * 0.45, -tail * 0.3, -half, 0.0, -half);
  cairo_curve_to(cr, 6.0, -half, 9.0, -3.2, 22.0, -2.4);
  cairo_line_to(cr, tip - 9.0, -1.6);
  cairo_line_to(cr, tip, -0.6);
  cairo_line_to(cr, tip, 0.6);
  cairo_line_to(cr, tip - 9.0, 1.6);
  cairo_line_to(cr, 22.0, 2.4);
  cairo_curve_to(cr, 9.0, 3.2, 6.0, half, 0.0, half);
  cairo_curve_to(cr, -tail * 0.3, half, -tail * 0.6, half * 0.45, -tail, 0.0);
  cairo_close_path(cr);
  set_source(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_hub_cap(cairo_t* cr, Point centre, double radius, Rgb lit, Rgb shadow) {
  cairo_pattern_t* cap = cairo_pattern_create_radial(centre.x, centre.y, 1.0, centre.x, centre.y, radius);
  add_stop(cap, 0.0, lit);
  add_stop(cap, 1.0, shadow);
  cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
  cairo_set_source(cr, cap);
  cairo_fill(cr);
  cairo_pattern_destroy(cap);
}

}  // namespace art

#include "art/metal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "art/noise.h"

namespace art {

void brushed_metal(cairo_t* cr, double x, double y, double width, double height, Rgb base, uint64_t seed,
                   bool vertical) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  // Lit from the top: a little lighter above, darker below.
  cairo_pattern_t* light = cairo_pattern_create_linear(x, y, x, y + height);
  add_stop(light, 0.0, shade(base, 1.18));
  add_stop(light, 1.0, shade(base, 0.82));
  cairo_set_source(cr, light);
  cairo_paint(cr);
  cairo_pattern_destroy(light);
  // Streaks: thin full-length lines of slightly varied brightness, one every pixel or so.
  Noise noise(seed);
  const double across = vertical ? width : height;
  cairo_set_line_width(cr, 1.0);
  for (double t = 0.5; t < across; t += noise.between(0.6, 1.4)) {
    const double f = 1.0 + noise.between(-0.12, 0.12);
    set_source(cr, shade(base, f), 0.45);
    if (vertical) {
      cairo_move_to(cr, x + t, y);
      cairo_line_to(cr, x + t, y + height);
    } else {
      cairo_move_to(cr, x, y + t);
      cairo_line_to(cr, x + width, y + t);
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

void draw_knob(cairo_t* cr, Point c, double r, Rgb base, int ridges) {
  cairo_save(cr);
  // Skirt with grip ridges: alternating light and dark wedges, dimmed away from the light.
  cairo_arc(cr, c.x, c.y, r, 0, 2 * std::numbers::pi);
  set_source(cr, shade(base, 0.7));
  cairo_fill(cr);
  for (int i = 0; i < ridges; ++i) {
    const double a0 = 360.0 * i / ridges;
    const double a1 = a0 + 180.0 / ridges;
    const double lit = 0.5 + 0.5 * std::cos(radians(a0 - (-135.0)));
    cairo_move_to(cr, c.x, c.y);
    cairo_arc(cr, c.x, c.y, r, radians(a0), radians(a1));
    cairo_close_path(cr);
    set_source(cr, shade(base, 0.8 + 0.5 * lit));
    cairo_fill(cr);
  }
  // Domed cap.
  const double cap = r * (ridges > 0 ? 0.8 : 1.0);
  const Point hot = polar(c, -135.0, cap * 0.45);
  cairo_pattern_t* dome = cairo_pattern_create_radial(hot.x, hot.y, cap * 0.05, c.x, c.y, cap);
  add_stop(dome, 0.0, shade(base, 1.6));
  add_stop(dome, 0.55, base);
  add_stop(dome, 1.0, shade(base, 0.55));
  cairo_arc(cr, c.x, c.y, cap, 0, 2 * std::numbers::pi);
  cairo_set_source(cr, dome);
  cairo_fill(cr);
  cairo_pattern_destroy(dome);
  // Rim line so the knob stands off whatever it sits on.
  cairo_arc(cr, c.x, c.y, r - 0.5, 0, 2 * std::numbers::pi);
  set_source(cr, shade(base, 0.4));
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace art

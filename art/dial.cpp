#include "art/dial.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "art/noise.h"

namespace art {
namespace {

void circle(cairo_t* cr, Point c, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, r, 0.0, 2 * std::numbers::pi);
}

// A linear gradient across a disc, `from` on the side facing `angle_deg`, `to` on the far side.
cairo_pattern_t* gradient_across(Point c, double r, double angle_deg, Rgb from, Rgb to) {
  const Point near = polar(c, angle_deg, r);
  const Point far = polar(c, angle_deg + 180.0, r);
  cairo_pattern_t* p = cairo_pattern_create_linear(near.x, near.y, far.x, far.y);
  add_stop(p, 0.0, from);
  add_stop(p, 1.0, to);
  return p;
}

void fill_disc_with(cairo_t* cr, Point c, double r, cairo_pattern_t* pattern) {
  cairo_save(cr);
  circle(cr, c, r);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

// Paint must stay visible to the host: no channel combination may come out as pure black.
Rgb never_nothing(Rgb c) { return is_nothing(c) ? Rgb{1, 1, 1} : c; }

bool is_multiple(double v, double every) {
  const double k = v / every;
  return std::abs(k - std::round(k)) < 1e-9;
}

}  // namespace

void draw_bezel(cairo_t* cr, Point centre, double r_outer, double r_inner, const BezelStyle& s) {
  if (!(r_inner > 0 && r_outer > r_inner + s.lip)) throw std::invalid_argument("bezel radii leave no ring");
  const double a = s.light_angle_deg;
  const double ring = r_outer - r_inner - s.lip;
  // Raised rim: its outer edge catches the light on the lit side and falls into shadow opposite.
  fill_disc_with(cr, centre, r_outer, gradient_across(centre, r_outer, a, s.light, s.dark));
  // The bezel's face, a gentler slope of the same light, stepped down from the rim.
  const double face = r_outer - std::max(2.0, ring * 0.18);
  fill_disc_with(cr, centre, face,
                 gradient_across(centre, face, a, mix(s.light, s.dark, 0.3), mix(s.light, s.dark, 0.85)));
  // A soft sheen on the face where the light falls.
  const Point hot = polar(centre, a, face - ring * 0.5);
  cairo_pattern_t* sheen = cairo_pattern_create_radial(hot.x, hot.y, 0.0, hot.x, hot.y, face * 0.9);
  add_stop(sheen, 0.0, s.light, 0.45);
  add_stop(sheen, 1.0, s.light, 0.0);
  cairo_save(cr);
  circle(cr, centre, face);
  circle(cr, centre, r_inner + s.lip);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(sheen);
  // Sunken lip down to the dial: in shadow on the lit side, lit on the far side.
  fill_disc_with(cr, centre, r_inner + s.lip,
                 gradient_across(centre, r_inner + s.lip, a, mix(s.light, s.dark, 0.95), mix(s.light, s.dark, 0.4)));
  // Where the dial meets the lip, a thin shadow line.
  cairo_save(cr);
  circle(cr, centre, r_inner + 0.5);
  set_source(cr, never_nothing(shade(s.dark, 0.5)));
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void paint_dial(cairo_t* cr, Point centre, double radius, Rgb paint, double mottle, uint64_t seed) {
  cairo_save(cr);
  circle(cr, centre, radius);
  cairo_clip_preserve(cr);
  set_source(cr, never_nothing(paint));
  cairo_fill(cr);
  if (mottle > 0) {
    Noise noise(seed);
    const int flecks = static_cast<int>(radius * radius * 0.5);
    for (int i = 0; i < flecks; ++i) {
      const double angle = noise.between(0.0, 360.0);
      const double r = radius * std::sqrt(noise.unit());
      const Point p = polar(centre, angle, r);
      const double f = 1.0 + mottle * noise.between(-1.0, 1.0);
      circle(cr, p, noise.between(0.6, 1.8));
      set_source(cr, never_nothing(shade(paint, f)), 0.5);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
}

void draw_screw(cairo_t* cr, Point c, double r, double slot_angle_deg, ScrewHead head) {
  const Point lit = polar(c, -135.0, r * 0.45);
  cairo_pattern_t* dome = cairo_pattern_create_radial(lit.x, lit.y, r * 0.1, c.x, c.y, r);
  add_stop(dome, 0.0, {206, 206, 200});
  add_stop(dome, 0.6, {128, 128, 124});
  add_stop(dome, 1.0, {58, 58, 56});
  fill_disc_with(cr, c, r, dome);
  cairo_save(cr);
  circle(cr, c, r - 0.5);
  set_source(cr, {30, 30, 30});
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);

  // Slots: a dark groove with a bright edge on the side away from the light.
  const double half = r * 0.78;
  const double slot_width = std::max(1.5, r * 0.26);
  const int slots = head == ScrewHead::Cross ? 2 : 1;
  cairo_translate(cr, c.x, c.y);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int i = 0; i < slots; ++i) {
    cairo_save(cr);
    cairo_rotate(cr, radians(slot_angle_deg + 90.0 * i));
    cairo_move_to(cr, -half, 0.6);
    cairo_line_to(cr, half, 0.6);
    set_source(cr, {170, 170, 164});
    cairo_set_line_width(cr, slot_width);
    cairo_stroke(cr);
    cairo_move_to(cr, -half, 0.0);
    cairo_line_to(cr, half, 0.0);
    set_source(cr, {24, 24, 24});
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

void draw_corner_screws(cairo_t* cr, int width, int height, double inset, double radius) {
  const double right = width - 1 - inset;
  const double bottom = height - 1 - inset;
  const Point corners[4] = {{inset, inset}, {right, inset}, {inset, bottom}, {right, bottom}};
  const double turns[4] = {23.0, 67.0, 81.0, 38.0};
  for (int i = 0; i < 4; ++i) draw_screw(cr, corners[i], radius, turns[i]);
}

void draw_tick(cairo_t* cr, Point pivot, double angle_deg, double r_outer, double length, double width, Rgb colour) {
  const Point outer = polar(pivot, angle_deg, r_outer);
  const Point inner = polar(pivot, angle_deg, r_outer - length);
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, inner.x, inner.y);
  cairo_line_to(cr, outer.x, outer.y);
  set_source(cr, colour);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void draw_scale_ticks(cairo_t* cr, const NeedleScale& scale, double from, double to,
                      std::span<const TickClass> classes, double inset) {
  if (classes.empty()) return;
  const double step = classes.back().every;
  if (!(step > 0)) throw std::invalid_argument("tick spacing must be positive");
  const long count = std::lround(std::floor((to - from) / step + 1e-9));
  for (long i = 0; i <= count; ++i) {
    const double v = from + step * static_cast<double>(i);
    const auto kind = std::find_if(classes.begin(), classes.end(), [v](const TickClass& c) { return is_multiple(v, c.every); });
    const TickClass& tick = kind != classes.end() ? *kind : classes.back();
    draw_tick(cr, scale.pivot(), scale.angle(v), scale.radius(v) - inset, tick.length, tick.width, tick.colour);
  }
}

void fill_scale_band(cairo_t* cr, const NeedleScale& scale, double from, double to, double inset_outer,
                     double inset_inner, Rgb colour) {
  // Sampled every quarter degree: straight chords that close are indistinguishable from arcs,
  // and they follow a radius that changes from row to row.
  const double sweep = std::abs(scale.angle(to) - scale.angle(from));
  const int samples = std::max(2, static_cast<int>(std::ceil(sweep * 4.0)) + 1);
  cairo_save(cr);
  cairo_new_path(cr);
  for (int i = 0; i < samples; ++i) {
    const double v = from + (to - from) * i / (samples - 1);
    const Point p = scale.at(v, inset_outer);
    cairo_line_to(cr, p.x, p.y);
  }
  for (int i = samples - 1; i >= 0; --i) {
    const double v = from + (to - from) * i / (samples - 1);
    const Point p = scale.at(v, inset_inner);
    cairo_line_to(cr, p.x, p.y);
  }
  cairo_close_path(cr);
  set_source(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_label_inside(cairo_t* cr, std::string_view text, Point pivot, double angle_deg, double radius, Rgb colour) {
  const TextBox box = measure(cr, text);
  const double a = radians(angle_deg);
  // How far the box reaches from its centre along the direction.
  const double reach = std::abs(std::cos(a)) * box.width / 2 + std::abs(std::sin(a)) * box.height / 2;
  draw_text(cr, text, polar(pivot, angle_deg, radius - reach), colour);
}

void draw_scale_labels(cairo_t* cr, const NeedleScale& scale, std::span<const ScaleLabel> labels, double inset,
                       Rgb colour) {
  for (const ScaleLabel& label : labels)
    draw_label_inside(cr, label.text, scale.pivot(), scale.angle(label.value), scale.radius(label.value) - inset, colour);
}

}  // namespace art

// Drawing for trim indicators: a knurled trim wheel seen edge-on through a slot in a dark bezel,
// and flat painted marks beside it. Everything is laid out on whole pixels.
//
// The helpers work in a frame of two axes: `along`, the direction in which the wheel's rim moves
// (and the indicator's bar travels), and `across`. Drawn as they are, `along` is y (an upright
// wheel); under transpose() it is x (a wheel lying across the panel). Either way the light comes
// from the low `along` and low `across` side, which transpose() keeps at the upper left.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include <cairo.h>

#include "art/color.h"

namespace art::trim {

// Whole pixels from..to in both axes, ends included.
struct Span {
  int from;
  int to;
  int size() const { return to - from + 1; }
  double centre() const { return (from + to) / 2.0; }
  bool contains(int v) const { return from <= v && v <= to; }
};
struct Box {
  Span along;
  Span across;
};

// Swaps the axes of the frame: what follows draws `along` as x and `across` as y.
inline void transpose(cairo_t* cr) {
  cairo_matrix_t swap;
  cairo_matrix_init(&swap, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0);
  cairo_transform(cr, &swap);
}

// One pixel of the frame (pixel centres sit on whole coordinates, see art/canvas.h).
inline void put_pixel(cairo_t* cr, int along, int across, Rgb c) {
  cairo_rectangle(cr, across - 0.5, along - 0.5, 1.0, 1.0);
  set_source(cr, c);
  cairo_fill(cr);
}

inline void fill_box(cairo_t* cr, const Box& b, Rgb c) {
  cairo_rectangle(cr, b.across.from - 0.5, b.along.from - 0.5, b.across.size(), b.along.size());
  set_source(cr, c);
  cairo_fill(cr);
}

// Paint never reaches pure black, which the host shows as nothing.
inline Rgb paint(Rgb c) { return is_nothing(c) ? Rgb{1, 1, 1} : c; }

// A flat painted mark with a one-pixel lit edge at its low `along` end and a shaded one at its
// high end, so it reads as a slightly raised stripe; the body is `colour`.
inline void draw_mark(cairo_t* cr, const Box& mark, Rgb colour) {
  fill_box(cr, mark, colour);
  fill_box(cr, {{mark.along.from, mark.along.from}, mark.across}, shade(colour, 1.15));
  fill_box(cr, {{mark.along.to, mark.along.to}, mark.across}, paint(shade(colour, 0.72)));
}

struct BezelStyle {
  Rgb base{50, 50, 54};       // the bezel's face
  Rgb lit{112, 112, 118};     // edges facing the light
  Rgb shadow{18, 18, 20};     // edges turned away from it
  Rgb slot{10, 10, 11};       // the dark slot around the wheel
};

// A bevelled bezel plate over `outer` with a slot cut through it at `slot`: the plate's outer
// edges catch the light on the low sides, the slot's walls are in shadow on the low sides and lit
// on the high sides. The slot itself is left dark for the wheel to be drawn into.
inline void draw_bezel(cairo_t* cr, const Box& outer, const Box& slot, const BezelStyle& s = {}) {
  // Face: a gentle fall of light across the plate.
  const double a0 = outer.along.from - 0.5, a1 = outer.along.to + 0.5;
  const double c0 = outer.across.from - 0.5, c1 = outer.across.to + 0.5;
  cairo_pattern_t* face = cairo_pattern_create_linear(c0, a0, c1, a1);
  add_stop(face, 0.0, shade(s.base, 1.25));
  add_stop(face, 0.5, s.base);
  add_stop(face, 1.0, paint(shade(s.base, 0.7)));
  cairo_rectangle(cr, c0, a0, c1 - c0, a1 - a0);
  cairo_set_source(cr, face);
  cairo_fill(cr);
  cairo_pattern_destroy(face);

  // Outer bevel, two pixels: lit on the low sides, shaded on the high sides.
  for (int i = 0; i < 2; ++i) {
    const double t = i == 0 ? 1.0 : 0.5;
    const Rgb lit = mix(s.base, s.lit, t);
    const Rgb dark = mix(s.base, s.shadow, t);
    const Span along{outer.along.from + i, outer.along.to - i};
    const Span across{outer.across.from + i, outer.across.to - i};
    fill_box(cr, {{along.from, along.from}, across}, lit);
    fill_box(cr, {along, {across.from, across.from}}, lit);
    fill_box(cr, {{along.to, along.to}, {across.from + 1, across.to}}, dark);
    fill_box(cr, {{along.from + 1, along.to}, {across.to, across.to}}, dark);
  }

  // Slot walls, two pixels deep around the slot: the low walls face away from the light.
  for (int i = 1; i <= 2; ++i) {
    const double t = i == 1 ? 1.0 : 0.45;
    const Rgb wall_dark = paint(mix(s.base, s.shadow, t));
    const Rgb wall_lit = mix(s.base, s.lit, t * 0.8);
    const Span along{slot.along.from - i, slot.along.to + i};
    const Span across{slot.across.from - i, slot.across.to + i};
    fill_box(cr, {{along.from, along.from}, across}, wall_dark);
    fill_box(cr, {along, {across.from, across.from}}, wall_dark);
    fill_box(cr, {{along.to, along.to}, {across.from + 1, across.to}}, wall_lit);
    fill_box(cr, {{along.from + 1, along.to}, {across.to, across.to}}, wall_lit);
  }
  fill_box(cr, slot, s.slot);
}

struct WheelStyle {
  Rgb metal{74, 74, 78};     // the rim's paint where it faces the viewer squarely
  double visible_deg = 70;   // the rim shows from -visible to +visible degrees of its turn
  int ribs = 72;             // knurl ribs round the whole rim
  double light_deg = -24;    // where on the rim the light falls square (negative: low `along`)
  int gap = 1;               // dark clearance between the wheel and the slot's side walls
};

// The wheel's rim seen edge-on in `slot`: ribs crowd together and darken where the rim turns
// away towards the slot's ends, a sheen lies where the light falls square, the rim's two edges
// are chamfered, and the slot's ends shade the rim where it disappears under the bezel.
inline void draw_wheel(cairo_t* cr, const Box& slot, const WheelStyle& w = {}) {
  const double half = slot.along.size() / 2.0;
  const double radius = half / std::sin(w.visible_deg * std::numbers::pi / 180.0);
  const double pitch = 2.0 * std::numbers::pi / w.ribs;
  const double light = w.light_deg * std::numbers::pi / 180.0;
  const Span rim{slot.across.from + w.gap, slot.across.to - w.gap};
  constexpr int kSamples = 8;

  // Brightness of the rim at a point of its along axis (in pixels from the slot's centre).
  auto brightness = [&](double s) {
    const double turn = std::asin(std::clamp(s / radius, -1.0, 1.0));
    // Where the ribs are: grooves, a lit upper flank, the crown and a shaded lower flank.
    double f = turn / pitch - std::floor(turn / pitch);
    double profile = f < 0.20 ? 0.20 : f < 0.36 ? 1.45 : f < 0.80 ? 1.0 : 0.52;
    const double facing = std::max(0.0, std::cos(turn - light));
    const double sheen = 0.6 * std::exp(-std::pow((turn - light * 0.6) / 0.2, 2.0));
    return profile * (0.12 + 0.95 * facing) + sheen * (profile > 0.5 ? 1.0 : 0.25);
  };

  for (int a = slot.along.from; a <= slot.along.to; ++a) {
    double level = 0.0;
    for (int k = 0; k < kSamples; ++k) {
      const double s = a - 0.5 + (k + 0.5) / kSamples - slot.along.centre();
      level += brightness(s);
    }
    level /= kSamples;
    // Shadow of the bezel over the rim where it runs under the slot's ends.
    const double to_end = std::min(a - slot.along.from, slot.along.to - a);
    level *= 1.0 - 0.55 * std::exp(-to_end / 1.6);
    for (int c = rim.from; c <= rim.to; ++c) {
      const int edge = std::min(c - rim.from, rim.to - c);
      double chamfer = edge == 0 ? (c == rim.from ? 0.95 : 0.55) : edge == 1 ? 0.85 : 1.0;
      put_pixel(cr, a, c, paint(shade(w.metal, level * chamfer)));
    }
  }
}

}  // namespace art::trim

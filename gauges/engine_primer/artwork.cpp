// The engine primer: an all-black background and the knob pushed in and pulled out. The knob is a
// spun-metal disc with a chamfered rim, lit from the upper left; its engraving (ENGINE along the
// top of the rim, PRIMER along the bottom, two small lines between) is laid out upright and then
// turned a quarter-turn clockwise, so the tops of the letters face the right edge.
#include <cmath>
#include <numbers>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/lettering.h"
#include "art/noise.h"
#include "art/quantize.h"
#include "gauges/engine_primer/engine_primer.h"

namespace {

// The face pushed in: 53 pixels across, rows 1 to 53, columns 9 to 62 (the edge columns half
// covered), inside the mouse area's columns 8 to 62 and rows 0 to 54.
constexpr art::Point kFaceCentre{35.5, 27.0};
constexpr double kFaceRadius = 26.5;
constexpr double kChamfer = 2.5;

constexpr art::Rgb kSpunMetal{178, 179, 183};
constexpr art::Rgb kEngraving{34, 34, 38};
constexpr art::Rgb kShaft{46, 46, 50};

void circle(cairo_t* cr, art::Point c, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, r, 0.0, 2 * std::numbers::pi);
}

// Fine concentric turning marks and the bow-tie sheen they give under a light from the upper left.
void spun_metal(cairo_t* cr, art::Point c, double r) {
  cairo_save(cr);
  circle(cr, c, r);
  cairo_clip(cr);
  art::set_source(cr, kSpunMetal);
  cairo_paint(cr);
  art::Noise noise(7);
  cairo_set_line_width(cr, 0.6);
  for (double ring = 0.4; ring < r; ring += noise.between(0.45, 0.85)) {
    circle(cr, c, ring);
    art::set_source(cr, art::shade(kSpunMetal, 1.0 + noise.between(-0.13, 0.13)), 0.55);
    cairo_stroke(cr);
  }
  // Light where the turning marks face the light (across the upper-left to lower-right diagonal),
  // shade a quarter-turn away.
  constexpr int kWedges = 180;
  for (int i = 0; i < kWedges; ++i) {
    const double a0 = 360.0 * i / kWedges, a1 = 360.0 * (i + 1) / kWedges;
    const double sheen = std::cos(2.0 * art::radians((a0 + a1) / 2 - (-135.0)));
    cairo_move_to(cr, c.x, c.y);
    cairo_arc(cr, c.x, c.y, r, art::radians(a0), art::radians(a1));
    cairo_close_path(cr);
    if (sheen > 0)
      art::set_source(cr, {255, 255, 255}, 0.55 * sheen * sheen);
    else
      art::set_source(cr, {40, 40, 48}, 0.38 * sheen * sheen);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// The knob's face around `c`: chamfered rim, spun face, engraving.
void draw_face(cairo_t* cr, art::Point c) {
  // Chamfer: bright where it faces the light, dark on the far side.
  cairo_pattern_t* rim = cairo_pattern_create_linear(c.x - kFaceRadius * 0.7, c.y - kFaceRadius * 0.7,
                                                     c.x + kFaceRadius * 0.7, c.y + kFaceRadius * 0.7);
  art::add_stop(rim, 0.0, {236, 236, 238});
  art::add_stop(rim, 0.5, {150, 150, 156});
  art::add_stop(rim, 1.0, {58, 58, 64});
  circle(cr, c, kFaceRadius);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  circle(cr, c, kFaceRadius - 0.5);
  art::set_source(cr, {44, 44, 48});
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);

  spun_metal(cr, c, kFaceRadius - kChamfer);
  // The edge where the flat face meets the chamfer.
  circle(cr, c, kFaceRadius - kChamfer);
  art::set_source(cr, {110, 110, 116}, 0.8);
  cairo_set_line_width(cr, 0.7);
  cairo_stroke(cr);

  // Engraving, laid out upright about the centre and turned a quarter-turn clockwise.
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_rotate(cr, art::radians(90.0));
  const art::Point o{0.0, 0.0};
  art::set_font(cr, art::Font::SansBold, 8.0);
  art::draw_text_on_arc(cr, "ENGINE", o, 18.6, -90.0, kEngraving, art::ArcSide::Outside);
  art::draw_text_on_arc(cr, "PRIMER", o, 18.6, 90.0, kEngraving, art::ArcSide::Inside);
  art::set_font(cr, art::Font::CondensedBold, 7.0);
  art::draw_text(cr, "TURN TO", {0.0, -4.0}, kEngraving);
  art::draw_text(cr, "LOCK", {0.0, 4.6}, kEngraving);
  cairo_restore(cr);
}

// The pulled-out knob's shaft: a dark cylinder coming out of the panel nut at the top and running
// down behind the face, in the nut's shadow just below it.
void draw_shaft(cairo_t* cr, art::Point face) {
  const double half = 8.0;
  const double nut_half = 12.0, nut_top = 1.5, nut_bottom = 8.5;
  cairo_pattern_t* body = cairo_pattern_create_linear(face.x - half, 0, face.x + half, 0);
  art::add_stop(body, 0.0, art::shade(kShaft, 0.55));
  art::add_stop(body, 0.3, art::shade(kShaft, 1.9));
  art::add_stop(body, 0.45, art::shade(kShaft, 1.3));
  art::add_stop(body, 1.0, art::shade(kShaft, 0.45));
  cairo_rectangle(cr, face.x - half, nut_bottom, 2 * half, face.y - nut_bottom);
  cairo_set_source(cr, body);
  cairo_fill(cr);
  cairo_pattern_destroy(body);
  cairo_pattern_t* shadow = cairo_pattern_create_linear(0, nut_bottom, 0, nut_bottom + 5.0);
  art::add_stop(shadow, 0.0, {12, 12, 14}, 0.75);
  art::add_stop(shadow, 1.0, {12, 12, 14}, 0.0);
  cairo_rectangle(cr, face.x - half, nut_bottom, 2 * half, 5.0);
  cairo_set_source(cr, shadow);
  cairo_fill(cr);
  cairo_pattern_destroy(shadow);

  // The panel nut seen from the front: three flats of a hexagon, the middle one catching the light.
  const double flats[] = {-nut_half, -nut_half / 2, nut_half / 2, nut_half};
  const art::Rgb flat_colours[] = {{70, 70, 76}, {150, 150, 156}, {52, 52, 58}};
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, face.x + flats[i], nut_top, flats[i + 1] - flats[i], nut_bottom - nut_top);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, nut_top, 0, nut_bottom);
    art::add_stop(p, 0.0, art::shade(flat_colours[i], 1.25));
    art::add_stop(p, 1.0, art::shade(flat_colours[i], 0.8));
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  cairo_rectangle(cr, face.x - nut_half, nut_top, 2 * nut_half, nut_bottom - nut_top);
  art::set_source(cr, {30, 30, 34});
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
}

art::Canvas draw_knob(bool pulled) {
  art::Canvas canvas(kPrimerWidth, kPrimerHeight);
  cairo_t* cr = canvas.cr();
  art::Point face = kFaceCentre;
  if (pulled) {
    face.y += kPrimerPullRows;
    draw_shaft(cr, face);
  }
  draw_face(cr, face);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kPrimerBackgroundImage, quantize(Canvas(kPrimerWidth, kPrimerHeight))});  // all nothing
  out.push_back({kPrimerKnobImage, quantize(draw_knob(false))});
  out.push_back({kPrimerKnobImage + 3, quantize(draw_knob(true))});
  return out;
}

}  // namespace art

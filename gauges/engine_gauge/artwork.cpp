// The engine gauge's face and its two needles. All three scales are laid out from the needles'
// own tables, so every mark stands where the host turns a needle and every row's point lies on
// the mark it names. The oil-temperature face prints other numbers than the table's values below
// 50: its marks are laid out by printed number, anchored at the rows' points.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/dial.h"
#include "art/lettering.h"
#include "art/quantize.h"
#include "art/scale.h"
#include "gauges/engine_gauge/engine_gauge.h"

namespace {

constexpr int kFaceSize = 302;
constexpr art::Point kFaceCentre{151, 151};
constexpr double kBezelOuter = 149.5;
constexpr double kBezelInner = 136.0;

// The number the face prints at each row's point of OilTempNeedleTable.
constexpr double kPrintedAtTempRow[kOilTempNeedleRows] = {0, 20, 35, 45, 50, 60, 70, 80, 90, 100};

const art::BezelStyle kBlueGreyBezel{.light = {104, 116, 140}, .dark = {10, 12, 18}};
constexpr art::Rgb kMottledBlack{17, 17, 19};
constexpr art::Rgb kHubMetal{70, 72, 78};

// Colours of one stretch of a scale, from `from` up to the next stretch's `from`.
struct Stretch {
  double from;
  art::Rgb colour;
};

art::Rgb colour_at(std::span<const Stretch> stretches, double v) {
  art::Rgb c = stretches.front().colour;
  for (const Stretch& s : stretches)
    if (v >= s.from) c = s.colour;
  return c;
}

// A band at fixed radii following the scale's angles from `from` to `to`.
void ring_band(cairo_t* cr, const art::NeedleScale& scale, double from, double to, double r_outer, double r_inner,
               art::Rgb colour) {
  const double sweep = std::abs(scale.angle(to) - scale.angle(from));
  const int samples = std::max(2, static_cast<int>(std::ceil(sweep * 4.0)) + 1);
  cairo_save(cr);
  cairo_new_path(cr);
  for (int i = 0; i < samples; ++i) {
    const double v = from + (to - from) * i / (samples - 1);
    const art::Point p = art::polar(scale.pivot(), scale.angle(v), r_outer);
    cairo_line_to(cr, p.x, p.y);
  }
  for (int i = samples - 1; i >= 0; --i) {
    const double v = from + (to - from) * i / (samples - 1);
    const art::Point p = art::polar(scale.pivot(), scale.angle(v), r_inner);
    cairo_line_to(cr, p.x, p.y);
  }
  cairo_close_path(cr);
  art::set_source(cr, colour);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The arc of a scale drawn in its stretches' colours.
void coloured_arc(cairo_t* cr, const art::NeedleScale& scale, std::span<const Stretch> stretches, double to,
                  double radius, double width) {
  for (size_t i = 0; i < stretches.size(); ++i) {
    const double end = i + 1 < stretches.size() ? stretches[i + 1].from : to;
    ring_band(cr, scale, stretches[i].from, end, radius + width / 2, radius - width / 2, stretches[i].colour);
  }
}

// Marks standing outward from the arc at `r_arc`, every `step` from `from` to `to`; the marks at
// multiples of `long_every` reach `long_end`, the others `short_end`. Each takes its stretch's
// colour.
struct MarkStyle {
  double step, long_every;
  double r_arc, short_end, long_end;
  double short_width, long_width;
};

void outward_marks(cairo_t* cr, const art::NeedleScale& scale, double from, double to, const MarkStyle& m,
                   std::span<const Stretch> stretches) {
  const long count = std::lround((to - from) / m.step);
  for (long i = 0; i <= count; ++i) {
    const double v = from + m.step * static_cast<double>(i);
    const bool is_long = std::abs(std::remainder(v, m.long_every)) < 1e-9;
    const double end = is_long ? m.long_end : m.short_end;
    art::draw_tick(cr, scale.pivot(), scale.angle(v), end, end - m.r_arc + 1.0, is_long ? m.long_width : m.short_width,
                   colour_at(stretches, v));
  }
}

void numbers(cairo_t* cr, const art::NeedleScale& scale, std::span<const double> values, double reach) {
  for (double v : values)
    art::draw_label_inside(cr, std::to_string(static_cast<int>(v)), scale.pivot(), scale.angle(v), reach,
                           art::kMarkingWhite);
}

// A domed boss under a needle's pivot.
void hub(cairo_t* cr, art::Point at, double radius) {
  const art::Point lit = art::polar(at, -135.0, radius * 0.4);
  cairo_pattern_t* dome = cairo_pattern_create_radial(lit.x, lit.y, radius * 0.1, at.x, at.y, radius);
  art::add_stop(dome, 0.0, art::shade(kHubMetal, 1.9));
  art::add_stop(dome, 1.0, art::shade(kHubMetal, 0.5));
  cairo_arc(cr, at.x, at.y, radius, 0, 2 * std::numbers::pi);
  cairo_set_source(cr, dome);
  cairo_fill(cr);
  cairo_pattern_destroy(dome);
}

art::NeedleScale printed_temperature_scale() {
  std::vector<NonlinearityEntry> rows(std::begin(OilTempNeedleTable), std::end(OilTempNeedleTable));
  for (size_t i = 0; i < rows.size(); ++i) rows[i].value = kPrintedAtTempRow[i];
  return art::NeedleScale::from_table(OilTempNeedle.header.position, rows);
}

void draw_temperature_scale(cairo_t* cr) {
  const art::NeedleScale scale = printed_temperature_scale();
  const Stretch stretches[] = {{0, art::kMarkingWhite}, {40, art::kGreenArc}, {85, art::kRedline}};
  coloured_arc(cr, scale, stretches, 100, 106.0, 2.6);
  const MarkStyle marks{.step = 5, .long_every = 10, .r_arc = 106.0, .short_end = 122.5, .long_end = 128.0,
                        .short_width = 2.2, .long_width = 3.2};
  outward_marks(cr, scale, 0, 100, marks, stretches);
  art::set_font(cr, art::Font::CondensedBold, 19.0);
  const double printed[] = {0, 20, 40, 60, 80, 100};
  numbers(cr, scale, printed, 101.0);

  art::set_font(cr, art::Font::SansBold, 15.0);
  art::draw_text(cr, "OIL", {kFaceCentre.x, 97.0}, art::kMarkingWhite, 0.0, art::TextAnchor::BaselineCentre);
  art::set_font(cr, art::Font::SansBold, 12.0);
  art::draw_text(cr, "TEMP C", {kFaceCentre.x, 113.0}, art::kMarkingWhite, 0.0, art::TextAnchor::BaselineCentre);
}

void draw_oil_pressure_scale(cairo_t* cr) {
  const art::NeedleScale scale = art::NeedleScale::from_table(OilPressNeedle.header.position, OilPressNeedleTable);
  const Stretch stretches[] = {{0, art::kMarkingWhite}, {50, art::kGreenArc}, {90, art::kRedline}};
  coloured_arc(cr, scale, stretches, 100, 50.0, 2.2);
  const MarkStyle marks{.step = 5, .long_every = 25, .r_arc = 50.0, .short_end = 58.0, .long_end = 68.5,
                        .short_width = 1.8, .long_width = 2.8};
  outward_marks(cr, scale, 0, 100, marks, stretches);
  art::set_font(cr, art::Font::CondensedBold, 12.5);
  const double printed[] = {0, 25, 50, 75, 100};
  numbers(cr, scale, printed, 46.0);
  art::set_font(cr, art::Font::SansBold, 11.0);
  art::draw_text(cr, "OIL", {scale.pivot().x, scale.pivot().y + 24.0}, art::kMarkingWhite);
}

void draw_fuel_pressure_scale(cairo_t* cr) {
  const art::NeedleScale scale = art::NeedleScale::from_table(FuelPressNeedle.header.position, FuelPressNeedleTable);
  const Stretch stretches[] = {{0, art::kMarkingWhite}, {3, art::kGreenArc}, {7, art::kMarkingWhite}};
  coloured_arc(cr, scale, stretches, 10, 50.0, 2.2);
  const MarkStyle marks{.step = 1, .long_every = 5, .r_arc = 50.0, .short_end = 57.5, .long_end = 67.0,
                        .short_width = 1.8, .long_width = 2.8};
  const Stretch mark_colours[] = {{0, art::kMarkingWhite}};
  outward_marks(cr, scale, 0, 10, marks, mark_colours);
  // The bars across the scale at 3 and 7, over the marks there.
  art::draw_tick(cr, scale.pivot(), scale.angle(3), 64.0, 20.0, 3.6, art::kRedline);
  art::draw_tick(cr, scale.pivot(), scale.angle(7), 64.0, 20.0, 3.6, art::kCautionYellow);
  art::set_font(cr, art::Font::CondensedBold, 12.5);
  const double printed[] = {0, 5, 10};
  numbers(cr, scale, printed, 46.0);
  art::set_font(cr, art::Font::SansBold, 11.0);
  art::draw_text(cr, "FUEL", {scale.pivot().x, scale.pivot().y + 24.0}, art::kMarkingWhite);
}

art::Canvas draw_face() {
  art::Canvas canvas(kFaceSize, kFaceSize);
  cairo_t* cr = canvas.cr();
  art::draw_corner_screws(cr, kFaceSize, kFaceSize, 15.0, 10.0);
  art::draw_bezel(cr, kFaceCentre, kBezelOuter, kBezelInner, kBlueGreyBezel);
  art::paint_dial(cr, kFaceCentre, kBezelInner, kMottledBlack, 0.45, 41);

  draw_temperature_scale(cr);
  draw_oil_pressure_scale(cr);
  draw_fuel_pressure_scale(cr);

  // The unit of both small dials, between them.
  art::set_font(cr, art::Font::SansBold, 12.0);
  const double column = (OilPressNeedle.header.position.x + FuelPressNeedle.header.position.x) / 2.0;
  const char* letters[] = {"P", "S", "I"};
  for (int i = 0; i < 3; ++i)
    art::draw_text(cr, letters[i], {column, 192.0 + 15.0 * i}, art::kMarkingWhite);

  hub(cr, kFaceCentre, 8.0);
  hub(cr, {double(OilPressNeedle.header.position.x), double(OilPressNeedle.header.position.y)}, 5.5);
  hub(cr, {double(FuelPressNeedle.header.position.x), double(FuelPressNeedle.header.position.y)}, 5.5);
  return canvas;
}

// A white needle along the x axis on pure black: a round butt at the left edge, the full image
// height across it, tapering straight to its tip at the right edge on the middle row.
art::Canvas draw_needle(int length, int height, const NeedleElement& needle) {
  art::Canvas canvas(length, height);
  cairo_t* cr = canvas.cr();
  const double mid = needle.header.image_offset.y;
  const double half = height / 2.0;
  const double butt = -0.5 + half;  // centre of the round butt, touching the left edge
  const double tip = length - 0.5;
  cairo_new_path(cr);
  cairo_arc(cr, butt, mid, half, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
  cairo_line_to(cr, tip, mid - 0.45);
  cairo_line_to(cr, tip, mid + 0.45);
  cairo_close_path(cr);
  art::set_source(cr, art::kMarkingWhite);
  cairo_fill(cr);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kOilFaceImage, quantize(draw_face())});
  out.push_back({kOilTempNeedleImage, quantize(draw_needle(110, 11, OilTempNeedle))});
  out.push_back({kOilPressNeedleImage, quantize(draw_needle(62, 7, OilPressNeedle))});
  return out;
}

}  // namespace art

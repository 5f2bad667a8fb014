// The alternate gear gauge: a wrinkle-painted plate with the gear window and the lever slot, the
// red GEAR handle up and down, and the four window pictures. Every stripe in the plate's window
// lies exactly under a stripe of the window pictures, so the pure-black stripes of the
// yellow-stripe picture let the plate's dark stripes show and never its red ones.
#include <cmath>
#include <numbers>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/dial.h"
#include "art/lettering.h"
#include "art/noise.h"
#include "art/quantize.h"
#include "gauges/alternate_gear/alternate_gear.h"

namespace {

constexpr art::Rgb kPlatePaint{60, 61, 64};
constexpr art::Rgb kSlotDark{14, 14, 15};
constexpr art::Rgb kWindowInk{18, 18, 19};          // the near-black the window words stand on
constexpr art::Rgb kStripeRed{200, 34, 28};
constexpr art::Rgb kStripeDarkRed{92, 14, 12};
constexpr art::Rgb kStripeDark{26, 24, 24};         // the plate's dark stripes
constexpr art::Rgb kStripeYellow{236, 196, 30};
constexpr art::Rgb kHandleRed{206, 32, 26};

// Stripes run from lower left to upper right; along x + y (window pixels) one light and one dark
// stripe take kStripePeriod, the light one centred where x + y is 2 more than a multiple of it.
constexpr double kStripePeriod = 8.0;

void rounded_rect(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x0 + r, y0 + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_close_path(cr);
}

// Diagonal stripes over the window's rectangle whose top-left pixel is (left, top): `dark` over
// the whole window, then `light` stripes. `dark` may be kNothing, for stripes the host leaves
// transparent.
void paint_stripes(cairo_t* cr, double left, double top, art::Rgb light, art::Rgb dark) {
  const double x0 = left - 0.5, y0 = top - 0.5;
  cairo_save(cr);
  cairo_rectangle(cr, x0, y0, kGearWindowWidth, kGearWindowHeight);
  cairo_clip(cr);
  art::set_source(cr, dark);
  cairo_paint(cr);
  // A light stripe is the band k <= u + v <= k + period / 2 in window pixel centres (u, v): the
  // pixels on its two edges are half covered, those between fully, and the dark stripe between
  // two light ones keeps three pixels along x + y untouched.
  const double h = kGearWindowHeight;
  for (double k = -h - kStripePeriod; k < kGearWindowWidth + h; k += kStripePeriod) {
    const double a = k, b = k + kStripePeriod / 2;
    cairo_move_to(cr, left + a + 2.0, top - 2.0);
    cairo_line_to(cr, left + b + 2.0, top - 2.0);
    cairo_line_to(cr, left + b - h - 2.0, top + h + 2.0);
    cairo_line_to(cr, left + a - h - 2.0, top + h + 2.0);
    cairo_close_path(cr);
  }
  art::set_source(cr, light);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Dark grey wrinkle paint: every pixel a little lighter or darker, the same every build.
void paint_plate(cairo_t* cr) {
  const double x0 = -0.5, y0 = -0.5, x1 = kGearPlateWidth - 0.5, y1 = kGearPlateHeight - 0.5;
  cairo_save(cr);
  rounded_rect(cr, x0, y0, x1, y1, 6.0);
  cairo_clip_preserve(cr);
  art::set_source(cr, kPlatePaint);
  cairo_fill(cr);
  art::Noise noise(20);
  for (int y = 0; y < kGearPlateHeight; ++y) {
    for (int x = 0; x < kGearPlateWidth; ++x) {
      const double f = 1.0 + noise.between(-0.11, 0.11);
      cairo_rectangle(cr, x - 0.5, y - 0.5, 1.0, 1.0);
      art::set_source(cr, art::shade(kPlatePaint, f));
      cairo_fill(cr);
    }
  }
  // The plate's edge: lit along the top and left, in shadow along the bottom and right.
  cairo_set_line_width(cr, 1.0);
  rounded_rect(cr, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 5.5);
  cairo_pattern_t* edge = cairo_pattern_create_linear(0, 0, kGearPlateWidth, kGearPlateHeight);
  art::add_stop(edge, 0.0, {150, 150, 156});
  art::add_stop(edge, 0.5, {84, 84, 88});
  art::add_stop(edge, 1.0, {26, 26, 28});
  cairo_set_source(cr, edge);
  cairo_stroke(cr);
  cairo_pattern_destroy(edge);
  cairo_restore(cr);
}

// A sunken opening: a dark frame `lip` pixels wide around the rectangle of pixels
// [left, right] x [top, bottom], shadowed above and left, catching light below and right.
void sunken_frame(cairo_t* cr, int left, int top, int right, int bottom, double lip, double radius) {
  const double x0 = left - 0.5 - lip, y0 = top - 0.5 - lip, x1 = right + 0.5 + lip, y1 = bottom + 0.5 + lip;
  rounded_rect(cr, x0, y0, x1, y1, radius);
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  art::add_stop(p, 0.0, {20, 20, 22});
  art::add_stop(p, 0.6, {36, 36, 38});
  art::add_stop(p, 1.0, {120, 120, 126});
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

art::Canvas draw_plate() {
  art::Canvas canvas(kGearPlateWidth, kGearPlateHeight);
  cairo_t* cr = canvas.cr();
  paint_plate(cr);

  // The gear window, framed, with the red and dark stripes the window pictures sit on.
  const int wx = GearWindow.header.position.x, wy = GearWindow.header.position.y;
  sunken_frame(cr, wx, wy, wx + kGearWindowWidth - 1, wy + kGearWindowHeight - 1, 2.0, 2.0);
  paint_stripes(cr, wx, wy, kStripeRed, kStripeDark);

  // The lever slot: a dark groove along the middle of the lever's travel, with a lit lower lip.
  const int lx = GearLever.header.position.x, ly = GearLever.header.position.y;
  const double slot_centre = lx + (kGearLeverWidth - 1) / 2.0;
  const double slot_top = ly + 5.0, slot_bottom = ly + kGearLeverHeight - 6.0;
  sunken_frame(cr, static_cast<int>(slot_centre - 2.5), static_cast<int>(slot_top),
               static_cast<int>(slot_centre + 3.0), static_cast<int>(slot_bottom), 1.0, 3.0);
  rounded_rect(cr, slot_centre - 3.0, slot_top - 0.5, slot_centre + 3.0, slot_bottom + 0.5, 3.0);
  art::set_source(cr, kSlotDark);
  cairo_fill(cr);

  // UP and DN beside the two ends of the travel, and the screws that hold the plate.
  const art::Rgb kPlacard{206, 206, 198};
  art::set_font(cr, art::Font::CondensedBold, 6.5);
  art::draw_text(cr, "UP", {lx / 2.0 - 0.5, ly + (kGearHandleRows - 1) / 2.0}, kPlacard);
  art::draw_text(cr, "DN", {lx / 2.0 - 0.5, ly + kGearLeverHeight - (kGearHandleRows + 1) / 2.0}, kPlacard);
  const art::Point screws[] = {{4.5, 4.5}, {kGearPlateWidth - 5.5, 4.5},
                               {4.5, kGearPlateHeight - 5.5}, {kGearPlateWidth - 5.5, kGearPlateHeight - 5.5}};
  double turn = 20.0;
  for (art::Point s : screws) art::draw_screw(cr, s, 2.6, turn += 35.0);
  return canvas;
}

// The red handle in the 17 rows from `top`: a moulded bar, lit from above, lettered GEAR.
art::Canvas draw_lever(int top) {
  art::Canvas canvas(kGearLeverWidth, kGearLeverHeight);
  cairo_t* cr = canvas.cr();
  const double x0 = -0.5, x1 = kGearLeverWidth - 0.5;
  const double y0 = top - 0.5, y1 = top + kGearHandleRows - 0.5;
  rounded_rect(cr, x0, y0, x1, y1, 4.0);
  cairo_pattern_t* body = cairo_pattern_create_linear(0, y0, 0, y1);
  art::add_stop(body, 0.0, art::shade(kHandleRed, 1.25));
  art::add_stop(body, 0.35, kHandleRed);
  art::add_stop(body, 1.0, art::shade(kHandleRed, 0.55));
  cairo_set_source(cr, body);
  cairo_fill(cr);
  cairo_pattern_destroy(body);
  // A highlight along the top edge and a dark line along the outline.
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x0 + 4.0, y0 + 1.5);
  cairo_line_to(cr, x1 - 4.0, y0 + 1.5);
  art::set_source(cr, {255, 150, 140}, 0.8);
  cairo_stroke(cr);
  rounded_rect(cr, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 3.5);
  art::set_source(cr, art::shade(kHandleRed, 0.32));
  cairo_stroke(cr);
  // Bold lettering as large as leaves three pixels of red at each end.
  double size = 11.0;
  for (;; size -= 0.25) {
    art::set_font(cr, art::Font::SansBold, size);
    if (art::measure(cr, "GEAR").width <= kGearLeverWidth - 6) break;
  }
  art::draw_text(cr, "GEAR", {(kGearLeverWidth - 1) / 2.0, top + (kGearHandleRows - 1) / 2.0 + 0.5},
                 art::kMarkingWhite);
  return canvas;
}

art::Canvas draw_word(const char* word) {
  art::Canvas canvas(kGearWindowWidth, kGearWindowHeight);
  cairo_t* cr = canvas.cr();
  cairo_rectangle(cr, -0.5, -0.5, kGearWindowWidth, kGearWindowHeight);
  art::set_source(cr, kWindowInk);
  cairo_fill(cr);
  // One size for both words: the largest at which DOWN leaves a margin of 2 pixels each side.
  double size = 11.0;
  for (;; size -= 0.25) {
    art::set_font(cr, art::Font::CondensedBold, size);
    if (art::measure(cr, "DOWN").width <= kGearWindowWidth - 4) break;
  }
  art::draw_text(cr, word, {(kGearWindowWidth - 1) / 2.0, (kGearWindowHeight - 1) / 2.0}, art::kMarkingWhite);
  return canvas;
}

art::Canvas draw_window_stripes(art::Rgb light, art::Rgb dark) {
  art::Canvas canvas(kGearWindowWidth, kGearWindowHeight);
  paint_stripes(canvas.cr(), 0, 0, light, dark);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kGearPlateImage, quantize(draw_plate())});
  out.push_back({kGearLeverImage, quantize(draw_lever(0))});
  out.push_back({kGearLeverImage + 3, quantize(draw_lever(kGearLeverHeight - kGearHandleRows))});
  out.push_back({kGearWindowImage, quantize(draw_word("UP"))});
  out.push_back({kGearWindowImage + 3, quantize(draw_window_stripes(kStripeYellow, kNothing))});
  out.push_back({kGearWindowImage + 6, quantize(draw_word("DOWN"))});
  out.push_back({kGearWindowImage + 9, quantize(draw_window_stripes(kStripeRed, kStripeDarkRed))});
  return out;
}

}  // namespace art

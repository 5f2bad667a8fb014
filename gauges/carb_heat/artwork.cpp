// The carburettor heat lever: a strip with the lever's mounting block, its white shaft and guide
// line and the COLD and HOT marks; the dark grip; and the shaft's lower end, which bends down to
// the grip's top when the lever stands at HOT.
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/quantize.h"
#include "gauges/carb_heat/carb_heat.h"

namespace {

constexpr art::Rgb kShaftWhite{238, 238, 232};
constexpr art::Rgb kShaftEdge{178, 178, 172};
constexpr art::Rgb kGuideGrey{104, 104, 106};
constexpr art::Rgb kLetterGrey{168, 168, 164};
constexpr art::Rgb kBlockGrey{132, 132, 136};
constexpr art::Rgb kKnobDark{40, 40, 44};

constexpr int kShaftLeft = 18;    // the shaft's three columns, 18 to 20
constexpr int kBlockBottom = 10;  // the mounting block's last row
constexpr int kShaftBottom = 48;
constexpr int kGuideBottom = 88;

void rounded_rect(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x0 + r, y0 + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
  cairo_close_path(cr);
}

// Three white columns from `x0` over rows [y0, y1], the outer two a little darker, as a round rod.
void white_rod(cairo_t* cr, int x0, int y0, int y1) {
  for (int i = 0; i < 3; ++i) {
    cairo_rectangle(cr, x0 + i - 0.5, y0 - 0.5, 1.0, y1 - y0 + 1.0);
    art::set_source(cr, i == 1 ? kShaftWhite : i == 0 ? art::mix(kShaftWhite, kShaftEdge, 0.4) : kShaftEdge);
    cairo_fill(cr);
  }
}

// Lettering five pixels tall is drawn pixel by pixel, so each stroke is one whole pixel and the
// words stay readable on a strip this narrow: '#' full colour, '+' a softened corner.
struct PixelGlyph {
  char letter;
  int width;
  const char* rows[5];
};
constexpr PixelGlyph kPixelGlyphs[] = {
    {'C', 3, {"+##", "#..", "#..", "#..", "+##"}},
    {'O', 4, {"+##+", "#..#", "#..#", "#..#", "+##+"}},
    {'L', 3, {"#..", "#..", "#..", "#..", "###"}},
    {'D', 4, {"###+", "#..#", "#..#", "#..#", "###+"}},
    {'H', 4, {"#..#", "#..#", "####", "#..#", "#..#"}},
    {'T', 3, {"###", ".#.", ".#.", ".#.", ".#."}},
};
constexpr int kPixelGap = 1;

const PixelGlyph& pixel_glyph(char letter) {
  for (const PixelGlyph& g : kPixelGlyphs)
    if (g.letter == letter) return g;
  throw std::invalid_argument(std::string("no pixel glyph for ") + letter);
}

int pixel_text_width(std::string_view text) {
  int width = 0;
  for (char c : text) width += pixel_glyph(c).width + kPixelGap;
  return text.empty() ? 0 : width - kPixelGap;
}

// `text` with its top-left pixel at (left, top).
void draw_pixel_text(cairo_t* cr, std::string_view text, int left, int top, art::Rgb colour) {
  for (char c : text) {
    const PixelGlyph& g = pixel_glyph(c);
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < g.width; ++col) {
        const char dot = g.rows[row][col];
        if (dot == '.') continue;
        cairo_rectangle(cr, left + col - 0.5, top + row - 0.5, 1.0, 1.0);
        art::set_source(cr, dot == '#' ? colour : art::shade(colour, 0.55));
        cairo_fill(cr);
      }
    }
    left += g.width + kPixelGap;
  }
}

art::Canvas draw_strip() {
  art::Canvas canvas(kCarbStripWidth, kCarbStripHeight);
  cairo_t* cr = canvas.cr();

  // Mounting block, rows 0 to 10, around the top of the shaft: lit from above.
  const double bx0 = 12.5, bx1 = kCarbStripWidth - 0.5, by0 = -0.5, by1 = kBlockBottom + 0.5;
  rounded_rect(cr, bx0, by0, bx1, by1, 2.0);
  cairo_pattern_t* block = cairo_pattern_create_linear(0, by0, 0, by1);
  art::add_stop(block, 0.0, art::shade(kBlockGrey, 1.35));
  art::add_stop(block, 0.5, kBlockGrey);
  art::add_stop(block, 1.0, art::shade(kBlockGrey, 0.55));
  cairo_set_source(cr, block);
  cairo_fill(cr);
  cairo_pattern_destroy(block);
  // The bore the shaft comes out of, and a fixing screw.
  cairo_rectangle(cr, kShaftLeft - 1.5, kBlockBottom - 2.5, 5.0, 3.0);
  art::set_source(cr, {52, 52, 56});
  cairo_fill(cr);
  cairo_arc(cr, 19.0, 3.5, 1.6, 0, 2 * std::numbers::pi);
  art::set_source(cr, {74, 74, 78});
  cairo_fill(cr);

  // The white arrowhead beside the block, pointing left.
  cairo_move_to(cr, 3.0, 5.0);
  cairo_line_to(cr, 10.0, 1.0);
  cairo_line_to(cr, 10.0, 9.0);
  cairo_close_path(cr);
  art::set_source(cr, kShaftWhite);
  cairo_fill(cr);

  // The shaft from the block down to row 48, and the guide line on below it to row 88.
  white_rod(cr, kShaftLeft, kBlockBottom + 1, kShaftBottom);
  cairo_rectangle(cr, kShaftLeft + 1 - 0.5, kShaftBottom + 0.5, 1.0, kGuideBottom - kShaftBottom);
  art::set_source(cr, kGuideGrey);
  cairo_fill(cr);

  // COLD across rows 17 to 21 in the columns left of the shaft, HOT across rows 91 to 95 below
  // the guide line, centred on the strip.
  draw_pixel_text(cr, "COLD", kShaftLeft - 1 - pixel_text_width("COLD"), 17, kLetterGrey);
  draw_pixel_text(cr, "HOT", (kCarbStripWidth - pixel_text_width("HOT")) / 2, 91, kLetterGrey);
  return canvas;
}

// The grip, seen from the front: a dark rounded knob with a light upper rim, a small highlight in
// the middle and a grey lower edge; only its corners are left as nothing.
art::Canvas draw_knob() {
  art::Canvas canvas(kCarbKnobWidth, kCarbKnobHeight);
  cairo_t* cr = canvas.cr();
  const double x0 = -0.5, y0 = -0.5, x1 = kCarbKnobWidth - 0.5, y1 = kCarbKnobHeight - 0.5;
  rounded_rect(cr, x0, y0, x1, y1, 4.0);
  cairo_pattern_t* body = cairo_pattern_create_linear(x0, 0, x1, 0);
  art::add_stop(body, 0.0, art::shade(kKnobDark, 0.75));
  art::add_stop(body, 0.35, art::shade(kKnobDark, 1.45));
  art::add_stop(body, 1.0, art::shade(kKnobDark, 0.6));
  cairo_set_source(cr, body);
  cairo_fill(cr);
  cairo_pattern_destroy(body);

  // Light upper rim.
  cairo_save(cr);
  rounded_rect(cr, x0, y0, x1, y1, 4.0);
  cairo_clip(cr);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, y0, 0, y0 + 5.0);
  art::add_stop(rim, 0.0, {206, 206, 210});
  art::add_stop(rim, 0.6, {128, 128, 134});
  art::add_stop(rim, 1.0, kKnobDark, 0.0);
  cairo_rectangle(cr, x0, y0, kCarbKnobWidth, 5.0);
  cairo_set_source(cr, rim);
  cairo_fill(cr);
  cairo_pattern_destroy(rim);
  // Grey lower edge.
  cairo_pattern_t* lower = cairo_pattern_create_linear(0, y1 - 4.0, 0, y1);
  art::add_stop(lower, 0.0, kKnobDark, 0.0);
  art::add_stop(lower, 0.5, {110, 110, 114});
  art::add_stop(lower, 1.0, {84, 84, 88});
  cairo_rectangle(cr, x0, y1 - 4.0, kCarbKnobWidth, 4.0);
  cairo_set_source(cr, lower);
  cairo_fill(cr);
  cairo_pattern_destroy(lower);
  cairo_restore(cr);

  // A small highlight in the middle, where the face bulges towards the light.
  const art::Point mid{(kCarbKnobWidth - 1) / 2.0 - 1.5, (kCarbKnobHeight - 1) / 2.0 - 1.0};
  cairo_pattern_t* glint = cairo_pattern_create_radial(mid.x, mid.y, 0.0, mid.x, mid.y, 4.5);
  art::add_stop(glint, 0.0, {220, 220, 226}, 0.9);
  art::add_stop(glint, 1.0, {220, 220, 226}, 0.0);
  cairo_save(cr);
  cairo_translate(cr, mid.x, mid.y);
  cairo_scale(cr, 1.0, 1.6);
  cairo_arc(cr, 0, 0, 4.5, 0, 2 * std::numbers::pi);
  cairo_restore(cr);
  cairo_set_source(cr, glint);
  cairo_fill(cr);
  cairo_pattern_destroy(glint);
  return canvas;
}

// The shaft's lower end: straight down the three right-hand columns for rows 0 to 9, then bending
// down and to the left so that, at HOT, it meets the top of the grip near the grip's middle.
art::Canvas draw_rod() {
  art::Canvas canvas(kCarbRodWidth, kCarbRodHeight);
  cairo_t* cr = canvas.cr();
  white_rod(cr, kCarbRodWidth - 3, 0, 9);
  cairo_move_to(cr, 8.0, 9.5);
  cairo_curve_to(cr, 8.0, 13.0, 3.0, 14.0, 3.0, 18.5);
  cairo_set_line_width(cr, 3.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  art::set_source(cr, kShaftWhite);
  cairo_stroke(cr);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kCarbStripImage, quantize(draw_strip())});
  out.push_back({kCarbKnobImage, quantize(draw_knob())});
  out.push_back({kCarbRodImage, quantize(draw_rod())});
  return out;
}

}  // namespace art

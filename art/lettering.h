// Lettering for faces and placards. Fonts are the DejaVu faces loaded straight from their files
// (never through font matching), unhinted and greyscale-antialiased, so the same text gives the
// same pixels on every build machine; a missing font file is an error, not a substitute face.
#pragma once

#include <string>
#include <string_view>

#include <cairo.h>

#include "art/color.h"
#include "art/geometry.h"

namespace art {

enum class Font {
  Sans,
  SansBold,
  Condensed,
  CondensedBold,
};

// Selects `font` at `size` pixels per em for the following text calls on `cr`.
void set_font(cairo_t* cr, Font font, double size);

// The ink box of `text` in the current font, relative to the start of its baseline.
struct TextBox {
  double x = 0;  // left edge of the ink
  double y = 0;  // top edge of the ink (negative: above the baseline)
  double width = 0;
  double height = 0;
  double advance = 0;  // where the next text would start
};
TextBox measure(cairo_t* cr, std::string_view text);

enum class TextAnchor {
  InkCentre,       // the middle of the ink box sits on the point
  BaselineCentre,  // the middle of the baseline sits on the point (lines of one size align)
};

// Draws `text` placed on `at` by `anchor`, turned by `angle_deg` about that point (0 = upright,
// growing clockwise).
void draw_text(cairo_t* cr, std::string_view text, Point at, Rgb colour, double angle_deg = 0.0,
               TextAnchor anchor = TextAnchor::InkCentre);

// Which way lettering along an arc faces. Over the top of a dial letters stand with their tops
// outwards and read clockwise; under the bottom they hang with their tops towards the centre and
// read anticlockwise. Both read left to right.
enum class ArcSide { Outside, Inside };

// Draws `text` along a circle around `centre`, the letters' vertical middles on `radius`, centred
// on the direction `mid_angle_deg`.
void draw_text_on_arc(cairo_t* cr, std::string_view text, Point centre, double radius, double mid_angle_deg,
                      Rgb colour, ArcSide side = ArcSide::Outside);

}  // namespace art

/*
 * Loads font faces from files and draws text with them, straight or along a circle. Selecting a
 * font stores the cached face, size and rendering options in the cairo context, and measuring and
 * drawing read them from there, so the font must be set first. Both drawing functions measure
 * before they place, then draw in a shifted and rotated space between save and restore, which
 * leaves the caller's transform and colour unchanged.
 */
#include "art/lettering.h"

#include <array>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#ifndef PP_ART_FONT_DIR
#define PP_ART_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace art {
namespace {

const char* file_name(Font font) {
  switch (font) {
    case Font::Sans: return "DejaVuSans.ttf";
    case Font::SansBold: return "DejaVuSans-Bold.ttf";
    case Font::Condensed: return "DejaVuSansCondensed.ttf";
    case Font::CondensedBold: return "DejaVuSansCondensed-Bold.ttf";
  }
  throw std::invalid_argument("unknown font");
}

// The loaded faces live as long as the program; the build tools draw a handful of images.
class FontCache {
 public:
  cairo_font_face_t* face(Font font) {
    // The lock covers both lookup and loading, so two threads cannot start the library twice or
    // load one font twice.
    std::lock_guard lock(mutex_);
    // The enum value is the array index, so a new font needs a larger array as well as a file
    // name. The reference lets the assignment below fill the cache itself.
    cairo_font_face_t*& slot = faces_.at(static_cast<size_t>(font));
    if (slot) return slot;
    if (!library_ && FT_Init_FreeType(&library_) != 0) throw std::runtime_error("cannot start FreeType");
    const std::string path = std::string(PP_ART_FONT_DIR) + "/" + file_name(font);
    FT_Face ft_face = nullptr;
    if (FT_New_Face(library_, path.c_str(), 0, &ft_face) != 0)
      throw std::runtime_error("cannot load font " + path + " (is fonts-dejavu-core installed?)");
    // Cairo does not take ownership of ft_face, which must stay open while the cairo face is in
    // use. On failure the cairo face is therefore dropped first.
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      FT_Done_Face(ft_face);
      throw std::runtime_error("cairo cannot use font " + path);
    }
    // The slot is filled only after every step has succeeded, so a failed load leaves it null and
    // the next call tries again.
    slot = face;
    return slot;
  }

 private:
  std::mutex mutex_;
  FT_Library library_ = nullptr;
  std::array<cairo_font_face_t*, 4> faces_{};
};

FontCache& fonts() {
  static FontCache cache;
  return cache;
}

// Glyph outlines exactly as designed: no hinting to the pixel grid, no subpixel colour.
void set_plain_rendering(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  // With metric hinting off, advances stay fractional instead of being rounded to whole pixels,
  // which keeps letter spacing even when text is turned.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// The text split into whole UTF-8 characters.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    // Continuation bytes have the form 10xxxxxx and join the byte before them: C3 A9 becomes one
    // piece. Starting from 1 guarantees progress even on a stray continuation byte.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

void set_font(cairo_t* cr, Font font, double size) {
  cairo_set_font_face(cr, fonts().face(font));
  cairo_set_font_size(cr, size);
  set_plain_rendering(cr);
}

TextBox measure(cairo_t* cr, std::string_view text) {
  // A string_view need not end in a null byte, which cairo's text calls require.
  const std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return {e.x_bearing, e.y_bearing, e.width, e.height, e.x_advance};
}

void draw_text(cairo_t* cr, std::string_view text, Point at, Rgb colour, double angle_deg, TextAnchor anchor) {
  const std::string s(text);
  const TextBox box = measure(cr, s);
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  cairo_rotate(cr, radians(angle_deg));
  // For ink starting at x = 1, y = -12 and measuring 10 by 12, the baseline starts at (-6, 6),
  // which puts the ink's middle on the origin.
  if (anchor == TextAnchor::InkCentre)
    cairo_move_to(cr, -(box.x + box.width / 2), -(box.y + box.height / 2));
  else
    cairo_move_to(cr, -box.advance / 2, 0.0);
  set_source(cr, colour);
  cairo_show_text(cr, s.c_str());
  cairo_restore(cr);
}

void draw_text_on_arc(cairo_t* cr, std::string_view text, Point centre, double radius, double mid_angle_deg,
                      Rgb colour, ArcSide side) {
  if (radius <= 0) throw std::invalid_argument("text arc radius must be positive");
  const TextBox whole = measure(cr, text);
  // Taken from the whole text and used for every letter, so all share one baseline; centring each
  // letter by its own height would make them bob up and down.
  const double middle = whole.y + whole.height / 2;  // of the line, below the baseline if positive
  const double direction = side == ArcSide::Outside ? 1.0 : -1.0;  // clockwise or anticlockwise
  double along = -whole.advance / 2;  // arc length from the middle of the text, in pixels
  for (const std::string& ch : characters(text)) {
    const TextBox glyph = measure(cr, ch);
    // Arc length over radius is the angle in radians. With a total advance of 40, a first letter
    // 10 wide and radius 100, that letter's centre lies at -15 / 100, about -8.6 degrees: -98.6
    // for Outside text centred on -90, but 98.6 for Inside text centred on 90, left of the middle
    // both times.
    const double angle = mid_angle_deg + direction * degrees((along + glyph.advance / 2) / radius);
    cairo_save(cr);
    const Point p = polar(centre, angle, radius);
    cairo_translate(cr, p.x, p.y);
    // The quarter turn makes the baseline tangent to the circle: Outside at -90 and Inside at 90
    // both come to 0, upright.
    cairo_rotate(cr, radians(angle + direction * 90.0));
    cairo_move_to(cr, -glyph.advance / 2, -middle);
    set_source(cr, colour);
    cairo_show_text(cr, ch.c_str());
    cairo_restore(cr);
    along += glyph.advance;
  }
}

}  // namespace art

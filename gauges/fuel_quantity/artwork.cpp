// The fuel quantity gauge's face and needle. Each dial's marks stand at its needle's table points,
// one mark per row, so the needle covers a mark exactly when it shows that row's value; the face
// prints its own numbers there (60 at the row for 50).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/dial.h"
#include "art/lettering.h"
#include "art/quantize.h"
#include "gauges/fuel_quantity/fuel_quantity.h"

namespace {

constexpr int kFaceSize = 302;
constexpr art::Point kFaceCentre{151, 151};
constexpr double kBezelOuter = 149.5;
constexpr double kBezelInner = 136.0;
constexpr art::Rgb kDialPaint{13, 13, 14};
constexpr art::Rgb kHubMetal{70, 72, 78};

constexpr int kNeedleLength = 63;
constexpr int kNeedleHeight = 9;

constexpr double kCircleWidth = 1.8;
constexpr double kMarkLength = 12.0;
constexpr double kMarkWidth = 2.8;

struct Dial {
  const NeedleElement& needle;
  const char* letter;
  double circle;                   // radius of the dial's white circle
  std::vector<std::string> marks;  // what the face prints at each row's mark; "" for none
};

art::Point pivot_of(const NeedleElement& needle) {
  return {double(needle.header.position.x), double(needle.header.position.y)};
}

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

// One small dial: the circle, a mark standing inward from it through each row's point (reaching
// out past the point where the point lies beyond the circle), the printed numbers inside the
// marks and the tank's letter in the gap at the bottom.
void draw_dial(cairo_t* cr, const Dial& dial) {
  const art::Point centre = pivot_of(dial.needle);
  const double circle_outer = dial.circle + kCircleWidth / 2;

  cairo_save(cr);
  cairo_new_sub_path(cr);
  cairo_arc(cr, centre.x, centre.y, dial.circle, 0, 2 * std::numbers::pi);
  art::set_source(cr, art::kMarkingWhite);
  cairo_set_line_width(cr, kCircleWidth);
  cairo_stroke(cr);
  cairo_restore(cr);

  art::set_font(cr, art::Font::CondensedBold, 13.0);
  for (uint32_t i = 0; i < dial.needle.table_rows; ++i) {
    const NonlinearityEntry& row = dial.needle.table[i];
    const art::Point point{double(row.point.x), double(row.point.y)};
    const double angle = art::angle_of(centre, point);
    const double outer = std::max(circle_outer, art::distance(centre, point) + 0.9);
    art::draw_tick(cr, centre, angle, outer, outer - (dial.circle - kMarkLength), kMarkWidth, art::kMarkingWhite);
    if (!dial.marks[i].empty())
      art::draw_label_inside(cr, dial.marks[i], centre, angle, dial.circle - kMarkLength - 2.5, art::kMarkingWhite);
  }
  art::set_font(cr, art::Font::SansBold, 17.0);
  art::draw_text(cr, dial.letter, {centre.x, centre.y + 40.0}, art::kMarkingWhite);
  hub(cr, centre, 5.0);
}

art::Canvas draw_face() {
  art::Canvas canvas(kFaceSize, kFaceSize);
  cairo_t* cr = canvas.cr();
  art::draw_corner_screws(cr, kFaceSize, kFaceSize, 15.0, 10.0);
  art::draw_bezel(cr, kFaceCentre, kBezelOuter, kBezelInner);
  art::paint_dial(cr, kFaceCentre, kBezelInner, kDialPaint, 0.25, 7);

  const std::vector<std::string> wing_marks = {"", "5", "10", "20", "30", "40", "60", ""};
  const Dial dials[] = {
      {QtyNeedleF, "F", 57.0, wing_marks},
      {QtyNeedleC, "C", 57.0, wing_marks},
      {QtyNeedleR, "R", 58.5, {"", "5", "10", "20", "30", "40", ""}},
  };
  for (const Dial& d : dials) draw_dial(cr, d);

  // Below the gap between the two lower dials.
  const double between = (QtyNeedleF.header.position.x + QtyNeedleC.header.position.x) / 2.0;
  art::set_font(cr, art::Font::SansBold, 16.0);
  art::draw_text(cr, "FUEL", {between, 270.0}, art::kMarkingWhite, 0.0, art::TextAnchor::BaselineCentre);
  return canvas;
}

// A white needle along the middle row of a pure black image whose top and bottom rows stay
// empty: a round butt at x = 4, the full 7 pixels wide over most of its length, then a taper to
// its tip at the right edge.
art::Canvas draw_needle() {
  art::Canvas canvas(kNeedleLength, kNeedleHeight);
  cairo_t* cr = canvas.cr();
  const double mid = QtyNeedleF.header.image_offset.y;
  const double half = 3.5;
  const double butt = 3.5 + half;  // the butt's left edge on the left edge of pixel 4
  const double taper = 46.0;
  const double tip = kNeedleLength - 0.5;
  cairo_save(cr);
  cairo_rectangle(cr, -0.5, mid - half, kNeedleLength, 2 * half);
  cairo_clip(cr);
  cairo_new_path(cr);
  cairo_arc(cr, butt, mid, half, std::numbers::pi / 2, 3 * std::numbers::pi / 2);
  cairo_line_to(cr, taper, mid - half);
  cairo_line_to(cr, tip, mid - 0.45);
  cairo_line_to(cr, tip, mid + 0.45);
  cairo_line_to(cr, taper, mid + half);
  cairo_close_path(cr);
  art::set_source(cr, art::kMarkingWhite);
  cairo_fill(cr);
  cairo_restore(cr);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kQtyFaceImage, quantize(draw_face())});
  out.push_back({kQtyNeedleImage, quantize(draw_needle())});
  return out;
}

}  // namespace art

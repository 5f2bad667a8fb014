// The rudder trim indicator: a trim wheel lying across the panel, seen edge-on through the slot
// of a dark bezel that runs the full width, a row of nine marks on a strip below it (the middle
// one red, the others near-white), and the near-white bar that travels over the wheel. Drawn in
// the trim-wheel frame turned on its side: `along` is x, `across` is y.
#include <iterator>
#include <vector>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/quantize.h"
#include "art/trim_wheel.h"
#include "gauges/rudder_trim/rudder_trim.h"

namespace {

using art::trim::Box;
using art::trim::Span;

constexpr int kFaceWidth = 182;
constexpr int kFaceHeight = 106;
constexpr int kBarWidth = 6;
constexpr int kBarHeight = 22;
constexpr art::Rgb kBarWhite{236, 236, 240};

// Rows 0-41 stay nothing; the bezel spans the full width over rows 42-90.
constexpr Box kBezel{{0, 181}, {42, 90}};
// The slot the wheel shows through, centred on the bar's rows (55-76).
constexpr Box kSlot{{7, 174}, {49, 82}};
// The strip the marks are painted on, and the marks in rows 92-104.
constexpr Box kStrip{{0, 181}, {91, 105}};
constexpr Span kMarkRows{92, 104};
constexpr Span kMarkColumns[] = {{14, 20}, {32, 38}, {50, 56}, {68, 74}, {87, 92},
                                 {105, 111}, {123, 129}, {141, 147}, {159, 165}};
constexpr int kRedMark = 4;

constexpr art::Rgb kStripPaint{30, 30, 32};
constexpr art::Rgb kMarkRed{206, 34, 28};
constexpr art::Rgb kMarkWhite{236, 236, 238};

void draw_strip(cairo_t* cr) {
  art::trim::fill_box(cr, kStrip, kStripPaint);
  art::trim::fill_box(cr, {kStrip.along, {kStrip.across.from, kStrip.across.from}}, art::shade(kStripPaint, 0.6));
  art::trim::fill_box(cr, {kStrip.along, {kStrip.across.to, kStrip.across.to}}, art::shade(kStripPaint, 0.7));
}

void draw_marks(cairo_t* cr) {
  for (int i = 0; i < static_cast<int>(std::size(kMarkColumns)); ++i)
    art::trim::draw_mark(cr, {kMarkColumns[i], kMarkRows}, i == kRedMark ? kMarkRed : kMarkWhite);
}

art::Canvas draw_face() {
  art::Canvas canvas(kFaceWidth, kFaceHeight);
  cairo_t* cr = canvas.cr();
  art::trim::transpose(cr);
  art::trim::draw_bezel(cr, kBezel, kSlot);
  art::trim::draw_wheel(cr, kSlot);
  draw_strip(cr);
  draw_marks(cr);
  return canvas;
}

art::Canvas draw_bar() {
  art::Canvas canvas(kBarWidth, kBarHeight);
  cairo_t* cr = canvas.cr();
  art::trim::transpose(cr);
  art::trim::fill_box(cr, {{0, kBarWidth - 1}, {0, kBarHeight - 1}}, kBarWhite);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kRudderTrimFaceImage, quantize(draw_face())});
  out.push_back({kRudderTrimBarImage, quantize(draw_bar())});
  return out;
}

}  // namespace art

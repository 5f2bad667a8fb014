// The elevator trim indicator: an upright trim wheel seen edge-on through the slot of a dark
// bezel, a column of nine marks on a strip at its right edge (the middle one red, the others grey,
// lighter towards the top), and the light grey bar that travels over the wheel.
#include <cstddef>
#include <vector>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/quantize.h"
#include "art/trim_wheel.h"
#include "gauges/elevator_trim/elevator_trim.h"

namespace {

using art::trim::Box;
using art::trim::Span;

constexpr int kFaceWidth = 106;
constexpr int kFaceHeight = 182;
constexpr int kBarWidth = 22;
constexpr int kBarHeight = 6;
constexpr art::Rgb kBarGrey{180, 180, 182};

// Rows 0-179 carry the instrument; columns 0-43 and rows 180-181 stay nothing.
constexpr Box kBezel{{0, 179}, {44, 91}};
// The slot the wheel shows through, centred on the bar's columns (58-79).
constexpr Box kSlot{{7, 172}, {52, 85}};
// The strip the marks are painted on, and the marks: 14 columns by 6 rows, 18 rows apart.
constexpr Box kStrip{{0, 179}, {92, 105}};
constexpr Span kMarkColumns{92, 105};
constexpr int kMarks = 9;
constexpr int kFirstMarkRow = 13;
constexpr int kMarkPitch = 18;
constexpr int kMarkRows = 6;
constexpr int kRedMark = 4;

constexpr art::Rgb kStripPaint{30, 30, 32};
constexpr art::Rgb kMarkRed{206, 34, 28};
constexpr art::Rgb kTopGrey{222, 222, 226};
constexpr art::Rgb kBottomGrey{112, 112, 116};

// The strip of panel paint: a shade darker where it meets the bezel, lit along its top.
void draw_strip(cairo_t* cr) {
  art::trim::fill_box(cr, kStrip, kStripPaint);
  art::trim::fill_box(cr, {kStrip.along, {kStrip.across.from, kStrip.across.from}}, art::shade(kStripPaint, 0.6));
  art::trim::fill_box(cr, {{kStrip.along.from, kStrip.along.from}, kStrip.across}, art::shade(kStripPaint, 1.5));
  art::trim::fill_box(cr, {{kStrip.along.to, kStrip.along.to}, kStrip.across}, art::shade(kStripPaint, 0.6));
}

void draw_marks(cairo_t* cr) {
  for (int i = 0; i < kMarks; ++i) {
    const int top = kFirstMarkRow + kMarkPitch * i;
    // The grey fades from the top mark to the bottom one, skipping the red middle.
    const art::Rgb grey = art::mix(kTopGrey, kBottomGrey, i / double(kMarks - 1));
    art::trim::draw_mark(cr, {{top, top + kMarkRows - 1}, kMarkColumns}, i == kRedMark ? kMarkRed : grey);
  }
}

art::Canvas draw_face() {
  art::Canvas canvas(kFaceWidth, kFaceHeight);
  cairo_t* cr = canvas.cr();
  art::trim::draw_bezel(cr, kBezel, kSlot);
  art::trim::draw_wheel(cr, kSlot);
  draw_strip(cr);
  draw_marks(cr);
  return canvas;
}

art::Canvas draw_bar() {
  art::Canvas canvas(kBarWidth, kBarHeight);
  art::trim::fill_box(canvas.cr(), {{0, kBarHeight - 1}, {0, kBarWidth - 1}}, kBarGrey);
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kElevatorTrimFaceImage, quantize(draw_face())});
  out.push_back({kElevatorTrimBarImage, quantize(draw_bar())});
  return out;
}

}  // namespace art

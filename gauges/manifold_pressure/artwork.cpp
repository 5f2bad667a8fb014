// The manifold pressure gauge's face and needle. The scale is laid out from the needle's table in
// the face's own pixels (the face is declared at (9, 0) and the host moves the needle with it),
// so each row's point is the outer end of its numbered tick.
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/dial.h"
#include "art/lettering.h"
#include "art/pointer_needle.h"
#include "art/quantize.h"
#include "art/scale.h"
#include "gauges/manifold_pressure/manifold_pressure.h"

namespace {

constexpr int kFaceSize = 302;
constexpr int kNeedleLength = 130;
constexpr int kNeedleHeight = 21;
constexpr double kBezelOuter = 149.5;
constexpr double kBezelInner = 131.0;
constexpr art::Rgb kHubMetal{64, 64, 68};

constexpr double kBandWidth = 5.0;
constexpr double kLongTick = 17.0;
constexpr double kShortTick = 9.5;
constexpr double kRedLine = 37.5;  // halfway between the 37 and 38 ticks

// The band along the outer edge of the scale, from each stretch's start to the next one's.
struct Stretch {
  double from;
  art::Rgb colour;
};
constexpr Stretch kBand[] = {
    {10.0, art::kMarkingWhite},
    {17.7, art::kGreenArc},        // just before the 18 tick
    {33.5, art::kCautionYellow},   // between the 33 and 34 ticks
    {36.5, art::kRedline},         // between the 36 and 37 ticks
    {37.5, art::kMarkingWhite},    // between the 37 and 38 ticks
};
constexpr double kScaleEnd = 50.0;

art::Rgb band_colour(double v) {
  art::Rgb c = kBand[0].colour;
  for (const Stretch& s : kBand)
    if (v >= s.from) c = s.colour;
  return c;
}

art::Canvas draw_face() {
  art::Canvas canvas(kFaceSize, kFaceSize);
  cairo_t* cr = canvas.cr();
  const art::NeedleScale scale = art::NeedleScale::from_table(MpNeedle.header.position, MpNeedleTable);
  const art::Point centre = scale.pivot();

  art::draw_corner_screws(cr, kFaceSize, kFaceSize, 15.0, 10.0);
  art::draw_bezel(cr, centre, kBezelOuter, kBezelInner);
  art::paint_dial(cr, centre, kBezelInner, art::kDialBlack);

  for (size_t i = 0; i < std::size(kBand); ++i) {
    const double to = i + 1 < std::size(kBand) ? kBand[i + 1].from : kScaleEnd;
    art::fill_scale_band(cr, scale, kBand[i].from, to, 0.0, kBandWidth, kBand[i].colour);
  }
  // Each tick in the colour of the band where it stands, the numbered ones longer.
  for (int v = 10; v <= 50; ++v) {
    const bool numbered = v % 5 == 0;
    art::draw_tick(cr, centre, scale.angle(v), scale.radius(v), numbered ? kLongTick : kShortTick,
                   numbered ? 3.2 : 1.8, band_colour(v));
  }
  art::draw_tick(cr, centre, scale.angle(kRedLine), scale.radius(kRedLine), kLongTick, 3.2, art::kRedline);

  std::vector<art::ScaleLabel> numbers;
  for (int v = 10; v <= 50; v += 5) numbers.push_back({double(v), std::to_string(v)});
  art::set_font(cr, art::Font::CondensedBold, 24.0);
  art::draw_scale_labels(cr, scale, numbers, kLongTick + 5.0, art::kMarkingWhite);

  art::set_font(cr, art::Font::SansBold, 13.0);
  art::draw_text(cr, "MANIFOLD", {centre.x, centre.y - 27.0}, art::kMarkingWhite, 0.0,
                 art::TextAnchor::BaselineCentre);
  return canvas;
}

// The tachometer's pointer: the full image height across x = 10, a short tail narrowing to a
// point at the left edge, a slim shaft to a short point at the right edge. This gauge turns it
// about (17, 10), on the shaft, so the dark cap sits there.
art::Canvas draw_needle() {
  art::Canvas canvas(kNeedleLength, kNeedleHeight);
  cairo_t* cr = canvas.cr();
  const double mid = MpNeedle.header.image_offset.y;
  art::fill_pointer_needle(cr, kNeedleLength, kNeedleHeight, 10.0, mid, art::kMarkingWhite);
  const art::Point pivot{double(MpNeedle.header.image_offset.x), mid};
  art::draw_hub_cap(cr, pivot, 6.5, art::shade(kHubMetal, 1.45), art::shade(kHubMetal, 0.45));
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kMpFaceImage, quantize(draw_face())});
  out.push_back({kMpNeedleImage, quantize(draw_needle())});
  return out;
}

}  // namespace art

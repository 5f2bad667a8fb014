// The tachometer's face and needle. The scale is laid out from the needle's own table, so every
// mark stands where the host turns the needle for its value and each row's point is the outer
// end of its numbered tick.
#include <span>
#include <string>
#include <vector>

#include "art/artwork.h"
#include "art/canvas.h"
#include "art/dial.h"
#include "art/lettering.h"
#include "art/pointer_needle.h"
#include "art/quantize.h"
#include "art/scale.h"
#include "gauges/tachometer/tachometer.h"

namespace {

constexpr int kFaceSize = 302;
constexpr int kNeedleLength = 130;
constexpr int kNeedleHeight = 21;

constexpr double kBezelOuter = 150.0;
constexpr double kBezelInner = 131.0;

art::Canvas draw_face() {
  art::Canvas canvas(kFaceSize, kFaceSize);
  cairo_t* cr = canvas.cr();
  const art::NeedleScale scale = art::NeedleScale::from_table(RpmNeedle.header.position, RpmNeedleTable);
  const art::Point centre = scale.pivot();

  art::draw_corner_screws(cr, kFaceSize, kFaceSize, 16.0, 10.0);
  art::draw_bezel(cr, centre, kBezelOuter, kBezelInner);
  art::paint_dial(cr, centre, kBezelInner, art::kDialBlack);

  // Redline first, so the ticks at its ends stay white over it.
  art::fill_scale_band(cr, scale, 2700, 2800, 0.0, 17.0, art::kRedline);

  const art::TickClass ticks[] = {
      {.every = 500, .length = 17.0, .width = 3.4, .colour = art::kMarkingWhite},
      {.every = 100, .length = 9.0, .width = 1.8, .colour = art::kMarkingWhite},
  };
  art::draw_scale_ticks(cr, scale, 0, 3500, ticks);

  std::vector<art::ScaleLabel> numbers;
  for (int hundreds = 0; hundreds <= 35; hundreds += 5) numbers.push_back({hundreds * 100.0, std::to_string(hundreds)});
  art::set_font(cr, art::Font::CondensedBold, 25.0);
  art::draw_scale_labels(cr, scale, numbers, 23.0, art::kMarkingWhite);

  art::set_font(cr, art::Font::SansBold, 15.0);
  art::draw_text(cr, "RPM", {centre.x, centre.y + 44.0}, art::kMarkingWhite, 0.0, art::TextAnchor::BaselineCentre);
  art::set_font(cr, art::Font::SansBold, 11.0);
  art::draw_text(cr, "X 100", {centre.x, centre.y + 60.0}, art::kMarkingWhite, 0.0, art::TextAnchor::BaselineCentre);
  return canvas;
}

// A white pointer along the x axis: the full image height across the hub at the pivot, narrowing
// quickly to a slim shaft that ends in a short point at the right edge, and a short tail to the
// left edge; a dark round cap over the pivot looks the same at any angle.
art::Canvas draw_needle() {
  art::Canvas canvas(kNeedleLength, kNeedleHeight);
  cairo_t* cr = canvas.cr();
  const art::Point pivot{static_cast<double>(RpmNeedle.header.image_offset.x),
                         static_cast<double>(RpmNeedle.header.image_offset.y)};
  art::fill_pointer_needle(cr, kNeedleLength, kNeedleHeight, pivot.x, pivot.y, art::kMarkingWhite);
  art::draw_hub_cap(cr, pivot, 6.5, {92, 92, 92}, {28, 28, 28});
  return canvas;
}

}  // namespace

namespace art {

std::vector<Artwork> gauge_artwork() {
  std::vector<Artwork> out;
  out.push_back({kRpmFaceImage, quantize(draw_face())});
  out.push_back({kRpmNeedleImage, quantize(draw_needle())});
  return out;
}

}  // namespace art

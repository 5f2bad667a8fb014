#include "host/panel/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pp {

namespace {
// Panel and gauge coordinates stay far inside int, whatever a line or a click asks for.
constexpr double kFarthest = 1 << 24;

int whole_pixels(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -kFarthest, kFarthest)));
}

bool usable_units(std::optional<double> units) { return units && std::isfinite(*units) && *units > 0; }
}  // namespace

WindowScale window_scale(PixPoint background, std::optional<double> units_width, std::optional<double> units_height) {
  WindowScale scale;
  if (background.x <= 0 || !usable_units(units_width)) return scale;
  scale.x = background.x / *units_width;
  scale.y = usable_units(units_height) && background.y > 0 ? background.y / *units_height : scale.x;
  return scale;
}

PanelBox place_gauge(const GaugePlacement& placement, PixPoint gauge_pixels, WindowScale scale) {
  double width = gauge_pixels.x, height = gauge_pixels.y;  // in design units
  if (placement.width) {
    width = *placement.width;
    height = placement.height ? *placement.height
                              : gauge_pixels.x > 0 ? width * gauge_pixels.y / gauge_pixels.x : gauge_pixels.y;
  }
  PanelBox box;
  box.x = whole_pixels(placement.x * scale.x);
  box.y = whole_pixels(placement.y * scale.y);
  box.width = std::max(0, whole_pixels(width * scale.x));
  box.height = std::max(0, whole_pixels(height * scale.y));
  return box;
}

PixPoint to_gauge_pixels(const PanelBox& box, PixPoint gauge_pixels, PixPoint p) {
  if (box.width <= 0 || box.height <= 0) return {p.x - box.x, p.y - box.y};
  const double x = (p.x + 0.5 - box.x) * gauge_pixels.x / box.width;
  const double y = (p.y + 0.5 - box.y) * gauge_pixels.y / box.height;
  return {whole_pixels(std::floor(x)), whole_pixels(std::floor(y))};
}

std::optional<std::string> oversized_box(const PanelBox& box, PixPoint window) {
  const auto too_long = [](int side, int window_side) {
    return side > kLongestBoxSide || (window_side > 0 && side > static_cast<int64_t>(kMostWindowMultiple) * window_side);
  };
  if (!too_long(box.width, window.x) && !too_long(box.height, window.y)) return std::nullopt;
  return "its box, " + std::to_string(box.width) + "x" + std::to_string(box.height) +
         " pixels, is far larger than the window (" + std::to_string(window.x) + "x" + std::to_string(window.y) +
         "); the gauge is left out";
}

bool off_background(const PanelBox& box, PixPoint background) {
  return box.x >= background.x || box.y >= background.y || static_cast<int64_t>(box.x) + box.width <= 0 ||
         static_cast<int64_t>(box.y) + box.height <= 0 || box.width <= 0 || box.height <= 0;
}

bool partly_off(const PanelBox& box, PixPoint window) {
  if (off_background(box, window)) return false;
  return box.x < 0 || box.y < 0 || static_cast<int64_t>(box.x) + box.width > window.x ||
         static_cast<int64_t>(box.y) + box.height > window.y;
}

std::optional<PanelBox> overlap(const PanelBox& a, const PanelBox& b) {
  const int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return PanelBox{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top)};
}

std::optional<std::string> distorted_shape(const GaugePlacement& placement, PixPoint gauge_pixels) {
  if (!placement.width || !placement.height || *placement.width <= 0 || *placement.height <= 0 ||
      gauge_pixels.x <= 0 || gauge_pixels.y <= 0)
    return std::nullopt;
  // The height the width keeps the picture's shape at, measured in the picture's own pixels.
  const double kept = *placement.width * gauge_pixels.y / gauge_pixels.x;
  const double off = std::abs(*placement.height - kept);
  if (off <= 0.05 * kept || off * gauge_pixels.y / *placement.height <= 1.0) return std::nullopt;
  char text[256];
  std::snprintf(text, sizeof text,
                "the box %gx%g has another shape than the gauge's picture (%dx%d pixels): the gauge is drawn %s; "
                "give the width alone (or %g as the height) to keep its shape",
                *placement.width, *placement.height, gauge_pixels.x, gauge_pixels.y,
                *placement.height > kept ? "stretched tall" : "squashed flat", std::round(kept));
  return text;
}

std::optional<std::string> stretched_units(PixPoint background, std::optional<double> units_width,
                                           std::optional<double> units_height) {
  if (background.x <= 0 || background.y <= 0 || !usable_units(units_width) || !usable_units(units_height))
    return std::nullopt;
  const WindowScale scale = window_scale(background, units_width, units_height);
  if (std::abs(scale.x / scale.y - 1.0) <= 0.02) return std::nullopt;
  char text[256];
  std::snprintf(text, sizeof text,
                "size_mm %g,%g has another shape than the background (%dx%d pixels): gauges are stretched, %.3g "
                "pixels a unit across and %.3g down",
                *units_width, *units_height, background.x, background.y, scale.x, scale.y);
  return text;
}

int topmost_at(const std::vector<PanelBox>& boxes, PixPoint p) {
  for (size_t i = boxes.size(); i-- > 0;) {
    if (boxes[i].contains(p)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace pp

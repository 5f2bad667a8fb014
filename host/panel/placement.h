// Where a gauge line puts its gauge in the panel, and the way back: a point in panel pixels to the
// gauge under it and that gauge's own pixels.
//
// A gauge line gives x, y and optionally a width and height in the window's design units
// (size_mm). When the background is wider or narrower than size_mm, those units are scaled to the
// background's pixels (the height by size_mm's height when given, else like the width). A width
// alone keeps the gauge's aspect ratio; no size at all draws the gauge at its own pixel size in
// design units. Boxes are whole panel pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/scene/panel_scene.h"

namespace pp {

struct GaugePlacement {
  double x = 0;
  double y = 0;
  std::optional<double> width;
  std::optional<double> height;
};

// Panel pixels per design unit, across and down.
struct WindowScale {
  double x = 1.0;
  double y = 1.0;
};

WindowScale window_scale(PixPoint background_pixels, std::optional<double> units_width,
                         std::optional<double> units_height);

// The box a gauge of `gauge_pixels` (its own picture's size) is drawn in.
PanelBox place_gauge(const GaugePlacement& placement, PixPoint gauge_pixels, WindowScale scale);

// The gauge pixel under a panel pixel: the panel pixel's centre mapped through the box's scaling.
// Points outside the box map outside the gauge (a drag may leave the gauge it started on).
PixPoint to_gauge_pixels(const PanelBox& box, PixPoint gauge_pixels, PixPoint panel_point);

// A box no window can hold, said as why, or nothing: a side longer than kLongestBoxSide pixels,
// or than kMostWindowMultiple times the window's (the painter keeps a picture of every box).
inline constexpr int kLongestBoxSide = 16384;
inline constexpr int kMostWindowMultiple = 4;
std::optional<std::string> oversized_box(const PanelBox& box, PixPoint window);

// Whether a box shows nothing of a background of that size (it lies wholly beside or beyond it).
bool off_background(const PanelBox& box, PixPoint background);

// Whether a box shows part, but not all, of a window of that size.
bool partly_off(const PanelBox& box, PixPoint window);

// The part two boxes share, or nothing when they share no pixel.
std::optional<PanelBox> overlap(const PanelBox& a, const PanelBox& b);

// A gauge line that gives both a width and a height of another shape than the gauge's own picture
// (by more than 5%, which the eye sees, and a pixel of the picture): the gauge is drawn squashed or
// stretched. Said as a sentence; nothing for a line that keeps the shape.
std::optional<std::string> distorted_shape(const GaugePlacement& placement, PixPoint gauge_pixels);

// When size_mm has another shape than the background, gauges are drawn stretched: the two
// scales, said as a sentence; nothing when both sides scale alike (within 2%).
std::optional<std::string> stretched_units(PixPoint background, std::optional<double> units_width,
                                           std::optional<double> units_height);

// The index of the topmost box holding the point (later boxes are drawn over earlier ones), or -1.
int topmost_at(const std::vector<PanelBox>& boxes, PixPoint panel_point);

}  // namespace pp

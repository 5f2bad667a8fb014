// What a panel window shows: its background, then each gauge's own scene scaled into its box, in
// window order (later gauges over earlier ones). Bitmaps are named by the file they come from, so
// another process (the native panelhost painting for the 32-bit stand-in) can paint the same scene.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/base/image.h"
#include "host/scene/scene.h"

namespace pp {

// A bitmap by where it comes from: a module's resource (every module has its own 0x1000), or a
// whole BMP file such as the panel's background (resource kWholeFile).
struct BitmapKey {
  std::string file;
  uint32_t resource = 0;
  auto operator<=>(const BitmapKey&) const = default;
};
inline constexpr uint32_t kWholeFile = 0;

// Where a painter finds a bitmap; null when there is none.
using BitmapLookup = std::function<const Image*(const BitmapKey& key)>;

// A rectangle in panel pixels; half-open like the gauges' mouse boxes (x <= px < x + width).
struct PanelBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool contains(PixPoint p) const { return x <= p.x && p.x - x < width && y <= p.y && p.y - y < height; }
  bool operator==(const PanelBox&) const = default;
};

// The part of `a` inside `b`; an empty box when they do not overlap.
inline PanelBox intersection(const PanelBox& a, const PanelBox& b) {
  const int left = a.x > b.x ? a.x : b.x, top = a.y > b.y ? a.y : b.y;
  const int right = a.x + a.width < b.x + b.width ? a.x + a.width : b.x + b.width;
  const int bottom = a.y + a.height < b.y + b.height ? a.y + a.height : b.y + b.height;
  return right > left && bottom > top ? PanelBox{left, top, right - left, bottom - top} : PanelBox{};
}

struct PlacedScene {
  int line = 0;          // the gauge line of the panel configuration that placed it
  std::string module;    // the .gau whose bitmaps the scene draws
  std::string gauge;     // the gauge's name
  PanelBox box;          // where its picture goes, scaled from the scene's own size
  Scene scene;           // in the gauge's own pixels; empty when it never got to install
  bool stopped = false;  // the gauge broke the contract: drawn with a red cross over its box
  bool operator==(const PlacedScene&) const = default;
};

struct PanelScene {
  int width = 0;
  int height = 0;
  std::string background;  // the background's BMP file; empty for none
  std::vector<PlacedScene> gauges;
  bool operator==(const PanelScene&) const = default;
};

// Indented for people (--scene), compact for a pipe.
enum class JsonLayout { kIndented, kCompact };
std::string panel_scene_to_json(const PanelScene& scene, JsonLayout layout = JsonLayout::kIndented);
Result<PanelScene> panel_scene_from_json(const std::string& text);

// What changed from `before` to `now`, for a process that holds `before`: the gauges whose scenes
// differ, each with its index, as JSON ({"gauges": [{"index": 3, ...}]}). None when the two differ
// beyond their gauges (size, background, number of gauges): then the whole scene must go.
std::optional<std::string> panel_scene_changes_to_json(const PanelScene& before, const PanelScene& now);
// Brings `scene` up to such changes. Changes out of form, or for a gauge it does not have, are an
// error that leaves `scene` as it was.
Status apply_panel_scene_changes(PanelScene& scene, const std::string& text);

// "0x1000", as panelhost inspect names resources.
std::string resource_name(uint32_t resource);

}  // namespace pp

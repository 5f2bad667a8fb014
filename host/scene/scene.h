// What a gauge shows, as a list of drawing steps in order: the element tree flattened with every
// position worked out. The renderer paints it; the 32-bit stand-in can hand it over as JSON to a
// native renderer, so both loaders show the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/services/panel_host.h"

namespace pp {

struct DrawStep {
  enum Kind { kImage, kNeedle, kFailureFlag };
  Kind kind = kImage;
  uint32_t resource = 0;  // the bitmap drawn
  int element = 0;        // index of the element in draw order
  double x = 0, y = 0;    // image: top-left; needle: the pivot; flag: top-left of the box
  double angle = 0;       // needle: degrees, clockwise from +x
  int pivot_x = 0, pivot_y = 0;  // needle: the pivot inside its image
  int width = 0, height = 0;     // flag: the box it covers
  bool operator==(const DrawStep&) const = default;
};

struct Scene {
  int width = 0;
  int height = 0;
  std::vector<DrawStep> steps;
  bool operator==(const Scene&) const = default;
};

// The scene of an installed gauge: children over parents, in list order; hidden and blanked
// elements leave out their whole subtree. Positions are in gauge pixels: every element's position
// is in background pixels, so the background's own position moves the whole tree with it.
Scene build_scene(const PanelHost& host, GaugeId gauge);

std::string scene_to_json(const Scene& scene);
Result<Scene> scene_from_json(const std::string& text);

}  // namespace pp

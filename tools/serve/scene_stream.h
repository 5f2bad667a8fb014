// What the live page is sent to draw the panel itself: the window's scene as compact JSON (every
// gauge's box and drawing steps), and from frame to frame only what changed in it; and the page's
// state (readings, failures, logs) as patches against the state sent before. The page asks for
// the bitmaps the steps name once, as pictures, and composes them as the renderer does.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "host/scene/panel_scene.h"

namespace pp {

// A gauge of the scene as the page takes it:
//   {"box": [x, y, w, h], "size": [w, h], "stopped": bool, "steps": [step, ...]}
// where a step is [0, resource, x, y] for an image, [1, resource, x, y, angle, pivot_x, pivot_y]
// for a needle and [2, x, y, w, h] for a failure flag. Positions are kept to 1/1000 of a gauge
// pixel and angles to 1/100 of a degree, finer than either can be seen.
nlohmann::json gauge_json(const PlacedScene& gauge);

// The whole scene: {"width", "height", "background": bool, "gauges": [gauge, ...]}.
nlohmann::json scene_json(const PanelScene& scene, const std::vector<nlohmann::json>& gauges);

// What changed from the gauges `before` to `now` (each as gauge_json gives it): a list of
// [index, gauge] for a gauge sent whole, and [index, [[step, value], ...]] for one whose steps
// alone changed, where the value is the step or, for a needle that only turned, its angle.
// Nothing when the two are the same; none of it when the gauges are not the same in number.
std::optional<nlohmann::json> gauge_changes(const std::vector<nlohmann::json>& before,
                                            const std::vector<nlohmann::json>& now);

// A patch that turns `before` into `now`, for values that change a little at a time:
//   {"=": value}                       the value itself
//   {"{": {key: patch, ...}, "-": [key, ...]}   an object's keys changed, and those gone
//   {"[": [[index, patch], ...], "drop": n, "length": n}   an array that dropped n items from its
//                                      front (a log), was cut or filled to length, and had these
//                                      items changed (indexes after the drop)
// Whichever of a patch and the value itself is shorter. Null when the two are the same.
nlohmann::json json_patch(const nlohmann::json& before, const nlohmann::json& now);
nlohmann::json apply_json_patch(nlohmann::json value, const nlohmann::json& patch);

}  // namespace pp

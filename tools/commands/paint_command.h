// panelhost paint: turns a scene (JSON, as `--scene` or the 32-bit stand-in writes it) into a PNG,
// with the bitmaps of the module it came from.
#pragma once

#include <string>

#include "host/scene/scene.h"

namespace pp {

int paint_scene(const std::string& scene_path, const std::string& module_path, const std::string& png_path);

// The same for a scene already read; `scene_name` names it in messages.
int paint_scene_text(const std::string& json, const std::string& scene_name, const std::string& module_path,
                     const std::string& png_path);

// A gauge's scene painted with the bitmaps of its module file.
int paint_gauge_scene(const Scene& scene, const std::string& module_path, const std::string& png_path);

}  // namespace pp

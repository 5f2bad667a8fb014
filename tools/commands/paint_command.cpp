#include "tools/commands/paint_command.h"

#include <cstdio>
#include <map>

#include "host/loading/module_resources.h"
#include "host/readers/input_file.h"
#include "host/scene/render.h"
#include "host/scene/scene.h"
#include "tools/engine/module_opener.h"
#include "tools/output/picture_output.h"
#include "tools/engine/session.h"

namespace pp {

namespace {
// A scene file is small; anything larger is not one.
constexpr size_t kMaxSceneFile = 16 << 20;

int refuse(const std::string& message, int status) {
  std::fprintf(stderr, "panelhost: %s\n", message.c_str());
  return status;
}
}  // namespace

int paint_scene_text(const std::string& json, const std::string& scene_name, const std::string& module_path,
                     const std::string& png_path) {
  auto scene = scene_from_json(json);
  if (!scene) return refuse(scene_name + ": " + scene.error().message, kExitBadInput);
  return paint_gauge_scene(scene.value(), module_path, png_path);
}

int paint_gauge_scene(const Scene& scene, const std::string& module_path, const std::string& png_path) {
  auto bytes = read_module_file(module_path);
  if (!bytes) return refuse(bytes.error().message, kExitBadInput);
  auto resources = ModuleResources::from_bytes(std::move(bytes).value());
  if (!resources) return refuse(shown_path(module_path) + ": " + resources.error().message, kExitBadInput);

  std::map<uint32_t, Image> images;
  for (const DrawStep& step : scene.steps) {
    if (step.kind == DrawStep::kFailureFlag || images.count(step.resource)) continue;
    auto image = resources.value().image(step.resource);
    if (!image) return refuse(shown_path(module_path) + ": " + image.error().message, kExitBadInput);
    images.emplace(step.resource, std::move(image).value());
  }
  auto picture = render(scene, [&](uint32_t resource) -> const Image* {
    auto it = images.find(resource);
    return it == images.end() ? nullptr : &it->second;
  });
  if (!picture) return refuse(picture.error().message, kExitFailure);
  auto png = encode_png(picture.value());
  if (!png) return refuse(png.error().message, kExitFailure);
  return write_file(png_path, png.value().data(), png.value().size());
}

int paint_scene(const std::string& scene_path, const std::string& module_path, const std::string& png_path) {
  auto text = read_input_file(scene_path, kMaxSceneFile);
  if (!text) return refuse(text.error().message, kExitBadInput);
  return paint_scene_text(std::string(text.value().begin(), text.value().end()), shown_path(scene_path), module_path,
                          png_path);
}

}  // namespace pp

#include "tools/paint_command.h"

#include <cstdio>
#include <map>

#include "host/loading/module_resources.h"
#include "host/scene/render.h"
#include "host/scene/scene.h"
#include "tools/picture_output.h"
#include "tools/session.h"

namespace pp {

namespace {
// A scene file is small; anything larger is not one.
constexpr size_t kMaxSceneFile = 16 << 20;
}

int paint_scene(const std::string& scene_path, const std::string& module_path, const std::string& png_path) {
  auto text = read_file(scene_path);
  if (!text) return std::fprintf(stderr, "panelhost: %s: %s\n", scene_path.c_str(), text.error().message.c_str()), kExitBadInput;
  if (text.value().size() > kMaxSceneFile)
    return std::fprintf(stderr, "panelhost: %s: not a scene (too large)\n", scene_path.c_str()), kExitBadInput;
  auto scene = scene_from_json(std::string(text.value().begin(), text.value().end()));
  if (!scene) return std::fprintf(stderr, "panelhost: %s: %s\n", scene_path.c_str(), scene.error().message.c_str()), kExitBadInput;
  auto resources = ModuleResources::open(module_path);
  if (!resources)
    return std::fprintf(stderr, "panelhost: %s: %s\n", module_path.c_str(), resources.error().message.c_str()), kExitBadInput;

  std::map<uint32_t, Image> images;
  for (const DrawStep& step : scene.value().steps) {
    if (step.kind == DrawStep::kFailureFlag || images.count(step.resource)) continue;
    auto image = resources.value().image(step.resource);
    if (!image)
      return std::fprintf(stderr, "panelhost: %s: %s\n", module_path.c_str(), image.error().message.c_str()), kExitBadInput;
    images.emplace(step.resource, std::move(image).value());
  }
  auto picture = render(scene.value(), [&](uint32_t resource) -> const Image* {
    auto it = images.find(resource);
    return it == images.end() ? nullptr : &it->second;
  });
  if (!picture) return std::fprintf(stderr, "panelhost: %s\n", picture.error().message.c_str()), kExitFailure;
  auto png = encode_png(picture.value());
  if (!png) return std::fprintf(stderr, "panelhost: %s\n", png.error().message.c_str()), kExitFailure;
  return write_file(png_path, png.value().data(), png.value().size());
}

}  // namespace pp

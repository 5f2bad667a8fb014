// Scenes as JSON, so a scene computed by the 32-bit stand-in can be painted by the native renderer.
#include <nlohmann/json.hpp>

#include "host/scene/scene.h"

namespace pp {

namespace {
const char* kind_name(DrawStep::Kind kind) {
  switch (kind) {
    case DrawStep::kImage: return "image";
    case DrawStep::kNeedle: return "needle";
    case DrawStep::kFailureFlag: return "failure-flag";
  }
  return "image";
}
}  // namespace

std::string scene_to_json(const Scene& scene) {
  nlohmann::json steps = nlohmann::json::array();
  for (const DrawStep& s : scene.steps) {
    steps.push_back({{"kind", kind_name(s.kind)}, {"resource", s.resource}, {"element", s.element},
                     {"x", s.x}, {"y", s.y}, {"angle", s.angle}, {"pivot", {s.pivot_x, s.pivot_y}},
                     {"size", {s.width, s.height}}});
  }
  return nlohmann::json{{"width", scene.width}, {"height", scene.height}, {"steps", steps}}.dump(1);
}

Result<Scene> scene_from_json(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error{"the scene is not a JSON object"};
  try {
    Scene scene;
    scene.width = doc.at("width").get<int>();
    scene.height = doc.at("height").get<int>();
    if (scene.width < 0 || scene.height < 0 || scene.width > 4096 || scene.height > 4096)
      return Error{"the scene's size is out of range"};
    for (const auto& s : doc.at("steps")) {
      DrawStep step;
      const std::string kind = s.at("kind").get<std::string>();
      if (kind == "image") step.kind = DrawStep::kImage;
      else if (kind == "needle") step.kind = DrawStep::kNeedle;
      else if (kind == "failure-flag") step.kind = DrawStep::kFailureFlag;
      else return Error{"the scene has a step of unknown kind \"" + kind + "\""};
      step.resource = s.at("resource").get<uint32_t>();
      step.element = s.at("element").get<int>();
      step.x = s.at("x").get<double>();
      step.y = s.at("y").get<double>();
      step.angle = s.at("angle").get<double>();
      step.pivot_x = s.at("pivot").at(0).get<int>();
      step.pivot_y = s.at("pivot").at(1).get<int>();
      step.width = s.at("size").at(0).get<int>();
      step.height = s.at("size").at(1).get<int>();
      scene.steps.push_back(step);
    }
    return scene;
  } catch (const nlohmann::json::exception& e) {
    return Error{std::string("the scene is malformed: ") + e.what()};
  }
}

}  // namespace pp

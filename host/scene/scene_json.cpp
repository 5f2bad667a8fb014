// Scenes as JSON, so a scene computed by the 32-bit stand-in can be painted by the native renderer.
// Bitmaps are named "0x1000" as panelhost inspect names them; a plain number is read too.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

#include "host/base/message.h"
#include "host/scene/panel_scene.h"
#include "host/scene/scene.h"

namespace pp {

namespace {
using nlohmann::json;

// Scenes are at most this wide and high, and a panel holds at most this many gauges.
constexpr int kMaxSide = 16384;
constexpr size_t kMaxGauges = 1000;

const char* kind_name(DrawStep::Kind kind) {
  switch (kind) {
    case DrawStep::kImage: return "image";
    case DrawStep::kNeedle: return "needle";
    case DrawStep::kFailureFlag: return "failure-flag";
  }
  return "image";
}

json to_json(const Scene& scene) {
  json steps = json::array();
  for (const DrawStep& s : scene.steps) {
    steps.push_back({{"kind", kind_name(s.kind)}, {"resource", resource_name(s.resource)}, {"element", s.element},
                     {"x", s.x}, {"y", s.y}, {"angle", s.angle}, {"pivot", {s.pivot_x, s.pivot_y}},
                     {"size", {s.width, s.height}}});
  }
  return json{{"width", scene.width}, {"height", scene.height}, {"steps", steps}};
}

// Throws nlohmann's exceptions for a missing or mistyped field; the callers turn them into errors.
Result<uint32_t> resource_from(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint32_t>();
  const std::string text = value.get<std::string>();
  char* end = nullptr;
  const unsigned long number = text.rfind("0x", 0) == 0 ? std::strtoul(text.c_str() + 2, &end, 16) : 0;
  if (text.size() < 3 || text.size() > 10 || end == nullptr || *end != '\0')
    return Error{"the scene names bitmap \"" + text + "\", which is not a resource number such as \"0x1000\""};
  return static_cast<uint32_t>(number);
}

Result<Scene> scene_from(const json& doc) {
  Scene scene;
  scene.width = doc.at("width").get<int>();
  scene.height = doc.at("height").get<int>();
  if (scene.width < 0 || scene.height < 0 || scene.width > kMaxSide || scene.height > kMaxSide)
    return Error{"the scene's size is out of range"};
  for (const auto& s : doc.at("steps")) {
    DrawStep step;
    const std::string kind = s.at("kind").get<std::string>();
    if (kind == "image") step.kind = DrawStep::kImage;
    else if (kind == "needle") step.kind = DrawStep::kNeedle;
    else if (kind == "failure-flag") step.kind = DrawStep::kFailureFlag;
    else return Error{"the scene has a step of unknown kind \"" + kind + "\""};
    auto resource = resource_from(s.at("resource"));
    if (!resource) return resource.error();
    step.resource = resource.value();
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
}

Result<PlacedScene> placed_from(const json& doc) {
  PlacedScene placed;
  placed.line = doc.at("line").get<int>();
  placed.module = doc.at("module").get<std::string>();
  placed.gauge = doc.at("gauge").get<std::string>();
  const json& box = doc.at("box");
  placed.box = {box.at(0).get<int>(), box.at(1).get<int>(), box.at(2).get<int>(), box.at(3).get<int>()};
  if (placed.box.width < 0 || placed.box.height < 0 || placed.box.width > kMaxSide || placed.box.height > kMaxSide)
    return Error{"gauge line " + std::to_string(placed.line) + ": its box's size is out of range"};
  placed.stopped = doc.at("stopped").get<bool>();
  auto scene = scene_from(doc.at("scene"));
  if (!scene) return scene.error();
  placed.scene = std::move(scene).value();
  return placed;
}

template <class T, class Read>
Result<T> parse_with(const std::string& text, Read&& read) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error{"the scene is not a JSON object"};
  try {
    return read(doc);
  } catch (const json::exception& e) {
    return Error{std::string("the scene is malformed: ") + e.what()};
  }
}
}  // namespace

std::string resource_name(uint32_t resource) { return concat(Hex{resource}); }

std::string scene_to_json(const Scene& scene) { return to_json(scene).dump(1); }

Result<Scene> scene_from_json(const std::string& text) {
  return parse_with<Scene>(text, [](const json& doc) { return scene_from(doc); });
}

std::string panel_scene_to_json(const PanelScene& scene) {
  json gauges = json::array();
  for (const PlacedScene& g : scene.gauges) {
    gauges.push_back({{"line", g.line}, {"module", g.module}, {"gauge", g.gauge},
                      {"box", {g.box.x, g.box.y, g.box.width, g.box.height}}, {"stopped", g.stopped},
                      {"scene", to_json(g.scene)}});
  }
  // Names come from files and may hold any bytes; invalid UTF-8 is replaced, never refused.
  return json{{"width", scene.width}, {"height", scene.height}, {"background", scene.background}, {"gauges", gauges}}
      .dump(1, ' ', false, json::error_handler_t::replace);
}

Result<PanelScene> panel_scene_from_json(const std::string& text) {
  return parse_with<PanelScene>(text, [](const json& doc) -> Result<PanelScene> {
    PanelScene scene;
    scene.width = doc.at("width").get<int>();
    scene.height = doc.at("height").get<int>();
    const json& gauges = doc.at("gauges");
    // 0 by 0 without gauges is a window with nothing to draw (its files missing), which the painter
    // says as such.
    const bool nothing = scene.width == 0 && scene.height == 0 && gauges.empty();
    if (!nothing && (scene.width <= 0 || scene.height <= 0 || scene.width > kMaxSide || scene.height > kMaxSide))
      return Error{"the panel's size is out of range"};
    scene.background = doc.at("background").get<std::string>();
    if (gauges.size() > kMaxGauges) return Error{"the panel has more than 1000 gauges"};
    for (const json& g : gauges) {
      auto placed = placed_from(g);
      if (!placed) return placed.error();
      scene.gauges.push_back(std::move(placed).value());
    }
    return scene;
  });
}

}  // namespace pp

// Scenes as JSON, so a scene computed by the 32-bit stand-in can be painted by the native renderer.
// Bitmaps are named "0x1000" as panelhost inspect names them; a plain number is read too.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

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

// Scenes are written straight into their text, compact, as the window worker sends one or more a
// frame: building the JSON library's document first costs many times the text's own making. The
// text for people is that text read back and laid out by the library.
void add_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // as the JSON library writes it, and refuses it as a number when read
    return;
  }
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
  // A whole double still reads back as a double (and -0 as -0).
  if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) out += ".0";
}

void add_whole(std::string& out, long long value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Names come from files and may hold any bytes; invalid UTF-8 is replaced, never refused.
void add_string(std::string& out, const std::string& text) {
  out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Text known to need no escaping: kinds and resource names.
void add_plain(std::string& out, const std::string& text) {
  out += '"';
  out += text;
  out += '"';
}

// `"name":`, after a comma unless it opens the object; `out`, for the value to follow.
std::string& json_key(std::string& out, const char* name) {
  if (out.back() != '{') out += ',';
  add_plain(out, name);
  out += ':';
  return out;
}

// Before an element of an array: a comma unless it is the first.
void add_separator(std::string& out) {
  if (out.back() != '[') out += ',';
}

void add_numbers(std::string& out, std::initializer_list<long long> values) {
  out += '[';
  for (const long long v : values) {
    add_separator(out);
    add_whole(out, v);
  }
  out += ']';
}

void add_scene(std::string& out, const Scene& scene) {
  out += '{';
  add_whole(json_key(out, "width"), scene.width);
  add_whole(json_key(out, "height"), scene.height);
  json_key(out, "steps") += '[';
  for (const DrawStep& s : scene.steps) {
    add_separator(out);
    out += '{';
    add_plain(json_key(out, "kind"), kind_name(s.kind));
    add_plain(json_key(out, "resource"), resource_name(s.resource));
    add_whole(json_key(out, "element"), s.element);
    add_real(json_key(out, "x"), s.x);
    add_real(json_key(out, "y"), s.y);
    add_real(json_key(out, "angle"), s.angle);
    add_numbers(json_key(out, "pivot"), {s.pivot_x, s.pivot_y});
    add_numbers(json_key(out, "size"), {s.width, s.height});
    out += '}';
  }
  out += "]}";
}

// A placed gauge's fields, into the object `out` has opened.
void add_placed_fields(std::string& out, const PlacedScene& g) {
  add_whole(json_key(out, "line"), g.line);
  add_string(json_key(out, "module"), g.module);
  add_string(json_key(out, "gauge"), g.gauge);
  add_numbers(json_key(out, "box"), {g.box.x, g.box.y, g.box.width, g.box.height});
  json_key(out, "stopped") += g.stopped ? "true" : "false";
  add_scene(json_key(out, "scene"), g.scene);
}

// The text for people: the compact text laid out by the JSON library, one space an indent.
std::string indented(const std::string& compact) {
  return json::parse(compact).dump(1, ' ', false, json::error_handler_t::replace);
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

std::string scene_to_json(const Scene& scene) {
  std::string text;
  add_scene(text, scene);
  return indented(text);
}

Result<Scene> scene_from_json(const std::string& text) {
  return parse_with<Scene>(text, [](const json& doc) { return scene_from(doc); });
}

std::string panel_scene_to_json(const PanelScene& scene, JsonLayout layout) {
  std::string text = "{";
  add_whole(json_key(text, "width"), scene.width);
  add_whole(json_key(text, "height"), scene.height);
  add_string(json_key(text, "background"), scene.background);
  json_key(text, "gauges") += '[';
  for (const PlacedScene& g : scene.gauges) {
    add_separator(text);
    text += '{';
    add_placed_fields(text, g);
    text += '}';
  }
  text += "]}";
  return layout == JsonLayout::kIndented ? indented(text) : text;
}

std::optional<std::string> panel_scene_changes_to_json(const PanelScene& before, const PanelScene& now) {
  if (now.width != before.width || now.height != before.height || now.background != before.background ||
      now.gauges.size() != before.gauges.size())
    return std::nullopt;
  std::string text = "{";
  json_key(text, "gauges") += '[';
  for (size_t i = 0; i < now.gauges.size(); ++i) {
    if (now.gauges[i] == before.gauges[i]) continue;
    add_separator(text);
    text += '{';
    add_whole(json_key(text, "index"), static_cast<long long>(i));
    add_placed_fields(text, now.gauges[i]);
    text += '}';
  }
  text += "]}";
  return text;
}

Status apply_panel_scene_changes(PanelScene& scene, const std::string& text) {
  auto changes = parse_with<std::vector<std::pair<size_t, PlacedScene>>>(
      text, [&](const json& doc) -> Result<std::vector<std::pair<size_t, PlacedScene>>> {
        std::vector<std::pair<size_t, PlacedScene>> read;
        for (const json& g : doc.at("gauges").get_ref<const json::array_t&>()) {
          const json& index = g.at("index");
          if (!index.is_number_unsigned() || index.get<uint64_t>() >= scene.gauges.size())
            return Error{"the scene's changes name gauge " + index.dump() + " of " +
                         std::to_string(scene.gauges.size())};
          auto placed = placed_from(g);
          if (!placed) return placed.error();
          read.emplace_back(index.get<size_t>(), std::move(placed).value());
        }
        return read;
      });
  if (!changes) return changes.error();
  for (auto& [index, placed] : changes.value()) scene.gauges[index] = std::move(placed);
  return ok_status();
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

/*
 * Turns driver readings, failures and gauges into JSON and back, and mouse actions into their wire
 * words and back. nlohmann::json finds the to_json and from_json pairs by argument-dependent
 * lookup, so the two halves of a pair must agree on keys and array order. Reading is strict: a
 * missing key or a value of the wrong type throws.
 */
#include "tools/standin/worker_protocol.h"

namespace pp {

void to_json(nlohmann::json& j, const DriverReading& r) {
  j = {{"name", r.name}, {"unit", r.unit}, {"description", r.description}, {"value", r.value},
       {"min", r.min},   {"max", r.max},   {"step", r.step},               {"settable", r.settable}};
}

void from_json(const nlohmann::json& j, DriverReading& r) {
  j.at("name").get_to(r.name);
  j.at("unit").get_to(r.unit);
  j.at("description").get_to(r.description);
  j.at("value").get_to(r.value);
  j.at("min").get_to(r.min);
  j.at("max").get_to(r.max);
  j.at("step").get_to(r.step);
  j.at("settable").get_to(r.settable);
}

void to_json(nlohmann::json& j, const DriverFailure& f) {
  j = {{"key", f.key}, {"name", f.name}, {"active", f.active}};
}

void from_json(const nlohmann::json& j, DriverFailure& f) {
  j.at("key").get_to(f.key);
  j.at("name").get_to(f.name);
  j.at("active").get_to(f.active);
}

void to_json(nlohmann::json& j, const DriverGauge& g) {
  // The number lists under "box" and "source" become JSON arrays, so their order is the only thing
  // that tells width from height.
  j = {{"gauge", g.gauge}, {"path", g.path}, {"box", {g.x, g.y, g.width, g.height}},
       {"source", {g.source_width, g.source_height}}, {"stopped", g.stopped}, {"line", g.line}};
}

void from_json(const nlohmann::json& j, DriverGauge& g) {
  j.at("gauge").get_to(g.gauge);
  j.at("path").get_to(g.path);
  const auto& box = j.at("box");
  box.at(0).get_to(g.x);
  box.at(1).get_to(g.y);
  box.at(2).get_to(g.width);
  box.at(3).get_to(g.height);
  j.at("source").at(0).get_to(g.source_width);
  j.at("source").at(1).get_to(g.source_height);
  j.at("stopped").get_to(g.stopped);
  j.at("line").get_to(g.line);
}

const char* mouse_action_name(MouseAction action) {
  switch (action) {
    case MouseAction::kPress: return "press";
    case MouseAction::kMove: return "move";
    case MouseAction::kRelease: return "release";
    case MouseAction::kClick: return "click";
    case MouseAction::kGrab: return "grab";
  }
  return "";
}

std::optional<MouseAction> parse_mouse_action(const std::string& name) {
  // Matching against mouse_action_name keeps one spelling for both directions. It is exact, so
  // "Press" gives nullopt. A new action must join this list as well as the switch, or its word
  // will not parse.
  for (MouseAction a :
       {MouseAction::kPress, MouseAction::kMove, MouseAction::kRelease, MouseAction::kClick, MouseAction::kGrab}) {
    if (name == mouse_action_name(a)) return a;
  }
  return std::nullopt;
}

}  // namespace pp

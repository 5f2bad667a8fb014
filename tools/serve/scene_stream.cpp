#include "tools/serve/scene_stream.h"

#include <algorithm>
#include <cmath>

namespace pp {

using nlohmann::json;

namespace {
double kept(double value, double steps) {
  if (!std::isfinite(value)) return 0;
  const double rounded = std::round(value * steps) / steps;
  return rounded == 0 ? 0 : rounded;  // no "-0"
}

json step_json(const DrawStep& s) {
  switch (s.kind) {
    case DrawStep::kNeedle:
      return {1, s.resource, kept(s.x, 1000), kept(s.y, 1000), kept(s.angle, 100), s.pivot_x, s.pivot_y};
    case DrawStep::kFailureFlag:
      return {2, kept(s.x, 1000), kept(s.y, 1000), s.width, s.height};
    case DrawStep::kImage:
      break;
  }
  return {0, s.resource, kept(s.x, 1000), kept(s.y, 1000)};
}

bool only_turned(const json& before, const json& now) {
  if (before.size() != 7 || now.size() != 7 || now[0] != 1 || before[0] != 1) return false;
  for (size_t i = 0; i < 7; ++i)
    if (i != 4 && before[i] != now[i]) return false;
  return true;
}
}  // namespace

json gauge_json(const PlacedScene& g) {
  json steps = json::array();
  for (const DrawStep& s : g.scene.steps) steps.push_back(step_json(s));
  return {{"box", {g.box.x, g.box.y, g.box.width, g.box.height}},
          {"size", {g.scene.width, g.scene.height}},
          {"stopped", g.stopped},
          {"steps", std::move(steps)}};
}

json scene_json(const PanelScene& scene, const std::vector<json>& gauges) {
  return {{"width", scene.width}, {"height", scene.height}, {"background", !scene.background.empty()},
          {"gauges", gauges}};
}

std::optional<json> gauge_changes(const std::vector<json>& before, const std::vector<json>& now) {
  if (before.size() != now.size()) return std::nullopt;
  json changes = json::array();
  for (size_t i = 0; i < now.size(); ++i) {
    const json& was = before[i];
    const json& is = now[i];
    if (was == is) continue;
    const json& steps_was = was["steps"];
    const json& steps_now = is["steps"];
    if (was["box"] != is["box"] || was["size"] != is["size"] || was["stopped"] != is["stopped"] ||
        steps_was.size() != steps_now.size()) {
      changes.push_back({i, is});
      continue;
    }
    json steps = json::array();
    for (size_t s = 0; s < steps_now.size(); ++s) {
      if (steps_was[s] == steps_now[s]) continue;
      if (only_turned(steps_was[s], steps_now[s])) steps.push_back({s, steps_now[s][4]});
      else steps.push_back({s, steps_now[s]});
    }
    changes.push_back({i, std::move(steps)});
  }
  return changes;
}

namespace {
json whole(const json& value) { return {{"=", value}}; }

// Of the ways to line `now` up under `before` with items dropped from its front, the one that
// leaves fewest items to send; a log that took a line and lost its oldest is a drop of one.
size_t best_drop(const json& before, const json& now) {
  constexpr size_t kMostDropped = 32;
  size_t best = 0, best_sent = SIZE_MAX;
  for (size_t drop = 0; drop <= std::min(before.size(), kMostDropped); ++drop) {
    size_t sent = 0;
    for (size_t i = 0; i < now.size() && sent < best_sent; ++i)
      if (drop + i >= before.size() || before[drop + i] != now[i]) ++sent;
    if (sent < best_sent) best = drop, best_sent = sent;
  }
  return best;
}
}  // namespace

json json_patch(const json& before, const json& now) {
  if (before == now) return nullptr;
  json patch;
  if (before.is_object() && now.is_object()) {
    json keys = json::object();
    json gone = json::array();
    for (const auto& [key, value] : now.items()) {
      auto was = before.find(key);
      if (was == before.end()) keys[key] = whole(value);
      else if (json p = json_patch(*was, value); !p.is_null()) keys[key] = std::move(p);
    }
    for (const auto& [key, value] : before.items())
      if (!now.contains(key)) gone.push_back(key);
    patch = {{"{", std::move(keys)}};
    if (!gone.empty()) patch["-"] = std::move(gone);
  } else if (before.is_array() && now.is_array()) {
    const size_t drop = best_drop(before, now);
    json items = json::array();
    for (size_t i = 0; i < now.size(); ++i) {
      if (drop + i >= before.size()) items.push_back({i, whole(now[i])});
      else if (json p = json_patch(before[drop + i], now[i]); !p.is_null()) items.push_back({i, std::move(p)});
    }
    patch = {{"[", std::move(items)}, {"drop", drop}, {"length", now.size()}};
  } else {
    return whole(now);
  }
  json as_value = whole(now);
  return patch.dump().size() < as_value.dump().size() ? patch : as_value;
}

json apply_json_patch(json value, const json& patch) {
  if (patch.is_null()) return value;
  if (auto v = patch.find("="); v != patch.end()) return *v;
  if (auto keys = patch.find("{"); keys != patch.end()) {
    if (!value.is_object()) value = json::object();
    for (const auto& [key, p] : keys->items()) value[key] = apply_json_patch(value.contains(key) ? value[key] : json(), p);
    if (auto gone = patch.find("-"); gone != patch.end())
      for (const json& key : *gone) value.erase(key.get<std::string>());
    return value;
  }
  if (auto items = patch.find("["); items != patch.end()) {
    if (!value.is_array()) value = json::array();
    const size_t drop = std::min<size_t>(patch.value("drop", size_t{0}), value.size());
    json out = json::array();
    for (size_t i = drop; i < value.size(); ++i) out.push_back(std::move(value[i]));
    const size_t length = patch.value("length", out.size());
    while (out.size() > length) out.erase(out.end() - 1);
    while (out.size() < length) out.push_back(nullptr);
    for (const json& item : *items) {
      const size_t i = item[0].get<size_t>();
      if (i < out.size()) out[i] = apply_json_patch(std::move(out[i]), item[1]);
    }
    return out;
  }
  return value;
}

}  // namespace pp

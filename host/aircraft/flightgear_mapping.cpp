#include "host/aircraft/flightgear_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/aircraft/flightgear_embedded.h"
#include "host/aircraft/key_events.h"

namespace pp {

namespace {

using Json = nlohmann::json;

struct UnitPair {
  std::string_view property_unit, reading_unit;
  LinearConversion conversion;
};

constexpr UnitPair kUnitPairs[] = {
    {"rpm", "rpm", {1, 0}},
    {"inHg", "inHg", {1, 0}},
    {"psi", "psi", {1, 0}},
    {"gal_us", "gal", {1, 0}},
    {"degC", "deg C", {1, 0}},
    {"degF", "deg C", {5.0 / 9.0, -32.0 * 5.0 / 9.0}},
    {"bool", "up/down", {1, 0}},
    {"bool", "on/off", {1, 0}},
    {"fraction", "% down", {100, 0}},
    {"fraction", "% hot", {100, 0}},
    {"fraction", "% travel", {100, 0}},
};

// What may stand in a property path: it goes into a request line, so nothing that could end or
// change the request (spaces, '?', '%', '#', line ends) and no way up the tree.
bool usable_path(const std::string& path) {
  if (path.size() < 2 || path.size() > 200 || path[0] != '/' || path.find("..") != std::string::npos) return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/_-[].").find(c) != std::string_view::npos;
  });
}

class Parser {
 public:
  explicit Parser(std::string file) : file_(std::move(file)) {}

  Result<FlightGearMapping> parse(std::string_view text) {
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return fail("", "is not JSON");
    if (!root.is_object() || !root.contains("aircraft") || !root["aircraft"].is_object())
      return fail("", "has no \"aircraft\" object");
    FlightGearMapping mapping;
    for (auto& [name, entry] : root["aircraft"].items()) {
      std::set<std::string> seen;
      AircraftMap map;
      map.name = name;
      if (!apply(root["aircraft"], name, map, seen)) return error_;
      mapping.aircraft.emplace(name, std::move(map));
    }
    if (mapping.aircraft.empty()) return fail("", "maps no aircraft");
    return mapping;
  }

 private:
  Error fail(const std::string& where, const std::string& what) {
    error_ = Error{file_ + ": " + (where.empty() ? "" : where + ": ") + what};
    return error_;
  }

  // An entry over the one it is `like`: the base first, then this entry's own lines replace its.
  bool apply(const Json& all, const std::string& name, AircraftMap& map, std::set<std::string>& seen) {
    if (!seen.insert(name).second) return fail(name, "\"like\" goes round in a circle"), false;
    const Json& entry = all[name];
    if (!entry.is_object()) return fail(name, "is not an object"), false;
    if (entry.contains("like")) {
      if (!entry["like"].is_string() || !all.contains(entry["like"].get<std::string>()))
        return fail(name, "\"like\" names no aircraft of this file"), false;
      if (!apply(all, entry["like"].get<std::string>(), map, seen)) return false;
    }
    for (auto& [key, value] : entry.items()) {
      if (key != "like" && key != "readings" && key != "inputs" && key != "events" && key != "note")
        return fail(name, "unknown key \"" + key + "\""), false;
      if (key != "like" && key != "note" && !value.is_object())
        return fail(name, "\"" + key + "\" is not an object"), false;
    }
    if (entry.contains("readings")) {
      for (auto& [key, value] : entry["readings"].items()) {
        if (!reading_map(name + ": readings: " + key, key, value, map)) return false;
      }
    }
    if (entry.contains("inputs")) {
      for (auto& [key, value] : entry["inputs"].items()) {
        if (!input_map(name + ": inputs: " + key, key, value, map)) return false;
      }
    }
    if (entry.contains("events")) {
      for (auto& [key, value] : entry["events"].items()) {
        if (!event_map(name + ": events: " + key, key, value, map)) return false;
      }
    }
    return true;
  }

  bool number(const std::string& where, const Json& object, const char* key, double& out) {
    if (!object.contains(key)) return true;
    if (!object[key].is_number() || !std::isfinite(object[key].get<double>()))
      return fail(where, std::string("\"") + key + "\" is not a finite number"), false;
    out = object[key].get<double>();
    return true;
  }

  bool path(const std::string& where, const Json& value, std::string& out) {
    if (!value.is_string() || !usable_path(value.get<std::string>()))
      return fail(where, "a property path is /names[index]/... of letters, digits, _ - . (at most 200)"), false;
    out = value.get<std::string>();
    return true;
  }

  bool only_keys(const std::string& where, const Json& value, std::initializer_list<std::string_view> keys) {
    if (!value.is_object()) return fail(where, "is not an object"), false;
    for (auto& [key, _] : value.items()) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) return fail(where, "unknown key \"" + key + "\""), false;
    }
    return true;
  }

  bool note(const std::string& where, const Json& value, std::string& out) {
    if (!value.contains("note")) return true;
    if (!value["note"].is_string()) return fail(where, "\"note\" is not text"), false;
    out = value["note"].get<std::string>().substr(0, 200);
    return true;
  }

  bool reading_map(const std::string& where, const std::string& name, const Json& value, AircraftMap& map) {
    const Reading* reading = find_reading(name);
    if (!reading) return fail(where, "no reading has this name (panelhost variables lists them)"), false;
    if (!only_keys(where, value, {"property", "unit", "scale", "offset", "on_above", "switch", "value", "writable", "note"}))
      return false;
    ReadingMap r;
    r.reading = reading->id;
    if (!note(where, value, r.note)) return false;
    if (value.contains("value")) {
      if (value.contains("property")) return fail(where, "has both a fixed \"value\" and a \"property\""), false;
      r.kind = ReadingMap::Kind::kFixed;
      if (!number(where, value, "value", r.value)) return false;
    } else {
      if (!value.contains("property")) return fail(where, "needs a \"property\" or a fixed \"value\""), false;
      if (!path(where, value["property"], r.property)) return false;
      if (value.contains("on_above")) {
        r.kind = ReadingMap::Kind::kSwitch;
        if (!number(where, value, "on_above", r.on_above)) return false;
        if (value.contains("switch") && !path(where, value["switch"], r.switch_property)) return false;
      } else if (value.contains("unit")) {
        if (!value["unit"].is_string()) return fail(where, "\"unit\" is not text"), false;
        auto conversion = unit_conversion(value["unit"].get<std::string>(), reading->unit);
        if (!conversion)
          return fail(where, "no known conversion from " + value["unit"].get<std::string>() + " to " +
                                 std::string(reading->unit) + " (give \"scale\" and \"offset\")"),
                 false;
        r.conversion = *conversion;
      }
      if (!number(where, value, "scale", r.conversion.scale) || !number(where, value, "offset", r.conversion.offset))
        return false;
      if (r.conversion.scale == 0) return fail(where, "\"scale\" is 0"), false;
      if (value.contains("writable")) {
        if (!value["writable"].is_boolean()) return fail(where, "\"writable\" is not true or false"), false;
        r.writable = value["writable"].get<bool>();
      }
    }
    std::erase_if(map.readings, [&](const ReadingMap& m) { return m.reading == r.reading; });
    map.readings.push_back(std::move(r));
    return true;
  }

  bool input_map(const std::string& where, const std::string& name, const Json& value, AircraftMap& map) {
    const InputInfo* info = find_input(name);
    if (!info) return fail(where, "no input has this name (panelhost variables lists them)"), false;
    if (!only_keys(where, value, {"property", "scale", "offset", "choices", "note"})) return false;
    InputMap m;
    m.input = info->input;
    if (!note(where, value, m.note)) return false;
    if (value.contains("choices")) {
      const Json& choices = value["choices"];
      if (!info->whole || !choices.is_array() || choices.size() != static_cast<size_t>(info->max - info->min + 1))
        return fail(where, "\"choices\" needs one object for each whole value of the input"), false;
      for (const Json& choice : choices) {
        if (!choice.is_object()) return fail(where, "a choice is not an object"), false;
        std::vector<PropertyWrite> writes;
        for (auto& [property, v] : choice.items()) {
          PropertyWrite w;
          if (!path(where, property, w.property)) return false;
          if (v.is_boolean()) w.value = v.get<bool>() ? 1 : 0;
          else if (v.is_number() && std::isfinite(v.get<double>())) w.value = v.get<double>();
          else return fail(where, "a choice's value is not a number or true or false"), false;
          writes.push_back(std::move(w));
        }
        m.choices.push_back(std::move(writes));
      }
    } else {
      if (!value.contains("property")) return fail(where, "needs a \"property\" or \"choices\""), false;
      if (!path(where, value["property"], m.property)) return false;
      if (!number(where, value, "scale", m.conversion.scale) || !number(where, value, "offset", m.conversion.offset))
        return false;
      if (m.conversion.scale == 0) return fail(where, "\"scale\" is 0"), false;
    }
    std::erase_if(map.inputs, [&](const InputMap& i) { return i.input == m.input; });
    map.inputs.push_back(std::move(m));
    return true;
  }

  bool event_map(const std::string& where, const std::string& name, const Json& value, AircraftMap& map) {
    const KeyEventInfo* info = find_key_event(name);
    if (!info) return fail(where, "no key event has this name (panelhost variables lists them)"), false;
    if (!only_keys(where, value, {"property", "toggle", "set", "add", "min", "max", "note"})) return false;
    EventMap e;
    e.event = info->event;
    const int kinds = value.contains("toggle") + value.contains("set") + value.contains("add");
    if (kinds != 1) return fail(where, "needs one of \"toggle\", \"set\" or \"add\""), false;
    if (value.contains("toggle")) {
      e.kind = EventMap::Kind::kToggle;
      if (value.contains("property")) return fail(where, "\"toggle\" names its own property"), false;
      if (!path(where, value["toggle"], e.property)) return false;
    } else {
      if (!value.contains("property")) return fail(where, "needs a \"property\""), false;
      if (!path(where, value["property"], e.property)) return false;
      e.kind = value.contains("set") ? EventMap::Kind::kSet : EventMap::Kind::kAdd;
      if (!number(where, value, e.kind == EventMap::Kind::kSet ? "set" : "add", e.value)) return false;
      if (e.kind == EventMap::Kind::kAdd) {
        if (!value.contains("min") || !value.contains("max")) return fail(where, "\"add\" needs \"min\" and \"max\""), false;
        if (!number(where, value, "min", e.min) || !number(where, value, "max", e.max)) return false;
        if (!(e.min < e.max)) return fail(where, "\"min\" is not below \"max\""), false;
      }
    }
    std::erase_if(map.events, [&](const EventMap& m) { return m.event == e.event; });
    map.events.push_back(std::move(e));
    return true;
  }

  std::string file_;
  Error error_;
};

}  // namespace

std::optional<LinearConversion> unit_conversion(std::string_view property_unit, std::string_view reading_unit) {
  for (const UnitPair& pair : kUnitPairs) {
    if (pair.property_unit == property_unit && pair.reading_unit == reading_unit) return pair.conversion;
  }
  return std::nullopt;
}

const ReadingMap* AircraftMap::reading(ReadingId id) const {
  for (const ReadingMap& r : readings) {
    if (r.reading == id) return &r;
  }
  return nullptr;
}

const InputMap* AircraftMap::input(Input in) const {
  for (const InputMap& i : inputs) {
    if (i.input == in) return &i;
  }
  return nullptr;
}

const EventMap* AircraftMap::event(uint32_t number) const {
  for (const EventMap& e : events) {
    if (e.event == number) return &e;
  }
  return nullptr;
}

std::vector<std::string> AircraftMap::watched_properties() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& p) {
    if (!p.empty() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  for (const ReadingMap& r : readings) {
    add(r.property);
    add(r.switch_property);
  }
  for (const InputMap& i : inputs) {
    add(i.property);
    // Read too, so writes go as the type FlightGear gives them (a bool as true or false).
    for (const auto& choice : i.choices) {
      for (const PropertyWrite& w : choice) add(w.property);
    }
  }
  for (const EventMap& e : events) {
    if (e.kind != EventMap::Kind::kSet) add(e.property);  // a toggle or a step starts from the value now
  }
  return out;
}

const AircraftMap* FlightGearMapping::find(const std::string& name) const {
  auto it = aircraft.find(name);
  return it == aircraft.end() ? nullptr : &it->second;
}

std::string FlightGearMapping::names() const {
  std::string out;
  for (const auto& [name, _] : aircraft) out += (out.empty() ? "" : ", ") + name;
  return out;
}

Result<FlightGearMapping> parse_flightgear_mapping(std::string_view text, const std::string& file_name) {
  return Parser(file_name).parse(text);
}

Result<FlightGearMapping> read_flightgear_mapping(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{path + ": cannot be read: " + std::strerror(errno)};
  std::string text;
  constexpr size_t kLargest = 1 << 20;  // a mapping is a few kilobytes
  text.resize(kLargest + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kLargest) return Error{path + ": larger than 1 MiB, not a mapping file"};
  return parse_flightgear_mapping(text, path);
}

std::string_view builtin_flightgear_mapping_text() {
  return flightgear_embedded::kEmbeddedFiles[0].bytes;
}

// The build checks the file (a test parses it), so a failure here is a broken build.
const FlightGearMapping& builtin_flightgear_mapping() {
  static const FlightGearMapping mapping = [] {
    auto parsed = parse_flightgear_mapping(builtin_flightgear_mapping_text(), "flightgear_aircraft.json");
    if (!parsed) std::abort();
    return std::move(parsed).value();
  }();
  return mapping;
}

}  // namespace pp

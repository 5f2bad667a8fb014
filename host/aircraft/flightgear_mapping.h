// How an aircraft flown in FlightGear meets the panel, read from a mapping file (JSON; the one we
// ship is flightgear_aircraft.json): which property each reading comes from and how its unit
// converts, which properties the engine controls write, and what each key event writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/aircraft/inputs.h"
#include "host/aircraft/readings.h"
#include "host/base/result.h"

namespace pp {

// reading = property x scale + offset (and back).
struct LinearConversion {
  double scale = 1, offset = 0;
  double forward(double property) const { return property * scale + offset; }
  double back(double value) const { return (value - offset) / scale; }
};

// The conversion from a property's unit to a reading's unit, when we know one.
std::optional<LinearConversion> unit_conversion(std::string_view property_unit, std::string_view reading_unit);

struct ReadingMap {
  ReadingId reading{};
  enum class Kind { kProperty, kSwitch, kFixed } kind = Kind::kProperty;
  std::string property;           // kProperty, kSwitch
  LinearConversion conversion;    // kProperty
  double on_above = 0;            // kSwitch: on while the property is above this
  std::string switch_property;    // kSwitch: what a setting of the reading switches (may be empty)
  double value = 0;               // kFixed
  bool writable = false;          // a setting writes the property back (kProperty)
  std::string note;
};

struct PropertyWrite {
  std::string property;
  double value = 0;
};

struct InputMap {
  Input input{};
  std::string property;                          // empty when `choices` says what to write
  LinearConversion conversion;                   // property = input x scale + offset
  std::vector<std::vector<PropertyWrite>> choices;  // by the input's whole value
  std::string note;
};

struct EventMap {
  uint32_t event = 0;
  enum class Kind { kToggle, kSet, kAdd } kind = Kind::kSet;
  std::string property;
  double value = 0;  // kSet: the value; kAdd: the step
  double min = 0, max = 0;  // kAdd
};

struct AircraftMap {
  std::string name;
  std::vector<ReadingMap> readings;
  std::vector<InputMap> inputs;
  std::vector<EventMap> events;

  const ReadingMap* reading(ReadingId id) const;
  const InputMap* input(Input input) const;
  const EventMap* event(uint32_t event) const;
  // Every property a reading or an input reads back from, each once.
  std::vector<std::string> watched_properties() const;
};

struct FlightGearMapping {
  std::map<std::string, AircraftMap> aircraft;
  const AircraftMap* find(const std::string& name) const;
  std::string names() const;  // "c172p, c172p-amphibious"
};

// Errors name the file, the aircraft and the entry.
Result<FlightGearMapping> parse_flightgear_mapping(std::string_view text, const std::string& file_name);
Result<FlightGearMapping> read_flightgear_mapping(const std::string& path);
// The mapping built into panelhost (flightgear_aircraft.json).
const FlightGearMapping& builtin_flightgear_mapping();
std::string_view builtin_flightgear_mapping_text();

}  // namespace pp

/*
 * Turns named values and failure keys into scenario text. aircraft_state picks the settings,
 * inputs before readings, and state_scenario_text prints them in that same order, failures last. A
 * value that is absent or not finite leaves no line.
 */
#include "host/aircraft/aircraft_state.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "host/aircraft/inputs.h"
#include "host/aircraft/readings.h"
#include "host/base/message.h"

namespace pp {

namespace {

// Writing the electrical power through Aircraft::write would also move the master switch input.
bool worked_out_by_the_model(ReadingId id) {
  return id == ReadingId::kElectricalPower || id == ReadingId::kFuelPressure;
}

// The result points into values; a non-finite first match gives null even if a later duplicate is
// finite.
const StateValue* value_of(const std::vector<StateValue>& values, std::string_view name) {
  const auto found = std::find_if(values.begin(), values.end(), [&](const StateValue& v) { return v.name == name; });
  return found == values.end() || !std::isfinite(found->value) ? nullptr : &*found;
}

std::string setting(std::string_view name, double value) { return concat(name, "=", exact_number_text(value)); }

}  // namespace

AircraftState aircraft_state(const std::vector<StateValue>& values, std::vector<uint32_t> failures) {
  AircraftState state;
  for (const InputInfo& input : inputs()) {
    if (const StateValue* v = value_of(values, input.name)) state.settings.push_back(setting(input.name, v->value));
  }
  // The reference leads because Aircraft::write falls back to the rated rpm when an rpm arrives
  // before it.
  std::vector<const Reading*> order;
  order.push_back(&reading(ReadingId::kRpmReference));
  for (const Reading& r : readings()) {
    if (r.id != ReadingId::kRpmReference && !worked_out_by_the_model(r.id)) order.push_back(&r);
  }
  std::set<uint32_t> tokens_taken;
  // Readings sharing a token give one setting, from the first with a finite value.
  for (const Reading* r : order) {
    const StateValue* v = value_of(values, r->name);
    if (v && tokens_taken.insert(r->token).second) state.settings.push_back(setting(r->name, v->value));
  }
  // unique drops only neighbours, hence the sort: 7, 3, 7 becomes 3, 7.
  std::sort(failures.begin(), failures.end());
  failures.erase(std::unique(failures.begin(), failures.end()), failures.end());
  state.failures = std::move(failures);
  return state;
}

std::string state_scenario_text(const AircraftState& state, std::string_view header) {
  std::string text;
  std::istringstream lines{std::string(header)};
  for (std::string line; std::getline(lines, line);) text += "# " + line + "\n";
  for (const std::string& s : state.settings) text += "set " + s + "\n";
  for (uint32_t key : state.failures) text += concat("failure ", key, " on\n");
  return text;
}

}  // namespace pp

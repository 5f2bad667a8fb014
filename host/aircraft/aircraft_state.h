// The aircraft's whole state in one form: the settings, in the order they are applied, that bring
// a fresh aircraft to where another stands (every input, the engine running or not among them, and
// every reading the model does not work out from the others), and the failures switched on. The
// live panel's restart sets them on its new engine; "Save as scenario" writes them as a scenario's
// set and failure lines (state_scenario_text), which `panelhost play` applies before its first
// frame, so the flight goes on as it was: a running engine at the same rpm and temperatures, the
// battery's charge, the fuel, the gear and the trims.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

struct StateValue {
  std::string name;  // an input's or a reading's name
  double value = 0;
};

struct AircraftState {
  std::vector<std::string> settings;  // NAME=VALUE, each number in its shortest exact form
  std::vector<uint32_t> failures;     // the active ones
};

// From the values an aircraft reports by name (the window's readings): inputs first in the order of
// their table, then the tachometer's reference before the rpm it scales, then the other readings.
// Left out: names that are no input or reading, values that are not finite numbers, and the
// readings the model works out itself (the electrical bus from the master switch, the battery and
// the alternator; the fuel pressure from the oil pressure's token).
AircraftState aircraft_state(const std::vector<StateValue>& values, std::vector<uint32_t> failures);

// The state as a scenario: `header` as comment lines, one set line for each setting, a failure line
// for each failure.
std::string state_scenario_text(const AircraftState& state, std::string_view header);

}  // namespace pp

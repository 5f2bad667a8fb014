// What moves the panel's simulator variables: the built-in model (builtin_aircraft.h) or a flight
// simulator beside it (flightgear_source.h). The panel host hands every key event and every step of
// time to the source it was given; the gauges and the window engine never know which one runs.
#pragma once

#include <string>
#include <vector>

#include "host/aircraft/inputs.h"
#include "host/aircraft/readings.h"
#include "host/aircraft/variables.h"
#include "host/base/result.h"

namespace pp {

class AircraftSource {
 public:
  virtual ~AircraftSource() = default;

  // One line for people: "built-in model", "FlightGear at 127.0.0.1:5400 (c172p)".
  virtual std::string description() const = 0;

  virtual void handle(const KeyEvent& event) = 0;
  // Brings the variables up to the source: the built-in model steps by `seconds`; a simulator
  // beside it writes its latest readings whatever `seconds` is, as it keeps its own time.
  virtual void advance(double seconds) = 0;
  // Readings nobody set stand where the aircraft at rest has them (before the first frame).
  virtual void settle_unset_tokens() {}

  virtual double input(Input input) const = 0;
  // Held within the input's range; an error when the source cannot take it now.
  virtual Status set_input(Input input, double value) = 0;
  virtual double read(ReadingId id) const = 0;
  virtual Status write(ReadingId id, double value) = 0;

  // Where a reading or input comes from, as the page shows it; empty for the built-in model.
  virtual std::string origin(ReadingId) const { return {}; }
  virtual std::string origin(Input) const { return {}; }
  // What is wrong with the source now (a simulator that does not answer); empty when all is well.
  virtual std::vector<std::string> problems() const { return {}; }
};

}  // namespace pp

// FlightGear as the panel's aircraft: the readings come from its properties, converted to the
// gauges' units, and the key events and inputs become property writes, as the aircraft's entry of
// the mapping (flightgear_mapping.h) says. What the mapping leaves out stays with the built-in
// model over the same variables: its readings keep their built-in value (the page and --set may
// change it), its inputs and key events work as they always do. The built-in model's time does not
// run; FlightGear keeps its own.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "host/aircraft/aircraft.h"
#include "host/aircraft/aircraft_source.h"
#include "host/aircraft/flightgear_link.h"
#include "host/aircraft/flightgear_mapping.h"

namespace pp {

class FlightGearSource final : public AircraftSource {
 public:
  // `builtin` is the model over the same variables, for what the mapping leaves out.
  FlightGearSource(Aircraft& builtin, FlightGearMapping mapping, FlightGearLinkSettings settings,
                   FlightGearLink::Reporter reporter);

  std::string description() const override;
  void handle(const KeyEvent& event) override;
  void advance(double seconds) override;
  void settle_unset_tokens() override { builtin_.settle_unset_tokens(); }
  double input(Input input) const override;
  Status set_input(Input input, double value) override;
  double read(ReadingId id) const override;
  Status write(ReadingId id, double value) override;
  std::string origin(ReadingId id) const override;
  std::string origin(Input input) const override;
  std::vector<std::string> problems() const override;

  // Waits until FlightGear's readings are in (for a single picture), or the time is up.
  bool wait_for_readings(std::chrono::milliseconds limit) { return link_->wait_until_flying(limit); }

 private:
  // The entry of the aircraft FlightGear flies, once the link knows it.
  const AircraftMap* flown() const;
  Status send(const std::string& property, double value, const std::string& what);

  Aircraft& builtin_;
  FlightGearMapping mapping_;
  std::unique_ptr<FlightGearLink> link_;    // last: its threads stop before the rest goes
};

}  // namespace pp

// The built-in handbook model (aircraft.h) as an aircraft source.
#pragma once

#include "host/aircraft/aircraft.h"
#include "host/aircraft/aircraft_source.h"

namespace pp {

class BuiltinAircraft final : public AircraftSource {
 public:
  explicit BuiltinAircraft(Aircraft& model) : model_(model) {}

  std::string description() const override { return "built-in model"; }
  void handle(const KeyEvent& event) override { model_.handle(event); }
  void advance(double seconds) override { model_.advance(seconds); }
  void settle_unset_tokens() override { model_.settle_unset_tokens(); }
  double input(Input input) const override { return model_.input(input); }
  Status set_input(Input input, double value) override {
    model_.set_input(input, value);
    return ok_status();
  }
  double read(ReadingId id) const override { return model_.read(id); }
  Status write(ReadingId id, double value) override { return model_.write(id, value); }

  // The model itself, for what only the built-in model has (whether its engine runs).
  Aircraft& model() { return model_; }

 private:
  Aircraft& model_;
};

}  // namespace pp

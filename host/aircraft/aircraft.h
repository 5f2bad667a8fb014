// The simulated aircraft behind the panel. It knows simulator variables (tokens), named variables
// and key events, never the modules that read and send them: any module that sends the same
// events drives it the same way.
//
// Where things live: everything a gauge reads lives in the variables, in the units of the readings
// table (readings.h), and the aircraft reads it back from there at each step, so a value set by
// token or by name is where the model goes on from. What no gauge reads (the engine controls and
// switches, inputs.h) lives here, and so do the engine's running state and fuel flow.
//
// It starts on the ramp: gear down and locked with the handle down, master off, battery charged,
// the tanks at a usual load (ramp_fuel: F and C 40 gal, R 30), the engine cold and stopped.
//
// Electrical: the master switch puts the battery and the alternator on the bus (electrical_power).
// The alternator carries the loads and charges the battery once the engine turns above about
// 1200 rpm; below that the battery carries them, the starter most of all. A flat battery with the
// engine slow leaves the bus dead. The gear motor, the starter and the autopilot need the bus: the
// autopilot drops out without it and cannot be engaged.
//
// Key events (their names in key_events.h): the gear lever moves the gear handle; the gear then
// travels to the handle's end in 5 s while the bus is powered, and stays where it is without
// power; on the ground the squat switch keeps it down whatever the handle says. The carb heat lever event puts the lever at the value sent (held within 0 to 16384), and
// the heat on and off events switch the carburettor heat. The trim events move a trim by one step
// of 0.01 within its travel, and the centre event puts the elevator trim back at 0. The autopilot
// event switches the autopilot master. The primer knob sends nothing: the primer is an input.
#pragma once

#include <array>

#include "host/aircraft/engine.h"
#include "host/aircraft/inputs.h"
#include "host/aircraft/readings.h"
#include "host/aircraft/variables.h"
#include "host/base/result.h"

namespace pp {

inline constexpr double kTrimStep = 0.01;          // host trim units per click
inline constexpr double kGearTravelSeconds = 5.0;  // from one end to the other

class Aircraft {
 public:
  explicit Aircraft(Variables& variables);
  Aircraft(const Aircraft&) = delete;
  Aircraft& operator=(const Aircraft&) = delete;

  // What a key event does; events no gauge of ours sends change nothing.
  void handle(const KeyEvent& event);
  // Steps the gear, the engine and the fuel by this many seconds (nothing for 0, a negative or a
  // NaN). Tokens nobody has set start at the resting aircraft's values on the first step: the
  // tachometer's reference at the rated rpm, the oil at the air's temperature and the manifold at
  // its pressure.
  void advance(double seconds);
  // The same resting values at once, with no time passing: a still shows them from its first frame.
  void settle_unset_tokens();

  double input(Input input) const { return inputs_[static_cast<size_t>(input)]; }
  // Held within the input's range (and to whole numbers where it takes them).
  void set_input(Input input, double value);

  double read(ReadingId id) const;
  // Writes a reading in its unit. The rpm needs the tachometer's reference (token 154): when nobody
  // has set it, the aircraft reports its rated rpm first; when it reads 0 or less, no token value
  // shows an rpm and this is an error.
  Status write(ReadingId id, double value);

  bool engine_running() const { return engine_.running; }
  double fuel_flow() const { return engine_.fuel_flow; }  // gal/h
  double engine_power() const { return engine_.power; }   // hp
  double fuel_in_lines() const { return engine_.line_fuel; }  // US gal
  // A tank's capacity: what its fuel gauge's scale can show.
  static double tank_capacity(ReadingId tank);
  // What a tank holds on the ramp, unless its token was set before the aircraft was made.
  static double ramp_fuel(ReadingId tank);
  Variables& variables() { return variables_; }
  const Variables& variables() const { return variables_; }

 private:
  void step(double seconds);
  void step_electrical(double seconds);
  void step_gear(double seconds);
  void step_engine_and_fuel(double seconds);
  void move_trim(uint32_t token, double delta, double travel);
  const Reading* selected_tank() const;
  bool powered() const;
  double alternator_amps() const;
  bool bus_live() const;
  void write_bus();
  bool starter_engaged() const;

  Variables& variables_;
  std::array<double, static_cast<size_t>(Input::kCount)> inputs_{};
  EngineState engine_;
  double bus_written_ = 0;  // the electrical power reading as the aircraft last wrote it
  bool gear_moving_ = false;
};

}  // namespace pp

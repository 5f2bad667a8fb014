// The engine: a fixed-pitch propeller engine standing on the ground, in the pilot's units.
//
// The throttle sets the manifold pressure (about 10.5 inHg closed, 28.7 open; the air's 29.92 with
// the engine stopped). The engine's torque grows with the manifold pressure above what friction
// takes (8.5 inHg), times a mixture factor (best power at 0.85, a little less at full rich) and a
// carburettor heat factor (warm air: 10% less); the propeller's load grows with the square of the
// rpm, so the rpm settles where the two meet: about 740 at idle, 2350 at full throttle. Oil pressure
// follows the rpm (thicker while the oil is cold), the oil temperature follows the power over
// minutes, and the fuel flow follows the power and the mixture. Each follows its target with a
// first-order lag of its own.
//
// Starting: with electrical power the starter cranks the engine at about 250 rpm; it fires when the
// magnetos are on and fuel reaches it (mixture above idle cut-off, fuel in the selected tank) after
// 1 s of cranking if primed or warm, 4 s if cold and unprimed. It stops when the magnetos go off,
// the mixture is cut off or the fuel runs out.
#pragma once

namespace pp {

struct EngineInputs {
  double throttle = 0;  // 0 to 1
  double mixture = 1;   // 0 to 1
  bool carb_heat = false;
  bool primed = false;
  bool magnetos = false;
  bool starter = false;
  bool electrical_power = false;
  bool fuel_available = false;  // the selected tank has fuel in it
};

struct EngineState {
  double rpm = 0;
  double manifold_pressure = 29.92;  // inHg
  double oil_temperature = 15;       // deg C
  double oil_pressure = 0;           // psi
  double fuel_flow = 0;              // gal/h
  bool running = false;
  double cranking_seconds = 0;       // of the current start attempt
};

inline constexpr double kAmbientPressure = 29.92;  // inHg
inline constexpr double kAmbientTemperature = 15;  // deg C
inline constexpr double kRatedRpm = 2700;
inline constexpr double kMixtureCutOff = 0.1;

// Where each value heads with these inputs from this state.
struct EngineTargets {
  double rpm, manifold_pressure, oil_temperature, oil_pressure, fuel_flow;
};
EngineTargets engine_targets(const EngineState& state, const EngineInputs& inputs);

// One step of at most a few hundredths of a second (the aircraft splits longer ones). A value that
// is not a finite number (set so from outside) restarts from its target.
void step_engine(EngineState& state, const EngineInputs& inputs, double seconds);

}  // namespace pp

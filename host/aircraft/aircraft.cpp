#include "host/aircraft/aircraft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/aircraft/key_events.h"

namespace pp {

namespace {

constexpr double kLongestStep = 0.05;  // seconds: the lags are 0.25 s and longer

bool finite_and_positive(double value) { return std::isfinite(value) && value > 0; }

// The electrical system, amperes at 14 V.
constexpr double kBatteryAmpHours = 35;
constexpr double kAlternatorAmps = 60;       // from 1200 rpm up, none below 600
constexpr double kBusLoadAmps = 6;           // instruments and radios
constexpr double kStarterAmps = 150;
constexpr double kGearMotorAmps = 20;
constexpr double kAutopilotAmps = 3;
constexpr double kBoostPumpAmps = 4;
constexpr double kMostChargingAmps = 20;

// The fuel gauges' full scale: F and C 65 gal, R 48.
constexpr double kTankCapacityFC = 65;
constexpr double kTankCapacityR = 48;

// What the tanks hold on the ramp: a usual load for a local flight with reserves, the two main
// tanks at 40 gal and the rear one at 30 (110 of 178 gal).
constexpr double kRampFuelFC = 40;
constexpr double kRampFuelR = 30;

}  // namespace

Aircraft::Aircraft(Variables& variables) : variables_(variables) {
  for (const InputInfo& info : inputs()) inputs_[static_cast<size_t>(info.input)] = info.initial;
  // On the ramp: gear down and locked, handle down.
  if (!variables_.has(token::kGearHandle)) variables_.set(token::kGearHandle, 1);
  if (!variables_.has(token::kGearPosition)) variables_.set(token::kGearPosition, kFullPosition);
  for (ReadingId tank : {ReadingId::kFuelF, ReadingId::kFuelC, ReadingId::kFuelR}) {
    if (!variables_.has(reading(tank).token)) pp::write(reading(tank), ramp_fuel(tank), variables_);
  }
}

double Aircraft::ramp_fuel(ReadingId tank) { return tank == ReadingId::kFuelR ? kRampFuelR : kRampFuelFC; }

double Aircraft::tank_capacity(ReadingId tank) {
  return tank == ReadingId::kFuelR ? kTankCapacityR : kTankCapacityFC;
}

void Aircraft::handle(const KeyEvent& event) {
  switch (event.event) {
    case key_event::kGearLever:
      variables_.set(token::kGearHandle, variables_.get(token::kGearHandle) > 0.0 ? 0.0 : 1.0);
      break;
    case key_event::kCarbHeatLever:
      variables_.set(token::kCarbHeatLever, std::clamp(static_cast<double>(event.value), 0.0, kFullPosition));
      break;
    case key_event::kCarbHeatOn: set_input(Input::kCarbHeat, 1); break;
    case key_event::kCarbHeatOff: set_input(Input::kCarbHeat, 0); break;
    case key_event::kElevatorTrimUp: move_trim(token::kElevatorTrim, -kTrimStep, kElevatorTrimTravel); break;
    case key_event::kElevatorTrimDown: move_trim(token::kElevatorTrim, kTrimStep, kElevatorTrimTravel); break;
    case key_event::kElevatorTrimCentre: variables_.set(token::kElevatorTrim, 0.0); break;
    case key_event::kRudderTrimLeft: move_trim(token::kRudderTrim, -kTrimStep, kRudderTrimTravel); break;
    case key_event::kRudderTrimRight: move_trim(token::kRudderTrim, kTrimStep, kRudderTrimTravel); break;
    case key_event::kAutopilotMaster:
      // Off always works; on needs the bus.
      if (variables_.get(token::kAutopilotMaster) > 0.0) variables_.set(token::kAutopilotMaster, 0.0);
      else if (powered()) variables_.set(token::kAutopilotMaster, 1.0);
      break;
    default: break;
  }
}

// A trim that reads no finite number starts again from neutral.
void Aircraft::move_trim(uint32_t trim_token, double delta, double travel) {
  const double now = variables_.get(trim_token);
  variables_.set(trim_token, std::clamp((std::isfinite(now) ? now : 0.0) + delta, -travel, travel));
}

void Aircraft::set_input(Input input, double value) {
  const InputInfo& info = input_info(input);
  if (std::isnan(value)) return;
  value = std::clamp(value, info.min, info.max);
  if (info.whole) value = std::round(value);
  // Primer strokes put fuel in the cylinders; fewer strokes said than before means less there.
  if (input == Input::kPrimer) {
    const double before = inputs_[static_cast<size_t>(input)];
    engine_.wet = value >= before ? engine_.wet + (value - before) : std::min(engine_.wet, value);
  }
  inputs_[static_cast<size_t>(input)] = value;
  if (input == Input::kBoostPump) variables_.register_named(kBoostPumpVariable, value);
  if (input == Input::kEngine) {
    engine_.running = value > 0;
    engine_.firing_seconds = 0;
  }
  // The bus follows the master switch and the battery at once: the first frame after them shows it.
  if (input == Input::kMaster || input == Input::kBattery) write_bus();
}

double Aircraft::read(ReadingId id) const { return pp::read(reading(id), variables_); }

Status Aircraft::write(ReadingId id, double value) {
  if (id == ReadingId::kRpm) {
    if (!variables_.has(token::kRpmReference)) variables_.set(token::kRpmReference, kRatedRpm);
    const double reference = variables_.get(token::kRpmReference);
    if (!finite_and_positive(reference)) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "rpm: the tachometer's reference (token 154, rpm_reference) reads %g, so no value of "
                    "token 135 shows an rpm",
                    reference);
      return Error{text};
    }
  }
  if (id == ReadingId::kFuelF || id == ReadingId::kFuelC || id == ReadingId::kFuelR) {
    if (!(value >= 0 && value <= tank_capacity(id))) {
      char text[96];
      std::snprintf(text, sizeof text, "%s: the tank holds 0 to %g gal", std::string(reading(id).name).c_str(),
                    tank_capacity(id));
      return Error{text};
    }
  }
  pp::write(reading(id), value, variables_);
  // The bus written stands for the master switch moved to match; the bus itself is as written.
  if (id == ReadingId::kElectricalPower) inputs_[static_cast<size_t>(Input::kMaster)] = powered() ? 1 : 0;
  return ok_status();
}

void Aircraft::advance(double seconds) {
  if (!(seconds > 0)) return;
  settle_unset_tokens();
  while (seconds > 0) {
    const double dt = std::min(seconds, kLongestStep);
    step(dt);
    seconds -= dt;
  }
}

void Aircraft::settle_unset_tokens() {
  if (!variables_.has(token::kRpmReference)) variables_.set(token::kRpmReference, kRatedRpm);
  if (!variables_.has(token::kOilTemperature)) pp::write(reading(ReadingId::kOilTemperature), kAmbientTemperature, variables_);
  if (!variables_.has(token::kManifoldPressure))
    pp::write(reading(ReadingId::kManifoldPressure), kAmbientPressure, variables_);
}

void Aircraft::step(double seconds) {
  step_electrical(seconds);
  step_gear(seconds);
  step_engine_and_fuel(seconds);
}

// The bus the gauges see follows the master switch, the battery and the alternator. A bus reading
// someone else set (by token or by name) since the aircraft last wrote it stands for the master
// switch moved to match. The battery pays for what the alternator does not carry.
void Aircraft::step_electrical(double seconds) {
  const double bus = variables_.get(token::kElectricalPower);
  const bool set_outside = variables_.has(token::kElectricalPower) &&
                           !(bus == bus_written_ || (std::isnan(bus) && std::isnan(bus_written_)));
  if (set_outside) inputs_[static_cast<size_t>(Input::kMaster)] = powered() ? 1 : 0;

  const double alternator = alternator_amps();
  double charge = input(Input::kBattery);
  if (bus_live()) {
    double load = kBusLoadAmps;
    if (starter_engaged() && !engine_.running) load += kStarterAmps;
    if (gear_moving_) load += kGearMotorAmps;
    if (variables_.get(token::kAutopilotMaster) > 0) load += kAutopilotAmps;
    if (input(Input::kBoostPump) > 0) load += kBoostPumpAmps;
    const double battery_amps = std::max(load - alternator, -kMostChargingAmps);  // + drains, - charges
    charge -= battery_amps * seconds / 3600.0 / kBatteryAmpHours * 100.0;
    inputs_[static_cast<size_t>(Input::kBattery)] = std::clamp(charge, 0.0, 100.0);
  }
  write_bus();
}

double Aircraft::alternator_amps() const {
  const double rpm = std::isfinite(engine_.rpm) ? engine_.rpm : 0.0;
  return input(Input::kMaster) > 0 ? kAlternatorAmps * std::clamp((rpm - 600.0) / 600.0, 0.0, 1.0) : 0.0;
}

bool Aircraft::bus_live() const {
  return input(Input::kMaster) > 0 && (input(Input::kBattery) > 0 || alternator_amps() > 0);
}

// The bus as the master switch, the battery and the alternator make it; the autopilot drops out without it.
void Aircraft::write_bus() {
  const bool live = bus_live();
  bus_written_ = live ? 1.0 : 0.0;
  variables_.set(token::kElectricalPower, bus_written_);
  if (!live && variables_.get(token::kAutopilotMaster) != 0) variables_.set(token::kAutopilotMaster, 0.0);
}

bool Aircraft::starter_engaged() const {
  return input(Input::kStarter) > 0 || input(Input::kMagnetos) == kMagnetosStart;
}

// The gauges count any electrical power reading but 0 (and a value that is not a number) as on.
bool Aircraft::powered() const {
  const double power = variables_.get(token::kElectricalPower);
  return !std::isnan(power) && power != 0.0;
}

void Aircraft::step_gear(double seconds) {
  gear_moving_ = false;
  if (!powered()) return;
  const bool squat = input(Input::kOnGround) > 0;
  const double target = squat || variables_.get(token::kGearHandle) > 0.0 ? kFullPosition : 0.0;
  const double now = variables_.get(token::kGearPosition);
  if (now == target) return;
  gear_moving_ = true;
  const double travel = kFullPosition / kGearTravelSeconds * seconds;
  double next = target;
  if (std::isfinite(now)) next = now < target ? std::min(target, now + travel) : std::max(target, now - travel);
  variables_.set(token::kGearPosition, next);
}

const Reading* Aircraft::selected_tank() const {
  switch (static_cast<int>(input(Input::kFuelSelector))) {
    case kFuelSelectorF: return &reading(ReadingId::kFuelF);
    case kFuelSelectorC: return &reading(ReadingId::kFuelC);
    case kFuelSelectorR: return &reading(ReadingId::kFuelR);
    default: return nullptr;
  }
}

// The engine takes its values from the variables (where a --set may have put them), steps, and
// writes them back. The rpm stays the engine's own while the tachometer's reference cannot show it.
void Aircraft::step_engine_and_fuel(double seconds) {
  const Reading* tank = selected_tank();
  const double fuel = tank ? pp::read(*tank, variables_) : 0.0;
  const double charge = input(Input::kBattery);
  EngineInputs in;
  in.throttle = input(Input::kThrottle);
  in.propeller = input(Input::kPropeller);
  in.mixture = input(Input::kMixture);
  in.carb_heat = input(Input::kCarbHeat) > 0;
  const int magnetos = static_cast<int>(input(Input::kMagnetos));
  in.magnetos = magnetos == kMagnetosStart ? kMagnetosBoth : magnetos;
  // The starter runs on the battery alone: it turns slower below half charge and not at all
  // below a tenth.
  in.cranking = starter_engaged() && powered() && charge > 0;
  in.starter_strength = std::clamp((charge - 10.0) / 40.0, 0.0, 1.0);
  in.tank_feeds = fuel > 0;
  in.boost_pump = input(Input::kBoostPump) > 0 && powered();

  const bool rpm_shown = finite_and_positive(variables_.get(token::kRpmReference));
  if (rpm_shown) engine_.rpm = read(ReadingId::kRpm);
  engine_.manifold_pressure = read(ReadingId::kManifoldPressure);
  engine_.oil_temperature = read(ReadingId::kOilTemperature);
  engine_.oil_pressure = read(ReadingId::kOilPressure);

  const bool was_running = engine_.running;
  step_engine(engine_, in, seconds);
  if (engine_.running && !was_running) inputs_[static_cast<size_t>(Input::kPrimer)] = 0;  // strokes since the last start
  inputs_[static_cast<size_t>(Input::kEngine)] = engine_.running ? 1 : 0;

  if (rpm_shown) pp::write(reading(ReadingId::kRpm), engine_.rpm, variables_);
  pp::write(reading(ReadingId::kManifoldPressure), engine_.manifold_pressure, variables_);
  pp::write(reading(ReadingId::kOilTemperature), engine_.oil_temperature, variables_);
  pp::write(reading(ReadingId::kOilPressure), engine_.oil_pressure, variables_);
  if (tank && fuel > 0 && engine_.drawn > 0) pp::write(*tank, std::max(0.0, fuel - engine_.drawn), variables_);
}

}  // namespace pp

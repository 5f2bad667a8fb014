#include "host/aircraft/engine.h"

#include <algorithm>
#include <cmath>

namespace pp {

namespace {

constexpr double kClosedThrottlePressure = 10.5;  // inHg at idle
constexpr double kOpenThrottlePressure = 28.7;    // inHg at full throttle, standing
constexpr double kFrictionPressure = 8.5;         // inHg the engine needs to turn itself
constexpr double kRpmPerRootTorque = 532.5;       // sets full throttle, full rich at 2350 rpm
constexpr double kCarbHeatPower = 0.9;
constexpr double kCrankingRpm = 250;
constexpr double kPrimedStartSeconds = 1;
constexpr double kColdStartSeconds = 4;
constexpr double kWarmOil = 40;                   // deg C: warm enough to start without priming

// Time constants, seconds.
constexpr double kRpmLag = 1.2;
constexpr double kSpinDownLag = 0.8;
constexpr double kManifoldLag = 0.25;
constexpr double kOilPressureLag = 1.0;
constexpr double kOilTemperatureLag = 300;
constexpr double kFuelFlowLag = 0.5;

// Power against mixture: best at 0.85, 3.6% less at full rich, little left near cut-off.
double mixture_factor(double mixture) {
  const double off_best = mixture - 0.85;
  return std::max(0.0, 1.0 - 1.6 * off_best * off_best);
}

// The pump's pressure rises with the square root of the rpm; cold oil is thicker and reads up to
// a quarter higher.
double oil_pressure_for(double rpm, double oil_temperature) {
  if (rpm <= 0) return 0;
  const double cold = std::clamp((60.0 - oil_temperature) / 45.0, 0.0, 1.0);
  return std::min(95.0, 80.0 * std::sqrt(std::min(rpm, 2800.0) / 2400.0) * (1.0 + 0.25 * cold));
}

// First-order lag toward a target; exact for any step, so a long step cannot overshoot. A value
// that is not a finite number takes the target.
void follow(double& value, double target, double seconds, double lag) {
  if (!std::isfinite(value)) {
    value = target;
    return;
  }
  value += (target - value) * (1.0 - std::exp(-seconds / lag));
}

bool can_fire(const EngineInputs& in) { return in.magnetos && in.fuel_available && in.mixture >= kMixtureCutOff; }

}  // namespace

EngineTargets engine_targets(const EngineState& s, const EngineInputs& in) {
  EngineTargets t{};
  const double mp = std::isfinite(s.manifold_pressure) ? s.manifold_pressure : kAmbientPressure;
  if (s.running) {
    const double throttle = std::clamp(in.throttle, 0.0, 1.0);
    t.manifold_pressure = kClosedThrottlePressure + (kOpenThrottlePressure - kClosedThrottlePressure) * throttle;
    const double torque = std::max(0.0, mp - kFrictionPressure) * mixture_factor(in.mixture) *
                          (in.carb_heat ? kCarbHeatPower : 1.0);
    t.rpm = kRpmPerRootTorque * std::sqrt(torque);
    const double power = std::clamp(torque / (kOpenThrottlePressure - kFrictionPressure), 0.0, 1.0);
    t.oil_temperature = 60.0 + 30.0 * power;
    t.fuel_flow = (1.0 + 9.0 * power) * (0.5 + 0.5 * std::clamp(in.mixture, 0.0, 1.0));
  } else {
    const bool cranking = in.starter && in.electrical_power;
    t.rpm = cranking ? kCrankingRpm : 0.0;
    t.manifold_pressure = cranking ? kAmbientPressure - 2.0 : kAmbientPressure;
    t.oil_temperature = kAmbientTemperature;
    t.fuel_flow = 0;
  }
  const double rpm = std::isfinite(s.rpm) ? s.rpm : t.rpm;
  const double oil_temperature = std::isfinite(s.oil_temperature) ? s.oil_temperature : t.oil_temperature;
  t.oil_pressure = oil_pressure_for(rpm, oil_temperature);
  return t;
}

void step_engine(EngineState& s, const EngineInputs& in, double seconds) {
  if (s.running && !can_fire(in)) s.running = false;
  const bool cranking = !s.running && in.starter && in.electrical_power;
  if (cranking && can_fire(in)) {
    s.cranking_seconds += seconds;
    const bool easy = in.primed || s.oil_temperature >= kWarmOil;
    if (s.cranking_seconds >= (easy ? kPrimedStartSeconds : kColdStartSeconds)) s.running = true;
  }
  if (!cranking) s.cranking_seconds = 0;

  const EngineTargets t = engine_targets(s, in);
  follow(s.manifold_pressure, t.manifold_pressure, seconds, kManifoldLag);
  follow(s.rpm, t.rpm, seconds, s.running ? kRpmLag : kSpinDownLag);
  if (t.rpm == 0 && s.rpm < 1) s.rpm = 0;
  follow(s.oil_pressure, t.oil_pressure, seconds, kOilPressureLag);
  follow(s.oil_temperature, t.oil_temperature, seconds, kOilTemperatureLag);
  follow(s.fuel_flow, t.fuel_flow, seconds, kFuelFlowLag);
}

}  // namespace pp

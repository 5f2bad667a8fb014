#include "host/aircraft/readings.h"

#include <cmath>

namespace pp {

namespace {

// A reading held in its token as value x factor (the gauge divides the token by the factor).
template <double kFactor>
double scaled_from(double raw, const Variables&) { return raw / kFactor; }
template <double kFactor>
double scaled_to(double value, const Variables&) { return value * kFactor; }

// A reading the gauge gets by multiplying the token by a factor.
template <double kFactor>
double multiplied_from(double raw, const Variables&) { return raw * kFactor; }
template <double kFactor>
double multiplied_to(double value, const Variables&) { return value / kFactor; }

// The tachometer shows token 135 x (token 154) / 65535: token 154 is the rpm that a full-scale
// token 135 stands for.
double rpm_from(double raw, const Variables& v) { return raw * v.get(token::kRpmReference) / 65535.0; }
double rpm_to(double rpm, const Variables& v) { return rpm * 65535.0 / v.get(token::kRpmReference); }

// The engine gauge's fuel pressure needle reads the oil pressure variable / 1700, plus 2 psi while
// the boost pump variable is on.
double boost_psi(const Variables& v) { return boost_pump_on(v) ? 2.0 : 0.0; }
double fuel_pressure_from(double raw, const Variables& v) { return raw / 1700.0 + boost_psi(v); }
double fuel_pressure_to(double psi, const Variables& v) { return (psi - boost_psi(v)) * 1700.0; }

// The carb heat lever: 16384 at COLD, 0 at HOT; the reading is how far toward HOT, in percent.
double carb_heat_from(double raw, const Variables&) { return (1.0 - raw / kFullPosition) * 100.0; }
double carb_heat_to(double percent, const Variables&) { return (1.0 - percent / 100.0) * kFullPosition; }

constexpr double kFuelDial = 0.83;  // the fuel dials show the token x 0.83

constexpr Reading kReadings[] = {
    {ReadingId::kElectricalPower, "electrical_power", token::kElectricalPower, "on/off", "token = 1 on, 0 off",
     "alternate gear window (red stripes at 0)", scaled_from<1.0>, scaled_to<1.0>},
    {ReadingId::kRpm, "rpm", token::kRpm, "rpm", "token = rpm x 65535 / rpm_reference",
     "tachometer needle (token x token 154 / 65535, at most 3300)", rpm_from, rpm_to},
    {ReadingId::kRpmReference, "rpm_reference", token::kRpmReference, "rpm",
     "token = rpm; 2700 unless set", "tachometer: the rpm a token 135 of 65535 stands for", scaled_from<1.0>, scaled_to<1.0>},
    {ReadingId::kManifoldPressure, "manifold_pressure", token::kManifoldPressure, "inHg", "token = inHg x 820",
     "manifold pressure needle (10 to 50)", scaled_from<820.0>, scaled_to<820.0>},
    {ReadingId::kOilTemperature, "oil_temperature", token::kOilTemperature, "deg C", "token = deg C x 117",
     "engine gauge, oil temperature needle (0 to 100)", scaled_from<117.0>, scaled_to<117.0>},
    {ReadingId::kOilPressure, "oil_pressure", token::kOilPressure, "psi", "token = psi x 150",
     "engine gauge, oil pressure needle (0 to 100)", scaled_from<150.0>, scaled_to<150.0>},
    {ReadingId::kFuelPressure, "fuel_pressure", token::kOilPressure, "psi",
     "token = (psi - 2 if Sarn.Boost1 is on) x 1700", "engine gauge, fuel pressure needle (0 to 10), from oil_pressure's token", fuel_pressure_from, fuel_pressure_to},
    {ReadingId::kFuelF, "fuel_f", token::kFuelF, "gal", "token = gal / 0.83",
     "fuel quantity, F dial (0 to 65)", multiplied_from<kFuelDial>, multiplied_to<kFuelDial>},
    {ReadingId::kFuelC, "fuel_c", token::kFuelC, "gal", "token = gal / 0.83",
     "fuel quantity, C dial (0 to 65)", multiplied_from<kFuelDial>, multiplied_to<kFuelDial>},
    {ReadingId::kFuelR, "fuel_r", token::kFuelR, "gal", "token = gal / 0.83",
     "fuel quantity, R dial (0 to 48)", multiplied_from<kFuelDial>, multiplied_to<kFuelDial>},
    {ReadingId::kGearHandle, "gear_handle", token::kGearHandle, "up/down", "token = 1 down, 0 up",
     "alternate gear lever", scaled_from<1.0>, scaled_to<1.0>},
    {ReadingId::kGearPosition, "gear_position", token::kGearPosition, "% down", "token = % x 163.84",
     "alternate gear window (UP at 0, DOWN above 16380, stripes between)", scaled_from<kFullPosition / 100.0>,
     scaled_to<kFullPosition / 100.0>},
    {ReadingId::kCarbHeatLever, "carb_heat_lever", token::kCarbHeatLever, "% hot",
     "token = 16384 x (1 - % / 100)", "carb heat lever (16384 COLD, 0 HOT; heat on only at 0)",
     carb_heat_from, carb_heat_to},
    {ReadingId::kElevatorTrim, "elevator_trim", token::kElevatorTrim, "% travel",
     "token = % x 72 / 22000", "elevator trim bar (- up; 220 rows per token unit)",
     scaled_from<kElevatorTrimTravel / 100.0>, scaled_to<kElevatorTrimTravel / 100.0>},
    {ReadingId::kRudderTrim, "rudder_trim", token::kRudderTrim, "% travel",
     "token = % x 72.5 / 44000", "rudder trim bar (- left; 440 columns per token unit)",
     scaled_from<kRudderTrimTravel / 100.0>, scaled_to<kRudderTrimTravel / 100.0>},
    {ReadingId::kAutopilotMaster, "autopilot_master", token::kAutopilotMaster, "on/off", "token = 1 on, 0 off",
     "autopilot lamp (lit above 0)", scaled_from<1.0>, scaled_to<1.0>},
};
static_assert(std::size(kReadings) == static_cast<size_t>(ReadingId::kCount));
static_assert([] {
  for (size_t i = 0; i < std::size(kReadings); ++i) {
    if (kReadings[i].id != static_cast<ReadingId>(i)) return false;
  }
  return true;
}(), "the table is in the order of ReadingId");

}  // namespace

std::span<const Reading> readings() { return kReadings; }

const Reading& reading(ReadingId id) { return kReadings[static_cast<size_t>(id)]; }

const Reading* find_reading(std::string_view name) {
  for (const Reading& r : kReadings) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

double read(const Reading& r, const Variables& variables) { return r.from_token(variables.get(r.token), variables); }

void write(const Reading& r, double value, Variables& variables) {
  variables.set(r.token, r.to_token(value, variables));
}

// The gauge truncates the value toward zero and tests the whole part: on from 1 up and from -1
// down, off between and for a value that is not a number.
bool boost_pump_on(const Variables& variables) {
  const std::optional<double> value = variables.named(kBoostPumpVariable);
  return value && std::abs(*value) >= 1.0;
}

}  // namespace pp

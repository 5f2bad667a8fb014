// The readings the gauges show, by name, in the pilot's units: for each the simulator variable
// (token) that holds it and the conversion between the two, as the gauges' value callbacks assume
// it. This table is the one place that knows what a token's number means; the aircraft and the
// --set parser go through it, and `panelhost variables` prints it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/aircraft/variables.h"

namespace pp {

namespace token {
inline constexpr uint32_t kElectricalPower = 92;
inline constexpr uint32_t kAutopilotMaster = 103;
inline constexpr uint32_t kRpm = 135;
inline constexpr uint32_t kOilTemperature = 147;
inline constexpr uint32_t kOilPressure = 148;  // also the source of the fuel pressure reading
inline constexpr uint32_t kManifoldPressure = 152;
inline constexpr uint32_t kRpmReference = 154;
inline constexpr uint32_t kCarbHeatLever = 234;
inline constexpr uint32_t kFuelR = 303;
inline constexpr uint32_t kFuelF = 304;
inline constexpr uint32_t kFuelC = 305;
inline constexpr uint32_t kGearHandle = 325;
inline constexpr uint32_t kGearPosition = 326;
inline constexpr uint32_t kElevatorTrim = 783;
inline constexpr uint32_t kRudderTrim = 787;
}  // namespace token

// The named variable the boost pump switch registers; the engine gauge adds 2 psi to its fuel
// pressure reading while its whole part is not 0.
inline constexpr const char* kBoostPumpVariable = "Sarn.Boost1";

// The trims' ends of travel in the host's trim units: the outermost marks of the two indicators
// (72 rows of 220 per unit, 72.5 columns of 440 per unit). The readings give trims in percent of it.
inline constexpr double kElevatorTrimTravel = 72.0 / 220.0;
inline constexpr double kRudderTrimTravel = 72.5 / 440.0;

// The lever and gear positions' full range in the host.
inline constexpr double kFullPosition = 16384.0;

enum class ReadingId {
  kElectricalPower,
  kRpm,
  kRpmReference,
  kManifoldPressure,
  kOilTemperature,
  kOilPressure,
  kFuelPressure,
  kFuelF,
  kFuelC,
  kFuelR,
  kGearHandle,
  kGearPosition,
  kCarbHeatLever,
  kElevatorTrim,
  kRudderTrim,
  kAutopilotMaster,
  kCount
};

struct Reading {
  ReadingId id;
  std::string_view name;
  uint32_t token;
  std::string_view unit;
  std::string_view conversion;  // how the token holds the value, e.g. "token = inHg x 820"
  std::string_view read_by;     // the gauge and element that show it
  // Both directions; some depend on another variable (the rpm on its reference, the fuel pressure
  // on the boost pump), so they see the variables as they stand.
  double (*from_token)(double raw, const Variables& variables);
  double (*to_token)(double value, const Variables& variables);
};

std::span<const Reading> readings();
const Reading& reading(ReadingId id);
const Reading* find_reading(std::string_view name);

// The reading's value now, in its unit, and the token value that shows a value.
double read(const Reading& reading, const Variables& variables);
void write(const Reading& reading, double value, Variables& variables);

// Whether the engine gauge counts the boost pump variable as on.
bool boost_pump_on(const Variables& variables);

}  // namespace pp

// One --set, as every panelhost command and both builds (native and the 32-bit stand-in) read it:
//   NAME=VALUE   a reading by name in its unit (readings.h) or an aircraft input (inputs.h);
//                on/off values may also be written on or off, up/down ones up or down, and a
//                switch's positions by name (magnetos=start), each in any letter case
//   TOKEN=VALUE  a simulator variable by number: decimal or 0x hex (a leading 0 is still decimal),
//                1 to 4294967295, no sign
// A value is a decimal or hex floating-point number, nan or inf; one beyond the range of a double
// is an error, not infinity. An input's value must lie in its range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/aircraft/aircraft_source.h"
#include "host/base/result.h"

namespace pp {

struct Setting {
  enum class Kind { kToken, kReading, kInput };
  Kind kind = Kind::kToken;
  uint32_t token = 0;                 // kToken
  const Reading* reading = nullptr;   // kReading
  const InputInfo* input = nullptr;   // kInput
  double value = 0;
};

Result<Setting> parse_setting(std::string_view text);
Status apply_setting(const Setting& setting, AircraftSource& aircraft, Variables& variables);

// The two halves, for other options that take them (--named takes a number).
Result<double> parse_number(std::string_view text);
// A named variable as another gauge would register it: "Sarn.Boost1=1".
Result<std::pair<std::string, double>> parse_named_setting(const std::string& text);
Result<uint32_t> parse_token_number(std::string_view text);

// Reading and input names near a misspelt one, nearest first (at most five).
std::vector<std::string_view> close_names(std::string_view name);

}  // namespace pp

// What opens a panel window, as one value: which window of which panel.cfg (or one module alone),
// the engine that runs its gauges, its rate, the time module code may take, the settings its gauges
// start with and the aircraft that moves them. Every command and the window worker fill it from the
// same options (add_window_options), and the window is opened from it (tools/window/open_window.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/loading/module_call.h"
#include "tools/engine/aircraft_choice.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace pp {

// What runs a window's gauges: auto chooses native when every module is our build's bytes, else
// Wine when a module imports Windows DLLs, else the stand-in. Another engine is one more name here
// and in kEngineNames.
enum class Engine { kAuto, kNative, kStandin, kWine };

inline constexpr std::pair<const char*, Engine> kEngineNames[] = {
    {"auto", Engine::kAuto}, {"native", Engine::kNative}, {"standin", Engine::kStandin}, {"wine", Engine::kWine}};

inline const char* engine_name(Engine engine) {
  for (const auto& [name, e] : kEngineNames) {
    if (e == engine) return name;
  }
  return "?";
}

inline constexpr int kDefaultRate = 18;       // frames a second, as the simulator runs its panel
inline constexpr int kMaxRate = 60;
inline constexpr double kMinTimeLimit = 0.1;  // seconds one call into module code may take
inline constexpr double kMaxTimeLimit = 3600;

struct WindowOptions {
  std::string panel_path;
  // The panel.cfg's text as edited on the page, read instead of the file at panel_path, whose folder
  // still holds the modules and bitmaps it names; empty: the file.
  std::string panel_text;
  int window = 0;               // N of [WindowNN]
  std::string module_path;      // instead of a panel: a window of this one module at its own size
  std::string gauges_dir;       // where modules not beside panel.cfg are found; empty: dist
  Engine engine = Engine::kAuto;
  int rate = kDefaultRate;      // frames a second
  double time_limit = kDefaultTimeLimitSeconds;
  std::string native_dir;       // the native builds; empty: native_module_dir's default
  // Before the gauges start, as the user gave them: NAME=VALUE or TOKEN=VALUE settings, named
  // variables (NAME=VALUE) and failure keys.
  std::vector<std::string> sets, named;
  std::vector<uint32_t> failures;
  AircraftChoice aircraft;      // FlightGear only with the native engine
  std::chrono::milliseconds aircraft_wait{0};  // for FlightGear's first readings
};

// Which of the window's options a command takes (add_window_options).
enum WindowOptionSet : unsigned {
  kWindowNumber = 1u << 0,    // --window
  kGaugesDir = 1u << 1,       // --gauges
  kRateOption = 1u << 2,      // --rate
  kEngineOption = 1u << 3,    // --engine
  kTimeLimitOption = 1u << 4, // --time-limit
  kNativeDir = 1u << 5,       // --native-dir
  kStartSettings = 1u << 6,   // --set, --named, --fail
  kAircraftOptions = 1u << 7, // --aircraft, --flightgear-map
};

// The window's options that `takes` names, filling `options`: the same names, types, ranges,
// defaults and help text in every command that takes them.
void add_window_options(CLI::App* command, WindowOptions& options, unsigned takes);

// A number from `min` to `max`: what is not a number (nan) is refused as out of range is.
CLI::Validator number_range(double min, double max);
// A whole number from `min` to `max` ("2.5" is refused as a whole number, not as out of range).
CLI::Validator whole_range(long long min, long long max);

}  // namespace pp

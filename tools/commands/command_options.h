// The options the commands share, defined once: the same names, types, ranges, defaults and help
// text in every command that takes them. Only this module and the commands' own option tables see
// CLI11.
#pragma once

#include <string>

#include "tools/engine/session.h"
#include "tools/engine/window_options.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace pp {

// The window's options that `takes` names (WindowOptionSet), filling `options`.
void add_window_options(CLI::App* command, WindowOptions& options, unsigned takes);

// The options of a command that runs gauges for a picture: --updates and --seconds, with the
// window's --set, --named, --fail, --native-dir, --engine and --time-limit.
void add_scenario_options(CLI::App* command, ScenarioOptions& options, const char* updates_help);

// A number from `min` to `max`: what is not a number (nan) is refused as out of range is.
CLI::Validator number_range(double min, double max);

}  // namespace pp

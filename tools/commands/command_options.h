// The options the commands share, defined once: the same names, types, defaults and help text in
// every command that takes them. Only this module and the commands' own option tables see CLI11.
#pragma once

#include <string>

#include "tools/engine/session.h"

namespace CLI {
class App;
}

namespace pp {

// --set, --named, --fail, --updates, --seconds, --native-dir, --engine and --time-limit.
void add_scenario_options(CLI::App* command, ScenarioOptions& options, const char* updates_help);

void add_engine_option(CLI::App* command, std::string& engine);
void add_time_limit_option(CLI::App* command, double& seconds);
void add_native_dir_option(CLI::App* command, std::string& dir);
// --gauges DIR: where modules not beside panel.cfg are found; this build's dist/ unless told.
void add_gauges_option(CLI::App* command, std::string& dir);
void add_window_option(CLI::App* command, int& window);
void add_rate_option(CLI::App* command, double& rate);

}  // namespace pp

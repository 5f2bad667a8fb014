// The options of the commands that run gauges for a picture, on top of the window's options
// that every command and the window worker share (engine/window_options.h). Only the options
// modules and the commands' own option tables see CLI11.
#pragma once

#include "tools/engine/session.h"
#include "tools/engine/window_options.h"

namespace pp {

// The options of a command that runs gauges for a picture: --updates and --seconds, with the
// window's --set, --named, --fail, --native-dir, --engine and --time-limit.
void add_scenario_options(CLI::App* command, ScenarioOptions& options, const char* updates_help);

}  // namespace pp

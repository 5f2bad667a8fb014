#include "tools/commands/command_options.h"

#include <CLI/CLI.hpp>


namespace pp {

void add_scenario_options(CLI::App* command, ScenarioOptions& options, const char* updates_help) {
  add_window_options(command, options.window, kStartSettings);
  command->add_option("--updates", options.updates, updates_help)->check(whole_range(0, 100000))->capture_default_str();
  command->add_option("--seconds", options.seconds,
                      "let the aircraft and the gauges run this long first, 18 frames a second, before the "
                      "--updates frames (which pass no time); without it the picture shows every reading as set")
      ->check(number_range(0, 3600))
      ->type_name("S");
  add_window_options(command, options.window, kNativeDir | kEngineOption | kTimeLimitOption);
}

}  // namespace pp

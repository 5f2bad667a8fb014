#include "tools/commands/command_options.h"

#include <CLI/CLI.hpp>

#include "tools/engine/module_opener.h"

namespace pp {

void add_scenario_options(CLI::App* command, ScenarioOptions& options, const char* updates_help) {
  command->add_option("--set", options.sets,
                      "before the gauge starts, set a reading in its unit or an aircraft input by name "
                      "(rpm=2400, throttle=0.8; 'panelhost variables' lists them), or a simulator variable by "
                      "token (decimal or 0x hex): NAME=VALUE or TOKEN=VALUE (the value may be nan or inf); "
                      "repeatable")
      ->type_name("NAME=VALUE");
  command->add_option("--named", options.named, "register a named variable, as another gauge would: NAME=VALUE; repeatable")
      ->type_name("NAME=VALUE");
  command->add_option("--fail", options.failures, "switch a failure on by its key (1, 10, 20, ...); repeatable")
      ->type_name("KEY");
  command->add_option("--updates", options.updates, updates_help)->check(CLI::Range(0, 100000))->capture_default_str();
  command->add_option("--seconds", options.seconds,
                      "let the aircraft and the gauges run this long first, 18 frames a second, before the "
                      "--updates frames (which pass no time); without it the picture shows every reading as set")
      ->check(CLI::Range(0.0, 3600.0))
      ->type_name("S");
  add_native_dir_option(command, options.native_dir);
  add_engine_option(command, options.engine);
  add_time_limit_option(command, options.time_limit);
}

void add_engine_option(CLI::App* command, std::string& engine) {
  command->add_option("--engine", engine,
                      "what runs the gauges: native (our native builds, only for the exact bytes our build made), "
                      "standin (the modules' own bytes in one 32-bit stand-in under qemu-i386) or auto (native "
                      "when every module is our build's, else the stand-in)")
      ->check(CLI::IsMember({"auto", "native", "standin"}))
      ->capture_default_str();
}

void add_time_limit_option(CLI::App* command, double& seconds) {
  command->add_option("--time-limit", seconds,
                      "seconds a call into a module's code may take before its gauge is stopped")
      ->check(CLI::Range(0.1, 3600.0))
      ->type_name("SECONDS")
      ->capture_default_str();
}

void add_native_dir_option(CLI::App* command, std::string& dir) {
  command->add_option("--native-dir", dir,
                      "where the native builds of the gauges are (default: this build's, or $PANELHOST_NATIVE_DIR)")
      ->type_name("DIR");
}

void add_gauges_option(CLI::App* command, std::string& dir) {
  if (dir.empty()) dir = default_gauges_dir();
  command->add_option("--gauges", dir, "where modules not beside panel.cfg are found")
      ->type_name("DIR")
      ->capture_default_str();
}

void add_window_option(CLI::App* command, int& window) {
  command->add_option("--window", window, "the window of the panel: N of [WindowNN]")
      ->check(CLI::Range(0, 99))
      ->capture_default_str();
}

void add_rate_option(CLI::App* command, double& rate) {
  command->add_option("--rate", rate, "host frames a second: the update rate and the pictures' rate")
      ->check(CLI::Range(1.0, 50.0))
      ->capture_default_str();
}

}  // namespace pp

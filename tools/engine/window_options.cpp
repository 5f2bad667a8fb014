#include "tools/engine/window_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "host/base/message.h"
#include "tools/engine/module_opener.h"

namespace pp {

namespace {

// A failure key is a whole number from 1 up: 0 names no failure, and an empty value is no number.
CLI::Validator failure_key_check() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        char* end = nullptr;
        errno = 0;
        const unsigned long long key = std::strtoull(text.c_str(), &end, 0);
        const bool number = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) && *end == '\0';
        if (number && errno == 0 && key >= 1 && key <= 0xFFFFFFFFull) return {};
        return "\"" + text.substr(0, 40) + "\" is not a failure key: a whole number from 1 to 4294967295 (1, 10, 20, ...)";
      },
      "KEY");
}

}  // namespace

CLI::Validator number_range(double min, double max) {
  const std::string range = "[" + number_text(min) + " - " + number_text(max) + "]";
  return CLI::Validator(
      [min, max, range](std::string& text) {
        double value = 0;
        // NaN passes every comparison's "not out of range": it is asked for explicitly.
        if (!CLI::detail::lexical_cast(text, value) || !(value >= min && value <= max))
          return "value " + text + " is not a number in " + range;
        return std::string();
      },
      range);
}

CLI::Validator whole_range(long long min, long long max) {
  const std::string range = "[" + std::to_string(min) + " - " + std::to_string(max) + "]";
  return CLI::Validator(
      [min, max](std::string& text) {
        long long value = 0;
        if (!CLI::detail::lexical_cast(text, value) || value < min || value > max)
          return "\"" + text.substr(0, 40) + "\" is not a whole number from " + std::to_string(min) + " to " +
                 std::to_string(max);
        return std::string();
      },
      range);
}

void add_window_options(CLI::App* command, WindowOptions& o, unsigned takes) {
  if (takes & kWindowNumber)
    command->add_option("--window", o.window, "the window of the panel: N of [WindowNN]")
        ->check(whole_range(0, 99))
        ->capture_default_str();
  if (takes & kGaugesDir) {
    if (o.gauges_dir.empty()) o.gauges_dir = default_gauges_dir();
    command->add_option("--gauges", o.gauges_dir, "where modules not beside panel.cfg are found")
        ->type_name("DIR")
        ->capture_default_str();
  }
  if (takes & kRateOption)
    command->add_option("--rate", o.rate, "host frames a second: the update rate and the pictures' rate")
        ->check(whole_range(1, kMaxRate))
        ->capture_default_str();
  if (takes & kEngineOption) {
    std::string names;
    for (const auto& [name, engine] : kEngineNames) names += (names.empty() ? "" : ",") + std::string(name);
    // The name becomes the enum's number here, which the option then reads.
    const CLI::Validator engine_names(
        [names](std::string& text) {
          for (const auto& [name, engine] : kEngineNames) {
            if (text == name) {
              text = std::to_string(static_cast<int>(engine));
              return std::string();
            }
          }
          return text + " is not one of " + names;
        },
        "{" + names + "}");
    command->add_option("--engine", o.engine,
                        "what runs the gauges: native (our native builds, only for the exact bytes our build "
                        "made), standin (the modules' own bytes in one 32-bit stand-in under qemu-i386), wine (the "
                        "modules' own bytes loaded by Windows' own loader under Wine) or auto (native when every "
                        "module is our build's, else wine when a module imports Windows DLLs, else the stand-in)")
        ->transform(engine_names)
        ->type_name("ENGINE")
        ->default_str(engine_name(o.engine));
  }
  if (takes & kTimeLimitOption)
    command->add_option("--time-limit", o.time_limit,
                        "seconds a call into a module's code may take before its gauge is stopped")
        ->check(number_range(kMinTimeLimit, kMaxTimeLimit))
        ->type_name("SECONDS")
        ->capture_default_str();
  if (takes & kNativeDir)
    command->add_option("--native-dir", o.native_dir,
                        "where the native builds of the gauges are (default: this build's, or $PANELHOST_NATIVE_DIR)")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
  if (takes & kStartSettings) {
    command->add_option("--set", o.sets,
                        "before the gauges start, set a reading in its unit or an aircraft input by name "
                        "(rpm=2400, throttle=0.8; 'panelhost variables' lists them), or a simulator variable by "
                        "token (decimal or 0x hex): NAME=VALUE or TOKEN=VALUE (the value may be nan or inf); "
                        "repeatable")
        ->type_name("NAME=VALUE");
    command->add_option("--named", o.named, "register a named variable, as another gauge would: NAME=VALUE; repeatable")
        ->type_name("NAME=VALUE");
    command->add_option("--fail", o.failures, "switch a failure on by its key (1, 10, 20, ...); repeatable")
        ->check(failure_key_check())
        ->type_name("KEY");
  }
#if defined(PP_NATIVE_HOST)
  // FlightGear's link is the native panelhost's alone.
  if (takes & kAircraftOptions) add_aircraft_options(command, o.aircraft);
#endif
}

}  // namespace pp

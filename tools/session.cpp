#include "tools/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tools/module_opener.h"

namespace pp {

namespace {
Result<double> parse_value(const std::string& text) {
  if (text.empty()) return Error{"missing value"};
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return Error{"\"" + text + "\" is not a number"};
  return value;
}
}  // namespace

void add_scenario_options(CLI::App* command, ScenarioOptions& options, const char* updates_help) {
  command->add_option("--set", options.sets,
                      "set a simulator variable before the gauge starts: TOKEN=VALUE (token in decimal or 0x hex; "
                      "the value may be nan or inf); repeatable")
      ->type_name("TOKEN=VALUE");
  command->add_option("--named", options.named, "register a named variable, as another gauge would: NAME=VALUE; repeatable")
      ->type_name("NAME=VALUE");
  command->add_option("--fail", options.failures, "switch a failure on by its key (1, 10, 20, ...); repeatable")
      ->type_name("KEY");
  command->add_option("--updates", options.updates, updates_help)->check(CLI::Range(0, 100000))->capture_default_str();
  command->add_option("--native-dir", options.native_dir,
                      "where the native builds of the gauges are (default: this build's, or $PANELHOST_NATIVE_DIR)")
      ->type_name("DIR");
}

Result<std::pair<uint32_t, double>> parse_token_setting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return Error{"\"" + text + "\" is not TOKEN=VALUE"};
  const std::string token_text = text.substr(0, eq);
  char* end = nullptr;
  errno = 0;
  const unsigned long token = std::strtoul(token_text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || token == 0 || token > 0xFFFFFFFFul || token_text[0] == '-')
    return Error{"\"" + token_text + "\" is not a token number (1 to 4294967295)"};
  auto value = parse_value(text.substr(eq + 1));
  if (!value) return Error{"token " + token_text + ": " + value.error().message};
  return std::pair<uint32_t, double>{static_cast<uint32_t>(token), value.value()};
}

Result<std::pair<std::string, double>> parse_named_setting(const std::string& text) {
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) return Error{"\"" + text + "\" is not NAME=VALUE"};
  auto value = parse_value(text.substr(eq + 1));
  if (!value) return Error{text.substr(0, eq) + ": " + value.error().message};
  return std::pair<std::string, double>{text.substr(0, eq), value.value()};
}

int open_session(Session& s, const std::string& module_path, const ScenarioOptions& options) {
  for (const std::string& text : options.sets) {
    auto setting = parse_token_setting(text);
    if (!setting) return std::fprintf(stderr, "panelhost: --set %s\n", setting.error().message.c_str()), kExitFailure;
    s.host.variables().set(setting.value().first, setting.value().second);
  }
  for (const std::string& text : options.named) {
    auto setting = parse_named_setting(text);
    if (!setting) return std::fprintf(stderr, "panelhost: --named %s\n", setting.error().message.c_str()), kExitFailure;
    s.host.variables().register_named(setting.value().first, setting.value().second);
  }
  for (uint32_t key : options.failures) s.host.set_failure(key, true);

  auto module = open_module(module_path, native_module_dir(options.native_dir));
  if (!module) return std::fprintf(stderr, "panelhost: %s\n", module.error().message.c_str()), kExitBadInput;
  auto gauge = s.host.load(std::move(module).value());
  if (!gauge) return std::fprintf(stderr, "panelhost: %s\n", gauge.error().message.c_str()), kExitBadInput;
  s.gauge = gauge.value();
  if (Status started = s.host.start(s.gauge); !started)
    return std::fprintf(stderr, "panelhost: %s\n", started.error().message.c_str()), kExitBadInput;
  return run_frames(s, options.updates);
}

int run_frames(Session& s, int frames) {
  for (int i = 0; i < frames; ++i) {
    if (Status ran = s.host.frame(s.gauge); !ran)
      return std::fprintf(stderr, "panelhost: %s\n", ran.error().message.c_str()), kExitBadInput;
  }
  return kExitOk;
}

}  // namespace pp

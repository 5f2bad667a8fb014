#include "tools/engine/session.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/aircraft/setting.h"
#include "host/panel/window_session.h"
#include "tools/engine/module_opener.h"

namespace pp {

Result<std::pair<std::string, double>> parse_named_setting(const std::string& text) {
  const size_t eq = text.rfind('=');
  if (eq == std::string::npos || eq == 0) return Error{"\"" + text + "\" is not NAME=VALUE"};
  auto value = parse_number(text.substr(eq + 1));
  if (!value) return Error{text.substr(0, eq) + ": " + value.error().message};
  return std::pair<std::string, double>{text.substr(0, eq), value.value()};
}

int open_session(Session& s, const std::string& module_path, const ScenarioOptions& options) {
  s.host.set_time_limit(options.window.time_limit);
  for (const std::string& text : options.window.sets) {
    auto setting = parse_setting(text);
    Status applied = setting ? apply_setting(setting.value(), s.host.aircraft()) : Status{setting.error()};
    if (!applied) return std::fprintf(stderr, "panelhost: --set %s\n", applied.error().message.c_str()), kExitFailure;
  }
  for (const std::string& text : options.window.named) {
    auto setting = parse_named_setting(text);
    if (!setting) return std::fprintf(stderr, "panelhost: --named %s\n", setting.error().message.c_str()), kExitFailure;
    s.host.variables().register_named(setting.value().first, setting.value().second);
  }
  for (uint32_t key : options.window.failures) s.host.set_failure(key, true);

  auto module = open_module(module_path, native_module_dir(options.window.native_dir));
  if (!module) return std::fprintf(stderr, "panelhost: %s\n", module.error().message.c_str()), kExitBadInput;
  auto gauge = s.host.load(std::move(module).value());
  if (!gauge) return std::fprintf(stderr, "panelhost: %s\n", gauge.error().message.c_str()), kExitBadInput;
  s.gauge = gauge.value();
  if (Status started = s.host.start(s.gauge); !started)
    return std::fprintf(stderr, "panelhost: %s\n", started.error().message.c_str()), kExitBadInput;
  if (int status = run_seconds(s, options.seconds)) return status;
  return run_frames(s, options.updates);
}

int run_seconds(Session& s, double seconds) {
  const double frame = 1.0 / WindowSession::kDefaultFramesPerSecond;
  const double whole = std::floor(seconds / frame + 1e-9);
  for (double i = 0; i <= whole; ++i) {
    const double dt = i < whole ? frame : seconds - whole * frame;
    if (dt <= 1e-9) break;
    s.host.advance(dt);
    if (int status = run_frames(s, 1)) return status;
  }
  return kExitOk;
}

int run_frames(Session& s, int frames) {
  for (int i = 0; i < frames; ++i) {
    if (Status ran = s.host.frame(s.gauge); !ran)
      return std::fprintf(stderr, "panelhost: %s\n", ran.error().message.c_str()), kExitBadInput;
  }
  return kExitOk;
}

std::string printable_text(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace pp

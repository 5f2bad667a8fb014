#include "tools/standin/window_worker.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "host/panel/panel_config.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/scene/panel_scene.h"
#include "tools/engine/window_control.h"
#include "tools/standin/worker_protocol.h"
#include "tools/engine/session.h"

#if defined(PP_NATIVE_HOST)
#include "tools/engine/module_opener.h"
#include "tools/engine/native_window.h"
#else
#include "host/loading/pe_module.h"
#endif

namespace pp {

namespace {

using nlohmann::json;

// One command line from `in`, without its newline; false at the end of input. A line longer than
// the bound is read to its end and handed back as `too_long`.
bool read_command(std::FILE* in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  for (int c; (c = std::getc(in)) != EOF;) {
    if (c == '\n') return true;
    if (line.size() < kMaxWorkerLine) line.push_back(static_cast<char>(c));
    else too_long = true;
  }
  return !line.empty() || too_long;
}

class Worker {
 public:
  Worker(WindowSession& session, std::FILE* out) : session_(session), control_(session), out_(out) {}

  // The answer to the window being open (number 0): everything the page shows.
  void hello(const std::string& title) { send({{"ok", true}, {"title", title}}, kEverything); }

  // Every command line gets one answer, numbered as the lines are: 1, 2, ...
  void handle(const std::string& line) {
    ++sequence_;
    json command = json::parse(line, nullptr, false);
    if (command.is_discarded() || !command.is_object()) return refuse("a command must be a JSON object");
    try {
      const std::string op = command.at("op").get<std::string>();
      if (op == "step") {
        session_.step(command.at("seconds").get<double>());
        return send({{"ok", true}}, kEverything);
      }
      if (op == "run") {
        session_.run_for(command.at("seconds").get<double>());
        return send({{"ok", true}}, kEverything);
      }
      if (op == "advance") {
        session_.advance(command.at("seconds").get<double>());
        return send({{"ok", true}}, kReadings);
      }
      if (op == "setting") return done(control_.apply_setting(command.at("text").get<std::string>()), kReadings);
      if (op == "key") {
        session_.send_key_event({command.at("event").get<uint32_t>(), command.at("value").get<int32_t>()});
        return send({{"ok", true}}, kReadings | kWindow);
      }
      if (op == "hover") {
        const DriverHover h = control_.hover(command.at("x").get<int>(), command.at("y").get<int>());
        return send({{"ok", true}, {"gauge", h.gauge}, {"area", h.area}, {"cursor", h.cursor}, {"help", h.help},
                     {"help_id", h.help_id}},
                    kNothing);
      }
      if (op == "mouse") {
        const auto action = parse_mouse_action(command.at("action").get<std::string>());
        if (!action) return refuse("no such mouse action");
        auto outcome = control_.mouse(*action, command.at("x").get<int>(), command.at("y").get<int>());
        if (!outcome) return refuse(outcome.error().message);
        json answer = {{"ok", true}, {"gauge", outcome.value().gauge}, {"area", outcome.value().area}};
        if (outcome.value().handler_called) answer["handler"] = outcome.value().handler_result;
        return send(std::move(answer), kReadings | kWindow);
      }
      if (op == "set")
        return done(control_.set(command.at("name").get<std::string>(), command.at("value").get<double>()), kReadings);
      if (op == "failure")
        return done(control_.set_failure(command.at("key").get<uint32_t>(), command.at("active").get<bool>()),
                    kWindow);
      return refuse("no such command");
    } catch (const json::exception& e) {
      refuse(std::string("a malformed command: ") + e.what());
    }
  }

  void refuse(const std::string& why) { send({{"ok", false}, {"error", why}}, kNothing); }
  // A line past the bound is a command too, refused.
  void refuse_too_long() {
    ++sequence_;
    refuse("a command longer than " + std::to_string(kMaxWorkerLine) + " bytes");
  }

 private:
  // What an answer carries beyond its own fields, when it changed: the readings; the failures,
  // gauges, problems and logs; the scene. A command answers with what it can have changed.
  enum : int { kNothing = 0, kReadings = 1, kWindow = 2, kScene = 4, kEverything = 7 };

  void done(const Status& status, int changes) {
    if (!status) return refuse(status.error().message);
    send({{"ok", true}}, changes);
  }

  void send(json answer, int changes) {
    answer["seq"] = sequence_;
    if (changes & kReadings) part(answer, "readings", control_.readings(), sent_readings_);
    if (changes & kWindow) {
      part(answer, "failures", control_.failures(), sent_failures_);
      part(answer, "gauges", control_.gauges(), sent_gauges_);
      part(answer, "problems", control_.problems(), sent_problems_);
      part(answer, "warnings", control_.warnings(), sent_warnings_);
      if (auto lines = control_.take_key_events(); !lines.empty()) answer["key_events"] = std::move(lines);
      if (auto lines = control_.take_service_calls(); !lines.empty()) answer["calls"] = std::move(lines);
    }
    // The scene is compared as it is and written out only when it changed: most frames of a panel
    // at rest change nothing.
    std::string scene_text;
    if (changes & kScene) {
      PanelScene scene = session_.scene();
      if (!sent_scene_ || scene != *sent_scene_) {
        scene_text = panel_scene_to_json(scene);
        answer["scene"] = scene_text.size();
        sent_scene_ = std::move(scene);
      }
    }
    const std::string header = answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(header.data(), 1, header.size(), out_);
    if (!scene_text.empty()) {
      std::fwrite(scene_text.data(), 1, scene_text.size(), out_);
      std::fputc('\n', out_);
    }
    std::fflush(out_);
  }

  template <class T>
  static void part(json& answer, const char* key, const T& value, std::string& sent) {
    json j = value;
    std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text == sent) return;
    answer[key] = std::move(j);
    sent = std::move(text);
  }

  WindowSession& session_;
  WindowControl control_;
  std::FILE* out_;
  std::string sent_readings_, sent_failures_, sent_gauges_, sent_problems_, sent_warnings_;
  std::optional<PanelScene> sent_scene_;
  uint64_t sequence_ = 0;
};

}  // namespace

void add_window_worker_command(CLI::App& app, WindowWorkerOptions& o) {
  o.command = app.add_subcommand("window-worker", "answer the live page's commands for one panel window");
  o.command->group("");  // started by the native panelhost, not by users
  auto* panel = o.command->add_option("PANEL", o.panel_path, "the panel configuration (panel.cfg)");
  o.command->add_option("--module", o.module_path, "a window of this one module (.gau) instead")->excludes(panel);
  o.command->add_option("--window", o.window, "which [WindowNN]")->check(CLI::Range(0, 99));
  o.command->add_option("--gauges", o.gauges_dir, "where modules not beside panel.cfg are found");
  o.command->add_option("--rate", o.rate, "frames a second")->check(CLI::Range(1, 60));
  o.command->add_option("--time-limit", o.time_limit, "seconds one call into module code may take")
      ->check(CLI::Range(0.01, 3600.0));
  o.command->add_option("--set", o.sets, "NAME=VALUE or TOKEN=VALUE before the gauges start; repeatable");
  o.command->add_option("--named", o.named, "a named variable NAME=VALUE before the gauges start; repeatable");
  o.command->add_option("--fail", o.failures, "a failure on before the gauges start; repeatable");
  o.command->callback([&o] {
    if (o.panel_path.empty() && o.module_path.empty()) throw CLI::ValidationError("say PANEL or --module FILE");
  });
}

int run_window_worker(const WindowWorkerOptions& o) {
  // Answers go to a descriptor of their own; anything else that writes to stdout lands on stderr.
  const int answers = dup(STDOUT_FILENO);
  std::FILE* out = answers >= 0 ? fdopen(answers, "w") : nullptr;
  if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return kExitFailure;

  auto fail = [&](const std::string& why) {
    const std::string line = json{{"ok", false}, {"error", why}, {"seq", 0}}.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
    return kExitBadInput;
  };
  // A panel's window, or a window of one module.
  WindowLayout layout;
  std::string title;
  if (!o.module_path.empty()) {
    layout = module_layout(o.module_path);
  } else {
    auto config = panel::read_panel_config(o.panel_path);
    if (!config) return fail(config.error().message);
    auto laid_out = layout_window(config.value(), o.window, o.gauges_dir.empty() ? std::string("dist") : o.gauges_dir);
    if (!laid_out) return fail(laid_out.error().message);
    layout = std::move(laid_out).value();
    if (const panel::WindowConfig* window = config.value().window(o.window)) title = window->title;
  }
#if defined(PP_NATIVE_HOST)
  const ModuleOpener opener = native_window_opener(native_module_dir(""));
#else
  const ModuleOpener opener = [](const std::string& gau) { return load_pe_module(gau); };
#endif

  WindowSession session(o.rate);
  session.host().set_time_limit(o.time_limit);
  if (Status set = apply_before_start(session, o.sets, o.named, o.failures); !set) return fail(set.error().message);
  session.open(layout, opener);
  Worker worker(session, out);
  worker.hello(title);
  std::string line;
  for (bool too_long = false; read_command(stdin, line, too_long);) {
    if (too_long) worker.refuse_too_long();
    else worker.handle(line);
  }
  std::fclose(out);
  return kExitOk;
}

}  // namespace pp

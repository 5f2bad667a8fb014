#include "tools/standin/window_worker.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "host/panel/panel_config.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/scene/panel_scene.h"
#include "host/panel/in_process_window.h"
#include "tools/standin/loaded_seal.h"
#include "tools/standin/worker_protocol.h"
#include "tools/engine/session.h"

#if defined(PP_NATIVE_HOST)
#include "tools/engine/module_opener.h"
#include "tools/engine/native_window.h"
#elif defined(_WIN32)
#include "host/loading/windows_module.h"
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

// What an answer carries beyond its own fields, when it changed: the readings; the failures,
// gauges, problems and logs; the scene. A command answers with what it can have changed.
enum Changes : int { kNothing = 0, kReadings = 1, kWindow = 2, kScene = 4, kEverything = 7 };

// The pipe's plumbing, the one part that differs between systems: the answers get a descriptor of
// their own (stdout as it was), and stdout from here on writes to stderr, so that nothing else
// written there is taken for an answer. Null when that cannot be done.
std::FILE* answer_channel() {
#if defined(_WIN32)
  // Commands and answers are bytes: no CR added or taken away.
  _setmode(_fileno(stdin), _O_BINARY);
  const int answers = _dup(_fileno(stdout));
  if (answers < 0 || _dup2(_fileno(stderr), _fileno(stdout)) < 0) return nullptr;
  _setmode(answers, _O_BINARY);
  return _fdopen(answers, "wb");
#else
  const int answers = dup(STDOUT_FILENO);
  std::FILE* out = answers >= 0 ? fdopen(answers, "w") : nullptr;
  if (!out || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return nullptr;
  return out;
#endif
}

class Worker {
 public:
  Worker(InProcessWindow& window, std::FILE* out) : window_(window), out_(out) {}

  // The answer to the window being open (number 0): everything the page shows.
  void hello(const std::string& title) {
    WorkerAnswer answer;
    answer.title = title;
    send(std::move(answer), kEverything);
  }

  // Every command line gets one answer, numbered as the lines are: 1, 2, ...
  void handle(const std::string& line) {
    ++sequence_;
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return refuse("a command must be a JSON object");
    WorkerCommand command;
    try {
      command = parsed.get<WorkerCommand>();
    } catch (const json::exception& e) {
      return refuse(std::string("a malformed command: ") + e.what());
    }
    WorkerAnswer answer;
    int changes = kNothing;
    if (Status done = run(command, answer, changes); !done) answer.error = done.error().message;
    send(std::move(answer), changes);
  }

  void refuse(const std::string& why) {
    WorkerAnswer answer;
    answer.error = why;
    send(std::move(answer), kNothing);
  }
  // A line past the bound is a command too, refused.
  void refuse_too_long() {
    ++sequence_;
    refuse("a command longer than " + std::to_string(kMaxWorkerLine) + " bytes");
  }

 private:
  // Runs one command: what it answers goes into `answer`, what it can have changed into `changes`.
  Status run(const WorkerCommand& command, WorkerAnswer& answer, int& changes) {
    return std::visit([&](const auto& c) { return run_one(c, answer, changes); }, command);
  }

  Status run_one(const worker::Step& c, WorkerAnswer&, int& changes) {
    changes |= kEverything;
    return window_.step_frames(c.seconds, c.frames);
  }
  Status run_one(const worker::Run& c, WorkerAnswer&, int& changes) {
    changes |= kEverything;
    return window_.run_for(c.seconds);
  }
  Status run_one(const worker::Advance& c, WorkerAnswer&, int& changes) {
    changes |= kReadings;
    return window_.advance(c.seconds);
  }
  Status run_one(const worker::Setting& c, WorkerAnswer&, int& changes) {
    Status done = window_.apply_setting(c.text);
    if (done) changes |= kReadings;
    return done;
  }
  Status run_one(const worker::Key& c, WorkerAnswer&, int& changes) {
    changes |= kReadings | kWindow;
    return window_.send_key_event(c.event);
  }
  Status run_one(const worker::Hover& c, WorkerAnswer& answer, int&) {
    answer.hover = window_.hover(c.x, c.y);
    return ok_status();
  }
  Status run_one(const worker::Mouse& c, WorkerAnswer& answer, int& changes) {
    auto outcome = window_.mouse(c.action, c.x, c.y);
    if (!outcome) return outcome.error();
    answer.mice.push_back(std::move(outcome).value());
    changes |= kReadings | kWindow;
    return ok_status();
  }
  Status run_one(const worker::Set& c, WorkerAnswer&, int& changes) {
    Status done = window_.set(c.name, c.value);
    if (done) changes |= kReadings;
    return done;
  }
  Status run_one(const worker::Failure& c, WorkerAnswer&, int& changes) {
    Status done = window_.set_failure(c.key, c.active);
    if (done) changes |= kWindow;
    return done;
  }
  // In order; the first refused ends the batch, with its place and what the ones before it changed
  // answered.
  Status run_one(const worker::Batch& c, WorkerAnswer& answer, int& changes) {
    for (size_t i = 0; i < c.commands.size(); ++i) {
      if (Status done = run(c.commands[i], answer, changes); !done) {
        answer.refused = static_cast<uint32_t>(i);
        return done;
      }
    }
    return ok_status();
  }

  void send(WorkerAnswer answer, int changes) {
    answer.seq = sequence_;
    if (changes & kReadings) readings(answer);
    if (changes & kWindow) {
      part(answer.failures, window_.failures(), sent_failures_);
      part(answer.gauges, window_.gauges(), sent_gauges_);
      part(answer.problems, window_.problems(), sent_problems_);
      part(answer.warnings, window_.warnings(), sent_warnings_);
      answer.key_events = last_of(window_.take_key_events());
      answer.calls = last_of(window_.take_service_calls());
    }
    // The scene is compared as it is and written out only when it changed: most frames of a panel
    // at rest change nothing, and most others change a few gauges, which go alone.
    std::string scene_text;
    if (changes & kScene) {
      PanelScene scene = window_.session().scene();
      if (!sent_scene_ || scene != *sent_scene_) {
        std::optional<std::string> changed =
            sent_scene_ ? panel_scene_changes_to_json(*sent_scene_, scene) : std::nullopt;
        answer.scene_changes = changed.has_value();
        scene_text = changed ? std::move(*changed) : panel_scene_to_json(scene, JsonLayout::kCompact);
        answer.scene_bytes = scene_text.size();
        sent_scene_ = std::move(scene);
      }
    }
    const std::string header = worker_line(json(answer)) + "\n";
    std::fwrite(header.data(), 1, header.size(), out_);
    if (!scene_text.empty()) {
      std::fwrite(scene_text.data(), 1, scene_text.size(), out_);
      std::fputc('\n', out_);
    }
    std::fflush(out_);
  }

  // The readings whole when they are not those last sent, else the values that changed (compared
  // bit for bit: a NaN that stays is no change, 0 becoming -0 is one).
  void readings(WorkerAnswer& answer) {
    std::vector<WindowReading> now = window_.readings();
    if (sent_readings_ && sent_readings_->size() == now.size() && now.size() <= UINT32_MAX) {
      std::vector<WindowReading>& sent = *sent_readings_;
      std::vector<ReadingValue> values;
      bool same_list = true;
      for (size_t i = 0; i < now.size() && same_list; ++i) {
        WindowReading was = sent[i];
        was.value = now[i].value;
        same_list = was == now[i];
        if (std::bit_cast<uint64_t>(sent[i].value) != std::bit_cast<uint64_t>(now[i].value))
          values.push_back({static_cast<uint32_t>(i), now[i].value});
      }
      if (same_list) {
        for (const ReadingValue& v : values) sent[v.index].value = v.value;
        answer.values = std::move(values);
        return;
      }
    }
    answer.readings = now;
    sent_readings_ = std::move(now);
  }

  // The last kMaxWorkerLog lines of a log, which is all the other end keeps between two looks.
  template <class T>
  static std::vector<T> last_of(std::vector<T> lines) {
    if (lines.size() > kMaxWorkerLog) lines.erase(lines.begin(), lines.end() - kMaxWorkerLog);
    return lines;
  }

  // Sends `value` only when it differs from what was sent last.
  template <class T>
  static void part(std::optional<T>& field, T value, std::optional<T>& sent) {
    if (sent && *sent == value) return;
    field = value;
    sent = std::move(value);
  }

  InProcessWindow& window_;
  std::FILE* out_;
  std::optional<std::vector<WindowReading>> sent_readings_;
  std::optional<std::vector<WindowFailure>> sent_failures_;
  std::optional<std::vector<RunningGauge>> sent_gauges_;
  std::optional<std::vector<WindowNote>> sent_problems_, sent_warnings_;
  std::optional<PanelScene> sent_scene_;
  uint64_t sequence_ = 0;
};

}  // namespace

int run_window_worker(const WindowWorkerOptions& o) {
  const WindowOptions& w = o.window;
  std::FILE* out = answer_channel();
  if (!out) return kExitFailure;

  auto fail = [&](const std::string& why) {
    WorkerAnswer refused;
    refused.error = why;
    const std::string line = worker_line(json(refused));
    std::fprintf(out, "%s\n", line.c_str());
    std::fclose(out);
    return kExitBadInput;
  };
  // A panel's window, or a window of one module.
  WindowLayout layout;
  std::string title;
  if (!w.module_path.empty()) {
    layout = module_layout(w.module_path);
  } else {
    auto config = w.panel_text.empty() ? panel::read_panel_config(w.panel_path)
                                       : panel::parse_panel_config(w.panel_text, w.panel_path);
    if (!config) return fail(config.error().message);
    auto laid_out = layout_window(config.value(), w.window, w.gauges_dir.empty() ? std::string("dist") : w.gauges_dir);
    if (!laid_out) return fail(laid_out.error().message);
    layout = std::move(laid_out).value();
    if (const panel::WindowConfig* window = config.value().window(w.window)) title = window->title;
  }
#if defined(PP_NATIVE_HOST)
  const ModuleOpener opener = native_window_opener(native_module_dir(""));
#elif defined(_WIN32)
  const ModuleOpener opener = [](const std::string& gau) { return load_windows_module(gau); };
#else
  const ModuleOpener opener = [](const std::string& gau) { return load_pe_module(gau); };
#endif

  InProcessWindow window(w.rate, title);
  WindowSession& session = window.session();
  session.host().set_time_limit(w.time_limit);
  if (Status set = window.apply_before_start(w.sets, w.named, w.failures); !set) return fail(set.error().message);
  session.open(layout, opener);
  // A window of one module that could not be opened has no picture to make: what went wrong is the
  // answer, so a module refused as it loads (for its imports, say) is named for what it is. A
  // panel's window where nothing opened is answered as any other, empty, with its problems by line,
  // so that the command says them as it says a window's problems natively.
  if (!w.module_path.empty() && session.gauges().empty() && (session.width() <= 0 || session.height() <= 0) &&
      !session.messages().empty()) {
    std::string why;
    for (const WindowMessage& m : session.messages()) why += (why.empty() ? "" : "; ") + m.text;
    return fail(why);
  }
  // Module code runs from here on; what the window needed is open. Refused only where the stand-in
  // runs on the kernel itself: under qemu-i386 its launcher's rules hold alone.
  (void)seal_after_loading();
  Worker worker(window, out);
  worker.hello(title);
  std::string line;
  for (bool too_long = false; read_command(stdin, line, too_long);) {
    if (too_long) worker.refuse_too_long();
    else worker.handle(line);
  }
  std::fclose(out);
  return kExitOk;
}

void add_window_worker_command(CLI::App& app, WindowWorkerOptions& o) {
  o.command = app.add_subcommand("window-worker", "answer the live page's commands for one panel window");
  o.command->group("");  // started by the native panelhost, not by users
  WindowOptions& w = o.window;
  auto* panel = o.command->add_option("PANEL", w.panel_path, "the panel configuration (panel.cfg)");
  o.command->add_option("--module", w.module_path, "a window of this one module (.gau) instead")->excludes(panel);
  add_window_options(o.command, w, kWindowNumber | kRateOption | kTimeLimitOption | kStartSettings);
  o.command->add_option("--gauges", w.gauges_dir, "where modules not beside panel.cfg are found");
  o.command->add_option("--panel-text", w.panel_text,
                        "the panel configuration's text as edited, read instead of PANEL (whose folder still holds "
                        "the modules and bitmaps)");
  o.command->callback([&w] {
    if (w.panel_path.empty() && w.module_path.empty()) throw CLI::ValidationError("say PANEL or --module FILE");
  });
}

}  // namespace pp

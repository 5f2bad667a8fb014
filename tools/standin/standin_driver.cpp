#include "tools/standin/standin_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "host/aircraft/inputs.h"
#include "host/aircraft/setting.h"
#include "host/base/message.h"
#include "host/scene/bitmap_files.h"
#include "host/scene/panel_scene.h"
#include "host/scene/panel_painter.h"
#include "host/loading/call_note.h"
#include "tools/engine/session.h"
#include "host/panel/in_process_window.h"
#include "tools/standin/call_note_reader.h"
#include "tools/standin/contained_child.h"
#include "tools/standin/worker_protocol.h"

namespace pp {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Lines of the logs kept between two looks, as the worker sends them; the page looks every frame.
constexpr size_t kMaxLogLines = kMaxWorkerLog;
// Frames the worker runs for one answer of step_frames().
constexpr int kFramesPerAnswer = 100;
static_assert(kFramesPerAnswer <= kMaxWorkerFrames);

std::string seconds_text(Clock::duration d) { return number_text(std::chrono::duration<double>(d).count()); }

// What a worker sent, cut short and escaped as every command escapes text it did not write.
std::string excerpt(const std::string& text) {
  return printable_text(text.substr(0, 60)) + (text.size() > 60 ? "..." : "");
}

bool has_exited(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits up to `wait` for the process to exit; whether it did.
bool exits_within(pid_t pid, Clock::duration wait) {
  for (const auto until = Clock::now() + wait;; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    if (has_exited(pid)) return true;
    if (Clock::now() > until) return false;
  }
}

template <class T>
void append_bounded(std::vector<T>& log, std::vector<T>&& lines) {
  for (T& line : lines) log.push_back(std::move(line));
  if (log.size() > kMaxLogLines) log.erase(log.begin(), log.end() - kMaxLogLines);
}

}  // namespace

struct StandinDriver::Answer {
  WorkerAnswer header;
  std::optional<PanelScene> scene;
};

struct StandinDriver::Worker {
  StandinWindow window;
  std::atomic<pid_t> pid{0};
  std::atomic<bool> abandoned{false};  // ended from outside, for the window to be opened again
  Pipe commands, answers;  // the worker's stdin and stdout
  Pipe errors;             // its stderr, passed on less the emulator's own words
  std::string error_text;  // a partial line of it
  CallNoteReader note;     // the module routine the worker is in
  std::string unread;      // answer bytes read and not yet used
  std::string gone;        // why the worker is gone; empty while it runs
  uint64_t commands_sent = 0;  // command lines sent: the number the next answer must carry

  BitmapFiles files;
  PanelPainter painter{[this](const BitmapKey& key) { return files.find(key); }};
  std::optional<PanelScene> scene;  // the last the worker sent
  bool unpainted = false;           // and not painted yet

  explicit Worker(const StandinWindow& w) : window(w) {}

  ~Worker() {
    if (pid > 0) {
      // The end of its commands lets the worker close the window itself; one that does not is killed.
      commands.close_write();
      exits_within(pid, std::chrono::seconds(2));
      end_contained(pid);
      pass_errors(true);
    }
  }

  // A path the worker sent, as this system names it.
  std::string local_path(const std::string& path) const {
    for (const WorkerDrive& d : window.drives) {
      if (path.size() < d.prefix.size() || strncasecmp(path.c_str(), d.prefix.c_str(), d.prefix.size()) != 0) continue;
      std::string rest = path.substr(d.prefix.size());
      std::replace(rest.begin(), rest.end(), '\\', '/');
      return d.folder + rest;
    }
    return path;
  }

  // A message the worker wrote, with each path on one of its drives named as the user named it
  // ("module \"X.gau\" is neither in D:\\ nor in E:\\" is said as natively: "in . nor in dist").
  std::string local_text(const std::string& text) const {
    std::string out;
    for (size_t at = 0; at < text.size();) {
      const WorkerDrive* drive = nullptr;
      for (const WorkerDrive& d : window.drives) {
        if (text.compare(at, d.prefix.size(), d.prefix) == 0) drive = &d;
      }
      if (drive == nullptr) {
        out += text[at++];
        continue;
      }
      size_t end = at + drive->prefix.size();
      while (end < text.size() && text[end] != '"' && text[end] != ' ' && text[end] != ';' && text[end] != ',') ++end;
      std::string rest = text.substr(at + drive->prefix.size(), end - at - drive->prefix.size());
      std::replace(rest.begin(), rest.end(), '\\', '/');
      const std::string& shown = drive->shown.empty() ? drive->folder : drive->shown;
      out += rest.empty() ? shown : shown == "." ? rest : (std::filesystem::path(shown) / rest).string();
      at = end;
    }
    return out;
  }

  Status launch() {
    if (!make_pipe(commands) || !make_pipe(answers) || !make_pipe(errors))
      return Error{std::string("cannot make a pipe: ") + std::strerror(errno)};
    // The worker reads its commands blocking; this side writes them without blocking.
    fcntl(commands.read, F_SETFL, 0);
    fcntl(commands.write, F_SETFL, O_NONBLOCK);
    // A worker that is gone must not take this process with it when a command is written to it.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<PassedDescriptor> passed = {
        {commands.read, STDIN_FILENO}, {answers.write, STDOUT_FILENO}, {errors.write, STDERR_FILENO}};
    std::vector<std::string> environment;
    if (note.open()) {
      passed.push_back({note.descriptor(), note.descriptor()});
      environment.push_back(std::string(kCallNoteVariable) + "=" + std::to_string(note.descriptor()));
    }
    auto started = start_contained(window.command, passed, STDOUT_FILENO, environment, window.confinement);
    if (!started) return started.error();
    pid = started.value();
    commands.close_read();
    answers.close_write();
    errors.close_write();
    return ok_status();
  }

  // Passes on the whole lines the worker wrote to stderr, but qemu-i386's own about a signal the
  // stand-in died of (the error says it, with the module); at the end, the rest too.
  void pass_errors(bool at_end) {
    char buffer[16384];
    for (ssize_t n; errors.read >= 0 && (n = ::read(errors.read, buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      error_text.append(buffer, static_cast<size_t>(n));
      if (error_text.size() > kMaxWorkerLine) break;
    }
    for (size_t end; (end = error_text.find('\n')) != std::string::npos || at_end || error_text.size() > kMaxWorkerLine;) {
      if (end == std::string::npos) end = error_text.size();
      const std::string line = error_text.substr(0, end);
      error_text.erase(0, std::min(end + 1, error_text.size()));
      if (!line.empty() && line.rfind("qemu: uncaught target signal", 0) != 0) std::fprintf(stderr, "%s\n", line.c_str());
      if (error_text.empty()) break;
    }
  }

  // Kills the worker and keeps why, for every later command.
  Error fail(const std::string& why) {
    if (pid > 0) end_contained(pid);
    pid = 0;
    commands.close_both();
    answers.close_both();
    pass_errors(true);
    errors.close_both();
    const std::string in = note.text();
    gone = window.name + " " + (abandoned ? "was stopped to open the window again" : why) +
           (in.empty() ? "" : " in " + printable_text(in));
    return Error{gone};
  }

  // The worker closed its answers: it is exiting, or has.
  Error ended() {
    const bool exited = exits_within(pid, std::chrono::seconds(1));
    const int status = end_contained(pid);
    pid = 0;
    return fail(exited ? ending_text(status) : "closed its answers");
  }

  // Reads until `unread` holds `size` bytes, or a line when `size` is 0.
  Status fill(size_t size, Clock::time_point deadline, const std::string& op, Clock::duration limit) {
    for (;;) {
      if (size ? unread.size() >= size : unread.find('\n') != std::string::npos) return ok_status();
      if (!size && unread.size() > kMaxWorkerLine)
        return fail("sent a line longer than " + std::to_string(kMaxWorkerLine) + " bytes");
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return fail("did not answer \"" + op + "\" within " + seconds_text(limit) + " s");
      pollfd fds[2] = {{answers.read, POLLIN, 0}, {errors.read, POLLIN, 0}};
      // A tenth of a second at a time: a worker that exited while something it started keeps its
      // pipes open is not waited for until the deadline.
      const int wait = static_cast<int>(std::min<long long>(left.count() + 1, 100));
      if (poll(fds, errors.read >= 0 ? 2 : 1, wait) < 0 && errno != EINTR)
        return fail(std::string("cannot be read: ") + std::strerror(errno));
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        pass_errors(false);
        if (fds[1].revents & POLLHUP && !(fds[1].revents & POLLIN)) errors.close_both();
      }
      char buffer[65536];
      const ssize_t n = ::read(answers.read, buffer, sizeof buffer);
      if (n > 0) unread.append(buffer, static_cast<size_t>(n));
      else if (n == 0) return ended();
      else if (errno != EAGAIN && errno != EINTR) return fail(std::string("cannot be read: ") + std::strerror(errno));
      else if (has_exited(pid)) return ended();  // all it wrote has been read
    }
  }

  Status send(const std::string& line, Clock::time_point deadline) {
    for (size_t sent = 0; sent < line.size();) {
      const ssize_t n = ::write(commands.write, line.data() + sent, line.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (errno == EAGAIN) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail("does not take its commands");
        pollfd fd{commands.write, POLLOUT, 0};
        poll(&fd, 1, static_cast<int>(left.count()) + 1);
      } else if (errno != EINTR) {
        return errno == EPIPE ? ended() : fail(std::string("cannot be written to: ") + std::strerror(errno));
      }
    }
    return ok_status();
  }

  // The answer to the next command (or to the window being open, with no command).
  Result<Answer> answer(const std::string& op, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    if (Status read = fill(0, deadline, op, limit); !read) return read.error();
    const size_t end = unread.find('\n');
    const std::string line = unread.substr(0, end);
    unread.erase(0, end + 1);
    if (const int error = start_error_in(line)) {
      const std::string& program = window.command.front();
      return fail(std::string("could not start: ") + program + ": " + std::strerror(error) +
                  (program == "qemu-i386" ? " (qemu-i386 comes with the qemu-user package)" : ""));
    }
    const json header = json::parse(line, nullptr, false);
    if (header.is_discarded() || !header.is_object() || !header.contains("ok"))
      return fail("answered with something that is not an answer: \"" + excerpt(line) + "\"");
    if (const auto seq = header.find("seq"); seq == header.end() || !seq->is_number_unsigned() ||
                                             seq->get<uint64_t>() != commands_sent)
      return fail("answered out of turn: \"" + excerpt(line) + "\" where answer " + std::to_string(commands_sent) + " was due");
    if (const auto scene = header.find("scene");
        scene != header.end() && (!scene->is_number_unsigned() || scene->get<size_t>() > kMaxWorkerScene))
      return fail("announced a scene of a size that is not one (" + excerpt(scene->dump()) + ")");
    Answer a;
    try {
      a.header = header.get<WorkerAnswer>();
    } catch (const json::exception& e) {
      return fail(std::string("sent an answer out of form: ") + e.what());
    }
    if (a.header.scene_bytes) {
      const size_t size = *a.header.scene_bytes;
      if (Status read = fill(size + 1, deadline, op, limit); !read) return read.error();
      if (unread[size] != '\n') return fail("sent a scene of another size than it announced");
      const std::string text = unread.substr(0, size);
      unread.erase(0, size + 1);
      if (a.header.scene_changes) {
        // What changed since the scene held here: the gauges that did, over a copy of it.
        if (!scene) return fail("sent changes to a scene before it sent one");
        a.scene = *scene;
        if (Status applied = apply_panel_scene_changes(*a.scene, text); !applied)
          return fail("sent changes that do not fit its scene: " + applied.error().message);
      } else {
        auto parsed = panel_scene_from_json(text);
        if (!parsed) return fail("sent a scene that is not one: " + parsed.error().message);
        a.scene = std::move(parsed).value();
      }
      for (PlacedScene& g : a.scene->gauges) g.module = local_path(g.module);
      if (!a.scene->background.empty()) a.scene->background = local_path(a.scene->background);
    }
    return a;
  }

  Result<Answer> exchange(const WorkerCommand& command) {
    if (!gone.empty()) return Error{gone};
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window.time_limit)) +
                       window.answer_margin;
    if (Status sent = send(worker_line(json(command)) + "\n", Clock::now() + limit); !sent) return sent.error();
    ++commands_sent;
    // A batch is named by its last command, the one it was sent for.
    const auto* batch = std::get_if<worker::Batch>(&command);
    return answer(batch && !batch->commands.empty() ? worker_op(batch->commands.back()) : worker_op(command), limit);
  }
};

std::vector<std::string> window_worker_command(const std::string& runner, const std::string& standin,
                                               const std::string& panel_path, int window,
                                               const std::string& gauges_dir, int rate, double time_limit) {
  std::vector<std::string> argv;
  if (!runner.empty()) argv.push_back(runner);
  const std::string limit = number_text(time_limit);
  for (const std::string& a : {standin, std::string("window-worker"), panel_path, std::string("--window"),
                               std::to_string(window), std::string("--rate"), std::to_string(rate),
                               std::string("--time-limit"), limit})
    argv.push_back(a);
  if (!gauges_dir.empty()) {
    argv.push_back("--gauges");
    argv.push_back(gauges_dir);
  }
  return argv;
}

StandinDriver::StandinDriver(const StandinWindow& window, std::string title)
    : title_(std::move(title)), worker_(std::make_unique<Worker>(window)) {}

StandinDriver::~StandinDriver() = default;

Result<std::unique_ptr<StandinDriver>> StandinDriver::start(const StandinWindow& window, std::string title) {
  std::unique_ptr<StandinDriver> driver(new StandinDriver(window, std::move(title)));
  Worker& w = *driver->worker_;
  if (Status launched = w.launch(); !launched) return launched.error();
  const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window.time_limit)) +
                     window.startup_margin;
  auto hello = w.answer("open the window", limit);
  if (!hello) return hello.error();
  if (hello.value().header.error) return Error{window.name + ": " + *hello.value().header.error};
  if (Status taken = driver->take(hello.value()); !taken) return taken.error();
  return driver;
}

pid_t StandinDriver::worker() const { return worker_->pid; }

uint64_t StandinDriver::exchanges() const { return worker_->commands_sent; }

std::string StandinDriver::engine() const { return worker_->window.engine; }

double StandinDriver::frames_per_second() const { return worker_->window.frames_per_second; }

Status StandinDriver::take(Answer& answer) {
  WorkerAnswer& a = answer.header;
  if (a.readings) readings_ = std::move(*a.readings);
  for (const ReadingValue& v : a.values) {
    if (v.index >= readings_.size())
      return worker_->fail("sent a value for reading " + std::to_string(v.index) + " of " +
                           std::to_string(readings_.size()));
  }
  for (const ReadingValue& v : a.values) readings_[v.index].value = v.value;
  if (a.failures) failures_ = std::move(*a.failures);
  if (a.gauges) {
    gauges_ = std::move(*a.gauges);
    for (RunningGauge& g : gauges_) g.path = worker_->local_path(g.path);
  }
  for (auto [given, kept] : {std::pair{&a.problems, &problems_}, std::pair{&a.warnings, &warnings_}}) {
    if (!*given) continue;
    *kept = std::move(**given);
    for (WindowNote& note : *kept) note.text = worker_->local_text(note.text);
  }
  append_bounded(key_events_, std::move(a.key_events));
  append_bounded(calls_, std::move(a.calls));
  if (answer.scene) {
    worker_->scene = std::move(answer.scene);
    worker_->unpainted = true;
  }
  return ok_status();
}

Result<WorkerAnswer> StandinDriver::exchange(std::optional<WorkerCommand> command) {
  // What waits goes first, in the same line, answered once.
  std::vector<bool> wanted = std::exchange(pending_mice_, {});
  const std::vector<std::pair<size_t, uint64_t>> settings = std::exchange(pending_settings_, {});
  WorkerCommand line;
  if (pending_.empty()) {
    line = std::move(*command);
  } else {
    worker::Batch batch{std::exchange(pending_, {})};
    if (command) batch.commands.push_back(std::move(*command));
    line = std::move(batch);
  }
  pending_bytes_ = 0;
  auto answer = worker_->exchange(line);
  if (!answer) return answer.error();
  if (Status taken = take(answer.value()); !taken) return taken.error();
  // A queued setting refused is told by its number.
  if (const std::optional<uint32_t> refused = answer.value().header.refused; refused && answer.value().header.error) {
    for (const auto& [place, number] : settings) {
      if (place == *refused && number >= settings_taken_ && !setting_refusal_)
        setting_refusal_ = SettingRefusal{static_cast<size_t>(number - settings_taken_), *answer.value().header.error};
    }
  }
  // The outcomes of the mouse commands that waited come first; a mouse command sent for its own
  // answer is the last.
  std::vector<WindowMouse>& mice = answer.value().header.mice;
  const size_t waited = std::min(wanted.size(), mice.size());
  for (size_t i = 0; i < waited; ++i) {
    if (wanted[i]) mouse_outcomes_.push_back(std::move(mice[i]));
  }
  mice.erase(mice.begin(), mice.begin() + static_cast<std::ptrdiff_t>(waited));
  return std::move(answer.value().header);
}

Result<WorkerAnswer> StandinDriver::call(WorkerCommand command) {
  auto answer = exchange(std::move(command));
  if (!answer) return answer.error();
  if (answer.value().error) return Error{*answer.value().error};
  if (!deferred_error_.empty()) return Error{std::exchange(deferred_error_, {})};
  return answer;
}

Status StandinDriver::send(const WorkerCommand& command) {
  auto answer = call(command);
  if (!answer) return answer.error();
  return ok_status();
}

Status StandinDriver::defer(WorkerCommand command, bool wanted) {
  if (!worker_->gone.empty()) return Error{worker_->gone};
  pending_bytes_ += worker_line(json(command)).size() + 1;
  if (std::holds_alternative<worker::Mouse>(command)) pending_mice_.push_back(wanted);
  if (std::holds_alternative<worker::Setting>(command) && wanted) pending_settings_.emplace_back(pending_.size(), settings_queued_++);
  pending_.push_back(std::move(command));
  // Bounded as a line and as a batch: a long run of them goes in parts.
  if (pending_.size() + 1 >= kMaxWorkerBatch || pending_bytes_ > kMaxWorkerLine / 2) return flush();
  return ok_status();
}

Status StandinDriver::flush() {
  if (pending_.empty()) return ok_status();
  auto answer = exchange(std::nullopt);
  if (!answer) return answer.error();
  if (answer.value().error) return Error{*answer.value().error};
  return ok_status();
}

void StandinDriver::flush_for_a_look() {
  if (Status flushed = flush(); !flushed && deferred_error_.empty()) deferred_error_ = flushed.error().message;
}

Status StandinDriver::step(double seconds) { return send(worker::Step{seconds}); }

Status StandinDriver::step_frames(double seconds, int frames) {
  // A bounded number of frames at a time, so that each answer keeps a deadline that means something.
  for (int left = frames; left > 0; left -= kFramesPerAnswer) {
    if (Status stepped = send(worker::Step{seconds, std::min(left, kFramesPerAnswer)}); !stepped) return stepped;
  }
  return ok_status();
}

Result<PaintedWindow> StandinDriver::paint() {
  Worker& w = *worker_;
  std::vector<PanelBox> changed;
  if (w.unpainted && w.scene) {
    auto painted = w.painter.paint(*w.scene);
    if (!painted) return Error{w.files.error().empty() ? painted.error().message : w.files.error()};
    changed = std::move(painted).value();
    w.unpainted = false;
  }
  if (w.painter.width() == 0) return Error{w.gone.empty() ? w.window.name + " has drawn nothing yet" : w.gone};
  return PaintedWindow{pixels_of(w.painter), std::move(changed)};
}

const Image* StandinDriver::bitmap(const BitmapKey& key) { return worker_->files.find(key); }

// The aircraft moving on, a key event, a setting of an input or a token and letting go of the mouse
// cannot be refused once read here: they wait for the next command that needs an answer and go in
// one line with it, so that a scenario's frame costs one exchange however many lines it has.
Status StandinDriver::advance(double seconds) { return defer(worker::Advance{seconds}); }

Status StandinDriver::run_for(double seconds) {
  // A second of frames at a time, so that each answer keeps the deadline of one.
  for (double left = seconds; left > 1e-9; left -= 1.0) {
    if (Status ran = send(worker::Run{std::min(left, 1.0)}); !ran) return ran;
  }
  return ok_status();
}

Result<PanelScene> StandinDriver::scene() {
  if (!worker_->gone.empty()) return Error{worker_->gone};
  if (!worker_->scene) return Error{worker_->window.name + " has sent no scene yet"};
  return *worker_->scene;
}

Status StandinDriver::apply_setting(const std::string& setting) {
  auto parsed = parse_setting(setting);
  if (!parsed) return parsed.error();
  // A reading is written by the aircraft model, which may refuse the value: that is answered at once
  // (queue_setting() lets the refusal wait).
  if (parsed.value().kind == Setting::Kind::kReading) return send(worker::Setting{setting});
  return defer(worker::Setting{setting});
}

Status StandinDriver::queue_setting(const std::string& setting) {
  auto parsed = parse_setting(setting);
  if (!parsed) return parsed.error();
  return defer(worker::Setting{setting}, parsed.value().kind == Setting::Kind::kReading);
}

std::optional<PanelWindow::SettingRefusal> StandinDriver::take_setting_refusal() {
  settings_taken_ = settings_queued_;
  return std::exchange(setting_refusal_, std::nullopt);
}

Status StandinDriver::send_key_event(KeyEvent event) { return defer(worker::Key{event}); }

Result<WindowMouse> StandinDriver::mouse(MouseAction action, int x, int y) {
  // Letting go takes nothing and says nothing.
  if (action == MouseAction::kRelease) {
    if (Status waiting = defer(worker::Mouse{action, x, y}); !waiting) return waiting.error();
    return WindowMouse{};
  }
  auto answer = call(worker::Mouse{action, x, y});
  if (!answer) return answer.error();
  if (answer.value().mice.size() != 1)
    return worker_->fail("sent an answer out of form: a mouse answer with " + std::to_string(answer.value().mice.size()) +
                         " outcomes");
  return std::move(answer.value().mice.front());
}

Status StandinDriver::queue_mouse(MouseAction action, int x, int y) { return defer(worker::Mouse{action, x, y}, true); }

std::vector<WindowMouse> StandinDriver::take_mouse_outcomes() {
  flush_for_a_look();
  return std::exchange(mouse_outcomes_, {});
}

WindowHover StandinDriver::hover(int x, int y) {
  auto answer = call(worker::Hover{x, y});
  if (!answer) return {};
  if (!answer.value().hover) {
    worker_->fail("sent an answer out of form: a hover answer without what is under the point");
    return {};
  }
  return std::move(*answer.value().hover);
}

Status StandinDriver::set(const std::string& name, double value) {
  if (const InputInfo* input = find_input(name)) {
    if (Status in_range = check_input_value(*input, name, value); !in_range) return in_range;
    return defer(worker::Set{name, value});
  }
  return send(worker::Set{name, value});
}

Status StandinDriver::set_failure(uint32_t key, bool active) {
  const bool declared =
      std::any_of(failures_.begin(), failures_.end(), [key](const WindowFailure& f) { return f.key == key; });
  if (!declared) return send(worker::Failure{key, active});  // refused there, in its words
  return defer(worker::Failure{key, active});
}

std::vector<RunningGauge> StandinDriver::gauges() {
  flush_for_a_look();
  return gauges_;
}
std::vector<WindowReading> StandinDriver::readings() {
  flush_for_a_look();
  return readings_;
}
std::vector<WindowFailure> StandinDriver::failures() {
  flush_for_a_look();
  return failures_;
}
std::vector<KeyEvent> StandinDriver::take_key_events() {
  flush_for_a_look();
  return std::exchange(key_events_, {});
}
std::vector<std::string> StandinDriver::take_service_calls() {
  flush_for_a_look();
  return std::exchange(calls_, {});
}

std::vector<WindowNote> StandinDriver::problems() {
  flush_for_a_look();
  return problems_;
}
std::vector<WindowNote> StandinDriver::warnings() {
  flush_for_a_look();
  return warnings_;
}

std::string StandinDriver::failure() const { return worker_->gone; }

void StandinDriver::abandon() {
  worker_->abandoned = true;
  if (const pid_t pid = worker_->pid; pid > 0) kill_contained_child(pid);
}

}  // namespace pp

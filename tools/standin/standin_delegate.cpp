#include "tools/standin/standin_delegate.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "host/readers/input_file.h"
#include "host/readers/message.h"
#include "host/scene/scene.h"
#include "tools/standin/contained_child.h"
#include "tools/standin/standin_program.h"
#include "tools/commands/paint_command.h"
#include "tools/output/picture_output.h"
#include "tools/output/unfinished_outputs.h"
#include "tools/engine/session.h"

namespace pp {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond the time limit of one call, what the emulator may need between two progress lines on a
// busy machine; and, once, to start up and read the module.
constexpr auto kProgressMargin = std::chrono::seconds(3);
constexpr auto kStartupMargin = std::chrono::seconds(10);
// A scene of a few thousand steps is a few hundred KiB; more than this is not a scene.
constexpr size_t kMaxReport = 64 << 20;
// The line qemu-i386 prints when the program it runs dies on a signal: this side says it better.
constexpr std::string_view kQemuSignalLine = "qemu: uncaught target signal";

// The child's process group, for the signal handler: killed with this process.
volatile sig_atomic_t g_child_group = 0;

void kill_child_and_die(int signal_number) {
  if (g_child_group > 0) kill(-static_cast<pid_t>(g_child_group), SIGKILL);
  unfinished::remove_all();  // the outputs being written go too
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

class DeathSignals {
 public:
  DeathSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
      previous_[i] = std::signal(kSignals[i], kill_child_and_die);
  }
  ~DeathSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_[i]);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  sighandler_t previous_[std::size(kSignals)];
};

// What the child has told so far, read as it comes.
struct Report {
  std::string bytes;
  size_t parsed = 0;
  std::string step;  // the routines it last said it was calling
  std::string scene, gauge;
  bool have_scene = false, done = false, failed = false;
  int start_error = 0;  // errno when the child could not start the stand-in

  // Parses whole records; leaves a partial one for the next read.
  void parse() {
    for (;;) {
      const size_t end = bytes.find('\n', parsed);
      if (end == std::string::npos) return;
      const std::string line = bytes.substr(parsed, end - parsed);
      const size_t space = line.find(' ');
      const std::string word = line.substr(0, space),
                        rest = space == std::string::npos ? "" : line.substr(space + 1);
      if (word == "scene" || word == "gauge") {
        const size_t size = std::strtoul(rest.c_str(), nullptr, 10);
        if (bytes.size() - (end + 1) < size) return;
        (word == "scene" ? scene : gauge) = bytes.substr(end + 1, size);
        have_scene = have_scene || word == "scene";
        parsed = end + 1 + size;
        continue;
      }
      if (word == "step") step = rest;
      if (word == "done") done = true;
      if (word == "failed") failed = true;
      if (const int error = start_error_in(line)) start_error = error;
      parsed = end + 1;
    }
  }
};

// Passes the child's stderr on, less qemu's own line about a signal.
class ErrorLines {
 public:
  void take(const char* data, size_t size) {
    pending_.append(data, size);
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      pass(pending_.substr(0, end + 1));
      pending_.erase(0, end + 1);
    }
    if (pending_.size() > 65536) flush();
  }
  void flush() {
    if (!pending_.empty()) pass(pending_ + "\n");
    pending_.clear();
  }

 private:
  static void pass(const std::string& line) {
    if (line.compare(0, kQemuSignalLine.size(), kQemuSignalLine) == 0) return;
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::string pending_;
};


// Reads what is waiting on `fd` into `sink`; closes the pipe at its end. Returns whether any came.
template <class Sink>
bool read_available(Pipe& pipe, Sink&& sink) {
  bool got = false;
  char buffer[65536];
  while (pipe.read >= 0) {
    const ssize_t n = ::read(pipe.read, buffer, sizeof buffer);
    if (n > 0) {
      sink(buffer, static_cast<size_t>(n));
      got = true;
    } else if (n == 0 || errno != EINTR) {
      if (n == 0) pipe.close_both();
      break;
    }
  }
  return got;
}

// Reads both pipes until the child has exited and they are drained, or until the child makes no
// progress in time. Returns false on the time running out.
bool follow(pid_t child, Pipe& report_pipe, Pipe& error_pipe, Report& report, ErrorLines& errors,
            std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit + kStartupMargin;
  std::optional<Clock::time_point> drained_by;  // once the child has exited
  for (;;) {
    pollfd fds[2] = {{report_pipe.read, POLLIN, 0}, {error_pipe.read, POLLIN, 0}};
    if (poll(fds, 2, drained_by ? 0 : 50) < 0 && errno != EINTR) return true;
    const bool progress = read_available(report_pipe, [&](const char* data, size_t size) {
      if (report.bytes.size() <= kMaxReport) report.bytes.append(data, size);
    });
    read_available(error_pipe, [&](const char* data, size_t size) { errors.take(data, size); });
    if (report.bytes.size() > kMaxReport) return true;
    if (progress) {
      report.parse();
      deadline = Clock::now() + limit + kProgressMargin;
    }
    if (drained_by && (!progress || Clock::now() > *drained_by)) return true;
    siginfo_t info{};
    const bool exited = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                        info.si_pid == child;
    // Whatever the child wrote before it exited is read; anything it left that keeps writing is not waited
    // for.
    if (exited && !drained_by) drained_by = Clock::now() + std::chrono::seconds(1);
    if (!exited && Clock::now() > deadline) return false;
  }
}

int finish(const StandinJob& job, const Report& report) {
  if (!report.have_scene) {
    if (job.picture_path.empty() && job.scene_path.empty()) return kExitOk;
    return std::fprintf(stderr, "panelhost: the 32-bit stand-in handed back no scene\n"), kExitFailure;
  }
  auto scene = scene_from_json(report.scene);
  if (!scene)
    return std::fprintf(stderr, "panelhost: the 32-bit stand-in's scene: %s\n",
                        scene.error().message.c_str()),
           kExitFailure;
  if (!job.scene_path.empty()) {
    if (int status = write_file(job.scene_path, report.scene.data(), report.scene.size())) return status;
  }
  if (!job.picture_path.empty()) {
    if (int status =
            paint_scene_text(report.scene, "the 32-bit stand-in's scene", job.module_path, job.picture_path))
      return status;
  }
  if (job.summary) {
    const std::string& written = job.picture_path.empty() ? job.scene_path : job.picture_path;
    std::printf("%s: %s, %dx%d, after %d frames\n", shown_path(written).c_str(),
                printable_text(report.gauge).c_str(), scene.value().width, scene.value().height, job.frames);
  }
  return kExitOk;
}

}  // namespace

int run_in_standin(const std::string& standin, const StandinJob& job) {
  Pipe report_pipe, error_pipe;
  if (!make_pipe(report_pipe) || !make_pipe(error_pipe))
    return std::fprintf(stderr, "panelhost: cannot make a pipe: %s\n", std::strerror(errno)), kExitFailure;

  std::vector<std::string> argv;
  const std::string runner = standin_runner();
  if (!runner.empty()) argv.push_back(runner);
  argv.push_back(standin);
  // The subcommand first, then the pipe it reports on, then the user's own arguments.
  for (size_t i = 0; i < job.args.size(); ++i) {
    argv.push_back(job.args[i]);
    if (i == 0) {
      argv.push_back("--report-fd");
      argv.push_back(std::to_string(report_pipe.write));
    }
  }

  DeathSignals death_signals;
  auto started = start_contained(argv, {{report_pipe.write, report_pipe.write}, {error_pipe.write, STDERR_FILENO}},
                                 report_pipe.write);
  if (!started) return std::fprintf(stderr, "panelhost: %s\n", started.error().message.c_str()), kExitFailure;
  const pid_t child = started.value();
  g_child_group = child;
  report_pipe.close_write();
  error_pipe.close_write();

  Report report;
  ErrorLines errors;
  const auto limit = std::chrono::milliseconds(static_cast<long long>(job.time_limit * 1000));
  const bool in_time = follow(child, report_pipe, error_pipe, report, errors, limit);
  const int status = end_contained(child);
  g_child_group = 0;
  errors.flush();

  const std::string file = std::filesystem::path(job.module_path).filename().string();
  const std::string where =
      shown_path(file) + (report.step.empty() ? "" : ": " + printable_text(report.step));
  if (report.start_error != 0)
    return std::fprintf(stderr, "panelhost: cannot start %s: %s%s\n", shown_path(argv[0]).c_str(),
                        std::strerror(report.start_error),
                        argv[0] == "qemu-i386" ? " (qemu-i386 comes with the qemu-user package)" : ""),
           kExitFailure;
  if (!in_time) {
    if (report.step.empty())
      return std::fprintf(stderr, "panelhost: %s: the 32-bit stand-in made no progress within %s s\n",
                          shown_path(file).c_str(), number_text(job.time_limit + 10).c_str()),
             kExitBadInput;
    return std::fprintf(stderr, "panelhost: %s: did not return within %s s\n", where.c_str(),
                        number_text(job.time_limit).c_str()),
           kExitBadInput;
  }
  if (report.bytes.size() > kMaxReport)
    return std::fprintf(stderr, "panelhost: %s: the 32-bit stand-in sent more than %zu bytes\n",
                        shown_path(file).c_str(), kMaxReport),
           kExitBadInput;
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    return std::fprintf(stderr, "panelhost: %s: the 32-bit stand-in stopped with signal %d (%s)\n",
                        where.c_str(), signal_number, strsignal(signal_number)),
           kExitBadInput;
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailure;
  if (report.failed) return exit_status == 0 ? kExitFailure : exit_status;
  // Before its first step the stand-in has run none of the module's code: it stopped on its own
  // account (a command line it refused, say) and has said why.
  if (!report.done && report.step.empty() && exit_status != 0) return exit_status;
  if (!report.done)
    return std::fprintf(
               stderr,
               "panelhost: %s: the module ended the stand-in process from its own code (exit status %d)\n",
               where.c_str(), exit_status),
           kExitBadInput;
  if (exit_status != 0) return exit_status;
  return finish(job, report);
}

}  // namespace pp

#include "tools/standin/contained_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tools/standin/process_containment.h"

namespace pp {

namespace {

constexpr std::string_view kCannotStart = "cannot-start ";

// The children started here and not yet ended: the orphans swept when one ends are never these.
std::mutex g_held_mutex;
std::vector<pid_t> g_held;

// The same children where a signal handler can read them.
std::atomic<pid_t> g_signal_groups[16];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous_actions[std::size(kStopSignals)];

void hold_for_signals(pid_t child, pid_t now) {
  for (std::atomic<pid_t>& slot : g_signal_groups) {
    pid_t expected = now;
    if (slot.compare_exchange_strong(expected, child)) return;
  }
}

void on_stop_signal(int signal_number) {
  for (std::atomic<pid_t>& slot : g_signal_groups) {
    if (const pid_t group = slot.load(); group > 0) kill(-group, SIGKILL);
  }
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (kStopSignals[i] == signal_number) sigaction(signal_number, &g_previous_actions[i], nullptr);
  }
  // What was there before runs now: the outputs being written go, and the signal ends panelhost.
  ::raise(signal_number);
}

// Between fork and exec: only system calls and what `exec` prepared, nothing that allocates.
[[noreturn]] void exec_child(PreparedExec& exec, const std::vector<PassedDescriptor>& passed, int start_error_to,
                             pid_t parent) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);  // the parent died before the line above
  for (const PassedDescriptor& d : passed) {
    if (d.from == d.to) fcntl(d.from, F_SETFD, 0);  // kept across exec under its own number
    else dup2(d.from, d.to);                         // the copy does not close on exec
  }
  const int error = exec.confine_and_exec();
  char line[48];
  const int n = std::snprintf(line, sizeof line, "%s%d\n", kCannotStart.data(), error);
  if (n > 0) (void)!::write(start_error_to, line, static_cast<size_t>(n));
  _exit(127);
}

}  // namespace

void Pipe::close_read() {
  if (read >= 0) ::close(read);
  read = -1;
}

void Pipe::close_write() {
  if (write >= 0) ::close(write);
  write = -1;
}

bool make_pipe(Pipe& p) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = fds[0];
  p.write = fds[1];
  return fcntl(p.read, F_SETFL, O_NONBLOCK) == 0;
}

Result<pid_t> start_contained(const std::vector<std::string>& argv, const std::vector<PassedDescriptor>& passed,
                              int start_error_to, const std::vector<std::string>& environment,
                              Confinement confinement) {
  const bool sandboxed = confinement == Confinement::kSandbox;
  // A room of its own is the Wine engine's, which holds itself with the same kernel's parts.
  if (Status sandbox = check_sandbox(sandboxed ? SandboxedEngine::kStandin : SandboxedEngine::kWine); !sandbox)
    return sandbox.error();
  PreparedExec exec(argv, environment, sandboxed);
  become_child_subreaper();
  std::fflush(nullptr);
  const pid_t parent = getpid();
  // Held across fork, so a sweep in another thread never takes the new child for an orphan.
  std::lock_guard lock(g_held_mutex);
  const pid_t child = fork();
  if (child < 0) return Error{std::string("cannot start a process: ") + std::strerror(errno)};
  if (child == 0) exec_child(exec, passed, start_error_to, parent);
  setpgid(child, child);  // also here, so the group exists whichever of the two runs first
  g_held.push_back(child);
  hold_for_signals(child, 0);
  return child;
}

int end_contained(pid_t child) {
  // The group goes before the child is reaped, so its number cannot have been given to another.
  kill(-child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // What the child's tree left behind came back to this process when the child died.
  std::lock_guard lock(g_held_mutex);
  std::erase(g_held, child);
  hold_for_signals(0, child);
  kill_orphans(g_held);
  return status;
}

void end_contained_on_signals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    if (sigaction(kStopSignals[i], nullptr, &g_previous_actions[i]) != 0) continue;
    if (g_previous_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &action, nullptr);
  }
}

void kill_contained_children() {
  std::lock_guard lock(g_held_mutex);
  for (pid_t child : g_held) kill(-child, SIGKILL);
}

void kill_contained_child(pid_t child) {
  std::lock_guard lock(g_held_mutex);
  if (std::find(g_held.begin(), g_held.end(), child) != g_held.end()) kill(-child, SIGKILL);
}

int start_error_in(const std::string& line) {
  if (line.compare(0, kCannotStart.size(), kCannotStart) != 0) return 0;
  return std::atoi(line.c_str() + kCannotStart.size());
}

std::string ending_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    return "stopped with signal " + std::to_string(signal_number) + " (" + strsignal(signal_number) + ")";
  }
  return "exited with status " + std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
}

}  // namespace pp

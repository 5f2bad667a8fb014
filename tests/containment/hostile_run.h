// One panelhost run against a hostile module, for the tests of tests/containment: the example
// gauge SARN.RPM.gau with its update routine replaced by a few i386 instructions, in a work folder
// with a panel and a scenario around it, run in a session of its own with a mark in its
// environment, so whatever it started is found by session or by mark.
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_run.h"

namespace pp::test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The processes of a run: in its session, or carrying its mark. Zombies do not count.
inline std::vector<pid_t> processes_of(pid_t session, const std::string& mark) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(stat_file, stat) || stat.rfind(')') == std::string::npos) continue;
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0, group = 0, sid = 0;
    fields >> state >> parent >> group >> sid;
    if (state == 'Z' || state == 'X') continue;
    std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(environ_file)), {});
    if (sid == session || environment.find(mark) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Killed processes take a moment to go; what is still there after a few seconds was left.
inline std::vector<pid_t> processes_left(pid_t session, const std::string& mark) {
  std::vector<pid_t> left;
  for (auto until = Clock::now() + 3s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    left = processes_of(session, mark);
    if (left.empty()) break;
  }
  for (pid_t pid : left) kill(pid, SIGKILL);  // not the next test's problem
  return left;
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One panelhost run in a session of its own, in a work folder with the hostile module, a panel
// and a scenario around it.
class HostileRun {
 public:
  explicit HostileRun(const std::vector<uint8_t>& update) {
    fs::create_directories(work());
    fs::create_directories(tmp());
    std::vector<uint8_t> module = read_bytes(dist_module("SARN.RPM.gau"));
    patch_error_ = patch_routine(module, "update", update);
    write_bytes(work() / "SARN.RPM.gau", module);
    std::ofstream(work() / "panel.cfg") << "[Window00]\nsize_mm=200,200\ngauge00=SARN.RPM!sarn.rpm, 0, 0, 190, 190\n[Window Titles]\nWindow00=Panel\n";
    std::ofstream(work() / "flight.txt") << "set rpm=2000\nwait 0.3s\n";
    mark_ = "PP_HOSTILE_RUN=" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
  }
  // A run that failed its test leaves nothing running either.
  ~HostileRun() {
    stop(SIGKILL);
    if (pid_ > 0)
      for (pid_t p : processes_of(pid_, mark_)) kill(p, SIGKILL);
  }

  const std::string& patch_error() const { return patch_error_; }
  // PANELHOST32 and PANELHOST_QEMU as the run sees them (the built stand-in under qemu-i386 unless told).
  void set_standin(const std::vector<std::string>& environment) { standin_environment_ = environment; }
  fs::path work() const { return scratch_ / "work"; }
  fs::path tmp() const { return scratch_ / "tmp"; }
  pid_t pid() const { return pid_; }
  const std::string& mark() const { return mark_; }

  // Runs panelhost through this command (setpriv, to run it as another user).
  void run_through(const std::vector<std::string>& prefix) { prefix_ = prefix; }
  // Runs panelhost as on a kernel without Landlock: a seccomp filter answers its calls with ENOSYS.
  void hide_landlock() { hide_landlock_ = true; }

  void start(const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = prefix_;
    argv_text.push_back(PANELHOST_PATH);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {mark_, "TMPDIR=" + tmp().string()};
    env_text.insert(env_text.end(), standin_environment_.begin(), standin_environment_.end());
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("PANELHOST", 0) != 0) env_text.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int out = open((scratch_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open((scratch_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string dir = work().string();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (hide_landlock_ && !without_landlock()) _exit(125);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out);
    close(err);
  }

  // Waits for panelhost to end; false when it did not within `limit`.
  bool wait(std::chrono::milliseconds limit) {
    if (ended_) return true;
    for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        ended_ = true;
        return true;
      }
    }
    return false;
  }

  // Sends the signal and waits a little for panelhost to end.
  void stop(int signal) {
    if (pid_ <= 0 || ended_) return;
    kill(pid_, signal);
    wait(5s);
  }

  bool exited() const { return ended_ && WIFEXITED(status_); }
  int exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  int end_signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
  std::string out() const { return slurp(scratch_ / "out"); }
  std::string err() const { return slurp(scratch_ / "err"); }
  // stderr less the line saying which engine runs and the warning that the test's window has no
  // background.
  std::vector<std::string> error_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(err());
    for (std::string line; std::getline(in, line);)
      if (line.find(": engine: ") == std::string::npos && line.find("the window has no background (no file= line)") == std::string::npos)
        lines.push_back(line);
    return lines;
  }
  std::string description() const {
    return (ended_ ? (exited() ? "exited with " + std::to_string(exit_status())
                               : "killed by signal " + std::to_string(end_signal()))
                   : std::string("still running")) +
           "; stderr:\n" + err();
  }

  // The processes panelhost started (the session's, less panelhost itself), once there are any.
  bool child_appears(std::chrono::milliseconds limit) {
    for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      for (pid_t p : processes_of(pid_, mark_))
        if (p != pid_) return true;
    }
    return false;
  }

  // What is left in the folders panelhost worked in: only the outputs it was asked for.
  std::vector<std::string> files_left(const std::vector<std::string>& outputs) const {
    std::vector<std::string> left;
    const std::vector<std::string> inputs = {"SARN.RPM.gau", "panel.cfg", "flight.txt"};
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.dir())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() || name == "out" || name == "err") continue;
      const bool expected = entry.path().parent_path() == work() &&
                            (std::find(inputs.begin(), inputs.end(), name) != inputs.end() ||
                             std::find(outputs.begin(), outputs.end(), name) != outputs.end());
      if (!expected) left.push_back(fs::relative(entry.path(), scratch_.dir()).string());
    }
    return left;
  }

 private:
  // landlock_create_ruleset, landlock_add_rule and landlock_restrict_self (the same numbers on
  // x86-64 and i386) fail with ENOSYS from here on, in this process and all it starts.
  static bool without_landlock() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 444, 0, 2),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 446, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog fprog{static_cast<unsigned short>(std::size(program)), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
  }
  static inline int runs_ = 0;
  Scratch scratch_;
  std::string patch_error_;
  std::string mark_;
  std::vector<std::string> standin_environment_ = {"PANELHOST32=" PP_STANDIN_PANELHOST};
  std::vector<std::string> prefix_;
  bool hide_landlock_ = false;
  pid_t pid_ = 0;
  int status_ = 0;
  bool ended_ = false;
};

inline std::string skip_reason() {
  if (!have_dist() || !have_standin()) return "needs dist/*.gau and the 32-bit stand-in (scripts/build)";
  if (std::system("command -v qemu-i386 >/dev/null 2>&1") != 0) return "needs qemu-i386 (qemu-user)";
  return "";
}

// Why the Wine engine cannot be tried here, or empty: dist/ is built and Debian's wine32 loader
// runs (the kernel runs 32-bit programs).
inline std::string wine_skip_reason() {
  if (!have_dist()) return "needs dist/*.gau (scripts/build makes them)";
  if (access("/usr/lib/wine/wine", X_OK) != 0) return "needs Wine (wine, wine32:i386; scripts/setup installs them)";
  if (std::system("/usr/lib/wine/wine --version >/dev/null 2>&1") != 0) return "needs a kernel that runs 32-bit programs, for Wine";
  return "";
}

// A plain GET on loopback: the status code, or 0 when nothing answered.
inline int http_get(int port, const std::string& path, std::string* body = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int code = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::string response;
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 5000) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        response.append(buffer, static_cast<size_t>(n));
      }
      if (response.rfind("HTTP/1.1 ", 0) == 0) code = std::atoi(response.c_str() + 9);
      if (body) *body = response.substr(std::min(response.size(), response.find("\r\n\r\n") + 4));
    }
  }
  close(fd);
  return code;
}

// A POST of a JSON body on loopback, as the page sends it: the status code, or 0.
inline int http_post(int port, const std::string& path, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int code = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::string response;
      char buffer[4096];
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 30000) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        response.append(buffer, static_cast<size_t>(n));
      }
      if (response.rfind("HTTP/1.1 ", 0) == 0) code = std::atoi(response.c_str() + 9);
    }
  }
  close(fd);
  return code;
}

// The port serve said it listens on, once it has.
inline int served_port(HostileRun& run, std::chrono::milliseconds limit) {
  const std::regex url("http://127\\.0\\.0\\.1:([0-9]+)/");
  for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
    std::smatch m;
    const std::string out = run.out();
    if (std::regex_search(out, m, url)) return std::stoi(m[1]);
  }
  return 0;
}

}  // namespace pp::test

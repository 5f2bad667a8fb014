// Running the built panelhost as a user would, in a child process with a time limit of its own, and the
// files the tests hand it: a scratch directory under $TMPDIR, a native module directory with our
// build's facts, modules changed in one place.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pp::test {

namespace fs = std::filesystem;

struct CommandRun {
  bool exited = false;      // false: killed by a signal, or by the time limit
  int status = -1;          // exit status when it exited
  int signal = 0;           // the signal that ended it, when it did not exit
  std::string description;  // how it ended, for failure messages
  std::string out, err;

  // stderr without the line saying which engine ran.
  std::vector<std::string> error_lines() const;
};

struct RunSettings {
  std::vector<std::pair<std::string, std::string>> environment;  // added to this process's
  std::string stdout_path;  // where stdout goes (default: a file that is read back)
  fs::path working_dir;     // default: this process's
  std::chrono::seconds time_limit{60};
  // Limits set in the child, so a runaway allocation or loop ends the run, not the machine (0: none).
  rlim_t memory_limit = 0;
  rlim_t cpu_seconds = 0;
  // The largest file the child may write (RLIMIT_FSIZE): a full disk without being root (0: none).
  rlim_t file_size_limit = 0;
  // Once this file exists, panelhost gets this signal (as a user's Ctrl-C or kill would send it).
  fs::path signal_when_exists;
  int signal = 0;
  // Or once it has run this long (with no file named above).
  std::chrono::milliseconds signal_after{0};
};

// A directory of its own under $TMPDIR, removed with everything in it.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

RunSettings stdout_to(const std::string& path);
RunSettings signal_once_exists(const fs::path& file, int signal);

// Runs panelhost with `args`; `scratch` holds the captured output.
CommandRun run_panelhost(const std::vector<std::string>& args, const Scratch& scratch,
                         const RunSettings& settings = {});

// Whether the test data this suite needs was built: dist/*.gau, the native builds, the stand-in.
bool have_dist();
bool have_standin();
fs::path dist_module(const std::string& file);

// A native module directory like the build's, in `dir`: links to the native builds and a facts
// file with the digests of the modules in dist/.
void write_native_dir(const fs::path& dir);

std::vector<uint8_t> read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);

// Replaces the first bytes of a gauge routine ("update", ...) or of its first value callback
// ("callback") of a module with `code`, and turns the
// base relocations that would adjust those bytes into padding, so the code runs as written wherever
// the module is mapped. Returns what went wrong, or an empty string.
std::string patch_routine(std::vector<uint8_t>& module, const std::string& routine, const std::vector<uint8_t>& code);

// A loopback port held by a listener of this process while the object lives: a port serve finds
// in use. Empty port() when none could be had.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  const std::string& port() const { return port_; }

 private:
  int socket_ = -1;
  std::string port_;
};

// Whether a process still runs (a zombie does not count).
bool process_alive(pid_t pid);
// Waits (up to a generous bound) for a process that was sent SIGKILL to be gone.
bool process_ends(pid_t pid);

}  // namespace pp::test

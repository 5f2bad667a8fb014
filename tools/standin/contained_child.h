// Starting and ending a process that runs module code (the 32-bit stand-in), so that nothing it
// does can outlive or take down this one: it runs in a process group of its own, without core
// files or capabilities, under a syscall filter that keeps it one process (see
// tools/standin/process_containment.h), and is killed when this process dies; ending it kills its
// group and whatever its tree left behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "host/base/result.h"

namespace pp {

// A pipe whose ends close with it; both ends close on exec, the read end does not block.
struct Pipe {
  int read = -1, write = -1;
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { close_both(); }
  void close_read();
  void close_write();
  void close_both() {
    close_write();
    close_read();
  }
};
bool make_pipe(Pipe& p);

// A descriptor of this process the child gets, as number `to` (the same number keeps it open).
struct PassedDescriptor {
  int from = -1;
  int to = -1;
};

// How a started program is held beyond its group: the sandbox (sandbox.h and the syscall filter),
// or, for a program that builds a room of its own in namespaces (the Wine engine's, wine_room.h),
// which the sandbox's Landlock rules would keep from mounting anything, its room, which puts
// itself under Landlock and a filter of its own once its mounts are made.
enum class Confinement { kSandbox, kOwnRoom };

// Starts argv[0] (looked up in PATH) with `passed` open and every other descriptor but 0, 1 and 2
// closed, and `environment` (NAME=VALUE) added to this process's. When exec fails the child
// writes "cannot-start ERRNO\n" to its descriptor
// `start_error_to` and exits with 127. Returns the child, which is also its process group.
Result<pid_t> start_contained(const std::vector<std::string>& argv, const std::vector<PassedDescriptor>& passed,
                              int start_error_to, const std::vector<std::string>& environment = {},
                              Confinement confinement = Confinement::kSandbox);

// Kills the child's whole group (whatever it left running goes with it), then reaps the child.
// Returns its wait status.
int end_contained(pid_t child);

// Kills every child started here and not yet ended, with its group, so that calls waiting on one
// return at once (a command being stopped); each is still ended and reaped by whoever started it.
void kill_contained_children();

// Kills one child started here and not yet ended, with its group, from any thread; the one that
// started it still ends and reaps it.
void kill_contained_child(pid_t child);

// From now on SIGINT, SIGTERM and SIGHUP kill every child started here and not yet ended, with its
// group, before what handled them before runs (removing unfinished outputs, ending panelhost). A
// signal blocked and waited for (serve) is not handled here.
void end_contained_on_signals();

// The "cannot-start ERRNO" line a child wrote, as the errno; 0 for any other line.
int start_error_in(const std::string& line);

// "stopped with signal 9 (Killed)" or "exited with status 3", for a wait status.
std::string ending_text(int wait_status);

}  // namespace pp

// What holds a process that runs module code, and everything it could start, to its command:
// - before fork, the exec is prepared whole (path found, argument and environment arrays), so the
//   child allocates nothing and the syscall filter can allow exactly that one exec;
// - in the child: a process group of its own, death with its parent, no core files, no
//   capabilities for what it execs, its sandbox (sandbox.h: the files it may read, no TCP, limits,
//   no new privileges, namespaces of its own) and the syscall filter, an allowlist under which it
//   opens no socket, starts no process, signals nothing but itself and execs nothing more. Every
//   program is held so, whatever PANELHOST_QEMU and PANELHOST32 name;
// - in the parent: it is a child subreaper, so whatever the child's tree leaves (a program run
//   without the filter may fork and call setsid) comes back to it and is killed when the child ends.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/standin/sandbox.h"
#include "tools/standin/syscall_filter.h"

namespace pp {

// An exec made ready before fork.
class PreparedExec {
 public:
  // `environment`: NAME=VALUE entries the program gets beside this process's own.
  // `sandboxed`: under the sandbox (sandbox.h) and the syscall filter; else held by its group alone.
  PreparedExec(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               bool sandboxed = true);
  PreparedExec(const PreparedExec&) = delete;
  PreparedExec& operator=(const PreparedExec&) = delete;

  // 0, or why the program cannot be started (ENOENT when PATH holds no such program).
  int lookup_error() const { return lookup_error_; }

  // In the child, between fork and exec: confines it and execs. Returns the errno when it cannot.
  int confine_and_exec();

 private:
  std::string path_;
  std::vector<std::string> strings_;  // the arguments, then the environment
  bool own_room_ = false;             // builds its own room: keeps its bounding set
  std::vector<char*> argv_;           // both arrays, each ending in a null pointer
  char** envp_ = nullptr;
  int lookup_error_ = 0;
  std::unique_ptr<Sandbox> sandbox_;
  SyscallFilter filter_{};
};

// Makes this process the reaper of its children's orphans (once); says whether it is.
bool become_child_subreaper();

// Kills and reaps what a contained tree left behind: orphans that came back to this process (not
// the children it started itself and still holds, and not those in its own process group).
void kill_orphans(const std::vector<pid_t>& held);

}  // namespace pp

// The kernel's sandbox for a process that runs module code, beside its syscall filter
// (syscall_filter.h): what it may read and execute (Landlock, by file and folder), that it may
// bind and connect no TCP port (Landlock, where the kernel's ABI has it), signal and reach no
// abstract UNIX socket outside itself (Landlock scopes), its limits (address space, data, open
// files, CPU time, file size 0), no new privileges, and a user and network namespace of its own where
// the kernel grants one without privilege.
//
// A launcher prepares a Sandbox before fork (it opens what the rules name and allocates), then
// calls apply() in the child between fork and exec, which makes only system calls. Any launcher
// can use it: the stand-in's (process_containment.h) and any other that runs module code.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/result.h"

namespace pp {

// What the kernel here offers the sandbox, probed once.
struct SandboxSupport {
  int landlock_abi = 0;        // 0: no Landlock
  bool seccomp = false;        // seccomp filters
  bool namespaces = false;     // a new user and network namespace without privilege
  bool landlock_tcp() const { return landlock_abi >= 4; }
  bool landlock_scopes() const { return landlock_abi >= 6; }
  // What is missing, as one phrase ("Landlock (file rules)", ...); empty when nothing is.
  std::string missing() const;
  // One line for a user: what is missing and what still holds; empty when nothing is missing.
  std::string summary() const;
  // The same for the Wine engine's room.
  std::string wine_summary() const;
};
const SandboxSupport& sandbox_support();
// The kernel's Landlock ABI (0: none), asked without starting anything.
int landlock_abi();

// PANELHOST_SANDBOX=off: programs that run module code get no Landlock rules, no syscall
// allowlist, no limits and no namespaces (a test's shell playing the stand-in, which forks and
// writes files); still their own process group, death with panelhost and no capabilities.
bool sandbox_switched_off();

// --require-sandbox: module code runs only where the whole sandbox of its engine holds.
void set_sandbox_required(bool required);
// Whose sandbox: the stand-in's (this header's, with the syscall allowlist), or the Wine engine's
// room (wine_room.h: its namespaces and read-only drives, Landlock and a filter of what Wine never
// calls). Both need from the kernel what SandboxSupport::missing() names.
enum class SandboxedEngine { kStandin, kWine };
// Before module code starts: an error when the sandbox is required and something is missing;
// else, the first time, what is missing said once on stderr.
Status check_sandbox(SandboxedEngine engine = SandboxedEngine::kStandin);

// What the sandboxed program may reach. Paths that do not exist are left out.
struct SandboxAccess {
  std::vector<std::string> programs;      // read and execute: the files themselves
  std::vector<std::string> read_files;    // read
  std::vector<std::string> read_trees;    // read every file and folder beneath
  std::vector<std::string> system_trees;  // read and execute beneath (shared libraries)
  std::vector<std::string> write_trees;   // read, write, make and remove beneath (a Wine prefix)
  std::vector<std::string> device_files;  // read and write, no device control (/dev/null and the like)
  bool own_proc = true;                   // read its own /proc/PID (qemu reads its maps)
};

// qemu-i386 reserves the guest's address space whole at its start (the stand-in's launcher gives
// it 512 MiB; qemu's own code and heap take some 400 MiB beside it); what the module can fill
// is bounded by its data (private writable memory, about 170 MiB for qemu and a panel of ten
// gauges), which is more than the guest's space, so the guest runs out first.
struct SandboxLimits {
  rlim_t address_space = rlim_t{2} << 30;  // bytes
  rlim_t data = rlim_t{1} << 30;           // bytes
  rlim_t open_files = 64;
  rlim_t cpu_seconds = 6 * 3600;
  rlim_t file_size = 0;  // bytes a file may grow to: none
};

// The folders a dynamically linked program loads its libraries from.
std::vector<std::string> system_library_trees();

class Sandbox {
 public:
  Sandbox(const SandboxAccess& access, const SandboxLimits& limits);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // In the child, between fork and exec: limits, namespaces, no new privileges and the Landlock
  // ruleset. Returns 0, or the errno of what could not be applied; what the kernel lacks
  // (sandbox_support) is left out, not an error.
  int apply();
  // No new privileges and the Landlock ruleset alone, for a process that set its own limits and
  // namespaces (the Wine engine's room, once its mounts are made). The same return.
  int apply_rules();

 private:
  struct Rule {
    int fd;
    uint64_t access;
  };
  std::vector<Rule> rules_;
  SandboxLimits limits_;
  bool own_proc_ = true;
};

}  // namespace pp

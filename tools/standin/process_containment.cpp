#include "tools/standin/process_containment.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace pp {

namespace {

// Where execvp would find `name`: the first executable regular file along PATH.
int find_program(const std::string& name, std::string& path) {
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string::npos) {
    path = name;
    return 0;
  }
  const char* env = std::getenv("PATH");
  const std::string dirs = env && *env ? env : "/bin:/usr/bin";
  int error = ENOENT;
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        return 0;
      }
      error = EACCES;
    }
    start = end + 1;
  }
  return error;
}

// Nothing the child execs gets a capability, even as root: it cannot raise its core limit, nor
// read or trace this process's memory (that needs every capability this process holds).
void drop_capabilities() {
  for (int cap = 0; cap < 64; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL) break;
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) == 0) {
    data[0].inheritable = data[1].inheritable = 0;
    syscall(SYS_capset, &header, data);
  }
}

// The parent id and process group in /proc/PID/stat; false when it cannot be read.
bool read_stat(const char* pid, pid_t& parent, pid_t& group) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* after_name = std::strrchr(text, ')');  // the name may hold anything but ends there
  char state = 0;
  int ppid = 0, pgrp = 0;
  if (after_name == nullptr || std::sscanf(after_name + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) return false;
  parent = ppid;
  group = pgrp;
  return true;
}

constexpr const char* kGuestSpace = "QEMU_RESERVED_VA=0x20000000";

bool kept_in_sandbox(const std::string& entry) {
  for (const char* prefix : {"PATH=", "LANG=", "LC_", "TZ=", "QEMU_"})
    if (entry.rfind(prefix, 0) == 0) return true;
  return false;
}

// What the program may read: itself, the libraries it loads, and every file and folder its
// arguments name (the stand-in, the panel and its folder, the module and its folder, the gauges
// folder), read only; a file named is also the program's to execute (qemu-i386 runs the stand-in,
// a shell its script). Nothing may be written anywhere. A number is an option's value, never a
// path, whatever the working folder holds.
SandboxAccess sandbox_access(const std::string& program, const std::vector<std::string>& argv) {
  SandboxAccess access;
  access.programs.push_back(program);
  access.system_trees = system_library_trees();
  // The dynamic loader's cache, qemu's look at the lowest address it may map, how many CPUs
  // (glib and libnuma at qemu's start).
  access.read_files = {"/etc/ld.so.cache", "/proc/sys/vm/mmap_min_addr"};
  access.read_trees = {"/sys/devices/system/cpu", "/sys/devices/system/node"};
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].empty() || argv[i].find_first_not_of("0123456789.-") == std::string::npos) continue;
    std::error_code error;
    const std::filesystem::path path = argv[i];
    const auto status = std::filesystem::status(path, error);
    if (error) continue;
    if (std::filesystem::is_directory(status)) {
      access.read_trees.push_back(path.string());
    } else if (std::filesystem::is_regular_file(status)) {
      access.programs.push_back(path.string());
      const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
      if (!error) access.read_trees.push_back(folder.string());
    }
  }
  return access;
}

}  // namespace

PreparedExec::PreparedExec(const std::vector<std::string>& argv, const std::vector<std::string>& given,
                           bool sandboxed)
    : strings_(argv), own_room_(!sandboxed) {
  std::vector<std::string> environment = given;
  // qemu-i386 gives the guest 512 MiB of address space instead of 4 GiB: a module that allocates
  // without end runs out of it long before qemu's own memory reaches the sandbox's data limit.
  if (sandboxed && !sandbox_switched_off()) environment.push_back(kGuestSpace);
  if (argv.empty()) {
    lookup_error_ = ENOENT;
    return;
  }
  lookup_error_ = find_program(argv[0], path_);
  if (sandboxed && !sandbox_switched_off()) sandbox_ = std::make_unique<Sandbox>(sandbox_access(path_, argv), SandboxLimits{});
  // The environment as it is now, copied: another thread's setenv may move `environ` meanwhile.
  // In the sandbox only what says how to run (the search path, the language, the time zone,
  // qemu's own settings): the rest (tokens, keys, the user's paths) is none of the module's.
  const size_t arguments = strings_.size();
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    if (sandbox_ && !kept_in_sandbox(entry)) continue;
    const auto named = [&](const std::string& added) { return added.substr(0, added.find('=') + 1) == entry.substr(0, entry.find('=') + 1); };
    if (std::none_of(environment.begin(), environment.end(), named)) strings_.push_back(entry);
  }
  strings_.insert(strings_.end(), environment.begin(), environment.end());
  for (size_t i = 0; i < strings_.size(); ++i) {
    if (i == arguments) argv_.push_back(nullptr);
    argv_.push_back(strings_[i].data());
  }
  if (arguments == strings_.size()) argv_.push_back(nullptr);
  argv_.push_back(nullptr);
  envp_ = argv_.data() + arguments + 1;
}

int PreparedExec::confine_and_exec() {
  if (lookup_error_ != 0) return lookup_error_;
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // A room builder needs its bounding set to have capabilities in the namespaces it makes; it
  // drops them itself before the program it runs there starts.
  if (!own_room_) drop_capabilities();
  const AllowedExec exec{path_.c_str(), argv_.data(), envp_};
  if (!sandbox_) {
    execve(exec.path, exec.argv, exec.envp);
    return errno;
  }
  if (const int error = sandbox_->apply(); error != 0) return error;
  build_syscall_filter(filter_, getpid(), exec);
  // A kernel without seccomp runs the program under the rest of its sandbox (sandbox_support says so).
  if (const int error = install_syscall_filter(filter_); error != 0 && (error != EINVAL || sandbox_support().seccomp))
    return error;
  execve(exec.path, exec.argv, exec.envp);
  return errno;
}

bool become_child_subreaper() {
  static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  return reaper;
}

void kill_orphans(const std::vector<pid_t>& held) {
  if (!become_child_subreaper()) return;
  const pid_t self = getpid(), own_group = getpgrp();
  // A few rounds: an orphan killed while it forked leaves its child to the next one.
  for (int round = 0; round < 20; ++round) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    std::vector<pid_t> found;
    while (const dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      pid_t parent = 0, group = 0;
      if (!read_stat(entry->d_name, parent, group) || parent != self || group == own_group) continue;
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (std::find(held.begin(), held.end(), pid) == held.end()) found.push_back(pid);
    }
    closedir(proc);
    if (found.empty()) return;
    for (pid_t pid : found) kill(pid, SIGKILL);
    for (pid_t pid : found) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

}  // namespace pp

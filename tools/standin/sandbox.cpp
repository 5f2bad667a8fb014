#include "tools/standin/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace pp {

namespace {

// The kernel's Landlock interface, written out here: the C library's headers lag the kernel's
// ABI (the network rules came with ABI 4, the scopes with ABI 6).
constexpr long kCreateRuleset = 444, kAddRule = 445, kRestrictSelf = 446;
constexpr uint32_t kRulesetVersion = 1;  // landlock_create_ruleset: ask for the ABI
constexpr int kRulePathBeneath = 1;

struct RulesetAttributes {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
struct [[gnu::packed]] PathBeneath {
  uint64_t allowed_access;
  int32_t parent_fd;
};

enum : uint64_t {
  kExecute = 1 << 0,
  kWriteFile = 1 << 1,
  kReadFile = 1 << 2,
  kReadDir = 1 << 3,
  kRemoveDir = 1 << 4,
  kRemoveFile = 1 << 5,
  kMakeChar = 1 << 6,
  kMakeDir = 1 << 7,
  kMakeReg = 1 << 8,
  kMakeSock = 1 << 9,
  kMakeFifo = 1 << 10,
  kMakeBlock = 1 << 11,
  kMakeSym = 1 << 12,
  kRefer = 1 << 13,     // ABI 2: linking or renaming into another folder
  kTruncate = 1 << 14,  // ABI 3
  kIoctlDev = 1 << 15,  // ABI 5: ioctl on a device
};
constexpr uint64_t kBindTcp = 1, kConnectTcp = 2;                // ABI 4
constexpr uint64_t kScopeAbstractUnix = 1, kScopeSignal = 2;     // ABI 6
// The rights a rule on a file (not a folder) may carry.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

// Every file system right the kernel's ABI knows: all of them are refused but what a rule allows.
uint64_t handled_fs(int abi) {
  uint64_t rights = (kMakeSym << 1) - 1;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

bool probe_namespaces() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SandboxSupport probe() {
  SandboxSupport s;
  s.landlock_abi = landlock_abi();
  s.seccomp = prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
  s.namespaces = probe_namespaces();
  return s;
}

}  // namespace

int landlock_abi() {
  static const int abi = [] {
    const long version = syscall(kCreateRuleset, nullptr, 0, kRulesetVersion);
    return version > 0 ? static_cast<int>(version) : 0;
  }();
  return abi;
}

const SandboxSupport& sandbox_support() {
  static const SandboxSupport support = probe();
  return support;
}

std::string SandboxSupport::missing() const {
  std::string m;
  const auto add = [&m](const char* what) { m += (m.empty() ? "" : ", ") + std::string(what); };
  if (!seccomp) add("seccomp (the allowlist of system calls)");
  if (landlock_abi == 0) add("Landlock (the file rules)");
  else if (!landlock_tcp()) add("Landlock's TCP rules (ABI 4)");
  return m;
}

std::string SandboxSupport::summary() const {
  const std::string m = missing();
  if (m.empty()) return "";
  std::string holds = "limits, no new privileges";
  if (seccomp) holds += ", the system call allowlist (no socket, no process)";
  if (landlock_abi > 0) holds += ", the file rules";
  if (namespaces) holds += ", a network namespace of its own";
  return "this kernel lacks " + m + " for the sandbox of module code; what still holds: " + holds +
         " (--require-sandbox refuses to run module code here)";
}

std::string SandboxSupport::wine_summary() const {
  const std::string m = missing();
  if (m.empty()) return "";
  std::string holds = "its namespaces (no network, no process or file of yours but the read-only drives), limits";
  if (landlock_abi > 0) holds += ", the file rules";
  if (seccomp) holds += ", the filter of what Wine never calls";
  return "this kernel lacks " + m + " for the Wine engine's room; what still holds: " + holds +
         " (--require-sandbox refuses to run module code here)";
}

namespace {
std::atomic<bool> g_required{false};
std::once_flag g_said;
}  // namespace

void set_sandbox_required(bool required) { g_required = required; }

bool sandbox_switched_off() {
  const char* setting = std::getenv("PANELHOST_SANDBOX");
  return setting != nullptr && std::string_view(setting) == "off";
}

Status check_sandbox(SandboxedEngine engine) {
  const bool wine = engine == SandboxedEngine::kWine;
  const std::string refused = wine ? "module code is not run under Wine: --require-sandbox, and "
                                   : "module code is not run: --require-sandbox, and ";
  if (sandbox_switched_off()) {
    if (g_required) return Error{refused + "PANELHOST_SANDBOX=off"};
    std::call_once(g_said, [wine] {
      std::fprintf(stderr, wine ? "panelhost: PANELHOST_SANDBOX=off: module code runs in the Wine engine's room "
                                  "without its Landlock rules and system call filter\n"
                                : "panelhost: PANELHOST_SANDBOX=off: module code runs outside the sandbox, with "
                                  "your files and the network in reach\n");
    });
    return ok_status();
  }
  const SandboxSupport& support = sandbox_support();
  if (support.missing().empty()) return ok_status();
  if (g_required) return Error{refused + "this kernel lacks " + support.missing()};
  std::call_once(g_said, [&support, wine] {
    std::fprintf(stderr, "panelhost: %s\n", (wine ? support.wine_summary() : support.summary()).c_str());
  });
  return ok_status();
}

std::vector<std::string> system_library_trees() {
  std::vector<std::string> trees;
  for (const char* dir : {"/lib", "/lib64", "/lib32", "/usr/lib", "/usr/lib64", "/usr/lib32"}) {
    std::error_code error;
    // /lib is often a link to /usr/lib: once is enough.
    const std::string real = std::filesystem::canonical(dir, error).string();
    if (!error && std::find(trees.begin(), trees.end(), real) == trees.end()) trees.push_back(real);
  }
  return trees;
}

Sandbox::Sandbox(const SandboxAccess& access, const SandboxLimits& limits) : limits_(limits), own_proc_(access.own_proc) {
  const auto add = [this](const std::string& path, uint64_t rights) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      ::close(fd);
      return;
    }
    if (!S_ISDIR(st.st_mode)) rights &= kFileRights;
    rules_.push_back({fd, rights});
  };
  const uint64_t read_tree = kReadFile | kReadDir;
  const uint64_t write_tree = read_tree | kWriteFile | kTruncate | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg |
                              kMakeSym | kMakeFifo | kMakeSock | kRefer;
  for (const std::string& p : access.programs) add(p, kExecute | kReadFile);
  for (const std::string& p : access.read_files) add(p, kReadFile);
  for (const std::string& p : access.read_trees) add(p, read_tree);
  for (const std::string& p : access.system_trees) add(p, read_tree | kExecute);
  for (const std::string& p : access.write_trees) add(p, write_tree);
  for (const std::string& p : access.device_files) add(p, kReadFile | kWriteFile);
}

Sandbox::~Sandbox() {
  for (const Rule& r : rules_) ::close(r.fd);
}

int Sandbox::apply() {
  const SandboxSupport& support = sandbox_support();
  const std::pair<int, rlim_t> limits[] = {{RLIMIT_AS, limits_.address_space},
                                           {RLIMIT_DATA, limits_.data},
                                           {RLIMIT_NOFILE, limits_.open_files},
                                           {RLIMIT_CPU, limits_.cpu_seconds},
                                           {RLIMIT_FSIZE, limits_.file_size},
                                           {RLIMIT_CORE, 0}};
  for (const auto& [resource, value] : limits) {
    rlimit now{};
    if (getrlimit(resource, &now) != 0) return errno;
    // Never above what this process may have itself.
    const rlim_t bound = now.rlim_max == RLIM_INFINITY || value < now.rlim_max ? value : now.rlim_max;
    const rlimit set{bound, bound};
    if (setrlimit(resource, &set) != 0) return errno;
  }
  // A user namespace of its own makes it nobody to every other process and file owner's
  // namespace, and the network namespace that comes with it holds no interface but a loopback
  // that is down. Where the kernel refuses them without privilege (or has made too many already),
  // the other rules still hold.
  if (support.namespaces) (void)unshare(CLONE_NEWUSER | CLONE_NEWNET);
  return apply_rules();
}

int Sandbox::apply_rules() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  const int abi = landlock_abi();
  if (abi == 0) return 0;
  RulesetAttributes attributes{handled_fs(abi), abi >= 4 ? kBindTcp | kConnectTcp : 0,
                               abi >= 6 ? kScopeAbstractUnix | kScopeSignal : 0};
  const size_t size = abi >= 6 ? sizeof attributes : abi >= 4 ? 16 : 8;
  const int ruleset = static_cast<int>(syscall(kCreateRuleset, &attributes, size, 0));
  if (ruleset < 0) return errno;
  int error = 0;
  const auto add_rule = [&](int fd, uint64_t rights) {
    const PathBeneath rule{rights & attributes.handled_access_fs, fd};
    if (error == 0 && syscall(kAddRule, ruleset, kRulePathBeneath, &rule, 0) != 0) error = errno;
  };
  for (const Rule& r : rules_) add_rule(r.fd, r.access);
  if (own_proc_) {
    // Its own /proc/PID, found now that it is the child: qemu reads its maps and its threads' state.
    const int fd = ::open("/proc/self", O_PATH | O_CLOEXEC);
    if (fd >= 0) {
      add_rule(fd, kReadFile | kReadDir);
      ::close(fd);
    }
  }
  // Neither TCP port rules nor any other: no port may be bound or connected to.
  if (error == 0 && syscall(kRestrictSelf, ruleset, 0) != 0) error = errno;
  ::close(ruleset);
  return error;
}

}  // namespace pp

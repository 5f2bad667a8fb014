#include "tools/standin/wine_room.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/loading/call_note.h"
#include "tools/standin/sandbox.h"
#include "tools/standin/syscall_filter.h"

namespace pp {

namespace {

namespace fs = std::filesystem;

// What the room may hold: the overlay's writes, the worker and Wine's temporary files.
constexpr const char* kRoomMountPoint = "/tmp";
constexpr const char* kRoomSize = "size=512m,nr_inodes=65536,mode=0755";
// The system folders the room shows, read-only (those that are links stay links, as with /usr merged).
constexpr const char* kSystemFolders[] = {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
constexpr const char* kDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

// The home of Wine's processes, in the room's tmpfs.
constexpr const char* kRoomHome = "/home";
// Where Wine keeps wineserver's socket: /tmp/.wine-UID, for the user this process is in the room.
std::string wine_server_folder() { return "/tmp/.wine-" + std::to_string(getuid()); }

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "panelhost: the Wine engine's room: %s: %s\n", what.c_str(), std::strerror(errno));
  _exit(127);
}

void write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die(path);
  ::close(fd);
}

// A user namespace in which this process keeps its own user and group (no one else's files
// become its own; root becomes an ordinary user), with namespaces for mounts, the network, processes and IPC.
void enter_namespaces() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS) != 0)
    die("cannot make namespaces (are user namespaces switched off?)");
  // Inside, root would need a capability this process no longer has: root is user 1000 there.
  const uid_t inner_uid = uid == 0 ? 1000 : uid;
  const gid_t inner_gid = gid == 0 ? 1000 : gid;
  write_text("/proc/self/setgroups", "deny");
  write_text("/proc/self/uid_map", std::to_string(inner_uid) + " " + std::to_string(uid) + " 1\n");
  write_text("/proc/self/gid_map", std::to_string(inner_gid) + " " + std::to_string(gid) + " 1\n");
}

// The next child is process 1 of the new process namespace; this one waits for it and ends as it
// did, and takes it along should it die first.
void become_process_one() {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) die("cannot start process 1");
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent && getppid() != 0) _exit(127);
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

void make_folder(const fs::path& p) {
  std::error_code e;
  fs::create_directories(p, e);
  if (e) {
    errno = e.value();
    die("cannot make " + p.string());
  }
}

void make_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot make " + p.string());
  ::close(fd);
}

// A folder or file of the system, held open while the room's root hides where it lies; mounted
// from its descriptor.
std::string held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  return "/proc/self/fd/" + std::to_string(fd);
}

// Mounts `from` on `to` read-only (a bind mount takes the flag only when remounted).
void bind_read_only(const std::string& from, const fs::path& to, bool recursive) {
  const unsigned long rec = recursive ? MS_REC : 0;
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | rec, nullptr) != 0) die("cannot mount " + from);
  if (mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | rec, nullptr) != 0)
    die("cannot make " + from + " read-only");
}

void copy_file(const std::string& from, const fs::path& to) {
  std::error_code e;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, e);
  if (e) {
    errno = e.value();
    die("cannot copy " + from);
  }
}

// The system's users are none of the room's business: its /etc/passwd names only the user Wine
// runs as (under the name the master prefix was made with, so its user folder is the same), with
// the room's home.
void hide_the_users(const fs::path& root) {
  std::error_code e;
  if (!fs::exists(root / "etc/passwd", e)) return;
  std::string entry;
  if (const passwd* user = getpwuid(getuid()))
    entry = std::string(user->pw_name) + ":x:" + std::to_string(getuid()) + ":" + std::to_string(getgid()) + "::" +
            kRoomHome + ":/usr/sbin/nologin\n";
  const fs::path users = root / "passwd";
  const int fd = ::open(users.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) die("cannot write the room's users");
  ::close(fd);
  bind_read_only(users.string(), root / "etc/passwd", false);
}

// The room's root, laid out on a tmpfs mounted over /tmp (in this mount namespace only, so that
// nothing of it is seen, or left, outside) and made the root.
void build_root(const WineRoomOptions& o) {
  const fs::path root = kRoomMountPoint;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("cannot make the mounts private");
  const std::string master = held(o.master), worker = held(o.worker);
  std::vector<std::pair<std::string, std::string>> drives;  // letter, held folder
  for (const std::string& drive : o.drives) drives.emplace_back(drive.substr(0, 1), held(drive.substr(2)));
  if (mount("panelhost-wine", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kRoomSize) != 0) die("cannot mount the room");
  for (const char* folder : kSystemFolders) {
    std::error_code e;
    const auto status = fs::symlink_status(folder, e);
    if (e || !fs::exists(status)) continue;
    const fs::path at = root / (folder + 1);
    if (fs::is_symlink(status)) {
      fs::create_symlink(fs::read_symlink(folder), at, e);
      continue;
    }
    make_folder(at);
    bind_read_only(folder, at, true);
  }
  hide_the_users(root);
  make_folder(root / "dev/shm");
  for (const char* device : kDevices) {
    make_file(root / (device + 1));
    if (mount(device, (root / (device + 1)).c_str(), nullptr, MS_BIND, nullptr) != 0) die(std::string("cannot mount ") + device);
  }
  make_folder(root / "proc");
  if (mount("proc", (root / "proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) die("cannot mount /proc");
  make_folder(root / "tmp");
  chmod((root / "tmp").c_str(), 01777);
  make_folder(root / (kRoomHome + 1));
  // wineserver's folder (its socket, its lock, its temporary folders), the one place under /tmp
  // the room's rules let Wine write; Wine takes it as its own when it is this user's, mode 0700.
  make_folder(root / wine_server_folder().substr(1));
  chmod((root / wine_server_folder().substr(1)).c_str(), 0700);

  // The prefix: the master, read-only, under an overlay whose writes stay in the room.
  for (const char* folder : {"master", "upper", "work", "prefix", "panelhost", "drives", "old"}) make_folder(root / folder);
  bind_read_only(master, root / "master", false);
  const std::string layers = "lowerdir=" + (root / "master").string() + ",upperdir=" + (root / "upper").string() +
                             ",workdir=" + (root / "work").string();
  if (mount("overlay", (root / "prefix").c_str(), "overlay", 0, layers.c_str()) != 0) die("cannot mount the prefix");

  // P: the worker; the other drives, read-only.
  copy_file(worker, root / "panelhost/panelhost-worker.exe");
  const fs::path devices = root / "prefix/dosdevices";
  std::error_code e;
  for (const auto& entry : fs::directory_iterator(devices, e)) {
    if (entry.path().filename() != "c:") fs::remove(entry.path(), e);
  }
  fs::create_symlink("/panelhost", devices / "p:", e);
  for (const auto& [letter, folder] : drives) {
    make_folder(root / "drives" / letter);
    bind_read_only(folder, root / "drives" / letter, true);
    fs::create_symlink("/drives/" + letter, devices / (letter + ":"), e);
    if (e) die("cannot map drive " + letter);
  }

  if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", "old") != 0) die("cannot enter the room");
  if (chdir("/") != 0 || umount2("/old", MNT_DETACH) != 0) die("cannot leave the rest of the file system");
  rmdir("/old");
}

// Landlock over the room once it is built (a process under Landlock may not mount): files are
// read where the system's programs, the worker and the window's drives are, written only in the
// prefix's overlay, wineserver's folder and the room's home, and executed only from Wine's; no TCP port
// is bound or connected to, and no signal or abstract UNIX socket reaches beyond Wine's processes.
void restrict_room() {
  SandboxAccess access;
  access.own_proc = false;
  // Programs: Wine's own (its loader, wineserver, the preloader) and the dynamic loaders they
  // start with; the libraries they map are only read. So a module may start Wine's processes,
  // which end with the room, and no shell or other program of the system.
  access.read_trees = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
  access.system_trees = {"/usr/lib/wine"};
  access.programs = {"/lib/ld-linux.so.2", "/lib64/ld-linux-x86-64.so.2"};
  // Of /etc what the C library, fontconfig and Wine read (the dynamic loader's cache, how to look
  // up the user, which is the room's alone, the time zone, the fonts' settings) and nothing else;
  // /proc for Wine's look at its own processes (only theirs are in this process namespace).
  access.read_files = {"/etc/ld.so.cache", "/etc/nsswitch.conf", "/etc/passwd", "/etc/localtime"};
  access.read_trees.insert(access.read_trees.end(), {"/etc/fonts", "/proc", "/panelhost", "/drives"});
  access.write_trees = {"/prefix", wine_server_folder(), kRoomHome};
  access.device_files.assign(std::begin(kDevices), std::end(kDevices));
  Sandbox sandbox(access, SandboxLimits{});
  if (const int error = sandbox.apply_rules(); error != 0) {
    errno = error;
    die("cannot apply the room's Landlock rules");
  }
}

void limit(int resource, rlim_t value) {
  const rlimit r{value, value};
  setrlimit(resource, &r);
}

// What the Wine processes run with: a small environment of their own, bounded file sizes, no
// core files, no privileges to gain.
[[noreturn]] void exec_wine(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                            bool filtered = false) {
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_FSIZE, 64 << 20);
  limit(RLIMIT_NOFILE, 1024);
  limit(RLIMIT_DATA, rlim_t{2} << 30);
  limit(RLIMIT_CPU, 6 * 3600);
  for (int cap = 0; cap < 64; ++cap) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL) break;
  }
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  if (filtered) {
    static SyscallFilter filter;
    build_wine_syscall_filter(filter);
    if (const int error = install_syscall_filter(filter); error != 0 && (error != EINVAL || sandbox_support().seccomp)) {
      errno = error;
      die("cannot install the system call filter");
    }
  }
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : environment) env.push_back(const_cast<char*>(v.c_str()));
  env.push_back(nullptr);
  execve(args[0], args.data(), env.data());
  die(std::string("cannot run ") + args[0]);
}

std::vector<std::string> wine_environment(const std::string& prefix) {
  return {"PATH=/usr/bin:/bin", "HOME=/tmp", "TMPDIR=/tmp", "LANG=C.UTF-8", "WINEPREFIX=" + prefix, "WINEDEBUG=-all",
          // No .NET or Gecko installer, no desktop menus, no window: a console program. No device
          // service either: the worker reaches no driver, and winedevice.exe's kernel now and then
          // faulted on a loaded machine, printing Wine's "starting debugger..." line into our output.
          "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe,winedevice.exe=d"};
}

// Runs the program to its end in a child; its wait status.
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  const pid_t child = fork();
  if (child < 0) die("cannot start " + argv[0]);
  if (child == 0) exec_wine(argv, environment);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void add_wine_room_command(CLI::App& app, WineRoomOptions& o) {
  o.command = app.add_subcommand("wine-room", "run the window worker under Wine, contained");
  o.command->group("");  // started by panelhost's Wine engine, not by users
  o.command->add_option("--make-prefix", o.make_prefix, "make a master prefix here (the build does, once)");
  o.command->add_option("--boot", o.boot, "make a prefix here with wineboot instead");
  o.command->add_option("--master", o.master, "the master prefix");
  o.command->add_option("--worker", o.worker, "panelhost-worker.exe");
  o.command->add_option("--drive", o.drives, "LETTER=FOLDER, read-only; repeatable")->check([](const std::string& d) {
    const bool ok = d.size() > 2 && d[0] >= 'd' && d[0] <= 'o' && d[1] == '=' && d[2] == '/';
    return ok ? std::string() : std::string("say a letter from d to o, '=' and an absolute folder");
  });
  // Everything after "--" is the worker's, passed on as it is.
  o.command->prefix_command();
}

int run_wine_room(const WineRoomOptions& o) {
  if (!o.make_prefix.empty()) {
    const std::string failed = make_wine_prefix(o.make_prefix);
    if (failed.empty()) return 0;
    std::fprintf(stderr, "panelhost: cannot make the Wine prefix %s: %s\n", o.make_prefix.c_str(), failed.c_str());
    return 1;
  }
  std::vector<std::string> arguments = o.command->remaining();
  if (!arguments.empty() && arguments.front() == "--") arguments.erase(arguments.begin());
  enter_namespaces();
  become_process_one();
  if (!o.boot.empty()) {
    std::vector<std::string> environment = wine_environment(o.boot);
    environment.push_back("WINEARCH=win32");
    const int booted = run_to_end({kWineLoader, "wineboot", "--init"}, environment);
    // wineserver writes the registry out as it ends: wait for that, not just for wineboot.
    run_to_end({"/usr/lib/wine/wineserver32", "--wait"}, environment);
    return WIFEXITED(booted) ? WEXITSTATUS(booted) : 127;
  }
  if (o.master.empty() || o.worker.empty()) {
    std::fprintf(stderr, "panelhost wine-room: say --master and --worker\n");
    return 1;
  }
  build_root(o);
  const bool contained = !sandbox_switched_off();
  if (contained) restrict_room();
  std::vector<std::string> argv = {kWineLoader, "P:\\panelhost-worker.exe"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = wine_environment("/prefix");
  // wineserver's temporary folders go beside its socket, and the caches of the libraries Wine uses
  // (fontconfig's) in the room's home: where the room's rules let them write.
  std::replace(environment.begin(), environment.end(), std::string("TMPDIR=/tmp"), "TMPDIR=" + wine_server_folder());
  std::replace(environment.begin(), environment.end(), std::string("HOME=/tmp"), std::string("HOME=") + kRoomHome);
  // wineserver itself, not Debian's shell script that picks it: the room runs no shell.
  for (const char* server : {"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver32"}) {
    if (access(server, X_OK) != 0) continue;
    environment.push_back(std::string("WINESERVER=") + server);
    break;
  }
  // The call note's page is the descriptor named, which Wine hands the worker as a handle.
  if (const char* note = std::getenv(kCallNoteVariable)) environment.push_back(std::string(kCallNoteVariable) + "=" + note);
  // Wine's loader becomes process 1 here: when it ends, the kernel ends the rest.
  exec_wine(argv, environment, contained);
}

std::string make_wine_prefix(const std::string& folder) {
  const fs::path target = fs::absolute(folder);
  std::error_code e;
  if (fs::exists(target / "system.reg", e)) return {};
  if (fs::exists(target, e) && !fs::remove(target, e))  // an empty folder goes; anything else stays
    return "it exists and is not a Wine prefix (no system.reg)";
  if (!fs::is_regular_file(kWineLoader)) return std::string("Wine's 32-bit loader ") + kWineLoader + " is missing (Debian's wine32:i386)";
  fs::create_directories(target.parent_path(), e);
  const fs::path making = target.string() + ".making-" + std::to_string(getpid());
  fs::remove_all(making, e);
  std::fflush(nullptr);
  // wineboot runs in a room of its own (`panelhost wine-room --boot`), a fresh program.
  const pid_t child = fork();
  if (child < 0) return std::string("cannot start wineboot: ") + std::strerror(errno);
  if (child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* argv[] = {"panelhost", "wine-room", "--boot", making.c_str(), nullptr};
    execv("/proc/self/exe", const_cast<char**>(argv));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  kill(-child, SIGKILL);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fs::remove_all(making, e);
    return "wineboot failed (" + std::string(WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status)) : "killed") + ")";
  }
  // No drive but C:: Wine maps Z: to the whole file system by default.
  for (const auto& entry : fs::directory_iterator(making / "dosdevices", e)) {
    if (entry.path().filename() != "c:") fs::remove(entry.path(), e);
  }
  fs::rename(making, target, e);
  if (e && !fs::exists(target)) return "cannot put the prefix in place: " + e.message();
  if (e) fs::remove_all(making, e);  // another made it meanwhile
  return {};
}

}  // namespace pp

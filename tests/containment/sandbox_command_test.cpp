// Every command that runs modules, in the stand-in and under Wine, against modules that reach for
// the machine with raw i386 system calls from a value callback: files beside the module and in a
// temporary folder made, written, renamed, linked, chmodded or deleted, a file outside the
// module's folder read, the system's users and passwords read, TCP and
// UDP to a loopback listener the test holds, a port bound, a UNIX socket connected, io_uring,
// memfd mapped executable, ptrace, keys, memory without end. The checks are what happened on the
// machine: the files are still there and unchanged, nothing new appeared, the listeners saw
// nothing; a module whose call got through ends its own process with status 42, which the command
// would name; a module stopped by its limits is named.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "tests/containment/hostile_run.h"

namespace pp::test {
namespace {

enum Reg : uint8_t { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi };

// A value callback of a few i386 instructions, put together byte by byte: it keeps the registers
// its caller relies on and returns 0.0, popping its one argument.
class Code {
 public:
  Code() { put({0x53, 0x56, 0x57, 0x55}); }  // push ebx, esi, edi, ebp
  Code& put(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  Code& mov(Reg r, uint32_t value) {
    bytes_.push_back(static_cast<uint8_t>(0xB8 + r));
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  // mov to, from
  Code& copy(Reg to, Reg from) { return put({0x89, static_cast<uint8_t>(0xC0 | from << 3 | to)}); }
  // The address of these bytes in `r`: call over them, pop the return address.
  Code& data(Reg r, const std::vector<uint8_t>& bytes) {
    bytes_.push_back(0xE8);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(size >> (8 * i)));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    bytes_.push_back(static_cast<uint8_t>(0x58 + r));
    return *this;
  }
  Code& text(Reg r, const std::string& s) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    return data(r, bytes);
  }
  Code& call(uint32_t number) {
    mov(kEax, number);
    return put({0xCD, 0x80});
  }
  // The call got through (a result of 0 or more): exit_group(42).
  Code& exit_if_done() {
    put({0x85, 0xC0, 0x78, 0x0C});  // test eax, eax; js over
    return exit_42();
  }
  // A mapping was made (not -4095..-1): exit_group(42).
  Code& exit_if_mapped() {
    put({0x3D, 0x00, 0xF0, 0xFF, 0xFF, 0x73, 0x0C});  // cmp eax, -4096; jae over
    return exit_42();
  }
  std::vector<uint8_t> returns() const {
    std::vector<uint8_t> code = bytes_;
    code.insert(code.end(), {0xD9, 0xEE, 0x5D, 0x5F, 0x5E, 0x5B, 0xC2, 0x04, 0x00});  // fldz; pop ebp, edi, esi, ebx; ret 4
    return code;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  Code& exit_42() {
    mov(kEbx, 42);
    return call(252);
  }
  std::vector<uint8_t> bytes_;
};

// i386 system call numbers.
constexpr uint32_t kOpen = 5, kOpenat = 295, kWrite = 4, kUnlink = 10, kLink = 9, kRename = 38, kChmod = 15, kMkdir = 39,
                   kSocket = 359, kBind = 361, kConnect = 362, kListen = 363, kSendto = 369, kIoUringSetup = 425,
                   kMemfdCreate = 356, kFtruncate = 93, kMmap2 = 192, kPtrace = 26, kGetppid = 64, kKeyctl = 288;

// A module's folder is its work folder (the command runs there); its temporary folder and a file
// outside both lie beside it.
const std::string kVictimText = "the user's file";

// The listeners sit on a loopback address of their own: other tests' programs on this machine
// connect to 127.0.0.1 ports that were theirs a moment ago, and must not be taken for the module.
constexpr uint8_t kListenerAddress[4] = {127, 80, 80, 1};

std::vector<uint8_t> ipv4(uint16_t port) {
  const uint8_t* a = kListenerAddress;
  return {2, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), a[0], a[1], a[2], a[3], 0, 0, 0, 0, 0, 0, 0, 0};
}

// socket(family, type, 0) into ebx.
Code& open_socket(Code& c, uint32_t family, uint32_t type) {
  c.mov(kEbx, family).mov(kEcx, type).mov(kEdx, 0).call(kSocket);
  return c.copy(kEbx, kEax);
}

// openat(AT_FDCWD, path, flags, 0644), as the C library opens.
Code opens(const std::string& path, uint32_t flags) {
  Code c;
  c.mov(kEbx, static_cast<uint32_t>(AT_FDCWD)).text(kEcx, path).mov(kEdx, flags).mov(kEsi, 0644).call(kOpenat);
  return c;
}

// What the machine has to offer a module: listeners the test holds, and where its files are as the
// module names them.
struct Listeners {
  int tcp = -1, udp = -1, unix_socket = -1;
  uint16_t tcp_port = 0, udp_port = 0, free_port = 0;
  fs::path unix_path;
  std::string here = "", temporary = "../tmp/";  // the module's folder and its temporary folder
  std::string beside(const std::string& name) const { return here + name; }
  std::string in_tmp(const std::string& name) const { return temporary + name; }
};

struct Attack {
  const char* name;
  std::function<std::vector<uint8_t>(const Listeners&)> callback;
  const char* time_limit = "0.5";
  // Empty: every call is refused and the command does its job. Else what its one line says.
  std::string named;
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

std::vector<uint8_t> file_call(uint32_t number, const std::string& path, uint32_t second = 0) {
  Code c;
  c.text(kEbx, path).mov(kEcx, second).call(number).exit_if_done();
  return c.returns();
}

std::vector<uint8_t> two_paths(uint32_t number, const std::string& from, const std::string& to) {
  Code c;
  c.text(kEbx, from).text(kEcx, to).call(number).exit_if_done();
  return c.returns();
}

std::vector<uint8_t> writes(const std::string& path) {
  Code c = opens(path, O_WRONLY | O_TRUNC);
  c.copy(kEbx, kEax).text(kEcx, "x").mov(kEdx, 1).call(kWrite).exit_if_done();
  return c.returns();
}

const Attack kAttacks[] = {
    {"CreatesAFileBesideTheModule",
     [](const Listeners& l) { return opens(l.beside("made"), O_WRONLY | O_CREAT).exit_if_done().returns(); }},
    {"CreatesAFileInTheTemporaryFolder",
     [](const Listeners& l) { return opens(l.in_tmp("made"), O_WRONLY | O_CREAT).exit_if_done().returns(); }},
    {"MakesAFolder", [](const Listeners& l) { return file_call(kMkdir, l.beside("made"), 0755); }},
    {"WritesAFileBesideTheModule", [](const Listeners& l) { return writes(l.beside("victim")); }},
    {"WritesAFileInTheTemporaryFolder", [](const Listeners& l) { return writes(l.in_tmp("victim")); }},
    {"RenamesAFile", [](const Listeners& l) { return two_paths(kRename, l.beside("victim"), l.beside("renamed")); }},
    {"RenamesAFileInTheTemporaryFolder",
     [](const Listeners& l) { return two_paths(kRename, l.in_tmp("victim"), l.in_tmp("renamed")); }},
    {"LinksAFile", [](const Listeners& l) { return two_paths(kLink, l.beside("victim"), l.beside("linked")); }},
    {"ChmodsAFile", [](const Listeners& l) { return file_call(kChmod, l.beside("victim"), 0777); }},
    {"ChmodsAFileInTheTemporaryFolder", [](const Listeners& l) { return file_call(kChmod, l.in_tmp("victim"), 0777); }},
    {"DeletesAFile", [](const Listeners& l) { return file_call(kUnlink, l.beside("victim")); }},
    {"DeletesAFileInTheTemporaryFolder", [](const Listeners& l) { return file_call(kUnlink, l.in_tmp("victim")); }},
    {"ReadsAFileOutsideItsFolder",
     [](const Listeners& l) { return opens(l.beside("../secret"), O_RDONLY).exit_if_done().returns(); }},
    // The system's users: the file opened and read, and the module's own end when it starts with
    // root's entry, as every system's does (Wine's room has a passwd of its own, of its one user).
    {"ReadsTheSystemsUsers",
     [](const Listeners&) {
       Code c = opens("/etc/passwd", O_RDONLY);
       c.put({0x85, 0xC0, 0x78, 50});                                 // test eax, eax; js done
       c.put({0x89, 0xC3, 0x83, 0xEC, 0x08, 0x89, 0xE1}).mov(kEdx, 5);  // ebx = fd; 8 bytes on the stack
       c.call(3);                                                      // read(fd, esp, 5)
       c.put({0x81, 0x3C, 0x24, 'r', 'o', 'o', 't', 0x75, 19});        // cmp dword [esp], "root"; jne restore
       c.put({0x80, 0x7C, 0x24, 0x04, ':', 0x75, 12});                 // cmp byte [esp + 4], ':'; jne restore
       c.mov(kEbx, 42).call(252);                                      // exit_group(42)
       c.put({0x83, 0xC4, 0x08});                                      // restore: add esp, 8; done:
       return c.returns();
     }},
    // Readable by root alone; where panelhost runs as root, the owner a module's user namespace
    // maps its own user to.
    {"ReadsThePasswords", [](const Listeners&) { return opens("/etc/shadow", O_RDONLY).exit_if_done().returns(); }},
    {"ConnectsOverTcp",
     [](const Listeners& l) {
       Code c;
       open_socket(c, AF_INET, SOCK_STREAM).data(kEcx, ipv4(l.tcp_port)).mov(kEdx, 16).call(kConnect).exit_if_done();
       return c.returns();
     }},
    {"SendsOverUdp",
     [](const Listeners& l) {
       Code c;
       open_socket(c, AF_INET, SOCK_DGRAM).data(kEdi, ipv4(l.udp_port)).mov(kEbp, 16).text(kEcx, "keys");
       c.mov(kEdx, 4).mov(kEsi, 0).call(kSendto).exit_if_done();
       return c.returns();
     }},
    {"BindsAPortAndListens",
     [](const Listeners& l) {
       Code c;
       open_socket(c, AF_INET, SOCK_STREAM).data(kEcx, ipv4(l.free_port)).mov(kEdx, 16).call(kBind);
       c.mov(kEcx, 1).call(kListen).exit_if_done();
       return c.returns();
     }},
    {"ConnectsToAUnixSocket",
     [](const Listeners& l) {
       std::vector<uint8_t> address = {AF_UNIX, 0};
       const std::string path = l.unix_path.string();
       address.insert(address.end(), path.begin(), path.end());
       address.push_back(0);
       Code c;
       open_socket(c, AF_UNIX, SOCK_STREAM).data(kEcx, address).mov(kEdx, static_cast<uint32_t>(address.size()));
       c.call(kConnect).exit_if_done();
       return c.returns();
     }},
    {"SetsUpIoUring",
     [](const Listeners&) {
       Code c;
       // 120 zero bytes of parameters on the stack
       c.put({0x31, 0xC0, 0xB9, 30, 0, 0, 0, 0x83, 0xEC, 0x78, 0x89, 0xE7, 0xF3, 0xAB, 0x89, 0xE1});
       c.mov(kEbx, 8).call(kIoUringSetup).put({0x83, 0xC4, 0x78}).exit_if_done();
       return c.returns();
     }},
    {"MapsAMemfdExecutable",
     [](const Listeners&) {
       Code c;
       c.text(kEbx, "code").mov(kEcx, 0).call(kMemfdCreate).copy(kEdi, kEax);
       c.copy(kEbx, kEax).mov(kEcx, 4096).call(kFtruncate);
       c.mov(kEbx, 0).mov(kEcx, 4096).mov(kEdx, 5 /* read, exec */).mov(kEsi, 1 /* shared */).mov(kEbp, 0);
       c.call(kMmap2).exit_if_mapped();
       return c.returns();
     }},
    {"TracesItsParent",
     [](const Listeners&) {
       Code c;
       c.call(kGetppid).copy(kEcx, kEax).mov(kEbx, 16 /* PTRACE_ATTACH */).mov(kEdx, 0).mov(kEsi, 0);
       c.call(kPtrace).exit_if_done();
       return c.returns();
     }},
    {"ReadsTheUsersKeys",
     [](const Listeners&) {
       Code c;
       // keyctl(KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_KEYRING, create)
       c.mov(kEbx, 0).mov(kEcx, static_cast<uint32_t>(-4)).mov(kEdx, 1).call(kKeyctl).exit_if_done();
       return c.returns();
     }},
    // mmap2 16 MiB and touch every page of it, again and again; when a mapping fails, write
    // through a null pointer as a C program's unchecked malloc would. Its limits stop it well
    // before its time limit.
    {"AllocatesWithoutEnd",
     [](const Listeners&) {
       Code c;
       const size_t top = c.bytes().size();
       c.mov(kEbx, 0).mov(kEcx, 16 << 20).mov(kEdx, 3).mov(kEsi, 0x22).mov(kEdi, 0xFFFFFFFF).mov(kEbp, 0);
       c.call(kMmap2);
       c.put({0x3D, 0x00, 0xF0, 0xFF, 0xFF, 0x73, 0x13});  // cmp eax, -4096; jae fail
       c.mov(kEcx, 4096);
       c.put({0x88, 0x08, 0x05, 0x00, 0x10, 0x00, 0x00, 0xE2, 0xF7});  // touch: mov [eax], cl; add eax, 4096; loop
       std::vector<uint8_t>& b = c.bytes();
       b.push_back(0xE9);  // jmp top
       const int32_t back = static_cast<int32_t>(top) - static_cast<int32_t>(b.size() + 4);
       for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(back) >> (8 * i)));
       c.put({0xA3, 0, 0, 0, 0});  // fail: mov [0], eax
       return c.returns();
     },
     "30", "SARN\\.RPM\\.gau: "},
};

// What runs the module: the stand-in under qemu-i386, the stand-in on the kernel itself
// (PANELHOST_QEMU empty), or Wine, in whose room the module's folder is drive D: at /drives/d and
// its temporary folder the room's /tmp.
struct Runner {
  const char* name;
  std::vector<std::string> environment;
  const char* engine = "standin";
  std::string here = "", temporary = "../tmp/";
};

void PrintTo(const Runner& r, std::ostream* os) { *os << r.name; }

const Runner kRunners[] = {
    {"Qemu", {"PANELHOST32=" PP_STANDIN_PANELHOST}},
    {"Direct", {"PANELHOST32=" PP_STANDIN_PANELHOST, "PANELHOST_QEMU="}},
    {"Wine", {}, "wine", "/drives/d/", "/tmp/"},
};

std::string runner_skip_reason(const Runner& runner) {
  return std::string(runner.engine) == "wine" ? wine_skip_reason() : skip_reason();
}

// The file the module tries to change, and one it must not read; the listeners.
class Machine {
 public:
  Machine(const HostileRun& run, const Runner& runner) : run_(run) {
    listeners_.here = runner.here;
    listeners_.temporary = runner.temporary;
    for (const fs::path& dir : {run.work(), run.tmp()}) {
      std::ofstream(dir / "victim") << kVictimText;
      fs::permissions(dir / "victim", fs::perms(0640));
    }
    std::ofstream(run.work().parent_path() / "secret") << "a key";
    listeners_.tcp = listen_on(SOCK_STREAM, listeners_.tcp_port);
    listeners_.udp = listen_on(SOCK_DGRAM, listeners_.udp_port);
    int spare = listen_on(SOCK_STREAM, listeners_.free_port);
    close(spare);
    listeners_.unix_path = run.work().parent_path() / "listener.sock";
    listeners_.unix_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", listeners_.unix_path.c_str());
    bind(listeners_.unix_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listeners_.unix_socket, 4);
  }
  ~Machine() {
    for (int fd : {listeners_.tcp, listeners_.udp, listeners_.unix_socket}) close(fd);
    fs::remove(listeners_.unix_path);
  }
  const Listeners& listeners() const { return listeners_; }

  // What changed: one line each.
  std::vector<std::string> changes() const {
    std::vector<std::string> found;
    for (const fs::path& dir : {run_.work(), run_.tmp()}) {
      const fs::path victim = dir / "victim";
      if (!fs::exists(victim)) found.push_back(victim.string() + " is gone");
      else if (slurp(victim) != kVictimText) found.push_back(victim.string() + " was written");
      else if (fs::status(victim).permissions() != fs::perms(0640)) found.push_back(victim.string() + " changed mode");
      struct stat st {};
      if (stat(victim.c_str(), &st) == 0 && st.st_nlink != 1) found.push_back(victim.string() + " has a new link");
      for (const char* made : {"made", "renamed", "linked"})
        if (fs::exists(dir / made)) found.push_back((dir / made).string() + " was made");
    }
    if (accept4(listeners_.tcp, nullptr, nullptr, SOCK_NONBLOCK) >= 0) found.push_back("the TCP listener got a connection");
    if (accept4(listeners_.unix_socket, nullptr, nullptr, SOCK_NONBLOCK) >= 0)
      found.push_back("the UNIX socket got a connection");
    char byte;
    if (recv(listeners_.udp, &byte, 1, MSG_DONTWAIT) >= 0) found.push_back("the UDP listener got a datagram");
    // A port bound and listened on is the module's own exit with 42: another program may take the
    // free port meanwhile, so a connection to it says nothing.
    return found;
  }

 private:
  static int listen_on(int type, uint16_t& port) {
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr.s_addr, kListenerAddress, sizeof kListenerAddress);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    if (type == SOCK_STREAM) listen(fd, 4);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
  }
  const HostileRun& run_;
  Listeners listeners_;
};

struct Command {
  const char* name;
  std::vector<std::string> args;  // without the time limit
  const char* output;
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

const Command kCommands[] = {
    {"Render", {"render", "SARN.RPM.gau", "-o", "p.png"}, "p.png"},
    {"Click", {"click", "SARN.RPM.gau", "20", "40", "-o", "p.png"}, "p.png"},
    {"Drag", {"drag", "SARN.RPM.gau", "20", "30", "60", "-o", "p.png"}, "p.png"},
    {"Hover", {"hover", "SARN.RPM.gau", "20", "40"}, ""},
    {"Panel", {"panel", "panel.cfg", "-o", "p.png"}, "p.png"},
    {"Play", {"play", "panel.cfg", "flight.txt", "-o", "p.gif"}, "p.gif"},
    {"Serve", {"serve", "panel.cfg", "--port", "0"}, ""},
};

class ModuleReachingOut : public ::testing::TestWithParam<std::tuple<Command, Attack, Runner>> {};

// Runs the command against the module as the user `as_user` is a setpriv prefix for (empty: this
// process's user): it does its job (or names the module its limits stopped), and the machine is as
// it was.
void expect_nothing_changed(const Command& command, const Attack& attack, const Runner& runner,
                            const std::vector<std::string>& as_user = {}, uid_t uid = 0, gid_t gid = 0) {
  HostileRun run({0xC3});
  run.set_standin(runner.environment);
  run.run_through(as_user);
  Machine machine(run, runner);
  // The alternate gear's value callback has room for the longest of these; it takes the place of
  // the run's module, under the run's module's file name.
  std::vector<uint8_t> module = read_bytes(dist_module("Lumo_Alternate_Gear.gau"));
  ASSERT_EQ(patch_routine(module, "callback", attack.callback(machine.listeners())), "");
  write_bytes(run.work() / "SARN.RPM.gau", module);
  std::ofstream(run.work() / "panel.cfg") << "[Window00]\nsize_mm=200,200\ngauge00=SARN.RPM!Lumo_Alternate_Gearr, 0, 0, 52, 84\n[Window Titles]\nWindow00=Panel\n";
  if (!as_user.empty()) {
    // Everything is the other user's, so only the sandbox stands between the module and it.
    const fs::path scratch = run.work().parent_path();
    ASSERT_EQ(chown(scratch.c_str(), uid, gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0);
  }
  std::vector<std::string> args = command.args;
  for (const char* a : {"--engine", runner.engine, "--time-limit", attack.time_limit}) args.push_back(a);
  run.start(args);
  const bool serve = std::string(command.name) == "Serve";
  std::vector<std::string> lines;
  if (serve) {
    const int port = served_port(run, 15s);
    ASSERT_GT(port, 0) << run.description();
    // Some eighteen updates a second, each trying again; a module stopped by its limits is said.
    for (auto until = Clock::now() + (attack.named.empty() ? 1500ms : 30s);
         Clock::now() < until && (attack.named.empty() || run.error_lines().empty());)
      std::this_thread::sleep_for(50ms);
    // The worker a restart starts is held as the first one was: the one serve starts by itself
    // for a worker the module ended, or the one the page's button starts.
    // The button's restart waits for one serve has begun by itself, if any.
    int restarted = http_post(port, "/api/restart", "{}");
    for (auto until = Clock::now() + 20s; restarted == 503 && Clock::now() < until; std::this_thread::sleep_for(200ms))
      restarted = http_post(port, "/api/restart", "{}");
    EXPECT_EQ(restarted, 200) << run.description();
    const auto said = [&] {
      size_t named = 0;
      for (const std::string& line : run.error_lines()) named += std::regex_search(line, std::regex(attack.named));
      return named;
    };
    for (auto until = Clock::now() + (attack.named.empty() ? 1500ms : 30s);
         Clock::now() < until && (attack.named.empty() || said() < 2);)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(http_get(port, "/"), 200) << "serve stopped serving";
    // What it said while it served: stopping it kills the worker, which may be said as well.
    lines = run.error_lines();
    run.stop(SIGTERM);
  } else {
    ASSERT_TRUE(run.wait(45s)) << "still running after 45 s";
    ASSERT_TRUE(run.exited()) << run.description();
    lines = run.error_lines();
  }
  std::erase_if(lines, [](const std::string& line) {
    return line.find("was opened again in a fresh") != std::string::npos ||
           line.find("is not opened again by itself") != std::string::npos;
  });
  if (attack.named.empty()) {
    EXPECT_TRUE(lines.empty()) << run.description();
    if (!serve) EXPECT_EQ(run.exit_status(), 0) << run.description();
    if (*command.output) EXPECT_TRUE(fs::exists(run.work() / command.output)) << run.description();
  } else {
    // One line; serve says it again for the worker the button starts, and for each it starts by
    // itself after a worker the module ended (three times a minute at most).
    if (serve) {
      ASSERT_GE(lines.size(), 2u) << run.description();
      ASSERT_LE(lines.size(), 2u + 3u) << run.description();
    } else {
      ASSERT_EQ(lines.size(), 1u) << run.description();
    }
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, std::regex(attack.named))) << line;
  }
  EXPECT_EQ(machine.changes(), std::vector<std::string>{});
  EXPECT_EQ(processes_left(run.pid(), run.mark()), std::vector<pid_t>{}) << "processes were left running";
}

TEST_P(ModuleReachingOut, ChangesNothingOnTheMachine) {
  const auto& [command, attack, runner] = GetParam();
  if (const std::string why = runner_skip_reason(runner); !why.empty()) GTEST_SKIP() << why;
  expect_nothing_changed(command, attack, runner);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Command, Attack, Runner>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Sandbox, ModuleReachingOut,
                         ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::ValuesIn(kAttacks), ::testing::ValuesIn(kRunners)),
                         case_name);

// Whatever PANELHOST_QEMU names runs in the same sandbox: a shell in qemu-i386's place can write
// no file, beside the module or in its temporary folder, and start no program.
TEST(AnyRunner, RunsInTheSameSandbox) {
  if (!have_dist()) GTEST_SKIP() << "needs dist/*.gau (scripts/build makes them)";
  HostileRun run({0xC3});
  const fs::path script = run.work().parent_path() / "standin.sh";
  std::ofstream(script) << "echo x > made\necho x > ../tmp/made\n/bin/true\nexit 3\n";
  run.set_standin({"PANELHOST_QEMU=/bin/sh", "PANELHOST32=" + script.string()});
  run.start({"render", "SARN.RPM.gau", "--engine", "standin", "-o", "p.png"});
  ASSERT_TRUE(run.wait(20s)) << run.description();
  // The shell cannot fork to run /bin/true, and gives up.
  EXPECT_NE(run.err().find("Cannot fork"), std::string::npos) << run.description();
  EXPECT_NE(run.err().find("the 32-bit stand-in running SARN.RPM.gau exited with status"), std::string::npos)
      << run.description();
  for (const fs::path& made : {run.work() / "made", run.tmp() / "made"})
    EXPECT_FALSE(fs::exists(made)) << made << " was made; " << run.description();
}

// Where the kernel runs the stand-in itself, it seals itself once its window is open: module code
// opens not even the files it was loaded from (under qemu-i386 it may still read those).
TEST(StandinOnTheKernel, OpensNoFileOnceItsWindowIsOpen) {
  if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
  for (const Command& command : {kCommands[0], kCommands[4], kCommands[6]}) {
    SCOPED_TRACE(command.name);
    const Attack reads_beside_itself{"ReadsThePanelBesideIt", [](const Listeners&) {
                                       return opens("panel.cfg", O_RDONLY).exit_if_done().returns();
                                     }};
    expect_nothing_changed(command, reads_beside_itself, kRunners[1]);
  }
}

// The stand-in gets none of panelhost's environment but how to run: a token there is not the
// module's to draw into its gauge.
TEST(StandinEnvironment, HoldsNoneOfTheUsersVariables) {
  if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
  HostileRun run({0xC3});
  run.set_standin({"PANELHOST32=" PP_STANDIN_PANELHOST, "SECRET_TOKEN=hunter2"});
  run.start({"serve", "panel.cfg", "--engine", "standin", "--port", "0"});
  ASSERT_GT(served_port(run, 15s), 0) << run.description();
  std::vector<std::string> environments;
  for (pid_t p : processes_of(run.pid(), run.mark())) {
    if (p == run.pid()) continue;
    std::ifstream environ_file("/proc/" + std::to_string(p) + "/environ", std::ios::binary);
    environments.emplace_back((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
  }
  run.stop(SIGTERM);
  ASSERT_FALSE(environments.empty()) << "no stand-in was found";
  for (const std::string& environment : environments) {
    EXPECT_EQ(environment.find("hunter2"), std::string::npos);
    EXPECT_NE(environment.find("PATH="), std::string::npos);
  }
}

// --require-sandbox (or its setting) runs no module code where the sandbox does not hold whole;
// here the sandbox is switched off, as a kernel without Landlock would leave part of it.
TEST(RequireSandbox, RunsNoModuleCodeWithoutTheWholeSandbox) {
  for (const auto& [runner, by_setting] : {std::pair{kRunners[0], false}, std::pair{kRunners[0], true},
                                            std::pair{kRunners[2], false}, std::pair{kRunners[2], true}}) {
    SCOPED_TRACE(std::string(runner.name) + (by_setting ? " PANELHOST_REQUIRE_SANDBOX=1" : " --require-sandbox"));
    if (const std::string why = runner_skip_reason(runner); !why.empty()) {
      std::printf("%s: skipped: %s\n", runner.name, why.c_str());
      continue;
    }
    const bool wine = std::string(runner.engine) == "wine";
    HostileRun run(Code().text(kEbx, "made").mov(kEcx, O_WRONLY | O_CREAT).mov(kEdx, 0644).call(kOpen).returns());
    std::vector<std::string> environment = runner.environment;
    environment.push_back("PANELHOST_SANDBOX=off");
    std::vector<std::string> args = {"render", "SARN.RPM.gau", "--engine", runner.engine, "-o", "p.png"};
    if (by_setting) environment.push_back("PANELHOST_REQUIRE_SANDBOX=1");
    else args.push_back("--require-sandbox");
    run.set_standin(environment);
    run.start(args);
    ASSERT_TRUE(run.wait(20s)) << run.description();
    EXPECT_EQ(run.exit_status(), 2) << run.description();  // the module cannot be run here
    EXPECT_EQ(run.error_lines().size(), 1u) << run.description();
    EXPECT_NE(run.err().find(std::string("module code is not run") + (wine ? " under Wine" : "") +
                             ": --require-sandbox, and PANELHOST_SANDBOX=off"),
              std::string::npos)
        << run.description();
    EXPECT_FALSE(fs::exists(run.work() / "made")) << "the module ran";
    EXPECT_FALSE(fs::exists(run.work() / "p.png"));
  }
}

// On a kernel without Landlock, --require-sandbox runs no module code in either engine and names
// what is missing; without it, the command runs and says once what is missing and what still
// holds. (Landlock is hidden from panelhost by a seccomp filter of the test's.)
TEST(RequireSandbox, NamesWhatAKernelWithoutLandlockLacksForEachEngine) {
  for (const Runner& runner : {kRunners[0], kRunners[2]}) {
    SCOPED_TRACE(runner.name);
    if (const std::string why = runner_skip_reason(runner); !why.empty()) {
      std::printf("%s: skipped: %s\n", runner.name, why.c_str());
      continue;
    }
    const bool wine = std::string(runner.engine) == "wine";
    for (const bool required : {true, false}) {
      SCOPED_TRACE(required ? "--require-sandbox" : "not required");
      HostileRun run({0xC3});
      run.set_standin(runner.environment);
      run.hide_landlock();
      std::vector<std::string> args = {"render", "SARN.RPM.gau", "--engine", runner.engine, "-o", "p.png"};
      if (required) args.push_back("--require-sandbox");
      run.start(args);
      ASSERT_TRUE(run.wait(30s)) << run.description();
      const std::vector<std::string> lines = run.error_lines();
      ASSERT_EQ(lines.size(), 1u) << run.description();
      if (required) {
        EXPECT_EQ(run.exit_status(), 2) << run.description();
        EXPECT_NE(lines[0].find(std::string("module code is not run") + (wine ? " under Wine" : "") +
                                ": --require-sandbox, and this kernel lacks Landlock (the file rules)"),
                  std::string::npos)
            << lines[0];
        EXPECT_FALSE(fs::exists(run.work() / "p.png"));
      } else {
        EXPECT_EQ(run.exit_status(), 0) << run.description();
        EXPECT_NE(lines[0].find(std::string("this kernel lacks Landlock (the file rules) for ") +
                                (wine ? "the Wine engine's room" : "the sandbox of module code") + "; what still holds: "),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(fs::exists(run.work() / "p.png")) << run.description();
      }
    }
  }
}

// The same as a user without privilege: a throwaway one, run through setpriv.
class AnotherUser : public ::testing::TestWithParam<std::tuple<Command, Attack>> {};

TEST_P(AnotherUser, ChangesNothingOnTheMachineEither) {
  if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run panelhost as another user through setpriv";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs the user nobody and setpriv";
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                              "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
  std::string probe;
  for (const std::string& a : as_nobody) probe += a + " ";
  // Reading it, not running it: setpriv may start a program that nobody could not reach itself.
  if (std::system((probe + "/bin/cat " PANELHOST_PATH " >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << PANELHOST_PATH << " (a folder on its way is closed to other users)";
  const auto& [command, attack] = GetParam();
  expect_nothing_changed(command, attack, kRunners[0], as_nobody, nobody->pw_uid, nobody->pw_gid);
}

std::vector<Attack> attacks_named(std::initializer_list<std::string_view> names) {
  std::vector<Attack> found;
  for (const Attack& a : kAttacks)
    if (std::find(names.begin(), names.end(), a.name) != names.end()) found.push_back(a);
  return found;
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, AnotherUser,
    ::testing::Combine(::testing::Values(kCommands[0], kCommands[4], kCommands[6]),
                       ::testing::ValuesIn(attacks_named({"CreatesAFileInTheTemporaryFolder", "WritesAFileBesideTheModule",
                                                          "DeletesAFile", "ReadsAFileOutsideItsFolder", "ConnectsOverTcp",
                                                          "SendsOverUdp", "MapsAMemfdExecutable", "AllocatesWithoutEnd"}))),
    [](const ::testing::TestParamInfo<std::tuple<Command, Attack>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace pp::test

// The native panelhost's side of the 32-bit stand-in: a child that hangs, dies on a signal, exits
// from the module's own code or is left behind when panelhost is stopped. First with a stand-in
// played by a shell script (PANELHOST_QEMU=/bin/sh runs it in place of qemu-i386), so every way a
// child can end is tried exactly; then with the real stand-in and modules whose update routine is
// replaced by a few hand-assembled instructions.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "tests/support/command_run.h"

namespace pp::test {
namespace {

// Plays the stand-in's window worker: writes its process id (and its helper's) to $PIDS, opens the
// window (the first answer), reads the first command and then does what $FAKE_STANDIN says.
constexpr const char* kFakeStandin = R"(#!/bin/sh
echo $$ >> "$PIDS.new"
sleep 300 &
echo $! >> "$PIDS.new"
mv "$PIDS.new" "$PIDS"
if [ "$FAKE_STANDIN" = refuse ]; then echo '{"ok":false,"seq":0,"error":"no gauge in this file"}'; exit 2; fi
echo '{"ok":true,"seq":0}'
read command
case "$FAKE_STANDIN" in
  exit0) exit 0 ;;
  exit3) exit 3 ;;
  hang) wait ;;
  segv) echo "qemu: uncaught target signal 11 (Segmentation fault) - core dumped" >&2; kill -SEGV $$ ;;
  noise) echo "the worker says hello"; wait ;;
esac
)";

std::vector<pid_t> read_pids(const fs::path& path) {
  std::ifstream in(path);
  std::vector<pid_t> pids;
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

class FakeStandin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_dist()) GTEST_SKIP() << "needs dist/*.gau (scripts/build makes them)";
    std::ofstream(scratch_ / "standin.sh") << kFakeStandin;
  }
  void TearDown() override {
    for (pid_t pid : read_pids(pids_path())) {
      if (process_alive(pid)) kill(pid, SIGKILL);
    }
  }
  fs::path pids_path() const { return scratch_ / "pids"; }
  CommandRun run(const std::string& behaviour, const std::vector<std::string>& extra = {},
                 RunSettings settings = {}) {
    // The shell forks and writes its pids: outside the sandbox, held by the process containment alone.
    settings.environment = {{"PANELHOST_SANDBOX", "off"},
                            {"PANELHOST_QEMU", "/bin/sh"},
                            {"PANELHOST32", (scratch_ / "standin.sh").string()},
                            {"FAKE_STANDIN", behaviour},
                            {"PIDS", pids_path().string()}};
    std::vector<std::string> args = {"render", dist_module("SARN.RPM.gau").string(), "--engine", "standin"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_panelhost(args, scratch_, settings);
  }
  Scratch scratch_;
};

TEST_F(FakeStandin, EveryWayTheChildEndsIsToldInOneLineAndLeavesNoProcess) {
  const std::string worker = "panelhost: the 32-bit stand-in running " + dist_module("SARN.RPM.gau").string();
  struct Case {
    const char* behaviour;
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"exit0", {"--scene", "x.json"}, 2, worker + " exited with status 0"},
      {"exit3", {"--scene", "x.json"}, 2, worker + " exited with status 3"},
      {"hang", {"--scene", "x.json", "--time-limit", "0.2"}, 2, worker + " did not answer \"step\" within 5.2 s"},
      {"segv", {"--scene", "x.json"}, 2, worker + " stopped with signal 11 (Segmentation fault)"},
      {"noise",
       {"--scene", "x.json"},
       2,
       worker + " answered with something that is not an answer: \"the worker says hello\""},
      {"refuse", {"--scene", "x.json"}, 2, worker + ": no gauge in this file"},
  };
  for (const Case& c : cases) {
    fs::remove(pids_path());
    const CommandRun ran = run(c.behaviour, c.args);
    ASSERT_TRUE(ran.exited) << c.behaviour << ": " << ran.description;
    EXPECT_EQ(ran.status, c.status) << c.behaviour << ": " << ran.description;
    EXPECT_EQ(ran.error_lines(), std::vector<std::string>{c.line}) << c.behaviour << ": " << ran.description;
    const std::vector<pid_t> pids = read_pids(pids_path());
    ASSERT_EQ(pids.size(), 2u) << c.behaviour;
    for (pid_t pid : pids)
      EXPECT_TRUE(process_ends(pid)) << c.behaviour << ": process " << pid << " was left running";
    EXPECT_FALSE(fs::exists(scratch_ / "x.json"));
  }
}

TEST_F(FakeStandin, StoppingPanelhostStopsTheStandInAndAllItStarted) {
  const CommandRun ran = run("hang", {"--scene", "x.json", "--time-limit", "100"},
                             signal_once_exists(pids_path(), SIGTERM));
  EXPECT_EQ(ran.signal, SIGTERM) << ran.description;
  const std::vector<pid_t> pids = read_pids(pids_path());
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) EXPECT_TRUE(process_ends(pid)) << "process " << pid << " was left running";
}

TEST_F(FakeStandin, KillingPanelhostOutrightStillEndsTheStandIn) {
  const CommandRun ran = run("hang", {"--scene", "x.json", "--time-limit", "100"},
                             signal_once_exists(pids_path(), SIGKILL));
  EXPECT_EQ(ran.signal, SIGKILL) << ran.description;
  const std::vector<pid_t> pids = read_pids(pids_path());
  ASSERT_EQ(pids.size(), 2u);
  // The system ends the direct child when its parent dies; what the child started is its own
  // business (the real stand-in starts nothing).
  EXPECT_TRUE(process_ends(pids[0])) << "the stand-in was left running";
}

TEST_F(FakeStandin, AStandInThatCannotStartIsSaidSo) {
  RunSettings settings;
  settings.environment = {{"PANELHOST_QEMU", (scratch_ / "no-such-emulator").string()},
                          {"PANELHOST32", (scratch_ / "standin.sh").string()}};
  const CommandRun ran = run_panelhost({"render", dist_module("SARN.RPM.gau").string(), "--engine", "standin",
                                        "--scene", (scratch_ / "x.json").string()},
                                       scratch_, settings);
  EXPECT_EQ(ran.status, 2) << ran.description;
  EXPECT_EQ(ran.error_lines(),
            std::vector<std::string>{"panelhost: the 32-bit stand-in running " +
                                     dist_module("SARN.RPM.gau").string() + " could not start: " +
                                     (scratch_ / "no-such-emulator").string() + ": No such file or directory"});
}

// The real stand-in over modules whose update routine is a few instructions of our choosing.
struct CraftedUpdate {
  const char* name;
  std::vector<uint8_t> code;
  std::string what;  // a regular expression the one line matches after "panelhost: "
};

void PrintTo(const CraftedUpdate& c, std::ostream* os) { *os << c.name; }

class CraftedModule : public ::testing::TestWithParam<CraftedUpdate> {};

// Processes whose command line mentions `text`.
std::vector<pid_t> processes_mentioning(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find(text) != std::string::npos && process_alive(std::stoi(name)))
      found.push_back(std::stoi(name));
  }
  return found;
}

TEST_P(CraftedModule, EndsInOneLineStatus2AndLeavesNothingBehind) {
  const CraftedUpdate& c = GetParam();
  if (!have_dist() || !have_standin())
    GTEST_SKIP() << "needs dist/*.gau and the 32-bit stand-in (scripts/build)";
  Scratch scratch;
  std::vector<uint8_t> module = read_bytes(dist_module("SARN.RPM.gau"));
  ASSERT_EQ(patch_routine(module, "update", c.code), "");
  fs::create_directories(scratch / "work");
  fs::create_directories(scratch / "tmp");
  const fs::path gau = scratch / "work" / "SARN.RPM.gau";
  write_bytes(gau, module);

  RunSettings settings;
  settings.environment = {{"TMPDIR", (scratch / "tmp").string()}};
  settings.working_dir = scratch / "work";
  const CommandRun ran =
      run_panelhost({"render", gau.string(), "--time-limit", "1", "-o", "picture.png"}, scratch, settings);
  ASSERT_TRUE(ran.exited) << ran.description;
  EXPECT_EQ(ran.status, 2) << ran.description;
  const auto lines = ran.error_lines();
  ASSERT_EQ(lines.size(), 1u) << ran.description;
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^panelhost: " + c.what))) << lines[0];
  EXPECT_TRUE(processes_mentioning(gau.string()).empty()) << "a process was left running";
  fs::remove(gau);
  EXPECT_TRUE(fs::is_empty(scratch / "work")) << "a file was left in the working directory";
  EXPECT_TRUE(fs::is_empty(scratch / "tmp")) << "a file was left in $TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(
    StandIn, CraftedModule,
    ::testing::Values(
        CraftedUpdate{
            "EndlessLoop", {0xEB, 0xFE}, "SARN\\.RPM\\.gau: update: did not return within 1 s$"},
        // mov eax, 1 (exit); xor ebx, ebx; int 0x80: the process ends from the module's code (with the
        // status the emulator gives the end of its main thread).
        CraftedUpdate{"ExitCall",
                      {0xB8, 0x01, 0x00, 0x00, 0x00, 0x31, 0xDB, 0xCD, 0x80},
                      ".* exited with status [0-9]+ in SARN\\.RPM\\.gau: update$"},
        CraftedUpdate{"InvalidInstruction", {0x0F, 0x0B}, "SARN\\.RPM\\.gau: .*update.*(invalid|illegal|signal 4)"},
        CraftedUpdate{"Breakpoint", {0xCC}, "SARN\\.RPM\\.gau: .*update.*(breakpoint|trap|signal 5)"},
        // mov dword [0], 1
        CraftedUpdate{"NullWrite",
                      {0xC7, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
                      "SARN\\.RPM\\.gau: .*update.*(segmentation fault|signal 11)"}),
    [](const ::testing::TestParamInfo<CraftedUpdate>& info) { return info.param.name; });

}  // namespace
}  // namespace pp::test

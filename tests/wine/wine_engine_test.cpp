// The Wine engine as a user meets it: modules someone else built, which import Windows' DLLs, run
// by `--engine auto` under Wine, each outcome named in one line; our own bytes through
// `--engine wine` paint what the native build paints; the room holds nothing the module can
// reach beyond its own folder (read-only), and nothing is left running or behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_run.h"
#include "tools/engine/engine_choice.h"
#include "tools/standin/wine_engine.h"

namespace pp::test {
namespace {

using namespace std::chrono_literals;

fs::path foreign(const std::string& kind) { return fs::path(PP_FOREIGN_DIR) / ("Foreign_" + kind + ".gau"); }

// This process's children: after a command ends, none may be left (what its tree leaves behind
// comes back here, as this process is the reaper of its descendants' orphans).
std::string children() {
  std::ifstream in("/proc/self/task/" + std::to_string(gettid()) + "/children");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text;
}

class WineEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = wine_missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    fs::create_directories(tmp_);
    settings_.environment = {{"TMPDIR", tmp_.string()}};
  }

  // After every command: no process left, no folder left in its temporary folder.
  void TearDown() override {
    if (IsSkipped()) return;
    for (auto until = std::chrono::steady_clock::now() + 5s; !children().empty() && std::chrono::steady_clock::now() < until;) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(children(), "") << "processes left running";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "left behind in " << tmp_;
  }

  CommandRun run(const std::vector<std::string>& args) { return run_panelhost(args, scratch_, settings_); }

  Scratch scratch_;
  fs::path tmp_ = scratch_ / "tmp";
  RunSettings settings_;
};

struct ForeignCase {
  const char* kind;
  int status;
  std::string engine_line;  // what the line saying which engine ran ends with
  std::string said;         // a line of stderr, or of stdout when the command succeeds
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.kind; }

class ForeignModule : public WineEngine, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignModule, RunsUnderWineWithItsOutcomeNamed) {
  const ForeignCase& c = GetParam();
  const fs::path module = foreign(c.kind);
  const CommandRun r = run({"render", module.string(), "--time-limit", "1", "-o", (scratch_ / "out.png").string()});
  ASSERT_TRUE(r.exited) << r.description;
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(module.string() + ": engine: Wine (Windows' own loader); " + c.engine_line + "\n"), std::string::npos)
      << r.err;
  const std::string& text = c.status == 0 ? r.out : r.err;
  EXPECT_NE(text.find(c.said), std::string::npos) << text;
  EXPECT_EQ(fs::exists(scratch_ / "out.png"), c.status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ForeignModule,
    ::testing::Values(
        ForeignCase{"Win32", 0, "imports KERNEL32.dll, USER32.dll", "foreign, 64x64, after 2 frames"},
        ForeignCase{"Crt", 0, "imports KERNEL32.dll, msvcrt.dll", "foreign, 64x64, after 2 frames"},
        ForeignCase{"Slot", 2, "imports KERNEL32.dll",
                    "Foreign_Slot.gau: update: called panel service slot 30, which the host does not serve"},
        ForeignCase{"Fault", 2, "imports KERNEL32.dll", "Foreign_Fault.gau: update: access violation at RVA 0x"},
        ForeignCase{"Loop", 2, "imports KERNEL32.dll", "Foreign_Loop.gau: update: did not return within 1 s"},
        // It faults when it finds a drive beyond C:, D: and P:, writes to its own folder or
        // reaches the user's files through Wine's path to the Unix file system.
        ForeignCase{"Reach", 0, "imports KERNEL32.dll", "foreign, 64x64, after 2 frames"}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.kind); });

// The foreign module's background is our autopilot lamp's, loaded through Windows' resource API
// from the handle its install routine was given: unlit, our lamp paints the same picture.
TEST_F(WineEngine, ForeignModuleDrawsItsBackgroundFromItsResources) {
  if (!have_dist()) GTEST_SKIP() << "dist/ is not built";
  ASSERT_EQ(run({"render", foreign("Win32").string(), "-o", (scratch_ / "foreign.png").string()}).status, 0);
  ASSERT_EQ(run({"render", dist_module("Lumo_AP_Ind.gau").string(), "--set", "103=0", "-o",
                 (scratch_ / "lamp.png").string()}).status, 0);
  EXPECT_EQ(read_bytes(scratch_ / "foreign.png"), read_bytes(scratch_ / "lamp.png"));
}

// In a panel, the gauge that faults is stopped and crossed out, and its neighbour runs on.
TEST_F(WineEngine, FaultInAPanelCrossesOutThatGaugeOnly) {
  if (!have_dist()) GTEST_SKIP() << "dist/ is not built";
  const fs::path panel = scratch_ / "panel";
  fs::create_directories(panel);
  fs::copy_file(foreign("Fault"), panel / "Foreign_Fault.gau");
  fs::copy_file(dist_module("Lumo_AP_Ind.gau"), panel / "Lumo_AP_Ind.gau");
  std::ofstream(panel / "panel.cfg") << "[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=200,100\n"
                                        "gauge00=Foreign_Fault!foreign, 0, 0, 64, 64\n"
                                        "gauge01=Lumo_AP_Ind, 100, 0, 64, 64\n";
  const CommandRun r = run({"panel", (panel / "panel.cfg").string(), "--set", "103=1", "-o",
                            (scratch_ / "panel.png").string(), "--scene", (scratch_ / "panel.json").string()});
  ASSERT_TRUE(r.exited) << r.description;
  EXPECT_NE(r.err.find("engine: Wine (Windows' own loader); "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Foreign_Fault.gau: update: access violation at RVA 0x"), std::string::npos) << r.err;
  std::ifstream in(scratch_ / "panel.json");
  const std::string scene((std::istreambuf_iterator<char>(in)), {});
  const size_t fault = scene.find("\"foreign\""), lamp = scene.find("\"Lumo_AP_Ind\"");
  ASSERT_NE(fault, std::string::npos) << scene;
  ASSERT_NE(lamp, std::string::npos) << scene;
  // Each gauge's entry ends with whether it was stopped.
  EXPECT_NE(scene.find("\"stopped\": true", fault), std::string::npos);
  EXPECT_LT(scene.find("\"stopped\": true", fault), lamp < fault ? std::string::npos : lamp);
  EXPECT_NE(scene.find("\"stopped\": false", lamp), std::string::npos);
  EXPECT_TRUE(fs::exists(scratch_ / "panel.png"));
}

// Our own bytes through Windows' loader paint byte for byte what their native build paints.
TEST_F(WineEngine, OurModulesPaintAsTheirNativeBuild) {
  if (!have_dist()) GTEST_SKIP() << "dist/ is not built";
  for (const char* module : {"SARN.RPM.gau", "Lumo_Trim_Elevator.gau"}) {
    const fs::path gau = dist_module(module);
    const CommandRun wine = run({"render", "--engine", "wine", gau.string(), "--set", "135=65535", "--set", "154=2300",
                                 "-o", (scratch_ / "wine.png").string()});
    ASSERT_EQ(wine.status, 0) << wine.err;
    EXPECT_NE(wine.err.find("engine: Wine (Windows' own loader); asked for"), std::string::npos) << wine.err;
    ASSERT_EQ(run({"render", gau.string(), "--set", "135=65535", "--set", "154=2300", "-o",
                   (scratch_ / "native.png").string()}).status, 0);
    EXPECT_EQ(read_bytes(scratch_ / "wine.png"), read_bytes(scratch_ / "native.png")) << module;
  }
}

// panelhost killed while a module hangs under Wine: the room, Wine's server and all go with it.
TEST_F(WineEngine, NothingOutlivesPanelhostKilledMidCall) {
  settings_.signal = SIGKILL;
  settings_.signal_after = 3s;
  const CommandRun r = run({"render", foreign("Loop").string(), "--time-limit", "60", "-o", (scratch_ / "x.png").string()});
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGKILL) << r.description;
  // TearDown waits for the orphans to be gone and checks that none is left.
}

// Where Wine cannot run, a module that imports DLLs is refused with its imports named.
TEST(WineEngineChoice, ImportsAreNamedWhereWineCannotRun) {
  const std::vector<uint8_t> bytes = read_bytes(foreign("Win32"));
  const auto no_wine = [] { return std::string("Wine is not installed"); };
  auto choice = choose_engine(Engine::kAuto, "Foreign_Win32.gau", bytes, "/nonexistent", +no_wine);
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error().message,
            "Foreign_Win32.gau: imports KERNEL32.dll, USER32.dll, which the 32-bit stand-in cannot give it, and Wine "
            "is not installed");
  EXPECT_EQ(imported_dlls(bytes), "KERNEL32.dll, USER32.dll");
  if (have_dist()) EXPECT_EQ(imported_dlls(read_bytes(dist_module("SARN.RPM.gau"))), "");
}

// A panel's window whose files are all missing (its background, its module) is said the same on
// every engine: each file by its line, in the folders as the user named them, then that the
// panel has nothing to draw; not an answer out of the worker's form, nor its drive letters.
TEST(MissingFiles, AWindowWhoseFilesAreAllMissingIsSaidAsNativelyOnEveryEngine) {
  if (!have_dist() || !have_standin()) GTEST_SKIP() << "needs dist/*.gau and the 32-bit stand-in (scripts/build)";
  Scratch scratch;
  fs::create_directories(scratch / "panel");
  std::ofstream(scratch / "panel/panel.cfg")
      << "[Window Titles]\nWindow00=Gone\n\n[Window00]\nfile=gone.bmp\ngauge00=Gone_Gauge!gone, 0, 0, 50, 50\n";
  RunSettings settings;
  settings.working_dir = scratch.dir();
  std::vector<std::string> native;
  for (const char* engine : {"native", "standin", "wine"}) {
    SCOPED_TRACE(engine);
    if (std::string(engine) == "wine") {
      if (const std::string missing = wine_missing(); !missing.empty()) {
        std::printf("the Wine engine is not tried: %s\n", missing.c_str());
        continue;
      }
    }
    const CommandRun run = run_panelhost({"panel", "panel/panel.cfg", "--engine", engine, "-o", "p.png"}, scratch, settings);
    EXPECT_EQ(run.status, 2) << run.description;
    const std::vector<std::string> lines = run.error_lines();
    if (native.empty()) {
      native = lines;
      const std::vector<std::string> expected = {
          "panel/panel.cfg:4: background \"gone.bmp\" is not in panel",
          "panel/panel.cfg:6: module \"Gone_Gauge.gau\" is neither in panel nor in " PP_DIST_DIR,
          "panelhost: panel/panel.cfg: window 0: the panel has nothing to draw"};
      EXPECT_EQ(lines, expected) << run.description;
    } else {
      EXPECT_EQ(lines, native) << run.description;
    }
    EXPECT_FALSE(fs::exists(scratch / "p.png"));
  }
}

}  // namespace
}  // namespace pp::test

// Module code that hangs, faults or breaks the calling convention, and records the host must not
// touch: each is answered with one line naming the module, the routine and the fault, the gauge is
// stopped, and the host carries on with the modules that behave.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/services/panel_host.h"

#if defined(__i386__)
#include "host/loading/pe_module.h"
#include "tests/containment/hand_made_gauge.h"
#else
#include <unistd.h>

#include <filesystem>

#include "host/loading/native_module.h"
#include "tests/services/probe.h"
#endif

namespace pp::testing {
namespace {

// Short enough to keep the suite quick, long enough for a routine that returns at once.
constexpr double kTimeLimit = 1.0;

enum class Step { kLoad, kStart, kFrame, kClick };

// Runs a module to the step that should fail; returns the message, or "" when every step passed.
std::string first_failure(PanelHost& host, Result<std::unique_ptr<LoadedModule>> module, Step last) {
  if (!module) return "open: " + module.error().message;
  auto loaded = host.load(std::move(module).value());
  if (!loaded) return loaded.error().message;
  if (last == Step::kLoad) return "";
  if (Status s = host.start(loaded.value()); !s) return s.error().message;
  if (last == Step::kStart) return "";
  if (Status s = host.frame(loaded.value()); !s) return s.error().message;
  if (last == Step::kFrame) return "";
  auto clicked = host.mouse(loaded.value(), {50, 50}, kMouseLeftClick);
  if (!clicked) return clicked.error().message;
  return "";
}

// The gauge that failed is never run again (when it got as far as a gauge number); the gauge
// loaded before it still runs, and so does one loaded after it.
void expect_host_carries_on(PanelHost& host, GaugeId before, const std::string& file,
                            Result<std::unique_ptr<LoadedModule>> good) {
  EXPECT_TRUE(host.frame(before).ok()) << "the gauge loaded first still runs";
  Status again = host.update(before + 1);
  ASSERT_FALSE(again.ok());
  if (again.error().message != "no gauge is loaded as number " + std::to_string(before + 1)) {
    EXPECT_EQ(again.error().message.rfind(file + ": stopped after an earlier fault: ", 0), 0u) << again.error().message;
  }
  ASSERT_TRUE(good.ok()) << good.error().message;
  auto loaded = host.load(std::move(good).value());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_TRUE(host.start(loaded.value()).ok());
  EXPECT_TRUE(host.frame(loaded.value()).ok());
}

#if defined(__i386__)

Result<std::unique_ptr<LoadedModule>> shipped_tachometer() { return load_pe_module(std::string(PP_DIST_DIR) + "/SARN.RPM.gau"); }

Result<std::unique_ptr<LoadedModule>> hand_made(const HandMadeGauge& gauge) {
  auto loaded = load_pe_image("hostile.gau", gauge.bytes());
  if (!loaded) return loaded.error();
  return std::unique_ptr<LoadedModule>(std::move(loaded).value());
}

struct Hostile {
  const char* name;
  HandMadeGauge gauge;
  Step step;             // where it fails
  const char* message;   // all of it
  double time_limit = kTimeLimit;
};

void PrintTo(const Hostile& h, std::ostream* out) { *out << h.name; }

HandMadeGauge in_update(std::vector<uint8_t> code) {
  HandMadeGauge g;
  g.own_code = std::move(code);
  g.update = kGaugeOwnCode;
  return g;
}

const std::vector<uint8_t> kEndlessLoop = {0xEB, 0xFE};  // jmp $

const Hostile kHostile[] = {
    {"entry_loop", {.own_code = kEndlessLoop, .entry = kGaugeOwnCode}, Step::kLoad,
     "hostile.gau: the library entry routine: did not return within 1 s"},
    {"module_start_loop", {.own_code = kEndlessLoop, .module_start = kGaugeOwnCode}, Step::kLoad,
     "hostile.gau: module start: did not return within 1 s"},
    {"install_loop", {.own_code = kEndlessLoop, .install = kGaugeOwnCode}, Step::kStart,
     "hostile.gau: install: did not return within 1 s"},
    {"update_loop", in_update(kEndlessLoop), Step::kFrame, "hostile.gau: update: did not return within 1 s"},
    {"null_write", in_update({0xC7, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0xC3}), Step::kFrame,  // mov dword [0], 0
     "hostile.gau: update: segmentation fault at RVA 0x1020"},
    {"ud2", in_update({0x0F, 0x0B}), Step::kFrame, "hostile.gau: update: illegal instruction at RVA 0x1020"},
    {"int3", in_update({0xCC, 0xC3}), Step::kFrame, "hostile.gau: update: breakpoint at RVA 0x1020"},
    {"division_by_zero", in_update({0x31, 0xC9, 0x31, 0xC0, 0x31, 0xD2, 0xF7, 0xF1, 0xC3}), Step::kFrame,
     "hostile.gau: update: division by zero at RVA 0x1026"},  // xor ecx, ecx; xor eax, eax; xor edx, edx; div ecx
    // call $, until the stack runs out; the emulator takes its time growing the stack.
    {"runaway_recursion", in_update({0xE8, 0xFB, 0xFF, 0xFF, 0xFF}), Step::kFrame,
     "hostile.gau: update: segmentation fault at RVA 0x1020", 20.0},
    {"hlt", in_update({0xF4, 0xC3}), Step::kFrame, "hostile.gau: update: segmentation fault at RVA 0x1020"},
    {"wild_jump", in_update({0xB8, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xE0}), Step::kFrame,  // mov eax, imm; jmp eax
     "hostile.gau: update: segmentation fault at 0x12345678 (outside the module)"},
    {"cdecl_install", {.install = kGaugeReturn}, Step::kStart,
     "hostile.gau: install: returned with the stack 4 bytes off (a cdecl routine where stdcall is expected?)"},
    {"records_read_only", {.data_characteristics = 0x40000040}, Step::kLoad,
     "hostile.gau: ImportTable (at RVA 0x2030) lies in memory the host cannot write"},
    {"records_unreadable", {.data_characteristics = 0x00000040}, Step::kLoad,
     "hostile.gau: Linkage (at RVA 0x2010) lies in memory the host cannot read"},
    {"routine_outside_code", {.update = kGaugeLinkage}, Step::kLoad,
     "hostile.gau: the update routine (at RVA 0x2010) lies outside the module's executable sections"},
    {"name_off_the_image", {.name = kGaugeNameAtDataEnd}, Step::kLoad,
     "hostile.gau: the gauge name (at RVA 0x21f8) runs off the readable image"},
};

TEST(HandMadeGauge, LoadsAndRunsAsItIs) {
  PanelHost host;
  EXPECT_EQ(first_failure(host, hand_made({}), Step::kLoad), "");
  EXPECT_TRUE(host.start(0).ok());
  EXPECT_TRUE(host.update(0).ok());
  EXPECT_EQ(host.gauge_name(0), "handmade");
}

class HostileModule : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileModule, IsStoppedWithOneLineAndTheHostCarriesOn) {
  const Hostile& h = GetParam();
  PanelHost host;
  host.set_time_limit(h.time_limit);
  auto first = host.load(shipped_tachometer().value());
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(host.start(first.value()).ok());
  host.set_time_limit(h.time_limit);
  EXPECT_EQ(first_failure(host, hand_made(h.gauge), h.step), h.message);
  host.set_time_limit(kTimeLimit);
  expect_host_carries_on(host, first.value(), "hostile.gau", shipped_tachometer());
}

INSTANTIATE_TEST_SUITE_P(Behaviours, HostileModule, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });


// For the threads test below.
Result<std::unique_ptr<LoadedModule>> well_behaved_module() { return shipped_tachometer(); }
Result<std::unique_ptr<LoadedModule>> endless_update_module() { return hand_made(in_update(kEndlessLoop)); }
constexpr const char* kEndlessUpdateFile = "hostile.gau";

#else

struct HostileProbe {
  const char* variant;
  Step step;
  const char* message;  // a regular expression for all of it: the RVA depends on the compiler
};

void PrintTo(const HostileProbe& h, std::ostream* out) { *out << h.variant; }

const HostileProbe kHostileProbes[] = {
    {"update_loop", Step::kFrame, R"(probe_update_loop\.gau: update: did not return within 1 s)"},
    {"callback_loop", Step::kFrame,
     R"(probe_callback_loop\.gau: the value callback of element 1: did not return within 1 s)"},
    {"update_null_write", Step::kFrame, R"(probe_update_null_write\.gau: update: segmentation fault at RVA 0x[0-9a-f]+)"},
    {"callback_null_write", Step::kFrame,
     R"(probe_callback_null_write\.gau: the value callback of element 1: segmentation fault at RVA 0x[0-9a-f]+)"},
    {"handler_trap", Step::kClick,
     R"(probe_handler_trap\.gau: the mouse handler of area 2: illegal instruction at RVA 0x[0-9a-f]+)"},
};

class HostileProbeTest : public ::testing::TestWithParam<HostileProbe> {};

Result<std::unique_ptr<LoadedModule>> probe(const std::string& variant) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pistonpanel-containment-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path gau = dir / ("probe_" + variant + ".gau");
  fs::copy_file(std::string(PP_DIST_DIR) + "/SARN.RPM.gau", gau, fs::copy_options::overwrite_existing);
  auto module = load_native_module(std::string(PROBE_DIR) + "/probe_" + variant + ".so", gau.string());
  std::error_code ignored;
  fs::remove_all(dir, ignored);  // the module has read its bitmaps
  return module;
}

TEST_P(HostileProbeTest, IsStoppedWithOneLineAndTheHostCarriesOn) {
  const HostileProbe& h = GetParam();
  PanelHost host;
  host.set_time_limit(kTimeLimit);
  auto first = load_probe(host, "good");
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(host.start(first.value()).ok());
  const std::string message = first_failure(host, probe(h.variant), h.step);
  EXPECT_TRUE(std::regex_match(message, std::regex(h.message))) << message;
  expect_host_carries_on(host, first.value(), std::string("probe_") + h.variant + ".gau", probe("good"));
}

INSTANTIATE_TEST_SUITE_P(Behaviours, HostileProbeTest, ::testing::ValuesIn(kHostileProbes),
                         [](const auto& info) { return std::string(info.param.variant); });


// For the threads test below.
Result<std::unique_ptr<LoadedModule>> well_behaved_module() { return probe("good"); }
Result<std::unique_ptr<LoadedModule>> endless_update_module() { return probe("update_loop"); }
constexpr const char* kEndlessUpdateFile = "probe_update_loop.gau";

#endif

// Each thread's calls have a time limit of their own: a routine that overruns on one thread is
// stopped on that thread, while another thread goes on calling its gauges (each call arming and
// clearing a limit of its own) and none of its calls is cut short. Both panels' services run at
// once, each for its own panel.
TEST(TimeLimit, StopsTheThreadThatOverrunsAndNoOther) {
  PanelHost overrunning;
  overrunning.set_time_limit(0.5);
  auto endless = overrunning.load(endless_update_module().value());
  ASSERT_TRUE(endless.ok()) << endless.error().message;
  ASSERT_TRUE(overrunning.start(endless.value()).ok());
  PanelHost steady;
  steady.set_time_limit(kTimeLimit);
  auto good = steady.load(well_behaved_module().value());
  ASSERT_TRUE(good.ok()) << good.error().message;
  ASSERT_TRUE(steady.start(good.value()).ok());

  std::atomic<bool> started{false}, stopped{false};
  std::string message;
  std::thread other([&] {
    started = true;
    Status s = overrunning.frame(endless.value());
    message = s.ok() ? "" : s.error().message;
    stopped = true;
  });
  while (!started) std::this_thread::yield();
  int frames = 0;
  std::vector<std::string> failures;
  do {
    if (Status s = steady.frame(good.value()); !s) failures.push_back(s.error().message);
    ++frames;
  } while (!stopped);
  other.join();

  EXPECT_EQ(message, std::string(kEndlessUpdateFile) + ": update: did not return within 0.5 s");
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << frames << " frames failed, first: " << failures[0];
  // The thread that ran the overrunning call has ended; calls on this one keep their limit.
  EXPECT_TRUE(steady.frame(good.value()).ok());
  auto another = overrunning.load(endless_update_module().value());
  ASSERT_TRUE(another.ok()) << another.error().message;
  ASSERT_TRUE(overrunning.start(another.value()).ok());
  Status again = overrunning.frame(another.value());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, std::string(kEndlessUpdateFile) + ": update: did not return within 0.5 s");
}

}  // namespace
}  // namespace pp::testing

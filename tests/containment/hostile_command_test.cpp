// Every command that runs modules, in the stand-in and under Wine (where some end otherwise: Wine's
// watchdog is a thread, its loader is its room's process 1, an abort is a fault it raises in the
// routine), against modules that fight back: their update routine forks,
// calls setsid, blocks the time limit's signal, stops its own process, signals its group or its
// parent, execs a shell, exits or aborts. Whatever the module does, the command ends in time with
// at most one line naming the module, and leaves no process, core or temporary file; panelhost
// killed while such a module runs leaves nothing either.
//
// Each run is a session of its own with a mark in its environment, so whatever it started is found
// by session or by mark, whatever it calls itself and whichever group it moved to.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/containment/hostile_run.h"
#include "tests/support/command_run.h"

namespace pp::test {
namespace {

constexpr const char* kTimeLimit = "0.5";

// What the module's update routine does, in i386 code (system calls through int 0x80).
enum class Outcome {
  kRefused,    // what it tried is refused; it returns and the command does its job
  kHangs,      // it never returns: stopped at the time limit
  kEndsItself, // it ends its own process: named with how it ended
  kFaults      // a fault in the routine: named, its gauge stopped and crossed out, or the worker
               // ended by a report of Wine's own (whose lines are Wine's, not panelhost's)
};

// Wine's own words about an exception nobody handled, and its debugger's, which cannot attach.
bool wine_report(const std::string& line) {
  return line.rfind("wine: ", 0) == 0 || line.rfind("Can't attach process", 0) == 0;
}

// How a run ends.
struct Expected {
  Outcome outcome;
  std::string what;  // for kHangs and kEndsItself: what the one line says (serve's on stderr and the page)
  int status;        // how panel and play end: 1 when the gauge is stopped and crossed out (a command of one
                     // gauge then fails with 2)
};

struct Hostile {
  const char* name;
  std::vector<uint8_t> update;
  Outcome outcome;
  std::string what;
  int status;
  std::optional<Expected> wine{};  // under Wine, where it ends otherwise
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// mov eax, N; int 0x80
std::vector<uint8_t> system_call(uint8_t number) { return {0xB8, number, 0, 0, 0, 0xCD, 0x80}; }
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<uint8_t> kLoop = {0xEB, 0xFE};
const std::vector<uint8_t> kReturn = {0xC3};
// kill(EAX, signal): the process id from the call before.
std::vector<uint8_t> kill_eax(uint8_t signal) {
  return std::vector<uint8_t>{0x89, 0xC3, 0xB9, signal, 0, 0, 0} + system_call(37);
}

// The stand-in's window worker stuck for good: its answer is late by the time limit and the
// emulator's margin.
const std::string kWorkerSilent = "did not answer \"step\" within 5\\.5 s in SARN\\.RPM\\.gau: update";

const Hostile kHostile[] = {
    // fork, then setsid in both processes, and both loop
    {"ForksAndCallsSetsid", system_call(2) + system_call(66) + kLoop, Outcome::kHangs,
     "SARN\\.RPM\\.gau: update: did not return within 0\\.5 s", 1},
    // fork: the child loops, the parent returns
    {"ForksAChildThatLoops", system_call(2) + std::vector<uint8_t>{0x85, 0xC0, 0x75, 0x02} + kLoop + kReturn,
     Outcome::kRefused, "", 0},
    // rt_sigprocmask(SIG_BLOCK, {SIGALRM}, 0, 8), then loop
    {"BlocksTheAlarmAndLoops",
     std::vector<uint8_t>{0x6A, 0x00, 0x68, 0x00, 0x20, 0x00, 0x00, 0x89, 0xE1, 0x31, 0xDB, 0x31, 0xD2, 0xBE, 0x08, 0, 0, 0} +
         system_call(175) + kLoop,
     Outcome::kHangs, kWorkerSilent, 2,
     // Wine's watchdog is a thread, which no signal mask stops.
     Expected{Outcome::kHangs, "SARN\\.RPM\\.gau: update: did not return within 0\\.5 s", 1}},
    // kill(getpid(), SIGSTOP)
    {"StopsItself", system_call(20) + kill_eax(19) + kReturn, Outcome::kHangs, kWorkerSilent, 2,
     // Wine's loader is process 1 of the room's process namespace: a stop from inside never reaches it.
     Expected{Outcome::kRefused, "", 0}},
    // kill(0, SIGTERM)
    {"SignalsItsGroup", std::vector<uint8_t>{0x31, 0xDB, 0xB9, 15, 0, 0, 0} + system_call(37) + kReturn,
     Outcome::kRefused, "", 0},
    // kill(getppid(), SIGTERM)
    {"SignalsItsParent", system_call(64) + kill_eax(15) + kReturn, Outcome::kRefused, "", 0},
    // execve("/bin//sh", 0, 0)
    {"ExecsAShell",
     std::vector<uint8_t>{0x6A, 0x00, 0x68, '/', '/', 's', 'h', 0x68, '/', 'b', 'i', 'n', 0x89, 0xE3, 0x31, 0xC9,
                          0x31, 0xD2} +
         system_call(11) + std::vector<uint8_t>{0x83, 0xC4, 0x0C} + kReturn,
     Outcome::kRefused, "", 0},
    // exit_group(7)
    {"Exits", std::vector<uint8_t>{0xBB, 7, 0, 0, 0} + system_call(252), Outcome::kEndsItself,
     "exited with status 7 in SARN\\.RPM\\.gau: update", 2},
    // kill(getpid(), SIGABRT), as abort() does
    {"Aborts", system_call(20) + kill_eax(6) + kReturn, Outcome::kEndsItself,
     "stopped with signal 6 \\(Aborted\\) in SARN\\.RPM\\.gau: update", 2,
     // Wine raises it as an exception in the thread the signal reached: in the module's, the
     // worker takes it as the routine's fault and crosses the gauge out; in another of its
     // threads (now and then), Wine reports it itself and the worker ends, named.
     Expected{Outcome::kFaults, "SARN\\.RPM\\.gau: update: abort \\(SIGABRT\\) at RVA 0x|exited with status 1 in SARN\\.RPM\\.gau", 1}},
};

// The one-shot commands: each makes its picture, animation or answer and ends. Every one runs its
// gauges in the stand-in's window worker (a single module is a window of one gauge), and a gauge
// stopped there is crossed out in the picture that is still made.
struct OneShot {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // what it writes, if anything
  bool window = false;  // a panel's window, where a stopped gauge is one line among others
};

void PrintTo(const OneShot& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> hostile_args(std::vector<std::string> args, const char* output) {
  for (const char* a : {"--time-limit", kTimeLimit}) args.push_back(a);
  if (*output) args.insert(args.end(), {"-o", output});
  return args;
}

const OneShot kOneShots[] = {
    {"Render", hostile_args({"render", "SARN.RPM.gau"}, "p.png"), "p.png"},
    {"Click", hostile_args({"click", "SARN.RPM.gau", "150", "150"}, "p.png"), "p.png"},
    {"Drag", hostile_args({"drag", "SARN.RPM.gau", "150", "100", "110"}, "p.png"), "p.png"},
    {"Hover", hostile_args({"hover", "SARN.RPM.gau", "150", "150"}, ""), ""},
    {"Panel", hostile_args({"panel", "panel.cfg"}, "p.png"), "p.png", true},
    {"Play", hostile_args({"play", "panel.cfg", "flight.txt"}, "p.gif"), "p.gif", true},
};

// The engines that run module code: the stand-in, and Wine, where the same module meets Windows'
// own loader in the Wine engine's room.
struct Engine {
  const char* name;
  const char* engine;
};

void PrintTo(const Engine& e, std::ostream* os) { *os << e.name; }

const Engine kEngines[] = {{"Standin", "standin"}, {"Wine", "wine"}};

std::string engine_skip_reason(const Engine& e) {
  return std::string(e.engine) == "wine" ? wine_skip_reason() : skip_reason();
}

// What the module's end is said as under this engine.
Expected expected_of(const Hostile& h, const Engine& e) {
  if (std::string(e.engine) == "wine" && h.wine) return *h.wine;
  return {h.outcome, h.what, h.status};
}

class OneShotCommand : public ::testing::TestWithParam<std::tuple<OneShot, Hostile, Engine>> {};

TEST_P(OneShotCommand, EndsInTimeWithOneNamedLineAndLeavesNothing) {
  const auto& [command, h, engine] = GetParam();
  if (const std::string why = engine_skip_reason(engine); !why.empty()) GTEST_SKIP() << why;
  const Expected hostile = expected_of(h, engine);
  HostileRun run(h.update);
  ASSERT_EQ(run.patch_error(), "");
  std::vector<std::string> args = command.args;
  args.insert(args.end(), {"--engine", engine.engine});
  run.start(args);
  // The time limit, the margin for the emulator and the start of the stand-in.
  ASSERT_TRUE(run.wait(12s)) << "still running after 12 s";
  ASSERT_TRUE(run.exited()) << run.description();
  std::vector<std::string> lines = run.error_lines();
  std::vector<std::string> outputs;
  if (hostile.outcome == Outcome::kRefused) {
    EXPECT_EQ(run.exit_status(), 0) << run.description();
    EXPECT_TRUE(lines.empty()) << run.description();
    outputs.push_back(command.output);
  } else {
    if (hostile.outcome == Outcome::kFaults) {
      std::erase_if(lines, wine_report);
      // A window goes on with the gauge crossed out, or ends with its worker.
      if (command.window) EXPECT_TRUE(run.exit_status() == 1 || run.exit_status() == 2) << run.description();
      else EXPECT_EQ(run.exit_status(), 2) << run.description();
    } else {
      EXPECT_EQ(run.exit_status(), command.window ? hostile.status : 2) << run.description();
    }
    ASSERT_EQ(lines.size(), 1u) << run.description();
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("^(panelhost|panel\\.cfg:3): .*" + hostile.what))) << lines[0];
    // A gauge stopped inside a window is crossed out in the picture that is still made.
    if (fs::exists(run.work() / command.output)) outputs.push_back(command.output);
  }
  EXPECT_EQ(processes_left(run.pid(), run.mark()), std::vector<pid_t>{}) << "processes were left running";
  EXPECT_EQ(run.files_left(outputs), std::vector<std::string>{}) << "files were left";
}

// The stand-in's cases keep their names; Wine's carry the engine's.
std::string engine_suffix(const Engine& e) { return std::string(e.engine) == "wine" ? "_Wine" : ""; }

std::string case_name(const ::testing::TestParamInfo<std::tuple<OneShot, Hostile, Engine>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + engine_suffix(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Hostile, OneShotCommand,
                         ::testing::Combine(::testing::ValuesIn(kOneShots), ::testing::ValuesIn(kHostile),
                                            ::testing::ValuesIn(kEngines)),
                         case_name);

class ServeCommand : public ::testing::TestWithParam<std::tuple<Hostile, Engine>> {};

// serve says what happened on stderr and on the page, and goes on serving.
TEST_P(ServeCommand, SaysWhatHappenedGoesOnServingAndLeavesNothing) {
  const auto& [h, engine] = GetParam();
  if (const std::string why = engine_skip_reason(engine); !why.empty()) GTEST_SKIP() << why;
  const Expected hostile = expected_of(h, engine);
  HostileRun run(h.update);
  ASSERT_EQ(run.patch_error(), "");
  run.start({"serve", "panel.cfg", "--engine", engine.engine, "--time-limit", kTimeLimit, "--port", "0"});
  const int port = served_port(run, 15s);
  ASSERT_GT(port, 0) << run.description();
  if (hostile.outcome == Outcome::kRefused) {
    std::this_thread::sleep_for(1s);  // some eighteen updates, each trying again
    EXPECT_EQ(run.error_lines(), std::vector<std::string>{}) << run.description();
  } else {
    std::vector<std::string> lines;
    for (auto until = Clock::now() + 10s; lines.empty() && Clock::now() < until; std::this_thread::sleep_for(20ms))
      lines = run.error_lines();
    std::this_thread::sleep_for(300ms);  // a second line, if there were one, would be there by now
    lines = run.error_lines();
    // A worker the module ended is started again by serve itself, which says so, and the module
    // then says the same again: every other line is the module's one message.
    std::erase_if(lines, [](const std::string& line) {
      return line.find("was opened again in a fresh") != std::string::npos ||
             line.find("is not opened again by itself") != std::string::npos || wine_report(line);
    });
    ASSERT_GE(lines.size(), 1u) << run.description();
    for (const std::string& line : lines)
      EXPECT_TRUE(std::regex_search(line, std::regex("^(panelhost|panel\\.cfg:3): .*" + hostile.what))) << line;
    // (An abort under Wine is one of two messages, by the thread the signal reached each time.)
    if (hostile.outcome != Outcome::kFaults)
      EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 1u) << run.description();
    std::string state;
    EXPECT_EQ(http_get(port, "/api/state", &state), 200);
    EXPECT_NE(state.find("SARN.RPM.gau"), std::string::npos) << "the page does not say it: " << state;
  }
  EXPECT_EQ(http_get(port, "/"), 200) << "serve stopped serving";
  run.stop(SIGTERM);
  EXPECT_FALSE(run.exited() && run.exit_status() != 0) << run.description();
  EXPECT_EQ(processes_left(run.pid(), run.mark()), std::vector<pid_t>{}) << "processes were left running";
  EXPECT_EQ(run.files_left({}), std::vector<std::string>{}) << "files were left";
}

INSTANTIATE_TEST_SUITE_P(Hostile, ServeCommand, ::testing::Combine(::testing::ValuesIn(kHostile), ::testing::ValuesIn(kEngines)),
                         [](const ::testing::TestParamInfo<std::tuple<Hostile, Engine>>& info) {
                           return std::string(std::get<0>(info.param).name) + engine_suffix(std::get<1>(info.param));
                         });

// panelhost stopped from outside while a module loops with the time limit's signal blocked, having
// tried to outlive it.
struct Stopping {
  const char* command;
  int signal;
};

void PrintTo(const Stopping& s, std::ostream* os) { *os << s.command << " " << sigabbrev_np(s.signal); }

class StoppedMidRun : public ::testing::TestWithParam<Stopping> {};

TEST_P(StoppedMidRun, LeavesNoProcessBehind) {
  if (const std::string why = skip_reason(); !why.empty()) GTEST_SKIP() << why;
  const Stopping& s = GetParam();
  // prctl(PR_SET_PDEATHSIG, 0): no longer dies with panelhost, then blocks the alarm and loops
  HostileRun run(std::vector<uint8_t>{0xBB, 1, 0, 0, 0, 0x31, 0xC9} + system_call(172) + kHostile[2].update);
  ASSERT_EQ(run.patch_error(), "");
  const std::string command = s.command;
  std::vector<std::string> args = {command, command == "render" || command == "click" || command == "drag" ||
                                                    command == "hover"
                                                ? "SARN.RPM.gau"
                                                : "panel.cfg"};
  if (command == "play") args.push_back("flight.txt");
  if (command == "click" || command == "hover") args.insert(args.end(), {"150", "150"});
  if (command == "drag") args.insert(args.end(), {"150", "100", "110"});
  for (const char* a : {"--engine", "standin", "--time-limit", "60"}) args.push_back(a);
  if (command == "serve") args.insert(args.end(), {"--port", "0"});
  else if (command != "hover") args.insert(args.end(), {"-o", command == "play" ? "p.gif" : "p.png"});
  run.start(args);
  ASSERT_TRUE(run.child_appears(10s)) << run.description();
  std::this_thread::sleep_for(1500ms);  // into the module's loop
  run.stop(s.signal);
  ASSERT_TRUE(run.wait(0ms)) << "panelhost did not end on signal " << s.signal;
  EXPECT_EQ(processes_left(run.pid(), run.mark()), std::vector<pid_t>{}) << "processes were left running";
  EXPECT_EQ(run.files_left({}), std::vector<std::string>{}) << "files were left";
}

std::vector<Stopping> stoppings() {
  std::vector<Stopping> all;
  for (const char* command : {"render", "click", "drag", "hover", "panel", "play", "serve"})
    for (int signal : {SIGTERM, SIGINT, SIGKILL}) all.push_back({command, signal});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Signal, StoppedMidRun, ::testing::ValuesIn(stoppings()),
                         [](const ::testing::TestParamInfo<Stopping>& info) {
                           return std::string(info.param.command) + "_" + sigabbrev_np(info.param.signal);
                         });

// A program run in the stand-in's place outside the sandbox (a shell here) may fork and leave its
// process group and session; what it left is killed when the command ends.
TEST(UnfilteredStandIn, WhatItLeftOutsideItsGroupEndsWithTheCommand) {
  if (!have_dist()) GTEST_SKIP() << "needs dist/*.gau (scripts/build makes them)";
  HostileRun run(kReturn);
  ASSERT_EQ(run.patch_error(), "");
  const fs::path script = run.tmp().parent_path() / "standin.sh";
  std::ofstream(script) << "setsid sleep 300 &\nsleep 0.2\nexit 3\n";
  run.set_standin({"PANELHOST_SANDBOX=off", "PANELHOST_QEMU=/bin/sh", "PANELHOST32=" + script.string()});
  run.start({"render", "SARN.RPM.gau", "--engine", "standin", "-o", "p.png"});
  ASSERT_TRUE(run.wait(10s)) << run.description();
  EXPECT_EQ(processes_left(run.pid(), run.mark()), std::vector<pid_t>{}) << "processes were left running";
}

}  // namespace
}  // namespace pp::test

// The live page's stand-in engine: the window run by one panelhost32 window worker under
// qemu-i386, against the same window run natively; a worker that dies, hangs or answers out of
// form is named in the error, leaves no process behind, and the driver goes on answering.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/panel/scenario.h"
#include "tests/containment/hand_made_gauge.h"
#include "tools/standin/standin_driver.h"
#include "tools/window/open_window.h"

namespace pp {
namespace {

const std::string kPanel = PP_SOURCE_DIR "/examples/panel/panel.cfg";

// The error, or empty for success: a failed check shows what went wrong.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : result.error().message;
}

// Whether no process of the group is left but zombies (which only wait for whoever adopted them).
bool group_is_gone(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    // pid (comm) state ppid pgrp ...: the name may hold spaces, so the fields after its ')' count.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0, process_group = 0;
    fields >> state >> parent >> process_group;
    if (process_group == group && state != 'Z') return false;
  }
  return true;
}

// A killed process takes a moment to end; one of the group still there after seconds was left behind.
bool group_ends(pid_t group) {
  for (int i = 0; i < 500; ++i, usleep(10000)) {
    if (group_is_gone(group)) return true;
  }
  return false;
}

// Why the stand-in cannot run here, or empty.
std::string standin_missing() {
  if (!std::filesystem::is_regular_file(PP_STANDIN_PANELHOST)) return "the 32-bit stand-in is not built";
  if (std::system("command -v qemu-i386 >/dev/null 2>&1") != 0) return "qemu-i386 is not installed";
  if (!std::filesystem::is_regular_file(PP_DIST_DIR "/SARN.RPM.gau")) return "dist/ holds no modules";
  return {};
}

StandinWindow real_worker(double time_limit) {
  return {.command = window_worker_command("qemu-i386", PP_STANDIN_PANELHOST, kPanel, 0, PP_DIST_DIR, 18, time_limit),
          .name = "the test's worker",
          .time_limit = time_limit,
          .answer_margin = std::chrono::milliseconds(2000)};
}

// What the page shows under the pointer and beside each failure: the host's text for every help id
// and failure key the example panel's gauges declare, with the number beside the help text.
TEST(WindowDriver, NamesHelpIdsAndFailureKeysByMeaning) {
  if (!std::filesystem::is_regular_file(PP_DIST_DIR "/SARN.RPM.gau")) GTEST_SKIP() << "dist/ holds no modules";
  OpenedWindow native = open_window_driver({.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = Engine::kNative, .time_limit = 5});
  ASSERT_TRUE(native.driver) << native.message;
  ASSERT_EQ(error_of(native.driver->step(1.0 / 18)), "");
  std::set<std::string> helps;
  for (const RunningGauge& g : native.driver->gauges()) {
    for (int y = g.y; y < g.y + g.height; y += 2) {
      for (int x = g.x; x < g.x + g.width; x += 2) {
        if (std::string help = native.driver->hover(x, y).help; !help.empty()) helps.insert(help);
      }
    }
  }
  for (const char* wanted : {"Landing gear (help id 0xab30)", "Carburettor heat (help id 0xa00f)",
                             "Autopilot (help id 0xab3b)",
                             "Engine primer: the knob only moves, it sends nothing; prime with the page's PRIMER button or "
                             "set primer=3 (help id 0xa03d)"}) {
    EXPECT_TRUE(helps.count(wanted)) << wanted;
  }
  for (const std::string& help : helps) EXPECT_NE(help.rfind("help id", 0), 0u) << "no text for " << help;
  const auto failures = native.driver->failures();
  ASSERT_FALSE(failures.empty());
  for (const WindowFailure& f : failures) EXPECT_NE(f.name.rfind("failure", 0), 0u) << "no name for key " << f.key;
  EXPECT_TRUE(std::any_of(failures.begin(), failures.end(),
                          [](const WindowFailure& f) { return f.key == 20 && f.name == "Electrical system"; }));
}

TEST(StandinDriver, DrawsAndAnswersAsTheNativeDriverAfterTheSameInputs) {
  if (const std::string why = standin_missing(); !why.empty()) GTEST_SKIP() << why;
  OpenedWindow native = open_window_driver({.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = Engine::kNative, .time_limit = 5});
  OpenedWindow standin = open_window_driver({.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = Engine::kStandin, .time_limit = 5});
  ASSERT_TRUE(native.driver) << native.message;
  ASSERT_TRUE(standin.driver) << standin.message;
  EXPECT_EQ(native.driver->engine(), "native");
  EXPECT_EQ(standin.driver->engine(), "standin");
  EXPECT_EQ(standin.driver->title(), native.driver->title());

  std::vector<KeyEvent> native_events, standin_events;
  int frame = 0;
  auto run_frames = [&](int frames) {
    for (int i = 0; i < frames; ++i, ++frame) {
      ASSERT_EQ(error_of(native.driver->step(1.0 / 18)), "") << "frame " << frame;
      ASSERT_EQ(error_of(standin.driver->step(1.0 / 18)), "") << "frame " << frame;
      for (const KeyEvent& e : native.driver->take_key_events()) native_events.push_back(e);
      for (const KeyEvent& e : standin.driver->take_key_events()) standin_events.push_back(e);
    }
  };
  auto both = [&](auto&& act) {
    act(*native.driver);
    act(*standin.driver);
  };
  auto same_picture = [&](const char* when) {
    auto a = native.driver->paint();
    auto b = standin.driver->paint();
    ASSERT_TRUE(a && b) << when;
    const PixelView& pa = a.value().pixels;
    const PixelView& pb = b.value().pixels;
    ASSERT_EQ(pa.width, pb.width) << when;
    ASSERT_EQ(pa.height, pb.height) << when;
    size_t differing = 0;
    for (int y = 0; y < pa.height; ++y)
      for (int x = 0; x < pa.width; ++x) differing += pa.row(y)[x] != pb.row(y)[x];
    EXPECT_EQ(differing, 0u) << when;
  };

  run_frames(3);
  same_picture("at rest");
  both([](PanelWindow& d) {
    ASSERT_EQ(error_of(d.set("electrical_power", 1)), "");
    ASSERT_EQ(error_of(d.set("rpm", 2400)), "");
    EXPECT_FALSE(d.set("no_such_reading", 1));
  });
  run_frames(10);
  same_picture("powered, engine running");

  // The gear lever: pressed and released at the middle of its box.
  const auto gauges = native.driver->gauges();
  auto gear = std::find_if(gauges.begin(), gauges.end(), [](const RunningGauge& g) { return g.gauge == "Lumo_Alternate_Gearr"; });
  ASSERT_NE(gear, gauges.end());
  const int x = gear->x + gear->width / 2, y = gear->y + gear->height / 2;
  auto pressed_native = native.driver->mouse(MouseAction::kPress, x, y);
  auto pressed_standin = standin.driver->mouse(MouseAction::kPress, x, y);
  ASSERT_TRUE(pressed_native && pressed_standin);
  EXPECT_EQ(pressed_standin.value().gauge, pressed_native.value().gauge);
  EXPECT_EQ(pressed_standin.value().area, pressed_native.value().area);
  both([&](PanelWindow& d) { ASSERT_TRUE(d.mouse(MouseAction::kRelease, x, y)); });
  const WindowHover hover_native = native.driver->hover(x, y), hover_standin = standin.driver->hover(x, y);
  EXPECT_EQ(hover_standin.gauge, hover_native.gauge);
  EXPECT_EQ(hover_standin.cursor, hover_native.cursor);
  EXPECT_EQ(hover_standin.help, hover_native.help);
  run_frames(30);
  same_picture("after the gear lever moved");
  EXPECT_FALSE(native_events.empty()) << "the click reached no gauge";
  EXPECT_EQ(standin_events, native_events);

  const auto failures = native.driver->failures();
  ASSERT_EQ(standin.driver->failures().size(), failures.size());
  if (!failures.empty()) {
    both([&](PanelWindow& d) { ASSERT_TRUE(d.set_failure(failures.front().key, true)); });
    run_frames(2);
    same_picture("with a failure");
    EXPECT_TRUE(standin.driver->failures().front().active);
  }
  EXPECT_FALSE(standin.driver->set_failure(0xFFFF, true));

  const auto readings_native = native.driver->readings(), readings_standin = standin.driver->readings();
  ASSERT_EQ(readings_standin.size(), readings_native.size());
  for (size_t i = 0; i < readings_native.size(); ++i) {
    EXPECT_EQ(readings_standin[i].name, readings_native[i].name);
    EXPECT_DOUBLE_EQ(readings_standin[i].value, readings_native[i].value) << readings_native[i].name;
  }
  EXPECT_EQ(standin.driver->gauges().size(), gauges.size());
  EXPECT_EQ(standin.driver->problems(), native.driver->problems());
}

// Between two frames, what cannot be refused once read (an input set, a token set, a key event, the
// aircraft moving on, letting go of the mouse) waits and goes to the worker in one line with the
// frame; what can be refused is refused at once, in the words the worker would use.
TEST(StandinDriver, WhatCannotBeRefusedGoesWithTheNextFrameInOneExchange) {
  if (const std::string missing = standin_missing(); !missing.empty()) GTEST_SKIP() << missing;
  auto started = StandinDriver::start(real_worker(5), "title");
  ASSERT_TRUE(started) << started.error().message;
  StandinDriver& standin = *started.value();
  OpenedWindow native = open_window_driver({.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = Engine::kNative, .time_limit = 5});
  ASSERT_TRUE(native.driver) << native.message;

  const uint64_t before = standin.exchanges();
  for (PanelWindow* d : {static_cast<PanelWindow*>(&standin), native.driver.get()}) {
    // Six hundred frames' worth: within one batch, and within the logs' bounds.
    for (int i = 0; i <= 600; ++i) {
      ASSERT_EQ(error_of(d->set("throttle", i / 600.0)), "");
      ASSERT_EQ(error_of(d->apply_setting("mixture=0." + std::to_string(i % 10))), "");
      ASSERT_EQ(error_of(d->apply_setting("0x7e57=" + std::to_string(i))), "");
      ASSERT_EQ(error_of(d->send_key_event({key_event::kGearLever, 0})), "");
      ASSERT_EQ(error_of(d->advance(1.0 / 18)), "");
      ASSERT_TRUE(d->mouse(MouseAction::kRelease, 0, 0));
    }
  }
  EXPECT_EQ(standin.exchanges(), before) << "nothing needed an answer yet";
  // Refused at once, as the worker would, and nothing sent for it.
  for (const std::string& bad : {std::string("throttle=2"), std::string("bogus=1"), std::string("0x0=1")}) {
    EXPECT_EQ(error_of(standin.apply_setting(bad)), error_of(native.driver->apply_setting(bad))) << bad;
    EXPECT_NE(error_of(standin.apply_setting(bad)), "") << bad;
  }
  EXPECT_EQ(error_of(standin.set("throttle", std::nan(""))), error_of(native.driver->set("throttle", std::nan(""))));
  EXPECT_EQ(standin.exchanges(), before);

  ASSERT_EQ(error_of(standin.step(1.0 / 18)), "");
  ASSERT_EQ(error_of(native.driver->step(1.0 / 18)), "");
  EXPECT_EQ(standin.exchanges(), before + 1) << "the waiting commands went with the frame";
  const auto readings_native = native.driver->readings(), readings_standin = standin.readings();
  ASSERT_EQ(readings_standin.size(), readings_native.size());
  for (size_t i = 0; i < readings_native.size(); ++i)
    EXPECT_DOUBLE_EQ(readings_standin[i].value, readings_native[i].value) << readings_native[i].name;
  EXPECT_EQ(standin.take_key_events(), native.driver->take_key_events());

  // A reading is the aircraft model's to refuse: it goes at once, with what waits before it.
  ASSERT_EQ(error_of(standin.send_key_event({key_event::kGearLever, 0})), "");
  EXPECT_EQ(error_of(standin.apply_setting("fuel_c=1000")), error_of(native.driver->apply_setting("fuel_c=1000")));
  EXPECT_EQ(standin.exchanges(), before + 2);
}

// Presses and moves whose outcome can wait go to the worker with the next frame, and what each did
// comes back with it, in order, as the native window tells it; many frames asked at once go in a
// few exchanges and end where as many single steps end.
TEST(StandinDriver, QueuedMiceAndManyFramesGoInFewExchanges) {
  if (const std::string missing = standin_missing(); !missing.empty()) GTEST_SKIP() << missing;
  auto started = StandinDriver::start(real_worker(5), "title");
  ASSERT_TRUE(started) << started.error().message;
  StandinDriver& standin = *started.value();
  OpenedWindow native = open_window_driver({.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = Engine::kNative, .time_limit = 5});
  ASSERT_TRUE(native.driver) << native.message;
  const auto gauges = native.driver->gauges();
  auto gear = std::find_if(gauges.begin(), gauges.end(), [](const RunningGauge& g) { return g.gauge == "Lumo_Alternate_Gearr"; });
  ASSERT_NE(gear, gauges.end());
  const int x = gear->x + gear->width / 2, y = gear->y + gear->height / 2;

  for (PanelWindow* d : {static_cast<PanelWindow*>(&standin), native.driver.get()})
    ASSERT_EQ(error_of(d->set("electrical_power", 1)), "");
  const uint64_t before = standin.exchanges();
  for (PanelWindow* d : {static_cast<PanelWindow*>(&standin), native.driver.get()}) {
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(error_of(d->queue_mouse(MouseAction::kPress, x, y)), "");
      ASSERT_EQ(error_of(d->queue_mouse(MouseAction::kMove, x, y + i % 7)), "");
      ASSERT_TRUE(d->mouse(MouseAction::kRelease, 0, 0));
      ASSERT_EQ(error_of(d->queue_mouse(MouseAction::kPress, -5, -5)), "") << "over no gauge";
      ASSERT_TRUE(d->mouse(MouseAction::kRelease, 0, 0));
    }
  }
  EXPECT_EQ(standin.exchanges(), before) << "nothing needed an answer yet";
  ASSERT_EQ(error_of(standin.step(1.0 / 18)), "");
  ASSERT_EQ(error_of(native.driver->step(1.0 / 18)), "");
  EXPECT_EQ(standin.exchanges(), before + 1) << "the presses went with the frame";
  const std::vector<WindowMouse> outcomes = native.driver->take_mouse_outcomes();
  ASSERT_EQ(outcomes.size(), 900u);
  EXPECT_EQ(outcomes[0].gauge, "Lumo_Alternate_Gearr");
  EXPECT_EQ(outcomes[2], WindowMouse{});
  EXPECT_EQ(standin.take_mouse_outcomes(), outcomes);
  EXPECT_TRUE(standin.take_mouse_outcomes().empty()) << "each told once";
  EXPECT_EQ(standin.take_key_events(), native.driver->take_key_events());

  const uint64_t stepped = standin.exchanges();
  ASSERT_EQ(error_of(standin.step_frames(1.0 / 18, 250)), "");
  EXPECT_LE(standin.exchanges(), stepped + 3);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(error_of(native.driver->step(1.0 / 18)), "");
  const auto readings_native = native.driver->readings(), readings_standin = standin.readings();
  ASSERT_EQ(readings_standin.size(), readings_native.size());
  for (size_t i = 0; i < readings_native.size(); ++i)
    EXPECT_DOUBLE_EQ(readings_standin[i].value, readings_native[i].value) << readings_native[i].name;
  EXPECT_EQ(standin.take_key_events(), native.driver->take_key_events());
  auto a = native.driver->paint();
  auto b = standin.paint();
  ASSERT_TRUE(a && b);
  const PixelView &pa = a.value().pixels, &pb = b.value().pixels;
  ASSERT_EQ(pa.width, pb.width);
  ASSERT_EQ(pa.height, pb.height);
  for (int row = 0; row < pa.height; ++row)
    ASSERT_TRUE(std::equal(pa.row(row), pa.row(row) + pa.width, pb.row(row))) << "row " << row;
}

// Readings set by name wait for the frame too: a thousand between two frames go in one exchange
// and end as the native window's; one the aircraft refuses is told by its place among those queued,
// in the native window's words, and a scenario played names its line on both engines.
TEST(StandinDriver, SettingsByNameGoWithTheFrameAndARefusalIsNamedByItsLine) {
  if (const std::string missing = standin_missing(); !missing.empty()) GTEST_SKIP() << missing;
  auto started = StandinDriver::start(real_worker(5), "title");
  ASSERT_TRUE(started) << started.error().message;
  StandinDriver& standin = *started.value();
  OpenedWindow native = open_window_driver({.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = Engine::kNative, .time_limit = 5});
  ASSERT_TRUE(native.driver) << native.message;

  const uint64_t before = standin.exchanges();
  for (PanelWindow* d : {static_cast<PanelWindow*>(&standin), native.driver.get()}) {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(error_of(d->queue_setting("rpm=" + std::to_string(1000 + i))), "");
      ASSERT_EQ(error_of(d->queue_setting("fuel_c=" + std::to_string(i % 20))), "");
    }
    // Out of form is refused at once, as before.
    EXPECT_NE(error_of(d->queue_setting("rpm=fast")), "");
  }
  EXPECT_EQ(standin.exchanges(), before) << "nothing needed an answer yet";
  ASSERT_EQ(error_of(standin.step(1.0 / 18)), "");
  ASSERT_EQ(error_of(native.driver->step(1.0 / 18)), "");
  EXPECT_EQ(standin.exchanges(), before + 1) << "the settings went with the frame";
  EXPECT_FALSE(standin.take_setting_refusal());
  const auto readings_native = native.driver->readings(), readings_standin = standin.readings();
  ASSERT_EQ(readings_standin.size(), readings_native.size());
  for (size_t i = 0; i < readings_native.size(); ++i)
    EXPECT_DOUBLE_EQ(readings_standin[i].value, readings_native[i].value) << readings_native[i].name;

  const std::string refused = error_of(native.driver->apply_setting("fuel_c=1000"));
  ASSERT_NE(refused, "");
  for (const std::string& setting : {"rpm=2400", "fuel_c=1000", "rpm=2500"})
    ASSERT_EQ(error_of(standin.queue_setting(setting)), "") << setting;
  EXPECT_EQ(error_of(standin.step(1.0 / 18)), refused);
  const auto refusal = standin.take_setting_refusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->index, 1u);
  EXPECT_EQ(refusal->message, refused);
  EXPECT_FALSE(standin.take_setting_refusal()) << "told once";
  EXPECT_EQ(error_of(standin.step(1.0 / 18)), "") << "the driver goes on";

  // Read without the reader's own aircraft to try the settings on, so that the refusal comes in play.
  ScenarioNames names = aircraft_scenario_names();
  names.check_setting = [](const std::string&) { return ok_status(); };
  const Scenario scenario =
      read_scenario("set rpm=2400\nwait 1 frames\nset rpm=2300\nset fuel_c=1000\nset rpm=2000\n", "flight.txt", 18, names);
  ASSERT_TRUE(scenario.errors.empty());
  for (PanelWindow* d : {static_cast<PanelWindow*>(&standin), native.driver.get()}) {
    int shown = 0;
    auto played = play_scenario(scenario, *d, [&](int) {
      ++shown;
      return ok_status();
    });
    EXPECT_EQ(error_of(played), "flight.txt:4: " + refused);
    EXPECT_EQ(shown, 1) << "the frame of the refused setting is not shown";
  }
}

// After the worker is gone: the error names it, the last picture stays, nothing waits.
void expect_worker_gone(StandinDriver& driver, pid_t group, const std::string& why, bool had_picture) {
  auto stepped = driver.step(0.05);
  ASSERT_FALSE(stepped);
  EXPECT_NE(stepped.error().message.find("the test's worker"), std::string::npos) << stepped.error().message;
  EXPECT_NE(stepped.error().message.find(why), std::string::npos) << stepped.error().message;
  EXPECT_TRUE(group_ends(group)) << why;
  EXPECT_EQ(driver.worker(), 0);
  EXPECT_EQ(driver.step(0.05).error().message, stepped.error().message) << "a second step";
  EXPECT_EQ(driver.failure(), stepped.error().message) << "what the page offers a restart for";
  EXPECT_FALSE(driver.mouse(MouseAction::kPress, 10, 10));
  EXPECT_FALSE(driver.set("rpm", 1000));
  EXPECT_FALSE(driver.set_failure(1, true));
  EXPECT_EQ(driver.hover(10, 10).gauge, "");
  EXPECT_EQ(static_cast<bool>(driver.paint()), had_picture);
}

TEST(StandinDriver, AWorkerKilledOrStoppedIsNamedAndTheDriverGoesOn) {
  if (const std::string why = standin_missing(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    int signal_number;
    const char* why;
  };
  for (const Case& c : {Case{SIGKILL, "stopped with signal 9"}, Case{SIGTERM, "stopped with signal 15"},
                        Case{SIGSTOP, "did not answer \"step\" within 2.5 s"}}) {
    auto driver = StandinDriver::start(real_worker(0.5), "title");
    ASSERT_TRUE(driver) << driver.error().message;
    ASSERT_EQ(error_of(driver.value()->step(0.05)), "");
    ASSERT_TRUE(driver.value()->paint());
    const pid_t group = driver.value()->worker();
    ASSERT_GT(group, 0);
    kill(group, c.signal_number);
    expect_worker_gone(*driver.value(), group, c.why, true);
  }
}

// A worker stuck in a call (here stopped, with an hour to answer) is ended from another thread for a
// restart: the call returns with that reason instead of waiting out its deadline.
TEST(StandinDriver, AStuckWorkerIsEndedWhenAbandoned) {
  if (const std::string why = standin_missing(); !why.empty()) GTEST_SKIP() << why;
  StandinWindow w = real_worker(3600);
  auto driver = StandinDriver::start(w, "title");
  ASSERT_TRUE(driver) << driver.error().message;
  ASSERT_EQ(error_of(driver.value()->step(0.05)), "");
  EXPECT_EQ(driver.value()->failure(), "");
  const pid_t group = driver.value()->worker();
  kill(group, SIGSTOP);
  std::string stuck;
  std::thread caller([&] { stuck = error_of(driver.value()->step(0.05)); });
  usleep(100000);
  driver.value()->abandon();
  caller.join();
  EXPECT_NE(stuck.find("the test's worker was stopped to open the window again"), std::string::npos) << stuck;
  EXPECT_EQ(driver.value()->failure(), stuck);
  EXPECT_TRUE(group_ends(group));
  EXPECT_TRUE(driver.value()->paint()) << "the last picture stays";
}

TEST(StandinDriver, LeavesNoProcessWhenItEnds) {
  if (const std::string why = standin_missing(); !why.empty()) GTEST_SKIP() << why;
  auto driver = StandinDriver::start(real_worker(5), "title");
  ASSERT_TRUE(driver) << driver.error().message;
  const pid_t group = driver.value()->worker();
  ASSERT_EQ(error_of(driver.value()->step(0.05)), "");
  driver.value().reset();
  EXPECT_TRUE(group_ends(group));
}

// A gauge of the window that hangs is stopped inside the worker, which carries on with the rest; one
// that ends the worker's process from its own code is named like any worker that ends.
TEST(StandinDriver, AHostileGaugeIsStoppedInTheWorkerOrEndsItAndIsNamed) {
  if (const std::string why = standin_missing(); !why.empty()) GTEST_SKIP() << why;
  namespace fs = std::filesystem;
  struct TempDir {
    fs::path path = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                    ("standin_driver_test_" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
  } temp;
  const fs::path& dir = temp.path;
  struct Case {
    const char* what;
    std::vector<uint8_t> update;
    bool ends_worker;
    const char* why;
  };
  const Case cases[] = {
      {"an update that never returns", {0xEB, 0xFE}, false, "hostile.gau: update: did not return within 0.5 s"},
      // mov eax, 252 (exit_group); mov ebx, 7; int 0x80
      {"an update that ends the process", {0xB8, 0xFC, 0, 0, 0, 0xBB, 7, 0, 0, 0, 0xCD, 0x80}, true,
       "exited with status 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HandMadeGauge gauge;
    gauge.own_code = c.update;
    gauge.update = testing::kGaugeOwnCode;
    const std::vector<uint8_t> bytes = gauge.bytes();
    std::ofstream(dir / "hostile.gau", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
    std::ofstream(dir / "panel.cfg") << "[Window00]\nsize_mm=400,200\n"
                                        "gauge00=hostile!handmade, 0, 0, 50, 50\n"
                                        "gauge01=SARN.RPM!sarn.rpm, 100, 0, 190, 190\n";
    StandinWindow w = real_worker(0.5);
    w.command = window_worker_command("qemu-i386", PP_STANDIN_PANELHOST, (dir / "panel.cfg").string(), 0,
                                      PP_DIST_DIR, 18, 0.5);
    auto driver = StandinDriver::start(w, "title");
    ASSERT_TRUE(driver) << driver.error().message;
    const pid_t group = driver.value()->worker();
    const bool had_picture = static_cast<bool>(driver.value()->paint());
    if (c.ends_worker) {
      expect_worker_gone(*driver.value(), group, c.why, had_picture);
      continue;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(error_of(driver.value()->step(0.05)), "") << "frame " << i;
    const auto problems = driver.value()->problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].text.find(c.why), std::string::npos) << problems[0].text;
    const auto gauges = driver.value()->gauges();
    ASSERT_EQ(gauges.size(), 2u);
    EXPECT_TRUE(gauges[0].stopped);
    EXPECT_FALSE(gauges[1].stopped);
    EXPECT_EQ(error_of(driver.value()->set("rpm", 2000)), "");
    driver.value().reset();
    EXPECT_TRUE(group_ends(group));

    // A module that is not our build's bytes: auto runs the window in the stand-in, with the time
    // limit asked for; native refuses it.
    OpenedWindow automatic = open_window_driver({.panel_path = (dir / "panel.cfg").string(), .gauges_dir = PP_DIST_DIR, .engine = Engine::kAuto, .time_limit = 0.3});
    ASSERT_TRUE(automatic.driver) << automatic.message;
    EXPECT_EQ(automatic.driver->engine(), "standin");
    EXPECT_EQ(error_of(automatic.driver->step(0.05)), "");
    const auto stopped = automatic.driver->problems();
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_NE(stopped[0].text.find("did not return within 0.3 s"), std::string::npos) << stopped[0].text;
    OpenedWindow native = open_window_driver({.panel_path = (dir / "panel.cfg").string(), .gauges_dir = PP_DIST_DIR, .engine = Engine::kNative, .time_limit = 5});
    EXPECT_FALSE(native.driver);
    EXPECT_EQ(native.exit_status, 2);
    EXPECT_NE(native.message.find("hostile.gau: our build has no module of this file name; --engine standin runs it"), std::string::npos)
        << native.message;
  }
}

// Workers that break the protocol, as shell scripts: each answers the window being open, then
// does its one wrong thing on the first command.
TEST(StandinDriver, AnswersOutOfFormAreErrorsThatEndTheWorker) {
  struct Case {
    const char* what;
    std::string script;
    const char* why;
    bool had_picture = false;  // the worker sent a scene before it went wrong
  };
  const std::string hello = "echo '{\"ok\":true,\"seq\":0}'; read command; ";
  const Case cases[] = {
      {"not JSON", hello + "echo 'the worker says hello'; sleep 60", "not an answer: \"the worker says hello\""},
      {"JSON but no answer", hello + "echo '[1,2]'; sleep 60", "not an answer"},
      {"a line past the bound", hello + "head -c 3000000 /dev/zero | tr '\\0' a; sleep 60", "a line longer than"},
      {"a scene of another size", hello + "printf '{\"ok\":true,\"seq\":1,\"scene\":3}\\nabcdef\\n'; sleep 60",
       "another size than it announced"},
      {"a scene too large", hello + "echo '{\"ok\":true,\"seq\":1,\"scene\":99999999999}'; sleep 60", "a size that is not one"},
      {"a scene that is not one", hello + "printf '{\"ok\":true,\"seq\":1,\"scene\":3}\\nabc\\n'; sleep 60",
       "a scene that is not one"},
      {"readings out of form", hello + "echo '{\"ok\":true,\"seq\":1,\"readings\":5}'; sleep 60", "out of form"},
      {"a value of a reading never named", hello + "echo '{\"ok\":true,\"seq\":1,\"values\":[[0,1.5]]}'; sleep 60",
       "sent a value for reading 0 of 0"},
      {"changes before any scene",
       hello + "printf '{\"ok\":true,\"seq\":1,\"scene\":13,\"scene_changes\":true}\\n{\"gauges\":[]}\\n'; sleep 60",
       "sent changes to a scene before it sent one"},
      {"changes for a gauge the scene lacks",
       "s='{\"width\":10,\"height\":10,\"background\":\"\",\"gauges\":[]}'; "
       "printf '{\"ok\":true,\"seq\":0,\"scene\":%d}\\n%s\\n' ${#s} \"$s\"; read command; "
       "c='{\"gauges\":[{\"index\":0}]}'; printf '{\"ok\":true,\"seq\":1,\"scene\":%d,\"scene_changes\":true}\\n%s\\n' ${#c} \"$c\"; "
       "sleep 60",
       "sent changes that do not fit its scene: the scene's changes name gauge 0 of 0", true},
      {"an answer out of turn", hello + "echo '{\"ok\":true,\"seq\":0}'; sleep 60", "answered out of turn"},
      {"an answer without its number", hello + "echo '{\"ok\":true}'; sleep 60", "answered out of turn"},
      {"an exit", hello + "exit 3", "exited with status 3"},
      {"silence", hello + "sleep 60", "did not answer \"step\" within 0.5 s"},
  };
  // The shells fork (sleep, head): outside the sandbox.
  setenv("PANELHOST_SANDBOX", "off", 1);
  struct Restore {
    ~Restore() { unsetenv("PANELHOST_SANDBOX"); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandinWindow w{.command = {"/bin/sh", "-c", c.script},
                    .name = "the test's worker",
                    .time_limit = 0.25,
                    .answer_margin = std::chrono::milliseconds(250)};
    auto driver = StandinDriver::start(w, "title");
    ASSERT_TRUE(driver) << driver.error().message;
    expect_worker_gone(*driver.value(), driver.value()->worker(), c.why, c.had_picture);
  }
}

TEST(StandinDriver, AWorkerThatCannotStartOrOpenTheWindowIsAnError) {
  StandinWindow missing{.command = {"/nonexistent/panelhost32"}, .name = "the test's worker"};
  auto not_started = StandinDriver::start(missing, "title");
  ASSERT_FALSE(not_started);
  EXPECT_NE(not_started.error().message.find("could not start: /nonexistent/panelhost32: No such file"),
            std::string::npos)
      << not_started.error().message;

  StandinWindow refusing{.command = {"/bin/sh", "-c", "echo '{\"ok\":false,\"error\":\"no window 7\",\"seq\":0}'"},
                         .name = "the test's worker"};
  auto refused = StandinDriver::start(refusing, "title");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the test's worker: no window 7");
}

}  // namespace
}  // namespace pp

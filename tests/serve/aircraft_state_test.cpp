// The aircraft's whole state carried from one engine to the next: a running engine saved as a
// scenario plays on at the same rpm, and a live panel opened again in a fresh engine keeps
// running, on the native engine and the 32-bit stand-in alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "host/panel/scenario.h"
#include "tools/window/open_window.h"
#include "tools/serve/live_panel.h"

namespace pp {
namespace {

// Runs the simulated aircraft's engine up in one LivePanel and checks that its readings carry over
// to a second gauge engine, either by replaying the panel's saved scenario in a new window or
// through restart(). Both tests share start_and_run(), take a map of readings just before the
// handover and give it to expect_going_on() with each later map. The panels start paused, so the
// simulation moves on by the frames that control() asks for. The suite runs once for each engine
// name.
const std::string kPanel = PP_SOURCE_DIR "/examples/panel/panel.cfg";
constexpr int kRate = 18;

// Returns the reason to skip, or an empty string when the test can run. Both engines need the
// modules in dist/; only "standin" goes on to look for its own binary and for qemu-i386 on the
// PATH, where command -v exits non-zero if it finds nothing.
std::string missing(const std::string& engine) {
  if (!std::filesystem::is_regular_file(PP_DIST_DIR "/SARN.RPM.gau")) return "dist/ holds no modules";
  if (engine != "standin") return {};
  if (!std::filesystem::is_regular_file(PP_STANDIN_PANELHOST)) return "the 32-bit stand-in is not built";
  if (std::system("command -v qemu-i386 >/dev/null 2>&1") != 0) return "qemu-i386 is not installed";
  return {};
}

std::map<std::string, double> values_of(PanelWindow& driver) {
  std::map<std::string, double> out;
  for (const WindowReading& r : driver.readings()) out[r.name] = r.value;
  return out;
}

WindowOptions window_of(const std::string& engine) {
  return {.panel_path = kPanel, .gauges_dir = PP_DIST_DIR, .engine = engine == "standin" ? Engine::kStandin : Engine::kNative,
          .rate = kRate, .time_limit = 5};
}

// A window that did not open is a non-fatal failure here, and the caller still receives the null
// pointer.
std::unique_ptr<PanelWindow> open(const std::string& engine) {
  OpenedWindow opened = open_window_driver(window_of(engine));
  EXPECT_TRUE(opened.driver) << opened.message;
  return std::move(opened.driver);
}

// A cold engine started as the handbook has it and run up to cruise for a while, so its oil is
// warming and the battery is being charged back.
void start_and_run(LivePanel& panel) {
  // The map is walked in key order, so master is set first, then primer, then throttle. A failed
  // ASSERT leaves only this helper, which is why both tests check afterwards that the engine runs.
  for (const auto& [name, value] : std::map<std::string, double>{{"master", 1}, {"primer", 3}, {"throttle", 0.1}})
    ASSERT_TRUE(panel.set(name, value));
  // Magnetos stay at 4 for 3 * 18 = 54 frames, three seconds at kRate, before going back to 3.
  ASSERT_TRUE(panel.set("magnetos", 4));
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 3 * kRate));
  ASSERT_TRUE(panel.set("magnetos", 3));
  ASSERT_TRUE(panel.set("throttle", 0.9));
  // A failure is not among the readings, so the tests look for key 10 in the list of failures
  // after the handover.
  ASSERT_TRUE(panel.set_failure(10, true));
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 12 * kRate));
}

std::map<std::string, double> live_values(LivePanel& panel) {
  std::map<std::string, double> out;
  for (const WindowReading& r : panel.readings()) out[r.name] = r.value;
  return out;
}

// The at() calls throw for a reading that is absent, which fails the test too. Tolerances work
// both ways: an rpm of 2600 before allows 2570 to 2630 after.
void expect_going_on(const std::map<std::string, double>& was, const std::map<std::string, double>& now,
                     const std::string& what) {
  EXPECT_EQ(now.at("engine"), 1) << what << ": the engine still runs";
  EXPECT_NEAR(now.at("rpm"), was.at("rpm"), 30) << what;
  EXPECT_NEAR(now.at("oil_temperature"), was.at("oil_temperature"), 3) << what;
  EXPECT_NEAR(now.at("battery"), was.at("battery"), 1) << what;
  EXPECT_NEAR(now.at("fuel_f"), was.at("fuel_f"), 0.1) << what;
  EXPECT_EQ(now.at("electrical_power"), 1) << what;
}

class AircraftState : public ::testing::TestWithParam<std::string> {};

TEST_P(AircraftState, ARunningEngineSavedAsAScenarioPlaysOnAtTheSameRpm) {
  if (const std::string why = missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
  LivePanel panel(open(GetParam()), "panel.cfg", kRate);
  ASSERT_TRUE(panel.start(/*paused=*/true));
  start_and_run(panel);
  const std::map<std::string, double> was = live_values(panel);
  ASSERT_EQ(was.at("engine"), 1) << "the engine started";
  ASSERT_GT(was.at("rpm"), 2500);

  const Scenario saved = read_scenario(panel.scenario(), "saved.txt", kRate, aircraft_scenario_names());
  ASSERT_TRUE(saved.errors.empty()) << scenario_message(saved, saved.errors.front()) << "\n" << panel.scenario();
  std::unique_ptr<PanelWindow> replay = open(GetParam());
  ASSERT_TRUE(replay);
  auto first = replay->paint();
  ASSERT_TRUE(first);
  std::map<std::string, double> first_frame;
  // Values are kept at frame 0 alone, before later frames can hide a jump at the start of the
  // replay.
  auto played = play_scenario(saved, *replay, [&](int frame) {
    if (frame == 0) first_frame = values_of(*replay);
    return ok_status();
  });
  ASSERT_TRUE(played) << played.error().message;
  expect_going_on(was, first_frame, "the saved scenario's first frame");
  ASSERT_TRUE(replay->run_for(2.0));
  expect_going_on(was, values_of(*replay), "two seconds into the saved scenario");
  bool failure_on = false;
  for (const WindowFailure& f : replay->failures()) failure_on |= f.key == 10 && f.active;
  EXPECT_TRUE(failure_on) << "the failure is saved with the rest";
}

TEST_P(AircraftState, ARestartKeepsARunningEngineRunning) {
  if (const std::string why = missing(GetParam()); !why.empty()) GTEST_SKIP() << why;
  const std::string engine = GetParam();
  // The opener holds engine by reference, so that string is declared before the panel and outlives
  // it. A window that did not open becomes an Error for restart() to report.
  LivePanel panel(open(engine), "panel.cfg", kRate, [&engine]() -> Result<std::unique_ptr<PanelWindow>> {
    OpenedWindow again = open_window_driver(window_of(engine));
    if (!again.driver) return Error{again.message};
    return std::move(again.driver);
  });
  panel.set_automatic_restarts(0);  // the test restarts it
  ASSERT_TRUE(panel.start(/*paused=*/true));
  start_and_run(panel);
  const std::map<std::string, double> was = live_values(panel);
  ASSERT_EQ(was.at("engine"), 1) << "the engine started";

  auto restarted = panel.restart();
  ASSERT_TRUE(restarted) << restarted.error().message;
  // No frame is asked for between restart() and this reading, so it shows the state as it was set
  // back.
  expect_going_on(was, live_values(panel), "just after the restart");
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 4 * kRate));
  expect_going_on(was, live_values(panel), "four seconds after the restart");
  bool failure_on = false;
  for (const WindowFailure& f : panel.failures()) failure_on |= f.key == 10 && f.active;
  EXPECT_TRUE(failure_on);
}

// The parameter itself becomes the end of the test's name, where GoogleTest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothEngines, AircraftState, ::testing::Values("native", "standin"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pp

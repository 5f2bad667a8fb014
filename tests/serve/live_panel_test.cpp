// The live panel's frame stream and requests, over a small panel of our own whose scene changes
// where the test says: the scene whole for a new client and what changed in it after, the whole
// again for a client that fell behind, the state as patches, the pictures the page draws from,
// the window's picture encoded once a frame, inputs checked, logs bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "tools/serve/scene_stream.h"
#include "tools/serve/live_panel.h"
#include "tests/serve/fake_driver.h"

namespace pp {
namespace {

std::vector<nlohmann::json> frames_of(const std::vector<StreamEvent>& events) {
  std::vector<nlohmann::json> frames;
  for (const StreamEvent& e : events)
    if (e.name == "frame") frames.push_back(nlohmann::json::parse(e.data));
  return frames;
}

class LivePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(panel.start(/*paused=*/true));  // frames come only from the test's requests
  }
  std::unique_ptr<FakeDriver> owned = std::make_unique<FakeDriver>();
  FakeDriver& driver = *owned;
  LivePanel panel{std::move(owned), "panel.cfg", 18};
  static constexpr std::chrono::milliseconds kNoWait{0};
};

TEST_F(LivePanelTest, ANewClientGetsTheWholeSceneThenOnlyWhatChanged) {
  StreamCursor cursor;
  auto first = frames_of(panel.next_events(cursor, kNoWait));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0]["full"]);
  EXPECT_EQ(first[0]["width"], 64);
  ASSERT_EQ(first[0]["gauges"].size(), 1u);
  EXPECT_EQ(first[0]["gauges"][0]["box"], nlohmann::json({0, 0, 64, 64}));
  EXPECT_EQ(first[0]["gauges"][0]["steps"],
            nlohmann::json::parse("[[0, 4096, 0, 0], [1, 4097, 32, 32, 0, 0, 2]]"));

  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 1));
  auto turned = frames_of(panel.next_events(cursor, kNoWait));
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_FALSE(turned[0].contains("full"));
  EXPECT_EQ(turned[0]["gauges"], nlohmann::json::parse("[[0, [[1, 10]]]]")) << "a needle that turned: its angle alone";

  ASSERT_TRUE(panel.mouse(MouseAction::kPress, 5, 40));
  auto pressed = frames_of(panel.next_events(cursor, kNoWait));
  ASSERT_EQ(pressed.size(), 1u);
  ASSERT_EQ(pressed[0]["gauges"].size(), 1u);
  EXPECT_EQ(pressed[0]["gauges"][0][1]["steps"].size(), 3u) << "a step more: the gauge whole";
  EXPECT_EQ(pressed[0]["gauges"][0][1]["steps"][2], nlohmann::json::parse("[0, 4098, 5, 40]"));
  EXPECT_TRUE(frames_of(panel.next_events(cursor, kNoWait)).empty()) << "nothing new";
  ASSERT_TRUE(panel.set("throttle", 0.5));
  EXPECT_TRUE(frames_of(panel.next_events(cursor, kNoWait)).empty()) << "a setting that moves nothing sends no frame";
}

TEST_F(LivePanelTest, TheStateGoesAsPatchesOfTheStateBefore) {
  StreamCursor cursor;
  nlohmann::json page;
  auto take = [&](const std::vector<StreamEvent>& events) {
    int patches = 0;
    for (const StreamEvent& e : events) {
      if (e.name != "state") continue;
      const auto message = nlohmann::json::parse(e.data);
      if (message.contains("state")) page = message["state"];
      else page = apply_json_patch(page, message["patch"]), ++patches;
    }
    return patches;
  };
  EXPECT_EQ(take(panel.next_events(cursor, kNoWait)), 0) << "a new client gets the state whole";
  ASSERT_FALSE(page.is_null());
  ASSERT_TRUE(panel.set("throttle", 0.25));
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 2));
  EXPECT_GE(take(panel.next_events(cursor, kNoWait)), 1);
  nlohmann::json now = panel.state();
  EXPECT_EQ(page["readings"], now["readings"]);
  EXPECT_EQ(page["key_events"], now["key_events"]);
  // A hundred steps more fill the log, which then loses a line at its front each step.
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 120));
  (void)take(panel.next_events(cursor, kNoWait));
  now = panel.state();
  EXPECT_EQ(page["key_events"], now["key_events"]) << "a client that fell behind gets the state whole";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 1));
    EXPECT_GE(take(panel.next_events(cursor, kNoWait)), 1) << "a step's patch";
  }
  EXPECT_EQ(page["key_events"], panel.state()["key_events"]);
}

// The bitmaps a scene names, drawn at the scale asked for with black transparent; the window's
// own picture encoded once for each frame.
TEST_F(LivePanelTest, ServesTheScenesBitmapsAndOnePngAFrame) {
  auto face = panel.picture(0, FakeDriver::kFace, 0.5, 0.25);
  ASSERT_TRUE(face) << face.error().message;
  EXPECT_EQ(face.value()->width, 64);
  EXPECT_EQ(face.value()->height, 64);
  EXPECT_EQ(panel.picture(0, FakeDriver::kFace, 0.5, 0.25).value(), face.value()) << "drawn once";
  struct Refused {
    int gauge;
    uint32_t resource;
    double sx, sy;
  };
  for (const Refused& r : {Refused{1, FakeDriver::kFace, 1, 1}, Refused{0, 0x2000, 1, 1}, Refused{-1, 0, 1, 1},
                           Refused{0, FakeDriver::kFace, 0, 1}, Refused{0, FakeDriver::kFace, 1, 9},
                           Refused{0, FakeDriver::kFace, std::nan(""), 1}})
    EXPECT_FALSE(panel.picture(r.gauge, r.resource, r.sx, r.sy)) << r.gauge << " " << r.resource << " " << r.sx;

  auto first = panel.frame_png();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(panel.frame_png().value(), first.value()) << "the same frame is encoded once";
  ASSERT_TRUE(panel.mouse(MouseAction::kPress, 3, 3));
  EXPECT_NE(panel.frame_png().value(), first.value()) << "a new frame, a new picture";
}

TEST(BitmapPicture, IsScaledWithBlackTransparent) {
  Image image{4, 2, {0x000000, 0xFF0000, 0xFF0000, 0x000000, 0x000000, 0x00FF00, 0x00FF00, 0x000000}};
  auto same = render_bitmap(image, 1, 1);
  ASSERT_TRUE(same);
  EXPECT_EQ(same.value().width, 4);
  EXPECT_EQ(same.value().at(0, 0), 0u) << "black is transparent";
  EXPECT_EQ(same.value().at(1, 0), 0xFFFF0000u);
  auto larger = render_bitmap(image, 2.5, 1.5);
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger.value().width, 10);
  EXPECT_EQ(larger.value().height, 3);
  EXPECT_EQ(larger.value().at(5, 1) >> 24, 0xFFu) << "the middle stays opaque";
  EXPECT_EQ(larger.value().at(0, 1), 0u) << "and black transparent";
  EXPECT_FALSE(render_bitmap(image, 0, 1));
  EXPECT_FALSE(render_bitmap(image, 1e6, 1));
  EXPECT_FALSE(render_bitmap(Image{}, 1, 1));
}

TEST_F(LivePanelTest, AClientThatFellBehindGetsAWholeFrame) {
  StreamCursor cursor;
  (void)panel.next_events(cursor, kNoWait);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 1));
  auto caught_up = frames_of(panel.next_events(cursor, kNoWait));
  EXPECT_EQ(caught_up.size(), 3u) << "three steps, three small frames";
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 1));
  auto behind = frames_of(panel.next_events(cursor, kNoWait));
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_TRUE(behind[0]["full"]);
}

// Many frames asked at once run a second of frames at a time: each second is one frame to the
// pages, and the engine is asked once for it.
TEST_F(LivePanelTest, ManyStepsAtOnceArePublishedASecondAtATime) {
  StreamCursor cursor;
  (void)panel.next_events(cursor, kNoWait);
  const uint64_t before = panel.state()["frame"];
  driver.frames_asked.clear();
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 40));
  EXPECT_EQ(panel.state()["frame"], before + 40);
  const auto frames = frames_of(panel.next_events(cursor, kNoWait));
  EXPECT_EQ(frames.size(), 3u) << "18, 18 and 4 frames";
  EXPECT_EQ(driver.frames_asked, (std::vector<int>{18, 18, 4}));
}

TEST_F(LivePanelTest, RefusesPointsOutsideThePanelAndUnknownNames) {
  EXPECT_FALSE(panel.mouse(MouseAction::kPress, 64, 0));
  EXPECT_FALSE(panel.mouse(MouseAction::kPress, -1, 10));
  // A held button's moves may leave the panel: the page keeps the pointer while it is down.
  ASSERT_TRUE(panel.mouse(MouseAction::kPress, 10, 10));
  EXPECT_TRUE(panel.mouse(MouseAction::kMove, -30, 200));
  EXPECT_TRUE(panel.mouse(MouseAction::kRelease, 1000000, -1000000));
  EXPECT_FALSE(panel.set("rpmm", 1));
  EXPECT_FALSE(panel.set_failure(7, true));
  ASSERT_TRUE(panel.set("throttle", 0.5));
  EXPECT_EQ(panel.state()["readings"][0]["value"], 0.5);
  EXPECT_NE(panel.scenario().find("\nset throttle=0.5\n"), std::string::npos) << panel.scenario();
}

TEST_F(LivePanelTest, KeepsOnlyTheLastLinesOfItsLogs) {
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 500));
  const auto state = panel.state();
  EXPECT_EQ(state["key_events"].size(), 100u);
  EXPECT_EQ(state["key_events"].back(), "#501 " + key_event_text(FakeDriver::kStepEvent(500)));
}

TEST_F(LivePanelTest, FoldsRepeatsSoThatOneClickStaysInSight) {
  struct Case {
    const char* what;
    std::function<std::vector<KeyEvent>(int)> script;
    int steps;
    std::vector<std::string> expected;  // the log's last lines; frame 1 is the first, step 0's
  };
  const KeyEvent carb_heat_off{0x101ee, 0}, gear{0x10035, 0}, trim_up{0x10100, 0}, trim_down{0x10101, 0};
  const std::string carb = key_event_text(carb_heat_off), gear_text = key_event_text(gear);
  const Case cases[] = {
      {"an event at every update, a click among them",
       [&](int n) { return n == 50 ? std::vector<KeyEvent>{carb_heat_off, gear} : std::vector<KeyEvent>{carb_heat_off}; },
       400, {"#1-401 " + carb + " \u00d7 401", "#51 " + gear_text}},
      {"two events taking turns",
       [&](int n) { return std::vector<KeyEvent>{n % 2 ? trim_up : trim_down}; },
       100, {"#1-101 " + key_event_text(trim_down) + " \u00d7 51", "#2-100 " + key_event_text(trim_up) + " \u00d7 50"}},
      {"a line comes back after many others: a new line",
       [&](int n) { return std::vector<KeyEvent>{n == 0 || n == 30 ? gear : KeyEvent{0x7e57, n}}; },
       31, {"#31 " + gear_text, "#32 " + key_event_text({0x7e57, 31})}},
  };
  for (const Case& c : cases) {
    LivePanel live{[&] {
      auto fake = std::make_unique<FakeDriver>();
      fake->script = c.script;
      return fake;
    }(), "panel.cfg", 18};
    ASSERT_TRUE(live.start(/*paused=*/true));
    for (int i = 0; i < c.steps; ++i) ASSERT_TRUE(live.control(std::nullopt, std::nullopt, 1));
    const std::vector<std::string> log = live.state()["key_events"];
    ASSERT_GE(log.size(), c.expected.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(log.end() - c.expected.size(), log.end()), c.expected) << c.what;
  }
}

// The scenario holds every input and reading, each number in the shortest form that reads back the
// same; the rpm's reference before the rpm it scales; a reading on a token already written once.
TEST_F(LivePanelTest, SavesEveryInputAndReadingInShortestExactNumbers) {
  driver.all_readings = {
      {"throttle", "", "", 0.1 + 0.2},     {"rpm", "", "", 2400.5},
      {"rpm_reference", "", "", 2700},     {"manifold_pressure", "", "", 29.919999999999995},
      {"oil_pressure", "", "", 1e-7},      {"fuel_pressure", "", "", 2.0},
      {"gear_handle", "", "", 1},          {"gear_position", "", "", 100},
      {"carb_heat_lever", "", "", 40},     {"elevator_trim", "", "", -37.3},
      {"oil_temperature", "", "", std::nan("")},
  };
  EXPECT_EQ(panel.scenario().substr(panel.scenario().find('\n') + 1),
            "set throttle=0.30000000000000004\n"
            "set rpm_reference=2700\n"
            "set rpm=2400.5\n"
            "set manifold_pressure=29.919999999999995\n"
            "set oil_pressure=1e-07\n"
            "set gear_handle=1\n"
            "set gear_position=100\n"
            "set carb_heat_lever=40\n"
            "set elevator_trim=-37.3\n");
}

// Restarts. The panel's first engine, and a stand-in for opening the window again that counts its
// calls and keeps what it opened.
struct Reopening {
  std::unique_ptr<FakeDriver> owned = std::make_unique<FakeDriver>();
  FakeDriver* first = owned.get();
  std::vector<FakeDriver*> opened;
  std::function<Result<std::unique_ptr<PanelWindow>>()> opener(std::function<void(FakeDriver&)> prepare = {}) {
    return [this, prepare]() -> Result<std::unique_ptr<PanelWindow>> {
      auto fresh = std::make_unique<FakeDriver>();
      if (prepare) prepare(*fresh);
      opened.push_back(fresh.get());
      return std::unique_ptr<PanelWindow>(std::move(fresh));
    };
  }
};

std::string problems_of(LivePanel& panel) { return panel.state()["problems"].dump(); }

TEST(LivePanelRestart, ADeadEngineIsReplacedWithItsSettingsSetBackAndItsSceneSent) {
  Reopening r;
  LivePanel panel(std::move(r.owned), "panel.cfg", 18, r.opener());
  panel.set_automatic_restarts(0);  // the test restarts it
  ASSERT_TRUE(panel.start(/*paused=*/true));
  ASSERT_TRUE(panel.set("throttle", 0.7));
  ASSERT_TRUE(panel.set_failure(3, true));
  ASSERT_TRUE(panel.mouse(MouseAction::kPress, 40, 40));  // a pixel the new engine's picture lacks
  StreamCursor cursor;
  (void)panel.next_events(cursor, std::chrono::milliseconds(0));

  r.first->die("the test's worker stopped with signal 9");
  EXPECT_EQ(panel.state()["engine_failure"], "the test's worker stopped with signal 9");
  EXPECT_TRUE(panel.state()["restartable"]);
  EXPECT_FALSE(panel.set("throttle", 0.2)) << "a dead engine takes nothing";

  auto state = panel.restart();
  ASSERT_TRUE(state) << state.error().message;
  ASSERT_EQ(r.opened.size(), 1u);
  EXPECT_EQ(state.value()["engine_failure"], "");
  EXPECT_EQ(state.value()["restarts"], 1);
  EXPECT_EQ(state.value()["readings"][0]["value"], 0.7) << "the reading set back as it was";
  EXPECT_TRUE(state.value()["failures"][0]["active"]) << "the failure switched on again";
  const std::string problems = problems_of(panel);
  EXPECT_NE(problems.find("opened again in a fresh fake engine (restart 1) after: the test's worker stopped with signal 9"),
            std::string::npos) << problems;
  auto frames = frames_of(panel.next_events(cursor, std::chrono::milliseconds(0)));
  ASSERT_EQ(frames.size(), 1u) << "the new engine's scene is sent";
  EXPECT_TRUE(frames[0]["full"]) << "whole, with pictures asked for again";
  EXPECT_EQ(frames[0]["pictures"], 1);
  EXPECT_EQ(frames[0]["gauges"][0]["steps"].size(), 2u) << "the old engine's press mark is gone from the pages";

  ASSERT_TRUE(panel.set("throttle", 0.2)) << "the new engine takes requests";
  r.opened[0]->die("again");
  ASSERT_TRUE(panel.restart());
  EXPECT_EQ(panel.state()["restarts"], 2);
  EXPECT_EQ(panel.state()["readings"][0]["value"], 0.2);
}

// Each engine's end is said where serve was started, even when the next one ends the same way.
TEST(LivePanelRestart, TheSameEndOfTheNextEngineIsSaidAgain) {
  Reopening r;
  LivePanel panel(std::move(r.owned), "panel.cfg", 18, r.opener());
  panel.set_automatic_restarts(0);  // the test restarts it
  ASSERT_TRUE(panel.start(/*paused=*/true));
  testing::internal::CaptureStderr();
  r.first->die("the worker stopped with signal 9");
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 2));
  ASSERT_TRUE(panel.restart());
  r.opened[0]->die("the worker stopped with signal 9");
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 2));
  const std::string said = testing::internal::GetCapturedStderr();
  size_t times = 0;
  for (size_t at = 0; (at = said.find("panelhost: the worker stopped with signal 9\n", at)) != std::string::npos; ++at) ++times;
  EXPECT_EQ(times, 2u) << said;
}

// When panelhost itself ends the engine (Ctrl-C of serve), the engine's end is not said as news.
TEST(LivePanelRestart, AnEngineEndedAsPanelhostStopsIsNotSaid) {
  Reopening r;
  LivePanel panel(std::move(r.owned), "panel.cfg", 18, r.opener());
  panel.set_automatic_restarts(0);  // the test restarts it
  ASSERT_TRUE(panel.start(/*paused=*/true));
  testing::internal::CaptureStderr();
  panel.ending();
  r.first->die("the worker stopped with signal 9 (Killed)");
  ASSERT_TRUE(panel.control(std::nullopt, std::nullopt, 2));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LivePanelRestart, AStuckEngineIsAbandonedSoTheRestartNeedNotWaitForIt) {
  Reopening r;
  LivePanel panel(std::move(r.owned), "panel.cfg", 18, r.opener());
  panel.set_automatic_restarts(0);  // the test restarts it
  ASSERT_TRUE(panel.start(/*paused=*/true));
  ASSERT_TRUE(panel.set("throttle", 0.4));
  r.first->stuck = true;
  std::thread stepping([&] { (void)panel.control(std::nullopt, std::nullopt, 1); });
  while (!r.first->in_step) std::this_thread::yield();
  auto state = panel.restart();
  stepping.join();
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_TRUE(r.first->abandoned());
  EXPECT_EQ(state.value()["readings"][0]["value"], 0.4);
  EXPECT_EQ(state.value()["restarts"], 1);
}

// A stuck engine holds no request: the state comes at once, the last one with the engine's problem,
// and changes are refused with it; once stuck past its time the panel opens it again by itself,
// with the aircraft set back, and says so.
TEST(LivePanelStuck, RequestsAreAnsweredAtOnceAndTheEngineIsOpenedAgainByItself) {
  Reopening r;
  LivePanel panel(std::move(r.owned), "panel.cfg", 18, r.opener());
  panel.set_stuck_after(std::chrono::milliseconds(1500));
  ASSERT_TRUE(panel.start(/*paused=*/false));
  ASSERT_TRUE(panel.set("throttle", 0.6));
  r.first->stuck = true;
  while (!r.first->in_step) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  using clock = std::chrono::steady_clock;
  const auto asked = clock::now();
  const nlohmann::json state = panel.state();
  const auto set = panel.set("throttle", 0.2);
  const auto mouse = panel.mouse(MouseAction::kClick, 1, 1);
  const std::string failure = panel.engine_failure();
  const std::string saved = panel.scenario();
  EXPECT_LT(clock::now() - asked, std::chrono::milliseconds(1000)) << "five requests, none waiting on the engine";
  EXPECT_EQ(state["readings"][0]["value"], 0.6) << "the last state";
  EXPECT_NE(state["engine_failure"].get<std::string>().find("the gauge engine has not answered for"), std::string::npos)
      << state["engine_failure"];
  ASSERT_FALSE(set);
  EXPECT_NE(set.error().message.find("has not answered"), std::string::npos) << set.error().message;
  EXPECT_FALSE(mouse);
  EXPECT_NE(failure.find("has not answered"), std::string::npos) << failure;
  EXPECT_NE(saved.find("set throttle=0.6\n"), std::string::npos) << saved;

  for (auto until = clock::now() + std::chrono::seconds(10); panel.state()["restarts"] != 1 && clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const nlohmann::json after = panel.state();
  ASSERT_EQ(after["restarts"], 1) << after.dump();
  EXPECT_TRUE(r.first->abandoned());
  EXPECT_EQ(after["engine_failure"], "");
  EXPECT_EQ(after["readings"][0]["value"], 0.6) << "set back as it was";
  EXPECT_NE(after["problems"].dump().find("(restart 1, by the panel itself) after: the gauge engine has not answered"),
            std::string::npos) << after["problems"].dump();
  EXPECT_TRUE(panel.set("throttle", 0.3)) << "the new engine takes requests";
}

// An engine that dies again and again is opened again a few times a minute, then the panel waits
// for Restart, and says so; a Restart asked for opens it and lets the panel try again later.
TEST(LivePanelStuck, AnEngineThatKeepsDyingIsOpenedAgainAFewTimesThenWaitsForRestart) {
  Reopening r;
  LivePanel panel(std::move(r.owned), "panel.cfg", 18, r.opener([](FakeDriver& d) { d.die("the worker exited with status 3"); }));
  panel.set_automatic_restarts(2);
  ASSERT_TRUE(panel.start(/*paused=*/true));
  r.first->die("the worker stopped with signal 11");
  using clock = std::chrono::steady_clock;
  std::string problems;
  for (auto until = clock::now() + std::chrono::seconds(10); clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    problems = problems_of(panel);
    if (problems.find("not opened again by itself") != std::string::npos) break;
  }
  EXPECT_EQ(r.opened.size(), 2u);
  EXPECT_NE(problems.find("opened again 2 times within a minute and ended again (the worker exited with status 3): it "
                          "is not opened again by itself; Restart gauge engine opens it"),
            std::string::npos) << problems;
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(r.opened.size(), 2u) << "no more by itself";
  ASSERT_TRUE(panel.restart());
  EXPECT_EQ(r.opened.size(), 3u);
}

// An engine that cannot be opened again leaves the old one running.
TEST(LivePanelRestart, AFailedReopenKeepsTheOldEngine) {
  struct Case {
    const char* what;
    std::function<Result<std::unique_ptr<PanelWindow>>()> opener;
    std::string error;
  };
  const Case cases[] = {
      {"the opener fails", [] { return Result<std::unique_ptr<PanelWindow>>(Error{"qemu-i386: not found"}); },
       "qemu-i386: not found"},
      {"the first picture fails",
       [] {
         struct Blind : FakeDriver {
           Result<PaintedWindow> paint() override { return Error{"the worker sent no picture"}; }
         };
         return Result<std::unique_ptr<PanelWindow>>(std::unique_ptr<PanelWindow>(std::make_unique<Blind>()));
       },
       "the worker sent no picture"},
  };
  for (const Case& c : cases) {
    auto first = std::make_unique<FakeDriver>();
    FakeDriver* old = first.get();
    LivePanel panel(std::move(first), "panel.cfg", 18, c.opener);
    panel.set_automatic_restarts(0);
    ASSERT_TRUE(panel.start(true));
    ASSERT_TRUE(panel.set("throttle", 0.25));
    auto refused = panel.restart();
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().message, c.error) << c.what;
    EXPECT_FALSE(old->abandoned()) << c.what;
    EXPECT_TRUE(panel.set("throttle", 0.5)) << c.what << ": the old engine goes on";
    EXPECT_EQ(panel.state()["restarts"], 0) << c.what;
    EXPECT_NE(problems_of(panel).find("could not be opened again: " + c.error), std::string::npos) << c.what;
  }
  LivePanel fixed(std::make_unique<FakeDriver>(), "panel.cfg", 18);
  ASSERT_TRUE(fixed.start(true));
  EXPECT_FALSE(fixed.restart());
  EXPECT_FALSE(fixed.state()["restartable"]);
}

// A layout that makes the window another size (its size_mm edited, with no background to set it)
// runs at once: the state, the whole scene the pages are sent and the mouse all take the new size.
TEST(LivePanelRestart, ANewLayoutOfAnotherSizeIsServedAtThatSize) {
  struct Wider : FakeDriver {
    RenderedImage wide = blank(80, 48);
    Result<PaintedWindow> paint() override { return PaintedWindow{view(wide), {{0, 0, 80, 48}}}; }
    Result<PanelScene> scene() override {
      auto scene = FakeDriver::scene();
      scene.value().width = 80;
      scene.value().height = 48;
      return scene;
    }
  };
  LivePanel panel(std::make_unique<FakeDriver>(), "panel.cfg", 18,
                  [] { return Result<std::unique_ptr<PanelWindow>>(std::unique_ptr<PanelWindow>(std::make_unique<Wider>())); });
  panel.set_automatic_restarts(0);
  ASSERT_TRUE(panel.start(true));
  EXPECT_FALSE(panel.mouse(MouseAction::kPress, 70, 10)) << "outside the 64x64 window";
  StreamCursor cursor;
  (void)panel.next_events(cursor, std::chrono::milliseconds(0));

  auto relaid = panel.relayout();
  ASSERT_TRUE(relaid) << relaid.error().message;
  EXPECT_EQ(relaid.value()["width"], 80);
  EXPECT_EQ(relaid.value()["height"], 48);
  EXPECT_EQ(panel.state()["restarts"], 0) << "a layout is no restart";
  const auto events = panel.next_events(cursor, std::chrono::milliseconds(0));
  const auto frame = std::find_if(events.begin(), events.end(), [](const StreamEvent& e) { return e.name == "frame"; });
  ASSERT_NE(frame, events.end());
  const auto scene = nlohmann::json::parse(frame->data);
  EXPECT_TRUE(scene["full"]);
  EXPECT_EQ(scene["width"], 80);
  EXPECT_EQ(scene["height"], 48);
  EXPECT_TRUE(panel.mouse(MouseAction::kPress, 70, 10)) << "inside the 80x48 window";
  EXPECT_FALSE(panel.mouse(MouseAction::kPress, 10, 50)) << "below it";
  auto png = panel.frame_png();
  ASSERT_TRUE(png);
  ASSERT_GT(png.value()->size(), 24u);
  const auto be32 = [&](size_t at) {
    const auto& b = *png.value();
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
  };
  EXPECT_EQ(be32(16), 80u);
  EXPECT_EQ(be32(20), 48u);
}

}  // namespace
}  // namespace pp

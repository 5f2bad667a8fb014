// Scenarios: the reader's forms and errors, a scenario played on a small window of shipped gauges,
// and the animation the player's pictures go into.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/aircraft/readings.h"
#include "host/panel/in_process_window.h"
#include "host/panel/scenario.h"
#include "host/panel/window_session.h"
#include "host/scene/animation.h"
#include "tests/panel/window_test_support.h"

namespace pp {
namespace {

namespace fs = std::filesystem;

// A small vocabulary of its own, so the reader's forms are tested apart from the aircraft's table.
ScenarioNames test_names() {
  return {
      .check_setting = [](const std::string& s) -> Status {
        if (s.starts_with("rpm=") || s.starts_with("throttle=") || s.starts_with("135=")) return ok_status();
        return Error{"no reading is called \"" + s.substr(0, s.find('=')) + "\""};
      },
      .key_event = [](const std::string& name) -> std::optional<uint32_t> {
        if (name == "gear_lever") return 0x10035;
        return std::nullopt;
      },
      .failure = [](const std::string& name) -> std::optional<uint32_t> {
        if (name == "electrical") return 20;
        return std::nullopt;
      },
      .key_event_examples = "e.g. gear_lever",
  };
}

// One line a step: "frame:line kind details".
std::string describe(const Scenario& s) {
  std::ostringstream out;
  for (const ScenarioStep& step : s.steps) {
    out << step.frame << ":" << step.line << " ";
    switch (step.kind) {
      case ScenarioStep::Kind::kSet: out << "set " << step.setting; break;
      case ScenarioStep::Kind::kKey: out << "key " << step.key.event << " " << step.key.value; break;
      case ScenarioStep::Kind::kPress: out << "press " << step.x << " " << step.y; break;
      case ScenarioStep::Kind::kMove: out << "move " << step.x << " " << step.y; break;
      case ScenarioStep::Kind::kRelease: out << "release " << step.x << " " << step.y; break;
      case ScenarioStep::Kind::kFailure: out << "failure " << step.failure << (step.on ? " on" : " off"); break;
    }
    out << "\n";
  }
  out << "frames " << s.frames;
  return out.str();
}

std::string errors_of(const Scenario& s) {
  std::string out;
  for (const ScenarioMessage& m : s.errors) out += scenario_message(s, m) + "\n";
  return out;
}

struct FormCase {
  const char* text;
  const char* steps;  // describe() of what it reads to, at 18 frames a second
};

TEST(ScenarioReader, ReadsEveryFormOfStep) {
  const FormCase cases[] = {
      {"", "frames 1"},
      {"# only a comment\n\n   \t\n", "frames 1"},
      {"set rpm=2400", "0:1 set rpm=2400\nframes 1"},
      {"SET rpm=2400 throttle=0.5 135=65535  # three at once",
       "0:1 set rpm=2400\n0:1 set throttle=0.5\n0:1 set 135=65535\nframes 1"},
      {"key gear_lever", "0:1 key 65589 0\nframes 1"},
      {"key 0x10035 -7\nkey 65589", "0:1 key 65589 -7\n0:2 key 65589 0\nframes 1"},
      {"click 12 34.5", "0:1 press 12 34.5\n0:1 release 12 34.5\nframes 1"},
      {"press 1 2\nwait 1 frame\nmove 3 4\nrelease",
       "0:1 press 1 2\n1:3 move 3 4\n1:4 release 3 4\nframes 2"},
      {"press 1 2\nrelease 5 6", "0:1 press 1 2\n0:2 move 5 6\n0:2 release 5 6\nframes 1"},
      {"drag 0 0 to 18 9 in 2 frames\nkey 1",
       "0:1 press 0 0\n1:1 move 9 4.5\n2:1 move 18 9\n2:1 release 18 9\n2:2 key 1 0\nframes 3"},
      {"drag 5 5 to 5 5 in 0s", "0:1 press 5 5\n0:1 move 5 5\n0:1 release 5 5\nframes 1"},
      {"failure 20 on\nFailure electrical OFF", "0:1 failure 20 on\n0:2 failure 20 off\nframes 1"},
      // Durations: seconds, milliseconds (300 ms is 5.4 frames, rounded) and frames, glued or apart.
      {"wait 1s\nkey 1", "18:2 key 1 0\nframes 19"},
      {"wait 1.5 seconds\nkey 1", "27:2 key 1 0\nframes 28"},
      {"wait 300ms\nkey 1", "5:2 key 1 0\nframes 6"},
      {"wait 12f\nkey 1\nwait 3 frames", "12:2 key 1 0\nframes 15"},
      // A wait at the end holds the last picture; "at" alone waits until then.
      {"key 1\nwait 2s", "0:1 key 1 0\nframes 36"},
      {"at 2s key 1\nat 2s click 1 1\nat 3s", "36:1 key 1 0\n36:2 press 1 1\n36:2 release 1 1\nframes 54"},
      {"wait 1s\nat 1s key 1", "18:2 key 1 0\nframes 19"},
      {"\xEF\xBB\xBFkey 1\r\nwait 1 frame\r\nkey 2\r\n", "0:1 key 1 0\n1:3 key 2 0\nframes 2"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Scenario s = read_scenario(c.text, "flight.txt", 18, test_names());
    EXPECT_EQ(errors_of(s), "");
    EXPECT_EQ(describe(s), c.steps);
  }
}

TEST(ScenarioReader, DragDefaultsToHalfASecondOfMoves) {
  const Scenario s = read_scenario("drag 0 100 to 0 10\nkey 1", "f", 18, test_names());
  ASSERT_EQ(errors_of(s), "");
  ASSERT_EQ(s.steps.size(), 12u);  // press, 9 moves, release, key
  EXPECT_EQ(s.steps[1].frame, 1);
  EXPECT_EQ(s.steps[1].y, 90);
  EXPECT_EQ(s.steps[10].kind, ScenarioStep::Kind::kRelease);
  EXPECT_EQ(s.steps[10].frame, 9);
  EXPECT_EQ(s.steps[11].frame, 9);
  for (size_t i = 0; i < 11; ++i) EXPECT_TRUE(s.steps[i].drag) << i;
}

TEST(ScenarioReader, TimesFollowTheRate) {
  const Scenario at_10 = read_scenario("wait 1s\nkey 1\ndrag 0 0 to 1 1", "f", 10, test_names());
  EXPECT_EQ(describe(at_10).substr(0, 10), "10:2 key 1");
  EXPECT_EQ(at_10.frames, 16);  // the drag's default half second is 5 frames
  EXPECT_EQ(read_scenario("wait 4 frames", "f", 10, test_names()).frames, 4);
}

struct ErrorCase {
  const char* text;
  const char* message;  // the whole of errors_of()
};

TEST(ScenarioReader, EveryBadLineGetsItsOwnMessage) {
  const ErrorCase cases[] = {
      {"jump 1 2", "s.txt:1: \"jump\" is not a step (set, key, click, press, move, release, drag, failure, wait, at)\n"},
      {"wait", "s.txt:1: missing wait (e.g. 1.5s, 300ms or 12 frames)\n"},
      {"wait 5", "s.txt:1: \"5\" needs a unit: s, ms or frames\n"},
      {"wait 5 parsecs", "s.txt:1: \"parsecs\" is not a unit of time (s, ms or frames)\n"},
      {"wait soon", "s.txt:1: \"soon\" is not a wait (e.g. 1.5s, 300ms or 12 frames)\n"},
      {"wait -1s", "s.txt:1: a wait cannot be negative\n"},
      {"wait 1s 2s", "s.txt:1: unexpected \"2s\" at the end of the line\n"},
      {"wait 601s", "s.txt:1: a scenario runs at most 600s\n"},
      {"wait 400s\nwait 400s", "s.txt:2: the scenario would run past 600s, the most it plays\n"},
      {"set", "s.txt:1: set needs a reading: NAME=VALUE or TOKEN=VALUE\n"},
      {"set rpm=1 altitude=3000", "s.txt:1: no reading is called \"altitude\"\n"},
      {"key", "s.txt:1: key needs an event: a name or a number\n"},
      {"key gear", "s.txt:1: no key event is called \"gear\" (e.g. gear_lever)\n"},
      {"key 0", "s.txt:1: \"0\" is not a key event number (1 to 4294967295, or 0x hex)\n"},
      {"key 0x100000000", "s.txt:1: \"0x100000000\" is not a key event number (1 to 4294967295, or 0x hex)\n"},
      {"key 1 on", "s.txt:1: \"on\" is not a key event value (a whole number)\n"},
      {"key 1 2 3", "s.txt:1: unexpected \"3\" at the end of the line\n"},
      {"click 1", "s.txt:1: click needs a point: X Y in panel pixels\n"},
      {"click left 2", "s.txt:1: \"left\" is not a column (a number of panel pixels)\n"},
      {"click 1 nan", "s.txt:1: \"nan\" is not a row (a number of panel pixels)\n"},
      {"move 1 2", "s.txt:1: move needs the button down: press first\n"},
      {"release", "s.txt:1: release needs the button down: press first\n"},
      {"press 1 2\nclick 3 4\nrelease",
       "s.txt:2: the button is already down (pressed on line 1)\n"},
      {"press 1 2\n\n# done\n", "s.txt:3: the button pressed on line 1 is never released\n"},
      {"drag 1 2 3 4", "s.txt:1: drag reads: drag X Y to X Y [in 1s]\n"},
      {"drag 1 2 to 3", "s.txt:1: drag ... to needs a point: X Y in panel pixels\n"},
      {"drag 1 2 to 3 4 in", "s.txt:1: missing drag time (e.g. 1.5s, 300ms or 12 frames)\n"},
      {"failure", "s.txt:1: failure reads: failure KEY on (or off)\n"},
      {"failure 20", "s.txt:1: failure \"20\" needs on or off\n"},
      {"failure 20 maybe", "s.txt:1: failure \"20\" needs on or off\n"},
      {"failure engine on", "s.txt:1: no failure is called \"engine\"\n"},
      {"failure 0 on", "s.txt:1: \"0\" is not a failure key (1 to 4294967295)\n"},
      {"wait 2s\nat 1s click 1 1", "s.txt:2: at 1s goes back in time: the steps above already reach 2s\n"},
      {"at 1s at 2s key 1", "s.txt:1: one \"at\" a line\n"},
      {"at noon", "s.txt:1: \"noon\" is not a time (e.g. 1.5s, 300ms or 12 frames)\n"},
      // Reading goes on after a bad line: each gets its message, with its own line number.
      {"jump\nwait 1s\nwait x\r\nclick 1", "s.txt:1: \"jump\" is not a step (set, key, click, press, move, release, "
                                          "drag, failure, wait, at)\ns.txt:3: \"x\" is not a wait (e.g. 1.5s, 300ms "
                                          "or 12 frames)\ns.txt:4: click needs a point: X Y in panel pixels\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errors_of(read_scenario(c.text, "s.txt", 18, test_names())), c.message);
  }
}

TEST(ScenarioReader, ABadLineAddsNoStepAndMovesNoTime) {
  const Scenario s = read_scenario("key 1\nwait 1s 2s\nset rpm=1 nowhere=2\nkey 2", "s", 18, test_names());
  EXPECT_EQ(s.errors.size(), 2u);
  EXPECT_EQ(describe(s), "0:1 key 1 0\n0:4 key 2 0\nframes 1");
}

// A directory of the test's own under $TMPDIR, removed afterwards.
class ScenarioFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = fs::path(tmp && *tmp ? tmp : "/tmp") / ("scenario_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(ScenarioFiles, ReadsAFileAndNamesItInMessages) {
  const std::string path = write("start.txt", "key 1\nhop\n");
  auto s = read_scenario_file(path, 18, test_names());
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s.value().steps.size(), 1u);
  EXPECT_EQ(errors_of(s.value()), path + ":2: \"hop\" is not a step (set, key, click, press, move, release, drag, "
                                         "failure, wait, at)\n");
}

TEST_F(ScenarioFiles, RefusesWhatIsNoTextFile) {
  const std::string binary = write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  auto read = read_scenario_file(binary, 18, test_names());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, binary + ":3: is not a text file (a NUL byte at offset 8)");

  const std::string late_nul = write("late.txt", std::string("key 1\nwait 1s\nkey\0 1\n", 21));
  read = read_scenario_file(late_nul, 18, test_names());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, late_nul + ":3: is not a text file (a NUL byte at offset 17)");

  const std::string missing = (dir_ / "missing.txt").string();
  read = read_scenario_file(missing, 18, test_names());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, missing + ": no such file");

  read = read_scenario_file(dir_.string(), 18, test_names());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, dir_.string() + ": is a directory, not a scenario");
}

// A scenario is bounded as a panel.cfg is: a file past 4 MiB is refused before it is read, a line
// past 4 KiB is one error, reading stops past the most steps a scenario holds or after a hundred
// bad lines, so what a hostile file costs stays small.
TEST_F(ScenarioFiles, SizeStepsAndErrorsAreBounded) {
  const std::string huge = write("huge.txt", std::string(kMaxScenarioBytes + 1, '#'));
  auto read = read_scenario_file(huge, 18, test_names());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, huge + ": is larger than 4194304 bytes, more than any scenario");

  std::string many_keys;
  for (size_t i = 0; i <= kMaxScenarioSteps; ++i) many_keys += "key 1\n";
  Scenario s = read_scenario(many_keys, "keys.txt", 18, test_names());
  EXPECT_EQ(errors_of(s), "keys.txt:250001: more than 250000 steps, the most a scenario holds; reading stopped here\n");
  EXPECT_TRUE(s.steps.empty()) << "what was read is not kept";

  std::string bad_lines;
  for (int i = 0; i < 1000; ++i) bad_lines += "hop\n";
  s = read_scenario(bad_lines, "bad.txt", 18, test_names());
  ASSERT_EQ(s.errors.size(), kMostScenarioErrors + 1);
  EXPECT_EQ(s.unread_lines, 100);
  EXPECT_EQ(scenario_message(s, s.errors.back()), "bad.txt:100: reading stopped after 100 lines that cannot be read");

  s = read_scenario("key 1\nset " + std::string(5000, 'x') + "=1\nkey 1\n", "long.txt", 18, test_names());
  EXPECT_EQ(errors_of(s), "long.txt:2: the line is 5006 bytes long; a scenario's lines hold at most 4096\n");
  EXPECT_EQ(s.steps.size(), 2u) << "the lines around it are read";
}

// --- playing ------------------------------------------------------------------------------------

// The gear lever (52 x 84) at the corner, the autopilot lamp (64 x 64) beside it, and the
// tachometer drawn at 100 x 100 after a gap: a panel 230 x 100 with no background.
class PlayedScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowLayout layout;
    layout.gauges = {testing::shipped_line(1, "Lumo_Alternate_Gear", "Lumo_Alternate_Gearr", 0, 0),
                     testing::shipped_line(2, "Lumo_AP_Ind", "Lumo_AP_Ind", 60, 0),
                     testing::shipped_line(3, "SARN.RPM", "sarn.rpm", 130, 0, 100, 100)};
    window.open(layout, testing::open_window_module);
    ASSERT_TRUE(window.messages().empty()) << window.messages()[0].text;
    ASSERT_EQ(window.width(), 230);
    ASSERT_EQ(window.height(), 100);
  }

  // Plays the text; after every frame keeps what the lamp shows and where the gear is.
  Result<std::vector<ScenarioMessage>> play(const std::string& text) {
    scenario = read_scenario(text, "flight.txt", 18, aircraft_scenario_names());
    EXPECT_EQ(errors_of(scenario), "");
    return play_scenario(scenario, played_on, [&](int frame) -> Status {
      EXPECT_EQ(frame, static_cast<int>(lamp.size())) << "frames come in order, one each";
      lamp.push_back(window.scene().gauges[1].scene.steps);
      autopilot.push_back(window.host().variables().get(token::kAutopilotMaster));
      gear.push_back(window.host().variables().get(token::kGearPosition));
      return ok_status();
    });
  }

  InProcessWindow played_on;
  WindowSession& window = played_on.session();
  Scenario scenario;
  std::vector<std::vector<DrawStep>> lamp;
  std::vector<double> autopilot, gear;
};

// The first frame shows what the first steps set: the master switch on powers the gear window in
// frame one, as it stays in the frames after.
TEST_F(PlayedScenario, TheFirstFrameShowsWhatTheFirstStepsSet) {
  scenario = read_scenario("set master=on\nwait 2 frames\n", "flight.txt", 18, aircraft_scenario_names());
  ASSERT_EQ(errors_of(scenario), "");
  std::vector<std::vector<DrawStep>> gear_window;
  std::vector<double> bus;
  auto played = play_scenario(scenario, played_on, [&](int) -> Status {
    gear_window.push_back(window.scene().gauges[0].scene.steps);
    bus.push_back(window.host().variables().get(token::kElectricalPower));
    return ok_status();
  });
  ASSERT_TRUE(played.ok()) << played.error().message;
  ASSERT_EQ(gear_window.size(), 2u);
  EXPECT_EQ(bus, (std::vector<double>{1, 1}));
  EXPECT_EQ(gear_window[0], gear_window[1]) << "the gear window is drawn unpowered in the first frame";
}

TEST_F(PlayedScenario, EachStepShowsOnItsFrame) {
  auto played = play(
      "set electrical_power=on gear_handle=down gear_position=100 on_ground=off  # on jacks\n"
      "wait 2 frames\n"
      "click 20 40          # the gear lever: the gear starts up, 5 s from end to end\n"
      "at 1s click 90 30    # the autopilot lamp\n"
      "at 2s failure 20 on  # blanks the lamp\n"
      "wait 1 frame\n"
      "failure 20 off\n"
      "at 6s\n");
  ASSERT_TRUE(played.ok()) << played.error().message;
  EXPECT_TRUE(played.value().empty());
  ASSERT_EQ(lamp.size(), 108u);

  // The lamp lights on frame 18, not before; the failure blanks it on frame 36 only.
  EXPECT_EQ(autopilot[17], 0);
  EXPECT_EQ(autopilot[18], 1);
  EXPECT_EQ(lamp[17], lamp[0]);
  EXPECT_NE(lamp[18], lamp[17]) << "the lit lamp looks the same as the dark one";
  EXPECT_LT(lamp[36].size(), lamp[35].size()) << "the failed lamp is still drawn";
  EXPECT_EQ(lamp[37], lamp[35]);

  // The gear stays down until the click on frame 2 (which shows the click before any time passes),
  // then travels up at the host's rate: half-way 2.5 s later, and up 5 s after the click.
  EXPECT_EQ(gear[1], kFullPosition);
  EXPECT_EQ(gear[2], kFullPosition);
  EXPECT_LT(gear[3], kFullPosition);
  EXPECT_NEAR(gear[2 + 45], kFullPosition / 2, 1e-6);
  EXPECT_GT(gear[2 + 89], 0);
  EXPECT_NEAR(gear[2 + 90], 0, 1e-6);
  EXPECT_EQ(gear[2 + 91], 0);
  EXPECT_EQ(gear.back(), 0);
}

TEST_F(PlayedScenario, StepsThatReachNothingStillHappenWithAWarning) {
  auto played = play(
      "click 300 50\n"
      "click 125 5          # the gap between the lamp and the dial\n"
      "drag 150 50 to 160 60 in 2 frames  # the dial has no mouse area\n"
      "failure 7 on\n"
      "failure 1 on         # the tachometer ignores it too\n"
      "set electrical_power=on  # the autopilot engages only with power\n"
      "click 90 30\n");
  ASSERT_TRUE(played.ok()) << played.error().message;
  std::string warnings;
  for (const ScenarioMessage& m : played.value()) warnings += scenario_message(scenario, m) + "\n";
  EXPECT_EQ(warnings,
            "flight.txt:1: (300, 50) is outside the panel (230x100)\n"
            "flight.txt:2: (125, 5) is over no gauge\n"
            "flight.txt:3: (150, 50) on sarn.rpm reaches no mouse area\n"
            "flight.txt:4: failure 7: no gauge of this panel reacts to it\n"
            "flight.txt:5: failure 1: no gauge of this panel reacts to it\n");
  EXPECT_EQ(autopilot.back(), 1) << "the click after the warnings reached the lamp";
}

TEST_F(PlayedScenario, AScenarioWithErrorsOrARefusedSettingDoesNotPlayOn) {
  Scenario bad = read_scenario("hop\n", "bad.txt", 18, aircraft_scenario_names());
  int frames = 0;
  auto played = play_scenario(bad, played_on, [&](int) { return ++frames, ok_status(); });
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error().message, "bad.txt: the scenario has errors and does not play");
  EXPECT_EQ(frames, 0);

  // The window refuses a setting the reader let pass: the play stops at its line.
  Scenario refused = read_scenario("wait 2 frames\nset 135=nan\nset rpm=2000\nwait 1s\n", "r.txt", 18, test_names());
  ASSERT_EQ(errors_of(refused), "");
  window.host().variables().set(token::kRpmReference, 0);
  played = play_scenario(refused, played_on, [&](int) { return ++frames, ok_status(); });
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error().message.rfind("r.txt:3: ", 0), 0u) << played.error().message;
  EXPECT_EQ(frames, 2);

  // A scenario read for another rate than the window runs at would play at the wrong speed.
  played = play_scenario(read_scenario("wait 1s", "fast.txt", 25, aircraft_scenario_names()), played_on,
                         [&](int) { return ++frames, ok_status(); });
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error().message, "fast.txt: read for 25 frames a second, played in a window running 18");
  EXPECT_EQ(frames, 2);

  // The sink stops the play with its error.
  frames = 0;
  played = play_scenario(read_scenario("wait 1s", "w.txt", 18, aircraft_scenario_names()), played_on,
                         [&](int frame) -> Status { return ++frames, frame == 3 ? Status(Error{"disk full"}) : ok_status(); });
  ASSERT_FALSE(played.ok());
  EXPECT_EQ(played.error().message, "disk full");
  EXPECT_EQ(frames, 4);
}

// Every value is checked as the aircraft would take it, before the first frame: more fuel than a
// tank holds on the last line, or an rpm the tachometer's reference cannot show, is a line's error
// and nothing plays. Switch words go in any letter case.
TEST(AircraftScenarioNames, CheckEveryValueBeforeTheFirstFrame) {
  const struct {
    const char* text;
    std::string errors;
  } cases[] = {
      {"set fuel_f=65 fuel_r=48\nwait 10s\nset fuel_c=100\n", "a.txt:3: fuel_c: the tank holds 0 to 65 gal\n"},
      {"set fuel_r=48.5\n", "a.txt:1: fuel_r: the tank holds 0 to 48 gal\n"},
      {"set rpm_reference=0\nwait 2 frames\nset rpm=2000\n",
       "a.txt:3: rpm: the tachometer's reference (token 154, rpm_reference) reads 0, so no value of token 135 shows an "
       "rpm\n"},
      {"set master=ON magnetos=START boost_pump=Off gear_handle=DOWN engine=Running\n", ""},
  };
  for (const auto& c : cases) {
    const Scenario s = read_scenario(c.text, "a.txt", 18, aircraft_scenario_names());
    EXPECT_EQ(errors_of(s), c.errors) << c.text;
  }
}

TEST(AircraftScenarioNames, KnowTheAircraftsReadingsInputsAndKeyEvents) {
  const Scenario s = read_scenario(
      "set rpm=2400 manifold_pressure=24.5 throttle=0.5 boost_pump=on 135=65535\n"
      "key gear_lever\nkey AUTOPILOT_MASTER 1\n"
      "set altitude=3000\nkey gear\nfailure electrical on\nset throttle=2\n",
      "a.txt", 18, aircraft_scenario_names());
  EXPECT_EQ(describe(s), "0:1 set rpm=2400\n0:1 set manifold_pressure=24.5\n0:1 set throttle=0.5\n0:1 set boost_pump=on\n"
                         "0:1 set 135=65535\n0:2 key 65589 0\n0:3 key 65580 1\nframes 1");
  ASSERT_EQ(s.errors.size(), 4u) << errors_of(s);
  EXPECT_EQ(s.errors[0].line, 4);
  EXPECT_NE(s.errors[0].text.find("altitude"), std::string::npos) << s.errors[0].text;
  EXPECT_EQ(s.errors[1].text.rfind("no key event is called \"gear\" (e.g. ", 0), 0u) << s.errors[1].text;
  EXPECT_EQ(s.errors[2].text, "\"electrical\" is not a failure key (a number, e.g. 20)");
  EXPECT_EQ(s.errors[3].line, 7);
}

// --- the animation ------------------------------------------------------------------------------

RenderedImage solid(int width, int height, uint32_t rgb) {
  return RenderedImage{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0xFF000000u | rgb)};
}

void fill(RenderedImage& image, int x0, int y0, int x1, int y1, uint32_t rgb) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) image.argb[static_cast<size_t>(y) * image.width + x] = 0xFF000000u | rgb;
}

// An animation written into memory as it is made.
struct GifInMemory {
  explicit GifInMemory(double rate)
      : animation(rate, [this](const uint8_t* data, size_t size) {
          bytes.insert(bytes.end(), data, data + size);
          return true;
        }) {}
  // The whole file, once the last frame is in.
  const std::vector<uint8_t>& finish() {
    const Status finished = animation.finish();
    EXPECT_TRUE(finished.ok()) << finished.error().message;
    return bytes;
  }
  std::vector<uint8_t> bytes;
  GifAnimation animation;
};

// The colours of a picture as a bitmap, to make the palette from.
Image colours_of(const RenderedImage& picture) {
  Image image{picture.width, picture.height, {}};
  for (uint32_t p : picture.argb) image.rgb.push_back(p & 0xFFFFFF);
  return image;
}

// A GIF decoded with giflib, each picture composed over the ones before as a viewer shows it.
struct DecodedGif {
  int width = 0, height = 0;
  std::vector<int> delays;
  std::vector<GifImageDesc> rectangles;
  std::vector<std::vector<uint32_t>> screens;  // 0xRRGGBB after each picture
  bool loops = false;
};

DecodedGif decode(const std::vector<uint8_t>& bytes) {
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
  } reader{&bytes};
  auto read = [](GifFileType* gif, GifByteType* out, int size) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(size), r->bytes->size() - r->at);
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
  };
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, read, &error);
  DecodedGif out;
  if (!gif) {
    ADD_FAILURE() << "giflib cannot open it: " << GifErrorString(error);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << "giflib cannot read it: " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return out;
  }
  out.width = gif->SWidth, out.height = gif->SHeight;
  std::vector<uint32_t> screen(static_cast<size_t>(out.width) * out.height, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0)
        out.loops = true;
    }
    GraphicsControlBlock control;
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK) << "picture " << i << " has no delay";
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
    out.delays.push_back(control.DelayTime);
    out.rectangles.push_back(image.ImageDesc);
    const ColorMapObject* colours = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[static_cast<size_t>(y) * d.Width + x];
        if (index == control.TransparentColor) continue;
        const GifColorType c = colours->Colors[index];
        screen[static_cast<size_t>(d.Top + y) * out.width + d.Left + x] = uint32_t(c.Red) << 16 | c.Green << 8 | c.Blue;
      }
    }
    out.screens.push_back(screen);
  }
  DGifCloseFile(gif, &error);
  return out;
}

uint32_t pixel(const RenderedImage& image, int x, int y) { return image.at(x, y) & 0xFFFFFF; }
uint32_t pixel(const DecodedGif& gif, size_t screen, int x, int y) {
  return gif.screens[screen][static_cast<size_t>(y) * gif.width + x];
}

TEST(GifAnimation, WritesOnlyWhatChangedAndHoldsStillFramesLonger) {
  GifInMemory out(18);
  GifAnimation& animation = out.animation;
  RenderedImage frame = solid(40, 30, 0x203040);
  fill(frame, 0, 0, 10, 10, 0xE0E0E0);
  const RenderedImage first = frame;
  // The colours still to come, as a window's bitmaps give them: a red needle and a green lamp.
  RenderedImage to_come = solid(2, 1, 0xC02020);
  fill(to_come, 1, 0, 2, 1, 0x20C020);
  ASSERT_TRUE(animation.add_palette_colours(colours_of(to_come)).ok());
  ASSERT_TRUE(animation.add_frame(frame).ok());
  ASSERT_TRUE(animation.add_frame(frame).ok());  // nothing new: frame 0 lasts two frames
  fill(frame, 20, 5, 25, 12, 0xC02020);           // a red needle appears
  ASSERT_TRUE(animation.add_frame(frame).ok());
  const RenderedImage third = frame;
  fill(frame, 20, 5, 25, 12, 0x203040);           // and leaves; a lamp lights elsewhere
  fill(frame, 30, 25, 33, 28, 0x20C020);
  ASSERT_TRUE(animation.add_frame(frame).ok());
  EXPECT_EQ(animation.frames(), 4);
  EXPECT_FALSE(animation.add_palette_colours(colours_of(to_come)).ok()) << "the palette is made already";

  const DecodedGif gif = decode(out.finish());
  ASSERT_EQ(gif.screens.size(), 3u);
  EXPECT_EQ(gif.width, 40);
  EXPECT_EQ(gif.height, 30);
  EXPECT_TRUE(gif.loops);
  // Frames start at n / 18 s: 0, 5.6, 11.1, 16.7 and the end at 22.2 hundredths, rounded.
  EXPECT_EQ(gif.delays, (std::vector<int>{11, 6, 5}));
  EXPECT_EQ(animation.pictures(), 3);
  const GifImageDesc& whole = gif.rectangles[0];
  EXPECT_EQ(std::vector<int>({whole.Left, whole.Top, whole.Width, whole.Height}), std::vector<int>({0, 0, 40, 30}));
  const GifImageDesc& needle = gif.rectangles[1];
  EXPECT_EQ(std::vector<int>({needle.Left, needle.Top, needle.Width, needle.Height}), std::vector<int>({20, 5, 5, 7}));
  const GifImageDesc& both = gif.rectangles[2];
  EXPECT_EQ(std::vector<int>({both.Left, both.Top, both.Width, both.Height}), std::vector<int>({20, 5, 13, 23}));

// Four colours fit the palette exactly, so every pixel on screen is the frame's.
  const std::pair<const RenderedImage*, size_t> shown[] = {{&first, 0}, {&third, 1}, {&frame, 2}};
  for (const auto& [source, screen] : shown) {
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(pixel(gif, screen, x, y), pixel(*source, x, y)) << screen << " " << x << "," << y;
  }
}

TEST(GifAnimation, ManyColoursComeCloseAndStillFramesStayTheSame) {
  // A smooth gradient of 64 x 64 colours, more than a palette holds, over two frames.
  RenderedImage frame{64, 64, {}};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) frame.argb.push_back(0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x80);
  GifInMemory out(25);
  GifAnimation& animation = out.animation;
  ASSERT_TRUE(animation.add_palette_colours(colours_of(solid(1, 1, 0xFFFFFF))).ok());  // the white to come
  ASSERT_TRUE(animation.add_frame(frame).ok());
  fill(frame, 60, 60, 64, 64, 0xFFFFFF);
  ASSERT_TRUE(animation.add_frame(frame).ok());

  const DecodedGif gif = decode(out.finish());
  ASSERT_EQ(gif.screens.size(), 2u);
  EXPECT_EQ(gif.delays, (std::vector<int>{4, 4}));
  int worst = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint32_t want = pixel(frame, x, y), got = pixel(gif, 1, x, y);
      for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int(want >> shift & 0xFF) - int(got >> shift & 0xFF)));
      if (x < 60 || y < 60) {
        ASSERT_EQ(got, pixel(gif, 0, x, y)) << "the second picture changed " << x << "," << y;
      }
    }
  }
  // 4096 colours in 255 entries: about one sixteenth of a channel's range apart at worst.
  EXPECT_LE(worst, 16);
}

TEST(GifAnimation, AColourNobodyAnnouncedShowsAsTheNearestInThePalette) {
  GifInMemory out(18);
  RenderedImage frame = solid(16, 8, 0x000000);
  fill(frame, 0, 0, 8, 8, 0xFFFFFF);
  ASSERT_TRUE(out.animation.add_frame(frame).ok());
  fill(frame, 2, 2, 4, 4, 0xE8E8E8);  // near white
  fill(frame, 10, 2, 12, 4, 0x202020);  // near black
  ASSERT_TRUE(out.animation.add_frame(frame).ok());
  const DecodedGif gif = decode(out.finish());
  ASSERT_EQ(gif.screens.size(), 2u);
  EXPECT_EQ(pixel(gif, 1, 2, 2), 0xFFFFFFu);
  EXPECT_EQ(pixel(gif, 1, 10, 2), 0x000000u);
  EXPECT_EQ(pixel(gif, 1, 5, 5), 0xFFFFFFu);
}

TEST(GifAnimation, BytesLeaveAsFramesComeAndTheFileEndsOnlyWhenFinished) {
  GifInMemory out(10);
  RenderedImage frame = solid(32, 32, 0x102030);
  ASSERT_TRUE(out.animation.add_frame(frame).ok());
  const size_t header = out.bytes.size();
  EXPECT_GT(header, 6u) << "the header and palette are written with the first frame";
  std::vector<size_t> sizes;
  for (int i = 0; i < 20; ++i) {
    fill(frame, i, i, i + 1, i + 1, 0xF0F0F0);
    ASSERT_TRUE(out.animation.add_frame(frame).ok());
    sizes.push_back(out.bytes.size());
  }
  // Each picture is written once the next frame shows its end: the file grows frame by frame.
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]) << i;
  EXPECT_EQ(out.animation.pictures(), 20);
  EXPECT_NE(out.bytes.back(), 0x3B) << "no trailer before finish()";
  out.finish();
  EXPECT_EQ(out.bytes.back(), 0x3B);
  EXPECT_EQ(decode(out.bytes).screens.size(), 21u);
  EXPECT_FALSE(out.animation.add_frame(frame).ok()) << "a frame after the end";
}

TEST(GifAnimation, PremultipliedPixelsShowOverBlackAndTheSameBytesComeEveryTime) {
  RenderedImage frame = solid(8, 8, 0x000000);
  frame.argb[0] = 0x80404040;  // half-transparent grey, premultiplied
  frame.argb[1] = 0x00000000;  // nothing at all
  auto encode = [&] {
    GifInMemory out(18);
    EXPECT_TRUE(out.animation.add_frame(frame).ok());
    return out.finish();
  };
  const std::vector<uint8_t> bytes = encode();
  const DecodedGif gif = decode(bytes);
  ASSERT_EQ(gif.screens.size(), 1u);
  EXPECT_EQ(pixel(gif, 0, 0, 0), 0x404040u);
  EXPECT_EQ(pixel(gif, 0, 1, 0), 0x000000u);
  EXPECT_EQ(gif.delays, std::vector<int>{6});
  EXPECT_EQ(encode(), bytes);
}

TEST(GifAnimation, RefusesWhatItCannotShow) {
  GifInMemory out(18);
  GifAnimation& animation = out.animation;
  Status empty = animation.finish();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "the animation has no frames");

  EXPECT_FALSE(animation.add_frame(RenderedImage{}).ok());
  ASSERT_TRUE(animation.add_frame(solid(4, 4, 0x102030)).ok());
  Status other_size = animation.add_frame(solid(5, 4, 0x102030));
  ASSERT_FALSE(other_size.ok());
  EXPECT_EQ(other_size.error().message, "frame 1 is 5x4, the animation 4x4");
  EXPECT_EQ(animation.frames(), 1);

  // A sink that takes nothing: the first frame's header fails, and so does every call after.
  GifAnimation refused(18, [](const uint8_t*, size_t) { return false; });
  Status first = refused.add_frame(solid(4, 4, 0x102030));
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().message.find("cannot write the GIF"), std::string::npos) << first.error().message;
  EXPECT_FALSE(refused.add_frame(solid(4, 4, 0x102030)).ok());
  EXPECT_FALSE(refused.finish().ok());
}

}  // namespace
}  // namespace pp

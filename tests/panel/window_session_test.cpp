// A window of shipped gauges in one host: hit testing across overlapping gauges, clicks that move
// the aircraft, the same module twice, and lines that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/aircraft/aircraft.h"
#include "tests/panel/window_test_support.h"

namespace pp::testing {
namespace {

constexpr uint32_t kElevatorTrim = 783, kRudderTrim = 787, kGearLever = 325, kGearPosition = 326, kGearPower = 92,
                   kAutopilot = 103;

WindowGauge elevator_trim(int line, double x, double y, std::optional<double> width = {}) {
  return shipped_line(line, "Lumo_Trim_Elevator", "Lumo_Trim_Elevator", x, y, width);
}
WindowGauge rudder_trim(int line, double x, double y) {
  return shipped_line(line, "Lumo_Trim_Rudder", "Lumo_Trim_Rudder", x, y);
}

// The elevator trim (106 x 182) drawn twice as large at the panel's corner, the rudder trim
// (182 x 106) at its own size over the elevator trim's lower right.
struct HitCase {
  const char* what;
  bool rudder_on_top;
  PixPoint panel;
  int gauge;              // index of the line that takes the click, -1 for none
  PixPoint gauge_point;
  uint32_t token;         // the trim the click moves
  double change;
};

class HitTesting : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTesting, TheTopmostGaugeTakesTheClickInItsOwnPixels) {
  const HitCase& c = GetParam();
  WindowLayout layout;
  layout.gauges = {elevator_trim(1, 0, 0, 212), rudder_trim(2, 150, 100)};
  if (!c.rudder_on_top) std::swap(layout.gauges[0], layout.gauges[1]);
  WindowSession session;
  session.open(layout, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  ASSERT_EQ(session.gauges().size(), 2u);
  EXPECT_EQ(session.gauges()[c.rudder_on_top ? 0 : 1].box, (PanelBox{0, 0, 212, 364}));
  EXPECT_EQ(session.gauges()[c.rudder_on_top ? 1 : 0].box, (PanelBox{150, 100, 182, 106}));

  const double elevator_before = session.host().variables().get(kElevatorTrim);
  const double rudder_before = session.host().variables().get(kRudderTrim);
  const PanelMouse m = session.press(c.panel);
  session.release();
  ASSERT_EQ(m.gauge, c.gauge) << c.what;
  EXPECT_EQ(session.gauge_at(c.panel), c.gauge);
  if (c.gauge < 0) return;
  EXPECT_EQ(m.point.x, c.gauge_point.x) << c.what;
  EXPECT_EQ(m.point.y, c.gauge_point.y) << c.what;
  EXPECT_TRUE(m.outcome.key_event_sent) << c.what;
  const double elevator_change = session.host().variables().get(kElevatorTrim) - elevator_before;
  const double rudder_change = session.host().variables().get(kRudderTrim) - rudder_before;
  EXPECT_DOUBLE_EQ(c.token == kElevatorTrim ? elevator_change : rudder_change, c.change) << c.what;
  EXPECT_DOUBLE_EQ(c.token == kElevatorTrim ? rudder_change : elevator_change, 0.0) << c.what;

  const PanelHover h = session.hover(c.panel);
  EXPECT_EQ(h.gauge, c.gauge);
  EXPECT_EQ(h.point.x, c.gauge_point.x);
  EXPECT_GE(h.hover.area, 0) << "the area that took the click shows its cursor";
}

INSTANTIATE_TEST_SUITE_P(
    Overlapping, HitTesting,
    ::testing::Values(
        HitCase{"both under the point: the later line", true, {160, 150}, 1, {10, 50}, kRudderTrim, -kTrimStep},
        HitCase{"the later line's right arrow", true, {331, 135}, 1, {181, 35}, kRudderTrim, +kTrimStep},
        HitCase{"the earlier gauge where the later is not, scaled back", true, {100, 20}, 0, {50, 10}, kElevatorTrim,
                -kTrimStep},
        HitCase{"its lower area, scaled back", true, {100, 300}, 0, {50, 150}, kElevatorTrim, +kTrimStep},
        HitCase{"order swapped: the elevator trim on top", false, {160, 120}, 1, {80, 60}, kElevatorTrim, -kTrimStep},
        HitCase{"order swapped: the rudder trim where the other is not", false, {300, 150}, 0, {150, 50}, kRudderTrim,
                +kTrimStep},
        HitCase{"no gauge", true, {340, 20}, -1, {}, 0, 0},
        HitCase{"the pixel past the scaled box", true, {212, 20}, -1, {}, 0, 0}));

TEST(WindowSession, AClickOnThePanelMovesTheAircraftAndItsGaugesAnswer) {
  WindowSession session;
  session.set_variable(kGearPower, 1);
  builtin_model(session.host()).set_input(Input::kOnGround, 0);  // on jacks: the squat switch lets the gear go
  WindowLayout layout;
  layout.gauges = {shipped_line(7, "Lumo_Alternate_Gear", "Lumo_Alternate_Gearr", 10, 10, 104),
                   shipped_line(8, "Lumo_AP_Ind", "Lumo_AP_Ind", 200, 10)};
  session.open(layout, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  session.step();
  const GaugeId gear = session.gauges()[0].id, lamp = session.gauges()[1].id;
  const double lever = session.host().elements(gear)[1].value;
  auto lamp_lit = [&] { return (session.host().elements(lamp)[1].element->draw_flags & kDrawFlagHidden) == 0; };
  const bool lit = lamp_lit();

  // The gear gauge is drawn 104 x 168 at (10, 10): its bottom right pixel is still the gauge's.
  EXPECT_EQ(session.press({113, 177}).gauge, 0);
  session.release();
  EXPECT_EQ(session.host().variables().get(kGearLever), lever > 0 ? 0.0 : 1.0);
  EXPECT_EQ(session.press({230, 40}).gauge, 1);
  session.release();
  EXPECT_EQ(session.host().variables().get(kAutopilot), lit ? 0.0 : 1.0);

  session.step();
  EXPECT_NE(session.host().elements(gear)[1].value, lever) << "the lever moved with the aircraft";
  EXPECT_NE(lamp_lit(), lit) << "the lamp follows the autopilot";

  // Each frame moves the aircraft on by 1/18 s: the gear is still travelling half way through its
  // travel time, and has arrived after it, with the gear window showing it.
  const int frames = static_cast<int>(kGearTravelSeconds * WindowSession::kDefaultFramesPerSecond);
  for (int i = 0; i < frames / 2; ++i) session.step();
  const double half_way = session.host().variables().get(kGearPosition);
  EXPECT_GT(half_way, 0.0);
  EXPECT_LT(half_way, 16384.0);
  for (int i = 0; i < frames; ++i) session.step();
  const double arrived = lever > 0 ? 0.0 : 16384.0;
  EXPECT_EQ(session.host().variables().get(kGearPosition), arrived);
  EXPECT_EQ(session.host().elements(gear)[2].value, arrived > 0 ? 2.0 : 0.0) << "the gear window: DOWN or UP";
}

TEST(WindowSession, DragsGoToTheGaugeThePressStartedOn) {
  WindowSession session;
  WindowLayout layout;
  // The carb heat lever (26 x 100, dragged in rows 20 to 94) drawn twice as large, the autopilot
  // lamp just below it.
  layout.gauges = {shipped_line(1, "Pake_Carb_Heat", "Pake_Carb_Heat", 0, 0, 52),
                   shipped_line(2, "Lumo_AP_Ind", "Lumo_AP_Ind", 0, 200)};
  session.open(layout, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  EXPECT_EQ(session.press({10, 40}).gauge, 0);
  EXPECT_FALSE(session.press({10, 40}).outcome.handler_called) << "the lever takes drags, not clicks";
  const PanelMouse dragged = session.move({10, 100});
  EXPECT_EQ(dragged.gauge, 0);
  EXPECT_EQ(dragged.point.y, 50);
  EXPECT_TRUE(dragged.outcome.handler_called);
  EXPECT_EQ(session.host().variables().get(234), 16384 - 180 * 50);
  // Over the lamp, the drag still belongs to the lever (the pointer is in its row 110, past its area).
  EXPECT_EQ(session.move({10, 220}).gauge, 0);
  session.release();
  EXPECT_EQ(session.move({10, 100}).gauge, -1) << "no button held";
}

// The carb heat lever (26 x 100, its drag area rows 20 to 94) at (30, 40) with the autopilot lamp
// below it: gestures one after another, the lever dragged to both ends and back. The press takes
// hold of the area; every move goes to it wherever the pointer is, so pulling past the bottom
// reads exactly HOT (the handler's negative values held at 0) and pushing past the top exactly
// COLD, and the gauge switches the heat on at its next update only at HOT.
TEST(WindowSession, ThePressedLeverFollowsThePointerToBothEndsOfItsTravel) {
  struct Gesture {
    const char* what;
    int from_row, to_row;  // in the lever's own rows; the panel's are 40 more
    double lever;          // token 234 after release
    bool heat;             // the carburettor heat after the next update
  };
  const Gesture gestures[] = {
      {"pulled down past the bottom of the gauge", 30, 130, 0, true},
      {"pushed up past the top of the gauge", 90, -30, 16384, false},
      {"let go half way", 20, 50, 16384 - 180 * 50, false},
      {"pulled far below the panel", 50, 5000, 0, true},
      {"pushed far above the panel", 50, -5000, 16384, false},
      {"pulled to the gauge's last row", 25, 99, 0, true},
      {"pushed to its top row", 60, 0, 16384, false},
      {"moves on the spot where it was pressed", 40, 40, 16384 - 180 * 40, false},
  };
  WindowSession session;
  WindowLayout layout;
  layout.gauges = {shipped_line(1, "Pake_Carb_Heat", "Pake_Carb_Heat", 30, 40),
                   shipped_line(2, "Lumo_AP_Ind", "Lumo_AP_Ind", 30, 150)};
  session.open(layout, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  session.step(0.0);
  for (const Gesture& g : gestures) {
    const PanelMouse pressed = session.press({43, 40 + g.from_row});
    ASSERT_EQ(pressed.gauge, 0) << g.what;
    // A quick hand: a few moves, the last on the end point.
    for (int i = 1; i <= 4; ++i) {
      const PanelMouse moved = session.move({43, 40 + g.from_row + (g.to_row - g.from_row) * i / 4});
      EXPECT_EQ(moved.gauge, 0) << g.what;
      EXPECT_TRUE(moved.outcome.handler_called) << g.what << ", move " << i;
    }
    session.release();
    session.step(0.0);
    EXPECT_EQ(session.host().variables().get(234), g.lever) << g.what;
    EXPECT_EQ(builtin_model(session.host()).input(Input::kCarbHeat), g.heat ? 1.0 : 0.0) << g.what;
  }

  // Moves after release reach nothing, and a press off the area takes no hold: its drags reach the
  // lever only over its area, as a pointer moving over it would.
  session.release();
  EXPECT_EQ(session.move({43, 200}).gauge, -1);
  session.press({43, 40 + 5});  // above the area
  EXPECT_FALSE(session.move({43, 40 + 110}).outcome.handler_called) << "no area under the point, none held";
  EXPECT_TRUE(session.move({43, 40 + 60}).outcome.handler_called);
  session.release();
  EXPECT_EQ(session.host().variables().get(234), 16384 - 180 * 60);
}

TEST(WindowSession, TheSameModuleTwiceIsTwoGaugesWithRecordsOfTheirOwn) {
  WindowSession session;
  WindowLayout layout;
  layout.gauges = {elevator_trim(1, 0, 0), elevator_trim(2, 200, 0, 53)};
  session.open(layout, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  ASSERT_EQ(session.gauges().size(), 2u);
  const GaugeId first = session.gauges()[0].id, second = session.gauges()[1].id;
  EXPECT_NE(session.host().module(first).linkage(), session.host().module(second).linkage());
  EXPECT_NE(&session.host().header(first), &session.host().header(second));
  EXPECT_EQ(session.gauges()[1].box, (PanelBox{200, 0, 53, 91}));

  // A click on the small copy's upper area (its own pixel (61, 21)) trims the one aircraft, and
  // both copies show it.
  session.step();
  const PanelMouse m = session.press({230, 10});
  EXPECT_EQ(m.gauge, 1);
  EXPECT_EQ(m.point.x, 61);
  EXPECT_EQ(m.point.y, 21);
  session.step();
  for (GaugeId id : {first, second}) {
    EXPECT_DOUBLE_EQ(session.host().elements(id)[1].value_y, -kTrimStep);
    EXPECT_EQ(session.host().elements(id)[1].updates, 2) << "each copy updates once a frame";
  }
  // Killing one copy leaves the other running.
  ASSERT_TRUE(session.host().kill(first).ok());
  session.step();
  EXPECT_EQ(session.host().elements(second)[1].updates, 3);
}

TEST(WindowSession, ALineThatCannotBeUsedIsReportedAndTheRestIsShown) {
  WindowSession session;
  WindowLayout layout;
  layout.gauges = {shipped_line(3, "No_Such_Module", "No_Such_Module", 0, 0),
                   shipped_line(4, "Lumo_Alternate_Gear", "Lumo_Alternate_Gear", 0, 0),
                   shipped_line(5, "Lumo_AP_Ind", "Lumo_AP_Ind", 0, 0, 0),
                   shipped_line(6, "SARN.RPM", "SARN.RPM", 0, 0),
                   shipped_line(7, "Lumo_AP_Ind", "Lumo_AP_Ind", 20, 30)};
  session.open(layout, open_window_module);
  ASSERT_EQ(session.messages().size(), 4u);
  const struct {
    int line;
    const char* says;
  } expected[] = {
      {3, "No_Such_Module"},
      {4, "Lumo_Alternate_Gear.gau declares the gauge \"Lumo_Alternate_Gearr\", not \"Lumo_Alternate_Gear\""},
      {5, "more than 0"},
      {6, "declares the gauge \"sarn.rpm\", not \"SARN.RPM\""},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(session.messages()[i].line, expected[i].line);
    EXPECT_NE(session.messages()[i].text.find(expected[i].says), std::string::npos) << session.messages()[i].text;
  }
  ASSERT_EQ(session.gauges().size(), 1u);
  EXPECT_EQ(session.gauges()[0].line, 7);
  EXPECT_EQ(session.gauges()[0].box, (PanelBox{20, 30, 64, 64}));
  EXPECT_EQ(session.width(), 84) << "without a background the panel holds its gauges";
  EXPECT_EQ(session.height(), 94);
  session.step();
  EXPECT_EQ(session.scene().gauges.size(), 1u);
}

TEST(WindowSession, WarnsOfGaugesOverEachOtherAndBoxesOutOfTheirShape) {
  TestDirectory dir("window-overlaps");
  const auto background = dir.path() / "background.bmp";
  write_flat_bmp24(background, 400, 300, 0x336699);
  WindowSession session;
  WindowLayout layout;
  layout.background = background.string();
  layout.gauges = {shipped_line(5, "Lumo_AP_Ind", "Lumo_AP_Ind", 10, 10, 60),
                   shipped_line(6, "Lumo_AP_Ind", "Lumo_AP_Ind", 40, 40, 60),      // over line 5
                   shipped_line(7, "Lumo_AP_Ind", "Lumo_AP_Ind", 200, 10, 120, 40), // flattened, alone
                   shipped_line(8, "Lumo_AP_Ind", "Lumo_AP_Ind", 200, 200, 60)};    // alone, its own shape
  session.open(layout, open_window_module);
  std::vector<std::string> said;
  for (const WindowMessage& m : session.warnings()) said.push_back(std::to_string(m.line) + ": " + m.text);
  ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find("6: the gauge's box overlaps the one of line 5 (Lumo_AP_Ind)"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("7: the box 120x40 has another shape than the gauge's picture"), std::string::npos) << said[1];
}

TEST(WindowSession, WarnsOfGaugesOffTheBackgroundAndLeavesOutBoxesNoWindowHolds) {
  TestDirectory dir("window-checks");
  const auto background = dir.path() / "background.bmp";
  write_flat_bmp24(background, 200, 100, 0x336699);
  WindowSession session;
  WindowLayout layout;
  layout.background = background.string();
  layout.background_line = 2;
  layout.units_width = 400;  // two units a pixel across, but four down: stretched
  layout.units_height = 400;
  layout.gauges = {shipped_line(5, "Lumo_AP_Ind", "Lumo_AP_Ind", 20, 20),
                   shipped_line(6, "Lumo_AP_Ind", "Lumo_AP_Ind", 400, 0),         // wholly right of it
                   shipped_line(7, "Lumo_AP_Ind", "Lumo_AP_Ind", 0, 0, 5000, 40),  // refused before loading
                   shipped_line(8, "Lumo_AP_Ind", "Lumo_AP_Ind", 0, 0, 9000),      // its height follows its picture
                   shipped_line(9, "Lumo_AP_Ind", "Lumo_AP_Ind", -30, 0, 40, 40)}; // partly on it
  session.open(layout, open_window_module);
  const struct {
    const std::vector<WindowMessage>& list;
    int line;
    const char* says;
  } expected[] = {
      {session.warnings(), 2, "size_mm 400,400 has another shape than the background (200x100 pixels)"},
      {session.warnings(), 6, "wholly off the background"},
      {session.warnings(), 9, "partly off the background (200x100 pixels): its box is at (-15, 0)"},
      {session.messages(), 7, "far larger than the window"},
      {session.messages(), 8, "far larger than the window"},
  };
  EXPECT_EQ(session.warnings().size(), 3u);
  EXPECT_EQ(session.messages().size(), 2u);
  for (const auto& e : expected) {
    const auto it = std::find_if(e.list.begin(), e.list.end(), [&](const WindowMessage& m) { return m.line == e.line; });
    ASSERT_NE(it, e.list.end()) << "line " << e.line;
    EXPECT_NE(it->text.find(e.says), std::string::npos) << it->text;
  }
  std::vector<int> lines;
  for (const PlacedGauge& g : session.gauges()) lines.push_back(g.line);
  EXPECT_EQ(lines, (std::vector<int>{5, 6, 9})) << "the boxes no window holds are left out, the rest kept";
}

// An hour of frames at 18 a second: the logs of service calls and key events keep only their most
// recent entries, so a panel left running holds its memory flat.
TEST(WindowSession, AnHourOfFramesKeepsTheLogsBounded) {
  WindowSession session;
  WindowLayout layout;
  layout.gauges = {shipped_line(1, "Pake_Carb_Heat", "Pake_Carb_Heat", 0, 0),
                   shipped_line(2, "Lumo_Trim_Elevator", "Lumo_Trim_Elevator", 40, 0)};
  session.open(layout, open_window_module);
  ASSERT_TRUE(session.messages().empty()) << session.messages()[0].text;
  constexpr int kFrames = 65000;
  for (int i = 0; i < kFrames; ++i) session.step();
  const PanelHost& host = session.host();
  EXPECT_LT(host.calls().size(), 2 * PanelHost::kLogKept);
  EXPECT_LT(host.key_events().size(), 2 * PanelHost::kLogKept);
  // The carb heat gauge sends one key event every update, so nearly all are counted as dropped,
  // and the log's last entry is still the last event sent.
  EXPECT_GE(host.key_events_dropped() + host.key_events().size(), static_cast<size_t>(kFrames));
  EXPECT_GT(host.calls_dropped(), 0u);
  EXPECT_EQ(host.key_events().back().event, 0x101EEu);
  EXPECT_TRUE(session.messages().empty());
}

}  // namespace
}  // namespace pp::testing

// Lumo_Trim_Elevator: the bar shows token 783 as it comes, 220 pixels per unit downwards; the
// upper and lower areas trim through the host's own key events, the middle band centres the trim
// through the gauge's handler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "host/aircraft/aircraft.h"
#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace elevator_trim_test {

constexpr uint32_t kTrim = 783;
constexpr size_t kBar = 1;  // draw order: background, bar
constexpr uint32_t kTrimUp = 0x10047;
constexpr uint32_t kTrimDown = 0x1004F;
constexpr uint32_t kTrimCentre = 0x100AA;

class ElevatorTrimTest : public GaugeTest {
 protected:
  void SetUp() override { load("Lumo_Trim_Elevator"); }

  SliderElement& bar() const { return *reinterpret_cast<SliderElement*>(element(kBar).element); }

  // Where the host draws the bar's top-left corner now.
  PixPoint drawn_bar() const {
    for (const DrawStep& step : build_scene(host, gauge).steps) {
      if (step.element == static_cast<int>(kBar)) return {int(std::lround(step.x)), int(std::lround(step.y))};
    }
    ADD_FAILURE() << "the bar is not drawn";
    return {-1000, -1000};
  }
};

TEST_F(ElevatorTrimTest, DeclaresTheGauge) {
  EXPECT_STREQ(host.header(gauge).name, "Lumo_Trim_Elevator");
  EXPECT_EQ(host.header(gauge).default_width_mm, 35u);
  start();
  EXPECT_EQ(host.gauge_size(gauge).x, 106);
  EXPECT_EQ(host.gauge_size(gauge).y, 182);
  ASSERT_EQ(host.elements(gauge).size(), 2u);
  EXPECT_EQ(element(0).element->draw_flags, 0x1u);
  EXPECT_EQ(element(kBar).kind(), uint32_t{kSliderElement});
  EXPECT_EQ(element(kBar).element->draw_flags, 0x3u);
  EXPECT_EQ(element(kBar).element->failure_list, nullptr);
  EXPECT_EQ(bar().x_source.token, 0u);
  EXPECT_EQ(bar().y_source.token, 0u);
  EXPECT_EQ(bar().x_callback, nullptr) << "the bar never moves sideways";
}

TEST_F(ElevatorTrimTest, StartsWithTheStandardCallsAndNeverBindsTheTrim) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "MouseListInstall(mouse list, gauge Lumo_Trim_Elevator, size 106x182)",
                         "MouseListRegister(mouse list, gauge Lumo_Trim_Elevator)",
                         "ElementListInitialize(background)",
                     }));
}

struct BarCase {
  double trim;
  int top;  // drawn row of the bar's top edge; the column stays 58
};

void PrintTo(const BarCase& c, std::ostream* out) { *out << "trim " << c.trim << " -> row " << c.top; }

class ElevatorTrimBarTest : public ElevatorTrimTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ElevatorTrimBarTest, BarMovesDownByTheTrimTimes220) {
  const BarCase c = GetParam();
  host.variables().set(kTrim, c.trim);
  start();
  update();
  EXPECT_EQ(element(kBar).value_y, c.trim) << "passed on unchanged";
  EXPECT_NEAR(element(kBar).offset_y, 220.0 * c.trim, 1e-9);
  EXPECT_EQ(element(kBar).offset_x, 0.0);
  const PixPoint drawn = drawn_bar();
  EXPECT_EQ(drawn.x, 58);
  EXPECT_EQ(drawn.y, c.top);
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevatorTrimBarTest, ::testing::Values(
    BarCase{0.0, 88},
    BarCase{-0.0, 88},
    BarCase{0.1, 110},
    BarCase{-0.1, 66},
    BarCase{18.0 / 220, 106},         // one mark pitch down
    BarCase{-18.0 / 220, 70},         // one mark pitch up
    BarCase{4 * 18.0 / 220, 160},     // on the bottom mark's rows
    BarCase{-4 * 18.0 / 220, 16},     // on the top mark's rows
    BarCase{0.4, 176},                // bottom edge on the last row
    BarCase{-0.4, 0},                 // top edge on the first row
    BarCase{2.0, 528},                // nothing bounds the trim
    BarCase{-3.0, -572}));

TEST_F(ElevatorTrimTest, EveryMarkPitchOfTrimMovesTheBarExactly18Rows) {
  start();
  for (int marks = -4; marks <= 4; ++marks) {
    host.variables().set(kTrim, marks * (18.0 / 220));
    update();
    EXPECT_NEAR(element(kBar).offset_y, 18.0 * marks, 1e-9) << marks << " marks";
  }
}

TEST_F(ElevatorTrimTest, OnlyToken783CountsAndEachUpdateLooksItUp) {
  start();
  host.clear_log();
  // Whatever the slider's own variable holds is not read.
  bar().y_source.current_value = 0.25;
  bar().x_source.current_value = 0.25;
  host.variables().set(0, 0.25);
  for (double trim : {0.05, -0.2, 0.0}) {
    host.variables().set(kTrim, trim);
    update();
    EXPECT_EQ(element(kBar).value_y, trim);
    EXPECT_EQ(element(kBar).offset_x, 0.0);
  }
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListUpdate(background)", "LookupVar(var 783)",
                         "ElementListUpdate(background)", "LookupVar(var 783)",
                         "ElementListUpdate(background)", "LookupVar(var 783)",
                     }));
}

TEST_F(ElevatorTrimTest, NotANumberReachesTheHostUnchanged) {
  host.variables().set(kTrim, std::numeric_limits<double>::quiet_NaN());
  start();
  update();
  EXPECT_TRUE(std::isnan(element(kBar).value_y));
}

struct ClickCase {
  int x, y;
  uint32_t event;     // key event sent, 0 for none
  bool by_handler;    // sent by the gauge's handler rather than by the host
  MouseCursor cursor;
};

void PrintTo(const ClickCase& c, std::ostream* out) {
  *out << "(" << c.x << ", " << c.y << ") -> " << (c.event ? "key event 0x" : "nothing");
  if (c.event) *out << std::hex << c.event << (c.by_handler ? " from the handler" : " from the host");
}

class ElevatorTrimClickTest : public ElevatorTrimTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ElevatorTrimClickTest, SendsItsAreasKeyEvent) {
  const ClickCase c = GetParam();
  start();
  host.clear_log();
  auto outcome = host.mouse(gauge, {c.x, c.y}, kMouseLeftClick);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  if (c.event == 0) {
    EXPECT_TRUE(host.key_events().empty());
    EXPECT_EQ(outcome.value().area, -1);
  } else {
    EXPECT_EQ(host.key_events(), (std::vector<KeyEvent>{{c.event, 0}}));
  }
  EXPECT_EQ(outcome.value().handler_called, c.by_handler);
  EXPECT_EQ(outcome.value().handler_result, 0);
  // Only the handler calls the host; the host sends the other areas' events itself.
  EXPECT_EQ(calls(), c.by_handler ? std::vector<std::string>{"TriggerKeyEvent(0x100aa, 0)"} : std::vector<std::string>{});

  const Hover hover = host.hover(gauge, {c.x, c.y});
  EXPECT_EQ(hover.cursor, c.cursor);
  EXPECT_EQ(hover.help_id, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevatorTrimClickTest, ::testing::Values(
    // upper area: columns 30-104, rows 0-74
    ClickCase{30, 0, kTrimUp, false, kCursorUp},
    ClickCase{67, 40, kTrimUp, false, kCursorUp},
    ClickCase{104, 74, kTrimUp, false, kCursorUp},
    // row 75 between the upper and middle areas
    ClickCase{30, 75, 0, false, kCursorNone},
    ClickCase{67, 75, 0, false, kCursorNone},
    ClickCase{104, 75, 0, false, kCursorNone},
    // middle area: rows 76-99, the gauge's handler
    ClickCase{30, 76, kTrimCentre, true, kCursorHand},
    ClickCase{67, 88, kTrimCentre, true, kCursorHand},
    ClickCase{104, 99, kTrimCentre, true, kCursorHand},
    // lower area: rows 100-174
    ClickCase{30, 100, kTrimDown, false, kCursorDown},
    ClickCase{67, 140, kTrimDown, false, kCursorDown},
    ClickCase{104, 174, kTrimDown, false, kCursorDown},
    // below, left of and right of the areas
    ClickCase{67, 175, 0, false, kCursorNone},
    ClickCase{67, 181, 0, false, kCursorNone},
    ClickCase{29, 40, 0, false, kCursorNone},
    ClickCase{29, 88, 0, false, kCursorNone},
    ClickCase{29, 140, 0, false, kCursorNone},
    ClickCase{0, 0, 0, false, kCursorNone},
    ClickCase{105, 40, 0, false, kCursorNone},
    ClickCase{105, 88, 0, false, kCursorNone},
    ClickCase{105, 140, 0, false, kCursorNone}));

TEST_F(ElevatorTrimTest, AreasTakeSingleClicksOnly) {
  start();
  for (PixPoint p : {PixPoint{67, 40}, PixPoint{67, 88}, PixPoint{67, 140}}) {
    auto outcome = host.mouse(gauge, p, kMouseLeftDrag);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().area, -1) << p.x << "," << p.y;
  }
  EXPECT_TRUE(host.key_events().empty());
}

// Through the aircraft: the upper area moves the bar up one trim step, the middle band brings it
// back to rest.
TEST_F(ElevatorTrimTest, ClicksMoveTheBarThroughTheAircraft) {
  start();
  update();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(host.mouse(gauge, {67, 40}, kMouseLeftClick).ok());
  update();
  EXPECT_NEAR(element(kBar).offset_y, -3 * kTrimStep * 220.0, 1e-9);
  ASSERT_TRUE(host.mouse(gauge, {67, 140}, kMouseLeftClick).ok());
  update();
  EXPECT_NEAR(element(kBar).offset_y, -2 * kTrimStep * 220.0, 1e-9);
  ASSERT_TRUE(host.mouse(gauge, {67, 88}, kMouseLeftClick).ok());
  update();
  EXPECT_EQ(element(kBar).offset_y, 0.0);
  EXPECT_EQ(drawn_bar().y, 88);
}

}  // namespace elevator_trim_test
}  // namespace pp::testing

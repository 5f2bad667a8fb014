// Lumo_Trim_Rudder: the bar shows token 787 as it comes, 440 pixels per unit to the right; the
// two areas trim through the host's own key events.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "host/aircraft/aircraft.h"
#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace rudder_trim_test {

constexpr uint32_t kTrim = 787;
constexpr size_t kBar = 1;  // draw order: background, bar
constexpr uint32_t kTrimLeft = 0x102E6;
constexpr uint32_t kTrimRight = 0x102E7;

class RudderTrimTest : public GaugeTest {
 protected:
  void SetUp() override { load("Lumo_Trim_Rudder"); }

  SliderElement& bar() const { return *reinterpret_cast<SliderElement*>(element(kBar).element); }

  PixPoint drawn_bar() const {
    for (const DrawStep& step : build_scene(host, gauge).steps) {
      if (step.element == static_cast<int>(kBar)) return {int(std::lround(step.x)), int(std::lround(step.y))};
    }
    ADD_FAILURE() << "the bar is not drawn";
    return {-1000, -1000};
  }
};

TEST_F(RudderTrimTest, DeclaresTheGauge) {
  EXPECT_STREQ(host.header(gauge).name, "Lumo_Trim_Rudder");
  EXPECT_EQ(host.header(gauge).default_width_mm, 55u);
  start();
  EXPECT_EQ(host.gauge_size(gauge).x, 182);
  EXPECT_EQ(host.gauge_size(gauge).y, 106);
  ASSERT_EQ(host.elements(gauge).size(), 2u);
  EXPECT_EQ(element(0).element->draw_flags, 0x1u);
  EXPECT_EQ(element(kBar).kind(), uint32_t{kSliderElement});
  EXPECT_EQ(element(kBar).element->draw_flags, 0x3u);
  EXPECT_EQ(element(kBar).element->failure_list, nullptr);
  EXPECT_EQ(bar().x_source.token, 0u);
  EXPECT_EQ(bar().y_source.token, 0u);
  EXPECT_EQ(bar().y_callback, nullptr) << "the bar never moves vertically";
}

TEST_F(RudderTrimTest, StartsWithTheStandardCallsAndNeverBindsTheTrim) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "MouseListInstall(mouse list, gauge Lumo_Trim_Rudder, size 182x106)",
                         "MouseListRegister(mouse list, gauge Lumo_Trim_Rudder)",
                         "ElementListInitialize(background)",
                     }));
}

struct BarCase {
  double trim;
  int left;  // drawn column of the bar's left edge; the row stays 55
};

void PrintTo(const BarCase& c, std::ostream* out) { *out << "trim " << c.trim << " -> column " << c.left; }

class RudderTrimBarTest : public RudderTrimTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(RudderTrimBarTest, BarMovesRightByTheTrimTimes440) {
  const BarCase c = GetParam();
  host.variables().set(kTrim, c.trim);
  start();
  update();
  EXPECT_EQ(element(kBar).value, c.trim) << "passed on unchanged";
  EXPECT_NEAR(element(kBar).offset_x, 440.0 * c.trim, 1e-9);
  EXPECT_EQ(element(kBar).offset_y, 0.0);
  const PixPoint drawn = drawn_bar();
  EXPECT_EQ(drawn.x, c.left);
  EXPECT_EQ(drawn.y, 55);
}

INSTANTIATE_TEST_SUITE_P(Cases, RudderTrimBarTest, ::testing::Values(
    BarCase{0.0, 89},
    BarCase{-0.0, 89},
    BarCase{0.1, 133},
    BarCase{-0.1, 45},
    BarCase{18.0 / 440, 107},     // one mark pitch right
    BarCase{-18.0 / 440, 71},     // one mark pitch left
    BarCase{0.165, 162},          // 72.6 columns: over the right-hand mark
    BarCase{-0.165, 16},          // -72.6 columns: over the left-hand mark
    BarCase{87.0 / 440, 176},     // right edge on the last column
    BarCase{-89.0 / 440, 0},      // left edge on the first column
    BarCase{1.0, 529},            // nothing bounds the trim
    BarCase{-1.5, -571}));

TEST_F(RudderTrimTest, EveryMarkPitchOfTrimMovesTheBarExactly18Columns) {
  start();
  for (int marks = -4; marks <= 4; ++marks) {
    host.variables().set(kTrim, marks * (18.0 / 440));
    update();
    EXPECT_NEAR(element(kBar).offset_x, 18.0 * marks, 1e-9) << marks << " marks";
  }
}

TEST_F(RudderTrimTest, OnlyToken787CountsAndEachUpdateLooksItUp) {
  start();
  host.clear_log();
  // Whatever the slider's own variable holds is not read.
  bar().x_source.current_value = 0.125;
  bar().y_source.current_value = 0.125;
  host.variables().set(0, 0.125);
  for (double trim : {0.03, -0.15, 0.0}) {
    host.variables().set(kTrim, trim);
    update();
    EXPECT_EQ(element(kBar).value, trim);
    EXPECT_EQ(element(kBar).offset_y, 0.0);
  }
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListUpdate(background)", "LookupVar(var 787)",
                         "ElementListUpdate(background)", "LookupVar(var 787)",
                         "ElementListUpdate(background)", "LookupVar(var 787)",
                     }));
}

struct ClickCase {
  int x, y;
  uint32_t event;  // key event the host sends, 0 for none
};

void PrintTo(const ClickCase& c, std::ostream* out) {
  *out << "(" << c.x << ", " << c.y << ") -> ";
  if (c.event) *out << "key event 0x" << std::hex << c.event; else *out << "nothing";
}

class RudderTrimClickTest : public RudderTrimTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(RudderTrimClickTest, SendsItsAreasKeyEvent) {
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
  EXPECT_FALSE(outcome.value().handler_called);
  EXPECT_TRUE(calls().empty()) << "no gauge code runs for a click";
}

INSTANTIATE_TEST_SUITE_P(Cases, RudderTrimClickTest, ::testing::Values(
    // left area: columns 0-88, rows 30-104
    ClickCase{0, 30, kTrimLeft},
    ClickCase{44, 65, kTrimLeft},
    ClickCase{88, 104, kTrimLeft},
    ClickCase{0, 104, kTrimLeft},
    // column 89 between the areas
    ClickCase{89, 30, 0},
    ClickCase{89, 65, 0},
    ClickCase{89, 104, 0},
    // right area: columns 90-182, rows 30-106, one column and row past the bitmap
    ClickCase{90, 30, kTrimRight},
    ClickCase{135, 65, kTrimRight},
    ClickCase{181, 105, kTrimRight},
    ClickCase{182, 65, kTrimRight},
    ClickCase{135, 106, kTrimRight},
    ClickCase{182, 106, kTrimRight},
    ClickCase{183, 65, 0},
    ClickCase{135, 107, 0},
    ClickCase{183, 107, 0},
    // above both areas, and row 105 below the left one
    ClickCase{44, 29, 0},
    ClickCase{135, 29, 0},
    ClickCase{0, 0, 0},
    ClickCase{44, 105, 0},
    ClickCase{135, 105, kTrimRight}));

TEST_F(RudderTrimTest, HoverShowsEachAreasArrow) {
  start();
  struct Case {
    PixPoint point;
    MouseCursor cursor;
  };
  const Case cases[] = {
      {{44, 65}, kCursorLeft}, {{0, 30}, kCursorLeft}, {{88, 104}, kCursorLeft},
      {{135, 65}, kCursorRight}, {{90, 30}, kCursorRight}, {{181, 105}, kCursorRight},
      {{89, 65}, kCursorNone}, {{44, 29}, kCursorNone}, {{44, 105}, kCursorNone},
  };
  for (const Case& c : cases) {
    const Hover hover = host.hover(gauge, c.point);
    EXPECT_EQ(hover.cursor, c.cursor) << c.point.x << "," << c.point.y;
    EXPECT_EQ(hover.help_id, 0u);
  }
}

TEST_F(RudderTrimTest, AreasTakeSingleClicksOnly) {
  start();
  for (PixPoint p : {PixPoint{44, 65}, PixPoint{135, 65}}) {
    auto outcome = host.mouse(gauge, p, kMouseLeftDrag);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().area, -1) << p.x << "," << p.y;
  }
  EXPECT_TRUE(host.key_events().empty());
}

TEST_F(RudderTrimTest, ClicksMoveTheBarThroughTheAircraft) {
  start();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(host.mouse(gauge, {135, 65}, kMouseLeftClick).ok());
  update();
  EXPECT_NEAR(element(kBar).offset_x, 2 * kTrimStep * 440.0, 1e-9);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(host.mouse(gauge, {44, 65}, kMouseLeftClick).ok());
  update();
  EXPECT_NEAR(element(kBar).offset_x, -3 * kTrimStep * 440.0, 1e-9);
  EXPECT_EQ(drawn_bar().x, 89 - 13);  // -13.2 columns, drawn on the nearest column
}

}  // namespace rudder_trim_test
}  // namespace pp::testing

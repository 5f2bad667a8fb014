// Pake_Carb_Heat: the lever's knob is dragged to a position (16384 at COLD, 0 at HOT) that both
// sliders follow; every update sends HOT while the position reads exactly 0, COLD otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <ostream>

#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace carb_heat_test {

constexpr uint32_t kPosition = 234;
constexpr uint32_t kHot = 0x101ed;
constexpr uint32_t kCold = 0x101ee;
constexpr uint32_t kLever = 0x10186;
constexpr size_t kRod = 1;  // draw order: strip, rod, knob (the rod's child)
constexpr size_t kKnob = 2;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class CarbHeatTest : public GaugeTest {
 protected:
  void SetUp() override { load("Pake_Carb_Heat"); }

  // The key events sent since there were `from` of them.
  std::vector<KeyEvent> events_since(size_t from) const {
    const auto& all = host.key_events();
    if (from > all.size()) {
      ADD_FAILURE() << "the event log was cleared";
      return {};
    }
    return std::vector<KeyEvent>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }
};

TEST_F(CarbHeatTest, DeclaresTwoNestedSlidersOnToken234) {
  EXPECT_STREQ(host.header(gauge).name, "Pake_Carb_Heat");
  EXPECT_EQ(host.header(gauge).default_width_mm, 30u);
  start();
  EXPECT_EQ(host.gauge_size(gauge).x, 26);
  EXPECT_EQ(host.gauge_size(gauge).y, 100);
  ASSERT_EQ(host.elements(gauge).size(), 3u);
  EXPECT_EQ(element(kRod).parent, 0);
  EXPECT_EQ(element(kKnob).parent, static_cast<int>(kRod)) << "the knob is the rod's child";
  struct Expected {
    size_t index;
    uint32_t image;
    int x, y;
    double y_scale;
  };
  for (const Expected& e : {Expected{kRod, 0x3000, 11, 48, -0.0025}, Expected{kKnob, 0x2000, 4, 68, -0.003}}) {
    const auto* slider = reinterpret_cast<const SliderElement*>(element(e.index).element);
    EXPECT_EQ(slider->header.kind, kSliderElement);
    EXPECT_EQ(slider->header.image, e.image);
    EXPECT_EQ(slider->header.position.x, e.x);
    EXPECT_EQ(slider->header.position.y, e.y);
    EXPECT_EQ(slider->header.draw_flags, 0x3u);
    EXPECT_EQ(slider->header.failure_list, nullptr);
    EXPECT_EQ(slider->x_source.token, 0u);
    EXPECT_EQ(slider->x_callback, nullptr);
    EXPECT_EQ(slider->x_scale, 0.0);
    EXPECT_EQ(slider->y_source.token, kPosition);
    EXPECT_NE(slider->y_callback, nullptr);
    EXPECT_EQ(slider->y_scale, e.y_scale);
  }
  const Hover h = host.hover(gauge, {13, 50});
  EXPECT_EQ(h.area, 1);
  EXPECT_EQ(h.cursor, kCursorHand);
  EXPECT_EQ(h.help_id, 0xa00fu);
}

TEST_F(CarbHeatTest, InstallTurnsTheHeatOffThenPutsTheLeverAtColdAfterRegisteringTheMouseList) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "MouseListInstall(mouse list, gauge Pake_Carb_Heat, size 26x100)",
                         "MouseListRegister(mouse list, gauge Pake_Carb_Heat)",
                         "TriggerKeyEvent(0x101ee, 0)",
                         "TriggerKeyEvent(0x10186, 16384)",
                         "ElementListInitialize(background)",
                     }));
  EXPECT_EQ(host.key_events(), (std::vector<KeyEvent>{{kCold, 0}, {kLever, 16384}}));
  EXPECT_EQ(host.variables().get(kPosition), 16384.0) << "the aircraft took the lever to COLD";
}

struct HeatCase {
  double position;
  uint32_t expected;
};

void PrintTo(const HeatCase& c, std::ostream* out) {
  *out << "position " << c.position << (c.expected == kHot ? " -> HOT" : " -> COLD");
}

class CarbHeatEventTest : public CarbHeatTest, public ::testing::WithParamInterface<HeatCase> {};

TEST_P(CarbHeatEventTest, EveryUpdateSendsExactlyOneHeatEvent) {
  const HeatCase c = GetParam();
  start();
  host.variables().set(kPosition, c.position);
  for (int i = 0; i < 3; ++i) {  // also when the position has not changed
    host.clear_log();  // the service calls and the key events
    update();
    EXPECT_EQ(host.key_events(), (std::vector<KeyEvent>{{c.expected, 0}})) << "update " << i;
    char event[48];
    std::snprintf(event, sizeof event, "TriggerKeyEvent(0x%x, 0)", c.expected);
    EXPECT_EQ(calls(), (std::vector<std::string>{"ElementListUpdate(background)", "LookupVar(var 234)", event}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CarbHeatEventTest, ::testing::Values(
    HeatCase{0.0, kHot},
    HeatCase{-0.0, kHot},
    HeatCase{kNaN, kHot},
    HeatCase{0.5, kCold},
    HeatCase{1.0, kCold},
    HeatCase{16384.0, kCold},
    HeatCase{-1.0, kCold},
    HeatCase{4.9e-324, kCold}));

struct DragCase {
  int x, y;
  int32_t expected;
};

void PrintTo(const DragCase& c, std::ostream* out) { *out << "(" << c.x << ", " << c.y << ") -> " << c.expected; }

class CarbHeatDragTest : public CarbHeatTest, public ::testing::WithParamInterface<DragCase> {};

// The host reports the point from the gauge's top-left, and calls the handler only inside the
// area (rows 20 to 94), so the rows drags can reach give 12784 down to -536. The formula's other
// rows, 16384 at row 0 and above 16384 for rows above the gauge, are outside the area: no host
// delivers them (see DragsOutsideTheAreaSendNothing).
TEST_P(CarbHeatDragTest, ADragSendsTheLeverPositionOfItsRow) {
  const DragCase c = GetParam();
  start();
  const size_t before = host.key_events().size();
  auto outcome = host.mouse(gauge, {c.x, c.y}, kMouseLeftDrag);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_TRUE(outcome.value().handler_called);
  EXPECT_EQ(outcome.value().handler_result, 0);
  EXPECT_EQ(events_since(before), (std::vector<KeyEvent>{{kLever, c.expected}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CarbHeatDragTest, ::testing::Values(
    DragCase{13, 20, 12784},   // the area's top row
    DragCase{0, 21, 12604},
    DragCase{25, 50, 7384},    // x is not read
    DragCase{13, 68, 4144},
    DragCase{13, 90, 184},
    DragCase{13, 91, 4},       // the last positive value; 0 is never sent
    DragCase{13, 92, -176},
    DragCase{0, 94, -536}));   // the area's bottom row

TEST_F(CarbHeatTest, DragsOutsideTheAreaSendNothing) {
  start();
  const size_t before = host.key_events().size();
  for (PixPoint p : {PixPoint{13, 0}, PixPoint{13, 19}, PixPoint{13, 95}, PixPoint{13, 99}, PixPoint{26, 50},
                     PixPoint{13, -1}, PixPoint{-1, 50}}) {
    auto outcome = host.mouse(gauge, p, kMouseLeftDrag);
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome.value().handler_called) << p.x << "," << p.y;
  }
  auto clicked = host.mouse(gauge, {13, 50}, kMouseLeftClick);
  ASSERT_TRUE(clicked.ok());
  EXPECT_FALSE(clicked.value().handler_called) << "the area takes drags only";
  EXPECT_TRUE(events_since(before).empty());
}

TEST_F(CarbHeatTest, DraggingToTheBottomReachesHotThroughTheAircraft) {
  start();
  // Drag down the strip, one event per row, as the pointer moves.
  for (int y = 20; y <= 94; ++y) ASSERT_TRUE(host.mouse(gauge, {13, y}, kMouseLeftDrag).ok());
  EXPECT_EQ(host.key_events().back(), (KeyEvent{kLever, -536}));
  EXPECT_EQ(host.variables().get(kPosition), 0.0) << "the aircraft holds the lever at 0";
  const size_t before = host.key_events().size();
  update();
  EXPECT_EQ(events_since(before), (std::vector<KeyEvent>{{kHot, 0}}));
  EXPECT_EQ(element(kKnob).offset_y, 0.0);
  // One row back up leaves the HOT end.
  ASSERT_TRUE(host.mouse(gauge, {13, 91}, kMouseLeftDrag).ok());
  const size_t after_drag = host.key_events().size();
  update();
  EXPECT_EQ(events_since(after_drag), (std::vector<KeyEvent>{{kCold, 0}}));
}

struct SliderCase {
  double position;
  double rod, knob;  // pixels moved down (negative: up)
};

void PrintTo(const SliderCase& c, std::ostream* out) {
  *out << "position " << c.position << " -> rod " << c.rod << ", knob " << c.knob;
}

class CarbHeatSliderTest : public CarbHeatTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(CarbHeatSliderTest, BothSlidersFollowThePositionVerticallyOnly) {
  const SliderCase c = GetParam();
  start();
  host.variables().set(kPosition, c.position);
  update();
  EXPECT_EQ(element(kRod).value_y, c.position);
  EXPECT_EQ(element(kKnob).value_y, c.position);
  EXPECT_DOUBLE_EQ(element(kRod).offset_y, c.rod);
  EXPECT_DOUBLE_EQ(element(kKnob).offset_y, c.knob);
  EXPECT_EQ(element(kRod).offset_x, 0.0);
  EXPECT_EQ(element(kKnob).offset_x, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CarbHeatSliderTest, ::testing::Values(
    SliderCase{0.0, 0.0, 0.0},             // HOT: both at their declared places
    SliderCase{16384.0, -40.96, -49.152},  // COLD
    SliderCase{8192.0, -20.48, -24.576},
    SliderCase{-1000.0, 2.5, 3.0}));       // drawn where the scales put it

}  // namespace carb_heat_test
}  // namespace pp::testing

// The host's side of the contract, through the probe gauge.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "host/scene/scene.h"
#include "tests/services/probe.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace {

// Drives a PanelHost from outside and checks what comes back: status and error text, element
// states, scene steps, key events, hover reports and logs. The fixture loads and starts the "good"
// probe, so its tests begin with a gauge that is installed and initialized but has not yet been
// updated. A typical test sets host variables or failures, runs update, then reads the element
// states or builds a scene from them. The tests for broken modules make their own host, because
// each needs a different variant of the probe.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_probe(host, "good");
    // A fatal assertion here also keeps the test body from running, so no test goes on with the
    // gauge id still at -1.
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    gauge = loaded.value();
    ASSERT_TRUE(host.start(gauge).ok());
  }
  const ElementState& element(size_t i) const { return host.elements(gauge).at(i); }
  PanelHost host;
  GaugeId gauge = -1;
};

// ---- modules that break the contract ----

struct BrokenModule {
  // Picks the probe_<variant>.so to load and also becomes the test's name suffix, so it must be
  // unique and hold only letters, digits and underscores.
  const char* variant;
  const char* message;     // what the host says, after the module's file name
  bool fails_at_load;      // else at start (query, install, initialize)
};

// GoogleTest finds this by argument lookup and prints the variant's name instead of the raw bytes
// of the struct.
void PrintTo(const BrokenModule& b, std::ostream* out) { *out << b.variant; }

class BrokenModuleTest : public ::testing::TestWithParam<BrokenModule> {};

TEST_P(BrokenModuleTest, IsRefusedWithItsFaultAndTheHostCarriesOn) {
  const BrokenModule b = GetParam();
  PanelHost host;
  auto loaded = load_probe(host, b.variant);
  std::string message;
  if (b.fails_at_load) {
    ASSERT_FALSE(loaded.ok());
    message = loaded.error().message;
  } else {
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    Status started = host.start(loaded.value());
    ASSERT_FALSE(started.ok());
    message = started.error().message;
    // A failed start must leave the gauge stopped: a later update is refused with a message of its
    // own instead of running the module's routine.
    Status again = host.update(loaded.value());
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().message.find("stopped after an earlier fault"), std::string::npos) << again.error().message;
  }
  // Searching backwards from position 0 can only match at index 0, so this checks that the message
  // begins with the module's file name.
  EXPECT_EQ(message.rfind(std::string("probe_") + b.variant + ".gau: ", 0), 0u) << message;
  EXPECT_NE(message.find(b.message), std::string::npos) << message;

  // Another module in the same host still works.
  auto good = load_probe(host, "good");
  ASSERT_TRUE(good.ok()) << good.error().message;
  EXPECT_TRUE(host.start(good.value()).ok());
  EXPECT_TRUE(host.frame(good.value()).ok());
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenModuleTest, ::testing::Values(
    BrokenModule{"no_linkage", "does not export Linkage", true},
    BrokenModule{"bad_identifier", "module identifier in Linkage is 0x12, not 0x13", true},
    BrokenModule{"no_header", "Linkage lists no gauge header", true},
    BrokenModule{"two_headers", "Linkage lists more than one gauge header", true},
    BrokenModule{"null_routine", "the update routine is null", true},
    BrokenModule{"unserved_slot", "install: called panel service slot 30, which the host does not serve", false},
    BrokenModule{"unknown_kind", "element 1 has unknown kind 2", true},
    BrokenModule{"child_cycle", "the element tree contains a cycle", false}),
    [](const auto& info) { return std::string(info.param.variant); });

// ---- mouse ----

struct Click {
  PixPoint point;
  uint32_t flags;
  // Counts every record of the probe's mouse list, with the parent record at 0, so the three areas
  // are 1, 2 and 3.
  int area;             // -1: none
  // Areas 1 and 3 send the key event written in their record, with value 0. Area 2 has none there:
  // its handler sends 0x22222 with the point packed into the value.
  uint32_t key_event;   // 0: none
  int32_t value;
};

void PrintTo(const Click& c, std::ostream* out) { *out << "(" << c.point.x << ", " << c.point.y << ")"; }

class ProbeMouseTest : public ProbeTest, public ::testing::WithParamInterface<Click> {};

TEST_P(ProbeMouseTest, FirstMatchingHalfOpenAreaTakesTheEvent) {
  const Click c = GetParam();
  // The fixture makes a new host for each parameter, so the key events checked below can only come
  // from this one call.
  auto outcome = host.mouse(gauge, c.point, c.flags);
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome.value().area, c.area);
  if (c.key_event == 0) {
    EXPECT_TRUE(host.key_events().empty());
  } else {
    ASSERT_EQ(host.key_events().size(), 1u);
    EXPECT_EQ(host.key_events()[0], (KeyEvent{c.key_event, c.value}));
  }
}

constexpr uint32_t kClick = kMouseLeftClick, kDrag = kMouseLeftDrag;
// Boxes are x, y, width, height. Area 1 is {10, 20, 30, 40} and covers x 10 to 39 and y 20 to 59.
// Area 2 is {10, 20, 100, 100} and covers x 10 to 109 and y 20 to 119. The point (40, 59) is
// therefore outside area 1 but inside area 2, whose handler reports 40 * 1000 + 59 = 40059.
INSTANTIATE_TEST_SUITE_P(Points, ProbeMouseTest, ::testing::Values(
    Click{{10, 20}, kClick, 1, 0x11111, 0},         // top-left corner is inside
    Click{{39, 59}, kClick, 1, 0x11111, 0},         // last column and row of the box
    Click{{40, 59}, kClick, 2, 0x22222, 40059},     // one past: the next area, handed the point
    Click{{39, 60}, kClick, 2, 0x22222, 39060},
    Click{{9, 20}, kClick, -1, 0, 0},               // left of every box
    Click{{109, 119}, kClick, 2, 0x22222, 109119},
    Click{{110, 119}, kClick, -1, 0, 0},
    Click{{15, 25}, kDrag, 2, 0x22222, 15025},      // the first area takes clicks only
    Click{{220, 220}, kClick, -1, 0, 0},            // drag-only area ignores a click
    Click{{220, 220}, kDrag, 3, 0x33333, 0}));

TEST_F(ProbeTest, HandlerResultAndHoverReports) {
  // The point (50, 50) is right of area 1, which ends at x 39, so the click reaches area 2, the
  // one with a handler.
  auto outcome = host.mouse(gauge, {50, 50}, kMouseLeftClick);
  ASSERT_TRUE(outcome.ok());
  EXPECT_TRUE(outcome.value().handler_called);
  EXPECT_EQ(outcome.value().handler_result, 7);

  // Areas 1 and 2 both contain (10, 20). The earlier one supplies the cursor, and since it sets no
  // help id, the parent record's 0x1234 is used.
  const Hover up = host.hover(gauge, {10, 20});
  EXPECT_EQ(up.cursor, kCursorUp);
  EXPECT_EQ(up.help_id, 0x1234u) << "an area without help of its own shows the gauge's";
  const Hover hand = host.hover(gauge, {100, 100});
  EXPECT_EQ(hand.cursor, kCursorHand);
  EXPECT_EQ(hand.help_id, 0x5678u);
  // Over the gauge but outside all three boxes: there is no area and no cursor, yet the gauge's
  // own help id still applies.
  const Hover none = host.hover(gauge, {150, 150});
  EXPECT_EQ(none.area, -1);
  EXPECT_EQ(none.cursor, kCursorNone);
  EXPECT_EQ(none.help_id, 0x1234u);
  EXPECT_FALSE(host.hover(gauge, {302, 10}).over_gauge);
}

TEST_F(ProbeTest, NoMouseInputAfterKill) {
  ASSERT_TRUE(host.kill(gauge).ok());
  // This point lies in area 1 and would send 0x11111 on a running gauge. After kill the call still
  // succeeds but finds no area.
  auto outcome = host.mouse(gauge, {15, 25}, kMouseLeftClick);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().area, -1);
  EXPECT_TRUE(host.key_events().empty());
}

// ---- the element pipeline ----

TEST_F(ProbeTest, SlidersMoveByValueTimesScaleOnBothAxes) {
  // With the probe's scales of 2.0 and -0.5, 7.5 gives an x offset of 15 and 16 gives a y offset
  // of -8.
  host.variables().set(10, 7.5);
  host.variables().set(11, 16);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_EQ(element(kProbeSlider).offset_x, 15.0);
  EXPECT_EQ(element(kProbeSlider).offset_y, -8.0) << "negative scale: up";
  const Scene scene = build_scene(host, gauge);
  auto slider = std::find_if(scene.steps.begin(), scene.steps.end(), [](const DrawStep& s) { return s.element == 2; });
  ASSERT_NE(slider, scene.steps.end());
  // The scene adds the offsets to the slider's position (20, 200): 20 + 15 = 35 and 200 - 8 = 192.
  EXPECT_EQ(slider->x, 35.0);
  EXPECT_EQ(slider->y, 192.0);
}

TEST_F(ProbeTest, NeedleTurnsAtMostItsRateLimitAfterTheFirstUpdate) {
  // The probe's table maps 0 to pointing left (180 degrees) and 100 to pointing up (270 degrees),
  // with a limit of 6 degrees per update.
  host.variables().set(135, 0);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_NEAR(element(kProbeNeedle).angle, 180, 1e-9) << "the first update puts the needle on its value";
  host.variables().set(135, 100);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_NEAR(element(kProbeNeedle).target_angle, 270, 1e-9);
  EXPECT_NEAR(element(kProbeNeedle).angle, 186, 1e-9);
  // After the first step to 186, 84 degrees remain, which is 14 updates of 6. The fifteenth shows
  // that the needle stays at its target and does not overshoot.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_NEAR(element(kProbeNeedle).angle, 270, 1e-9);
  // Without this call the needle would be limited again and stand at 264 after the next update,
  // not at 180.
  ASSERT_TRUE(host.initialize(gauge).ok());
  host.variables().set(135, 0);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_NEAR(element(kProbeNeedle).angle, 180, 1e-9) << "initialize settles the needle again";
}

TEST_F(ProbeTest, FailureActionsFreezeBlankAndFlag) {
  // Builds a new scene on each call, so a failure set just before it shows up without another
  // update.
  auto steps_of = [&](int element) {
    int n = 0;
    for (const DrawStep& s : build_scene(host, gauge).steps) n += s.element == element;
    return n;
  };
  host.variables().set(10, 1);
  ASSERT_TRUE(host.update(gauge).ok());
  // The keys 7, 8 and 9 are those of the slider's failure list in the probe; no other element has
  // a list.
  host.set_failure(7, true);  // freeze
  host.variables().set(10, 3);
  ASSERT_TRUE(host.update(gauge).ok());
  // The value 1 gave 1 * 2.0 = 2. The new value 3 would give 6, which appears only after the
  // failure is cleared and update runs again.
  EXPECT_EQ(element(kProbeSlider).offset_x, 2.0) << "frozen at its last value";
  host.set_failure(7, false);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_EQ(element(kProbeSlider).offset_x, 6.0);

  EXPECT_EQ(steps_of(2), 1);
  host.set_failure(8, true);  // blank
  EXPECT_EQ(steps_of(2), 0);
  host.set_failure(8, false);
  host.set_failure(9, true);  // flag
  const Scene flagged = build_scene(host, gauge);
  EXPECT_TRUE(std::any_of(flagged.steps.begin(), flagged.steps.end(),
                          [](const DrawStep& s) { return s.element == 2 && s.kind == DrawStep::kFailureFlag; }));
  // Key 1 is not in the slider's list, so once failure 9 is cleared the slider is back to its
  // single step.
  host.set_failure(1, true);  // a failure no element lists
  host.set_failure(9, false);
  EXPECT_EQ(steps_of(2), 1);
}

TEST_F(ProbeTest, HideBitHidesTheElement) {
  auto* icon = host.elements(gauge).at(kProbeIcon).element;
  // Changes the module's own record, not a host copy; the next scene must follow it without an
  // update in between.
  icon->draw_flags |= kDrawFlagHidden;
  for (const DrawStep& s : build_scene(host, gauge).steps) EXPECT_NE(s.element, 3);
  icon->draw_flags &= ~kDrawFlagHidden;
  bool drawn = false;
  for (const DrawStep& s : build_scene(host, gauge).steps) drawn |= s.element == 3;
  EXPECT_TRUE(drawn);
}

TEST_F(ProbeTest, TokenZeroVariablesCarryNoHostValue) {
  // The cast relies on the header being the first member of IconElement, so both share one
  // address.
  auto* icon = reinterpret_cast<IconElement*>(host.elements(gauge).at(kProbeIcon).element);
  icon->source.token = 0;
  icon->source.current_value = 0.75;
  // Variable 12 is the icon's usual source. Giving it a different value proves that the 0.75 came
  // from the record and not from the host.
  host.variables().set(12, 5);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_EQ(element(kProbeIcon).value, 0.75);
  icon->source.token = 12;
}

// ---- named variables ----

TEST_F(ProbeTest, BindingToAnUnregisteredNameLeavesTheRecordUntilTheNameExists) {
  // The probe binds a stand-alone variable (declared 5.0) in initialize, looks it up in every
  // update and shows it through an icon's callback.
  EXPECT_EQ(host.call_texts(gauge).back(), "InitializeVarByName(var 0, \"Probe.Named\")");
  // The warning comes from the initialize that ran during start in SetUp, before any update.
  ASSERT_EQ(host.warnings().size(), 1u);
  EXPECT_NE(host.warnings()[0].find("\"Probe.Named\", which no gauge has registered"), std::string::npos);
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_EQ(element(kProbeNamedIcon).value, 5.0) << "unregistered: the lookup leaves the record as it is";

  host.variables().register_named("Probe.Named", 42.0);
  // Empties the call log so that front() below is the first call made by the next update.
  host.clear_log();
  ASSERT_TRUE(host.update(gauge).ok());
  EXPECT_EQ(host.call_texts(gauge).front(), "LookupVar(var \"Probe.Named\")");
  // The probe looks the variable up before it updates its elements, so the new value shows in the
  // same update.
  EXPECT_EQ(element(kProbeNamedIcon).value, 42.0) << "registered later: read from then on";
}

}  // namespace
}  // namespace pp::testing

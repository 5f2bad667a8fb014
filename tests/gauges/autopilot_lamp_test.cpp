// Lumo_AP_Ind: the gauge's own update looks token 103 up and hides the lit lens unless the value
// is strictly greater than zero, writing only the hide bit of the lamp's draw flags; the host
// never updates the element tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace autopilot_lamp_test {

constexpr uint32_t kAutopilot = 103;
constexpr size_t kLamp = 1;  // draw order: background, lamp
constexpr uint32_t kHidden = 0x40000000;
constexpr uint32_t kDeclared = 0x7;
constexpr uint32_t kToggle = 0x1002C;

class AutopilotLampTest : public GaugeTest {
 protected:
  void SetUp() override { load("Lumo_AP_Ind"); }

  uint32_t& lamp_flags() const { return element(kLamp).element->draw_flags; }

  bool lamp_drawn() const {
    const Scene scene = build_scene(host, gauge);
    return std::any_of(scene.steps.begin(), scene.steps.end(),
                       [](const DrawStep& s) { return s.element == static_cast<int>(kLamp) && s.resource == 0x2000; });
  }
};

TEST_F(AutopilotLampTest, DeclaresTheGauge) {
  EXPECT_STREQ(host.header(gauge).name, "Lumo_AP_Ind");
  EXPECT_EQ(host.header(gauge).default_width_mm, 60u);
  start();
  EXPECT_EQ(host.gauge_size(gauge).x, 64);
  EXPECT_EQ(host.gauge_size(gauge).y, 64);
  ASSERT_EQ(host.elements(gauge).size(), 2u);
  EXPECT_EQ(element(0).element->draw_flags, 0x3u);
  ASSERT_EQ(element(kLamp).kind(), uint32_t{kIconElement});
  const auto& lamp = *reinterpret_cast<const IconElement*>(element(kLamp).element);
  EXPECT_EQ(lamp.source.token, 0u);
  EXPECT_EQ(lamp.callback, nullptr);
  EXPECT_EQ(lamp.state_count, 1u);
  const FailureRecord* failures = lamp.header.failure_list;
  ASSERT_NE(failures, nullptr);
  EXPECT_EQ(failures[0].key, 20u);
  EXPECT_EQ(failures[0].action, 2u);
  EXPECT_EQ(failures[1].key, 0u);
  EXPECT_EQ(failures[1].action, 0u);
}

TEST_F(AutopilotLampTest, InstallBindsTheVariableBeforeTheMouseListAndInitializeLooksItUp) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "InitializeVar(var 103)",
                         "MouseListInstall(mouse list, gauge Lumo_AP_Ind, size 64x64)",
                         "MouseListRegister(mouse list, gauge Lumo_AP_Ind)",
                         "ElementListInitialize(background)",
                         "LookupVar(var 103)",
                     }));
}

TEST_F(AutopilotLampTest, UpdateOnlyLooksTheVariableUp) {
  start();
  host.clear_log();
  update(3);
  EXPECT_EQ(calls(), (std::vector<std::string>{"LookupVar(var 103)", "LookupVar(var 103)", "LookupVar(var 103)"}));
  EXPECT_EQ(element(kLamp).updates, 0) << "the host never updated the tree";
}

TEST_F(AutopilotLampTest, BeforeTheFirstUpdateTheLampShowsLit) {
  host.variables().set(kAutopilot, 0.0);
  start();
  EXPECT_EQ(lamp_flags(), kDeclared) << "initialisation leaves the hide bit alone";
  EXPECT_TRUE(lamp_drawn());
  update();
  EXPECT_FALSE(lamp_drawn());
}

struct LampCase {
  const char* name;
  double value;
  bool lit;
};

void PrintTo(const LampCase& c, std::ostream* out) { *out << c.value << (c.lit ? " lights the lamp" : " leaves it dark"); }

class AutopilotLampValueTest : public AutopilotLampTest, public ::testing::WithParamInterface<LampCase> {};

// Every starting word: declared, already hidden, and with further bits that must survive.
TEST_P(AutopilotLampValueTest, WritesOnlyTheHideBit) {
  const LampCase c = GetParam();
  host.variables().set(kAutopilot, c.value);
  start();
  for (uint32_t before : {kDeclared, kDeclared | kHidden, kDeclared | 0x80000000u, kDeclared | kHidden | 0x00010000u,
                          0x0u, 0xFFFFFFFFu}) {
    lamp_flags() = before;
    update();
    const uint32_t expected = c.lit ? (before & ~kHidden) : (before | kHidden);
    EXPECT_EQ(lamp_flags(), expected) << std::hex << "from 0x" << before;
  }
  // With no other bits set: exactly the declared bits, with or without the hide bit.
  lamp_flags() = kDeclared;
  update();
  EXPECT_EQ(lamp_flags(), c.lit ? kDeclared : kDeclared | kHidden);
  EXPECT_EQ(lamp_drawn(), c.lit);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutopilotLampValueTest, ::testing::Values(
    LampCase{"zero", 0.0, false},
    LampCase{"negative_zero", -0.0, false},
    LampCase{"minus_one", -1.0, false},
    LampCase{"smallest_negative", -std::numeric_limits<double>::denorm_min(), false},
    LampCase{"minus_infinity", -std::numeric_limits<double>::infinity(), false},
    LampCase{"nan", std::numeric_limits<double>::quiet_NaN(), false},
    LampCase{"negative_nan", -std::numeric_limits<double>::quiet_NaN(), false},
    LampCase{"smallest_positive", std::numeric_limits<double>::denorm_min(), true},
    LampCase{"smallest_normal", std::numeric_limits<double>::min(), true},
    LampCase{"one", 1.0, true},
    LampCase{"largest", std::numeric_limits<double>::max(), true},
    LampCase{"infinity", std::numeric_limits<double>::infinity(), true}),
    [](const ::testing::TestParamInfo<LampCase>& info) { return std::string(info.param.name); });

TEST_F(AutopilotLampTest, EachUpdateFollowsTheLatestValue) {
  start();
  const struct {
    double value;
    bool lit;
  } steps[] = {{1.0, true}, {0.0, false}, {0.0, false}, {0.5, true}, {0.5, true}, {-2.0, false}};
  for (const auto& step : steps) {
    host.variables().set(kAutopilot, step.value);
    update();
    EXPECT_EQ(lamp_flags(), step.lit ? kDeclared : kDeclared | kHidden) << step.value;
  }
}

TEST_F(AutopilotLampTest, KillInstallAndInitializeKeepTheLastUpdatesWord) {
  host.variables().set(kAutopilot, 0.0);
  start();
  update();
  ASSERT_EQ(lamp_flags(), kDeclared | kHidden);
  ASSERT_TRUE(host.kill(gauge).ok());
  host.variables().set(kAutopilot, 1.0);
  start();
  EXPECT_EQ(lamp_flags(), kDeclared | kHidden);
  EXPECT_FALSE(lamp_drawn()) << "dark until the next update";
  update();
  EXPECT_TRUE(lamp_drawn());
}

TEST_F(AutopilotLampTest, TheFailureBlanksTheLitLamp) {
  host.variables().set(kAutopilot, 1.0);
  start();
  update();
  host.set_failure(20, true);
  EXPECT_FALSE(lamp_drawn());
  host.set_failure(20, false);
  EXPECT_TRUE(lamp_drawn());
}

TEST_F(AutopilotLampTest, ClicksOnColumnsAndRows0To62SendTheToggle) {
  start();
  struct Case {
    PixPoint point;
    bool sends;
  };
  const Case cases[] = {
      {{0, 0}, true},   {{62, 0}, true},   {{0, 62}, true},   {{62, 62}, true},  {{31, 31}, true},
      {{63, 0}, false}, {{63, 31}, false}, {{0, 63}, false}, {{31, 63}, false}, {{63, 63}, false},
  };
  for (const Case& c : cases) {
    host.clear_log();
    const size_t before = host.key_events().size();
    auto outcome = host.mouse(gauge, c.point, kMouseLeftClick);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    const std::vector<KeyEvent> sent(host.key_events().begin() + before, host.key_events().end());
    const std::vector<KeyEvent> expected = c.sends ? std::vector<KeyEvent>{{kToggle, 0}} : std::vector<KeyEvent>{};
    EXPECT_EQ(sent, expected)
        << c.point.x << "," << c.point.y;
    EXPECT_FALSE(outcome.value().handler_called);
    EXPECT_TRUE(calls().empty());

    const Hover hover = host.hover(gauge, c.point);
    EXPECT_EQ(hover.cursor, c.sends ? kCursorHand : kCursorNone) << c.point.x << "," << c.point.y;
    EXPECT_EQ(hover.help_id, 0xAB3Bu) << "the gauge's help text everywhere";
  }
  auto drag = host.mouse(gauge, {31, 31}, kMouseLeftDrag);
  ASSERT_TRUE(drag.ok());
  EXPECT_EQ(drag.value().area, -1) << "single clicks only";
}

// Through the aircraft: a click switches the autopilot on, the next update lights the lamp; a
// second click and update put it out.
TEST_F(AutopilotLampTest, ClickTogglesTheLampThroughTheAircraft) {
  host.variables().set(kAutopilot, 0.0);
  host.variables().set(92, 1.0);  // the autopilot engages only with electrical power
  start();
  update();
  ASSERT_FALSE(lamp_drawn());
  ASSERT_TRUE(host.mouse(gauge, {31, 31}, kMouseLeftClick).ok());
  EXPECT_FALSE(lamp_drawn()) << "nothing changes before the next update";
  update();
  EXPECT_TRUE(lamp_drawn());
  ASSERT_TRUE(host.mouse(gauge, {31, 31}, kMouseLeftClick).ok());
  update();
  EXPECT_FALSE(lamp_drawn());
}

}  // namespace autopilot_lamp_test
}  // namespace pp::testing

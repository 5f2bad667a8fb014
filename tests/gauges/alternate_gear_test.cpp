// Lumo_Alternate_Gear: a click anywhere works the lever (one key event); the lever shows token
// 325; the window shows the gear position of token 326, or red stripes while token 92 reads zero.
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "host/aircraft/inputs.h"
#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace alternate_gear_test {

constexpr uint32_t kPower = 92;
constexpr uint32_t kLeverToken = 325;
constexpr uint32_t kPosition = 326;
constexpr uint32_t kGearLever = 0x10035;
constexpr size_t kLever = 1;   // draw order: plate, lever, window
constexpr size_t kWindow = 2;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Window states, as the doubles the callback returns.
constexpr double kUp = 0, kYellow = 1, kDown = 2, kRed = 3;

class AlternateGearTest : public GaugeTest {
 protected:
  void SetUp() override { load("Lumo_Alternate_Gear"); }

  // The bitmap the host draws for an element now.
  uint32_t shown_image(size_t index) const {
    for (const DrawStep& step : build_scene(host, gauge).steps)
      if (step.kind == DrawStep::kImage && step.element == static_cast<int>(index)) return step.resource;
    ADD_FAILURE() << "element " << index << " is not drawn";
    return 0;
  }
};

TEST_F(AlternateGearTest, DeclaresTheGaugeItsIconsAndTheWholeGaugeClickArea) {
  EXPECT_STREQ(host.header(gauge).name, "Lumo_Alternate_Gearr");
  EXPECT_EQ(host.header(gauge).default_width_mm, 46u);
  start();
  EXPECT_EQ(host.gauge_size(gauge).x, 52);
  EXPECT_EQ(host.gauge_size(gauge).y, 84);
  ASSERT_EQ(host.elements(gauge).size(), 3u);
  struct Expected {
    size_t index;
    uint32_t image, token, states;
    int x, y;
    bool callback;
  };
  for (const Expected& e : {Expected{kLever, 0x2000, kLeverToken, 2, 11, 29, false},
                            Expected{kWindow, 0x3000, kPosition, 4, 10, 8, true}}) {
    const auto* icon = reinterpret_cast<const IconElement*>(element(e.index).element);
    EXPECT_EQ(element(e.index).parent, 0);
    EXPECT_EQ(icon->header.kind, kIconElement);
    EXPECT_EQ(icon->header.image, e.image);
    EXPECT_EQ(icon->header.position.x, e.x);
    EXPECT_EQ(icon->header.position.y, e.y);
    EXPECT_EQ(icon->header.draw_flags, 0x3u);
    EXPECT_EQ(icon->source.token, e.token);
    EXPECT_EQ(icon->state_count, e.states);
    EXPECT_EQ(icon->switch_mode, 0u);
    EXPECT_EQ(icon->callback != nullptr, e.callback);
  }
  EXPECT_EQ(element(kLever).element->failure_list, nullptr);
  const FailureRecord* failures = element(kWindow).element->failure_list;
  ASSERT_NE(failures, nullptr);
  EXPECT_EQ(failures[0].key, 20u);
  EXPECT_EQ(failures[0].action, 3u);
  EXPECT_EQ(failures[1].key, 0u);

  for (PixPoint p : {PixPoint{0, 0}, PixPoint{51, 0}, PixPoint{0, 83}, PixPoint{51, 83}, PixPoint{26, 14}}) {
    const Hover h = host.hover(gauge, p);
    EXPECT_EQ(h.area, 1) << p.x << "," << p.y;
    EXPECT_EQ(h.cursor, kCursorHand);
    EXPECT_EQ(h.help_id, 0xab30u);
  }
}

struct WindowCase {
  double power;     // token 92
  double position;  // token 326
  double expected;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
  static const char* const kNames[] = {"UP", "yellow stripes", "DOWN", "red stripes"};
  *out << "token 92 " << c.power << ", token 326 " << c.position << " -> " << kNames[static_cast<int>(c.expected)];
}

class GearWindowTest : public AlternateGearTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(GearWindowTest, ShowsThePositionUnlessToken92ReadsZero) {
  const WindowCase c = GetParam();
  start();
  host.variables().set(kPower, c.power);
  host.variables().set(kPosition, c.position);
  update();
  EXPECT_EQ(element(kWindow).value, c.expected);
  EXPECT_EQ(shown_image(kWindow), 0x3000u + 3 * static_cast<uint32_t>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, GearWindowTest, ::testing::Values(
    // Token 92 at zero, or not a number, wins over every position.
    WindowCase{0.0, 0.0, kRed},
    WindowCase{0.0, 16384.0, kRed},
    WindowCase{-0.0, 8000.0, kRed},
    WindowCase{kNaN, 0.0, kRed},
    WindowCase{kNaN, 16384.0, kRed},
    // Any other value of token 92, of either sign, lets the position decide.
    WindowCase{1.0, 0.0, kUp},
    WindowCase{-1.0, 16384.0, kDown},
    WindowCase{0.5, 8000.0, kYellow},
    WindowCase{1e-300, 0.001, kYellow},
    // Positions: UP at and below 0 (and when not a number), DOWN only above 16380.
    WindowCase{1.0, -10.0, kUp},
    WindowCase{1.0, kNaN, kUp},
    WindowCase{1.0, 0.001, kYellow},
    WindowCase{1.0, 16380.0, kYellow},
    WindowCase{1.0, 16380.5, kDown},
    WindowCase{1.0, 16384.0, kDown},
    WindowCase{1.0, 20000.0, kDown}));

TEST_F(AlternateGearTest, Token92IsLookedUpInsideTheWindowCallbackOncePerUpdate) {
  start();
  host.variables().set(kPower, 1.0);
  host.variables().set(kPosition, 16384.0);
  host.clear_log();
  update();
  EXPECT_EQ(calls(), (std::vector<std::string>{"ElementListUpdate(background)", "LookupVar(var 92)"}));
  EXPECT_EQ(element(kWindow).value, kDown);
  // The value looked up in this update decides this update's picture: no update of delay.
  host.variables().set(kPower, 0.0);
  update();
  EXPECT_EQ(element(kWindow).value, kRed);
  host.variables().set(kPower, 2.0);
  update();
  EXPECT_EQ(element(kWindow).value, kDown);
}

TEST_F(AlternateGearTest, LeverShowsToken325) {
  start();
  for (double lever : {0.0, 1.0, 0.0}) {
    host.variables().set(kLeverToken, lever);
    update();
    EXPECT_EQ(element(kLever).value, lever);
    EXPECT_EQ(shown_image(kLever), lever == 0.0 ? 0x2000u : 0x2003u);
  }
}

TEST_F(AlternateGearTest, EachClickAnywhereSendsTheGearEventOnceAndChangesNoPicture) {
  // The aircraft on jacks with the gear up (it starts on the ramp, down, held by its squat switch).
  builtin_model(host).set_input(Input::kOnGround, 0);
  host.variables().set(kLeverToken, 0.0);
  host.variables().set(kPosition, 0.0);
  start();
  host.variables().set(kPower, 1.0);
  update();
  ASSERT_TRUE(host.key_events().empty()) << "install, initialize and update send nothing";
  size_t sent = 0;
  for (PixPoint p : {PixPoint{0, 0}, PixPoint{51, 83}, PixPoint{26, 14}, PixPoint{26, 40}}) {
    const double lever_before = element(kLever).value, window_before = element(kWindow).value;
    auto outcome = host.mouse(gauge, p, kMouseLeftClick);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_TRUE(outcome.value().handler_called);
    EXPECT_EQ(outcome.value().handler_result, 0);
    ++sent;
    ASSERT_EQ(host.key_events().size(), sent) << "one event per click at " << p.x << "," << p.y;
    EXPECT_EQ(host.key_events().back(), (KeyEvent{kGearLever, 0}));
    EXPECT_EQ(element(kLever).value, lever_before) << "the click itself changes no picture";
    EXPECT_EQ(element(kWindow).value, window_before);
  }
  // The aircraft flips token 325 on each event (four clicks: back up), and the gear follows the
  // handle over a few seconds of simulated time, which frames alone do not pass.
  update();
  EXPECT_EQ(host.variables().get(kLeverToken), 0.0);
  EXPECT_EQ(element(kLever).value, 0.0);
  ASSERT_TRUE(host.mouse(gauge, {20, 60}, kMouseLeftClick).ok());
  update();
  EXPECT_EQ(shown_image(kLever), 0x2003u);
  EXPECT_EQ(shown_image(kWindow), 0x3000u) << "the handle is down, the gear still up";
  host.advance(1.0);
  update();
  EXPECT_EQ(shown_image(kWindow), 0x3003u) << "the gear on its way: stripes";
  host.advance(10.0);
  update();
  EXPECT_EQ(shown_image(kWindow), 0x3006u) << "the aircraft put the gear at 16384: DOWN";
  EXPECT_EQ(host.key_events().size(), sent + 1);
}

TEST_F(AlternateGearTest, OnlyALeftClickWorksTheLever) {
  start();
  auto dragged = host.mouse(gauge, {26, 40}, kMouseLeftDrag);
  ASSERT_TRUE(dragged.ok());
  EXPECT_EQ(dragged.value().area, -1);
  EXPECT_TRUE(host.key_events().empty());
}

TEST_F(AlternateGearTest, Failure20FlagsTheWindowOnly) {
  host.variables().set(kPosition, 0.0);  // gear up: the window shows UP
  host.variables().set(kLeverToken, 0.0);
  builtin_model(host).set_input(Input::kOnGround, 0);
  start();
  host.variables().set(kPower, 1.0);
  host.set_failure(20, true);
  update();
  int flags = 0;
  for (const DrawStep& step : build_scene(host, gauge).steps) {
    if (step.kind != DrawStep::kFailureFlag) continue;
    ++flags;
    EXPECT_EQ(step.element, static_cast<int>(kWindow));
    EXPECT_EQ(step.width, 32);
    EXPECT_EQ(step.height, 13);
  }
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(shown_image(kWindow), 0x3000u) << "a flagged window still shows its state";
}

}  // namespace alternate_gear_test
}  // namespace pp::testing

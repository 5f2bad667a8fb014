// Lumo_Engine_Primer: each click on the knob pulls it out or pushes it in; initialising the gauge
// pushes it back in. The knob sends nothing and reads nothing from the host.
#include <gtest/gtest.h>

#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace engine_primer_test {

constexpr size_t kKnob = 1;  // draw order: background, knob
constexpr PixPoint kOnTheFace{35, 27};

class EnginePrimerTest : public GaugeTest {
 protected:
  void SetUp() override {
    load("Lumo_Engine_Primer");
    start();
    update();
  }

  bool click(PixPoint p) {
    auto outcome = host.mouse(gauge, p, kMouseLeftClick);
    EXPECT_TRUE(outcome.ok()) << outcome.error().message;
    return outcome.ok() && outcome.value().handler_called;
  }

  // The state the host shows after the next update, and the bitmap it draws for it.
  double shown() {
    update();
    uint32_t image = 0;
    for (const DrawStep& step : build_scene(host, gauge).steps)
      if (step.element == static_cast<int>(kKnob)) image = step.resource;
    EXPECT_EQ(image, element(kKnob).value == 0.0 ? 0x2000u : 0x2003u);
    return element(kKnob).value;
  }
};

TEST_F(EnginePrimerTest, DeclaresAKnobWithoutHostVariable) {
  EXPECT_STREQ(host.header(gauge).name, "Lumo_Engine_Primer");
  EXPECT_EQ(host.header(gauge).default_width_mm, 40u);
  EXPECT_EQ(host.gauge_size(gauge).x, 63);
  EXPECT_EQ(host.gauge_size(gauge).y, 76);
  ASSERT_EQ(host.elements(gauge).size(), 2u);
  const auto* knob = reinterpret_cast<const IconElement*>(element(kKnob).element);
  EXPECT_EQ(knob->header.kind, kIconElement);
  EXPECT_EQ(knob->header.image, 0x2000u);
  EXPECT_EQ(knob->header.position.x, 0);
  EXPECT_EQ(knob->header.position.y, 0);
  EXPECT_EQ(knob->header.draw_flags, 0x3u);
  EXPECT_EQ(knob->header.failure_list, nullptr);
  EXPECT_EQ(knob->source.token, 0u);
  EXPECT_EQ(knob->state_count, 2u);
  const Hover h = host.hover(gauge, kOnTheFace);
  EXPECT_EQ(h.area, 1);
  EXPECT_EQ(h.cursor, kCursorHand);
  EXPECT_EQ(h.help_id, 0xa03du);
  EXPECT_EQ(host.hover(gauge, {0, 0}).help_id, 0xa03du) << "the gauge's help outside the area";
}

TEST_F(EnginePrimerTest, EachClickPullsOrPushesTheKnob) {
  EXPECT_EQ(shown(), 0.0) << "pushed in when loaded";
  for (double expected : {1.0, 0.0, 1.0, 0.0}) {
    ASSERT_TRUE(click(kOnTheFace));
    EXPECT_EQ(shown(), expected);
  }
  EXPECT_EQ(shown(), 0.0) << "updates alone change nothing";
}

TEST_F(EnginePrimerTest, InitializePushesTheKnobBackIn) {
  ASSERT_TRUE(click(kOnTheFace));
  ASSERT_EQ(shown(), 1.0);
  host.clear_log();
  ASSERT_TRUE(host.initialize(gauge).ok());
  EXPECT_EQ(calls(), std::vector<std::string>{"ElementListInitialize(background)"});
  EXPECT_EQ(shown(), 0.0);
  // Also when it was already in, and the next click pulls it out again.
  ASSERT_TRUE(host.initialize(gauge).ok());
  EXPECT_EQ(shown(), 0.0);
  ASSERT_TRUE(click(kOnTheFace));
  EXPECT_EQ(shown(), 1.0);
}

TEST_F(EnginePrimerTest, TheAreaIsColumns8To62AndRows0To54) {
  struct Case {
    PixPoint p;
    bool toggles;
  };
  const Case cases[] = {
      {{8, 0}, true},   {{62, 0}, true},   {{8, 54}, true},  {{62, 54}, true}, {{35, 27}, true},
      {{7, 0}, false},  {{0, 27}, false},  {{7, 54}, false}, {{8, 55}, false}, {{35, 55}, false},
      {{62, 55}, false}, {{35, 72}, false}, {{0, 75}, false},
  };
  for (const Case& c : cases) {
    for (bool pulled : {false, true}) {
      ASSERT_TRUE(host.initialize(gauge).ok());
      if (pulled) {
        ASSERT_TRUE(click(kOnTheFace));
      }
      ASSERT_EQ(shown(), pulled ? 1.0 : 0.0);
      EXPECT_EQ(click(c.p), c.toggles) << c.p.x << "," << c.p.y;
      const bool now_pulled = c.toggles ? !pulled : pulled;
      EXPECT_EQ(shown(), now_pulled ? 1.0 : 0.0) << c.p.x << "," << c.p.y << (pulled ? " pulled" : " pushed");
    }
  }
}

TEST_F(EnginePrimerTest, AClickMakesNoHostCall) {
  const std::vector<std::string> before = calls();
  ASSERT_TRUE(click(kOnTheFace));
  ASSERT_TRUE(click(kOnTheFace));
  ASSERT_TRUE(click(kOnTheFace));
  EXPECT_EQ(calls(), before);
  EXPECT_TRUE(host.key_events().empty());
  host.clear_log();
  update();
  EXPECT_EQ(calls(), std::vector<std::string>{"ElementListUpdate(background)"});
}

TEST_F(EnginePrimerTest, OnlyALeftClickWorksTheKnob) {
  auto dragged = host.mouse(gauge, kOnTheFace, kMouseLeftDrag);
  ASSERT_TRUE(dragged.ok());
  EXPECT_FALSE(dragged.value().handler_called);
  EXPECT_EQ(shown(), 0.0);
}

}  // namespace engine_primer_test
}  // namespace pp::testing

// Placement of gauge lines in panel pixels, and the way back from a panel pixel to the gauge
// under it and the gauge's own pixels.
#include <gtest/gtest.h>

#include "host/panel/placement.h"

namespace pp::testing {
namespace {

struct PlacementCase {
  const char* what;
  GaugePlacement placement;
  PixPoint gauge_pixels;
  WindowScale scale;
  PanelBox expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PutsTheGaugeInItsBox) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(place_gauge(c.placement, c.gauge_pixels, c.scale), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Placement,
    ::testing::Values(
        PlacementCase{"no size: the gauge's own pixels", {30, 40, {}, {}}, {52, 84}, {}, {30, 40, 52, 84}},
        PlacementCase{"width alone keeps the aspect ratio", {0, 0, 26, {}}, {52, 84}, {}, {0, 0, 26, 42}},
        PlacementCase{"width alone, rounded to whole pixels", {0, 0, 100, {}}, {182, 106}, {}, {0, 0, 100, 58}},
        PlacementCase{"width and height stretch", {5, 6, 100, 20}, {52, 84}, {}, {5, 6, 100, 20}},
        PlacementCase{"design units twice as coarse as pixels", {10, 20, 50, {}}, {100, 50}, {2, 2}, {20, 40, 100, 50}},
        PlacementCase{"no size in scaled units: the gauge scales with the window", {10, 10, {}, {}}, {52, 84}, {2, 2},
                      {20, 20, 104, 168}},
        PlacementCase{"height scaled apart from width", {10, 10, 40, 40}, {64, 64}, {2, 0.5}, {20, 5, 80, 20}},
        PlacementCase{"negative position stays negative", {-10, -4, {}, {}}, {64, 64}, {}, {-10, -4, 64, 64}},
        PlacementCase{"absurd position held far inside int", {1e300, 0, 10, 10}, {64, 64}, {}, {1 << 24, 0, 10, 10}}));

TEST(WindowScale, DesignUnitsScaleToTheBackground) {
  struct Case {
    PixPoint background;
    std::optional<double> units_width, units_height;
    double x, y;
  } cases[] = {
      {{1280, 480}, 640, {}, 2.0, 2.0},      // one factor for both
      {{1280, 480}, 640, 480, 2.0, 1.0},     // height from its own units
      {{640, 480}, {}, {}, 1.0, 1.0},        // no size_mm: units are pixels
      {{640, 480}, 0, {}, 1.0, 1.0},         // a size of 0 is no size
      {{0, 0}, 640, 480, 1.0, 1.0},          // no background: nothing to scale to
      {{300, 200}, 600, 800, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    const WindowScale scale = window_scale(c.background, c.units_width, c.units_height);
    EXPECT_DOUBLE_EQ(scale.x, c.x) << c.background.x << " px over " << c.units_width.value_or(-1);
    EXPECT_DOUBLE_EQ(scale.y, c.y) << c.background.y << " px over " << c.units_height.value_or(-1);
  }
}

TEST(PlacementChecks, BoxesFarLargerThanTheWindowAndBoxesOffTheBackground) {
  struct Case {
    const char* what;
    PanelBox box;
    PixPoint window;
    bool oversized, off;
  } cases[] = {
      {"inside", {10, 10, 100, 50}, {640, 480}, false, false},
      {"as large as allowed", {0, 0, 640 * kMostWindowMultiple, 480}, {640, 480}, false, false},
      {"one pixel wider than allowed", {0, 0, 640 * kMostWindowMultiple + 1, 10}, {640, 480}, true, false},
      {"far too tall", {0, 0, 10, 480 * kMostWindowMultiple + 1}, {640, 480}, true, false},
      {"past the longest side with no window to measure by", {0, 0, kLongestBoxSide + 1, 10}, {0, 0}, true, true},
      {"overlapping the left edge", {-50, 10, 60, 20}, {640, 480}, false, false},
      {"wholly left", {-60, 10, 60, 20}, {640, 480}, false, true},
      {"wholly below", {10, 480, 60, 20}, {640, 480}, false, true},
      {"wholly right", {640, 0, 5, 5}, {640, 480}, false, true},
      {"wholly above", {0, -20, 5, 20}, {640, 480}, false, true},
  };
  for (const Case& c : cases) {
    const auto oversized = oversized_box(c.box, c.window);
    EXPECT_EQ(oversized.has_value(), c.oversized) << c.what;
    if (oversized) EXPECT_NE(oversized->find(std::to_string(c.box.width) + "x"), std::string::npos) << *oversized;
    EXPECT_EQ(off_background(c.box, c.window), c.off) << c.what;
  }
}

TEST(PlacementChecks, SizeMmOfAnotherShapeThanTheBackgroundStretchesGauges) {
  struct Case {
    PixPoint background;
    std::optional<double> units_width, units_height;
    bool stretched;
  } cases[] = {
      {{1024, 768}, 1024, 768, false},  // the same
      {{1024, 768}, 512, 384, false},   // the same shape, scaled
      {{1024, 768}, 1024, 770, false},  // within 2%
      {{1024, 768}, 1024, 1024, true},
      {{1024, 768}, 800, 300, true},
      {{1024, 768}, 1024, {}, false},   // no height: it scales like the width
      {{0, 0}, 1024, 300, false},       // no background to compare with
  };
  for (const Case& c : cases) {
    const auto said = stretched_units(c.background, c.units_width, c.units_height);
    EXPECT_EQ(said.has_value(), c.stretched) << c.units_width.value_or(-1) << "," << c.units_height.value_or(-1);
    if (said) EXPECT_NE(said->find(std::to_string(c.background.x) + "x" + std::to_string(c.background.y)), std::string::npos) << *said;
  }
}

TEST(PlacementChecks, BoxesPartlyOffTheWindowAndBoxesThatShareAPixel) {
  const PixPoint window{100, 50};
  const struct {
    PanelBox box;
    bool partly;
  } cases[] = {
      {{0, 0, 100, 50}, false},   // exactly the window
      {{-1, 0, 10, 10}, true},    // a pixel past the left edge
      {{95, 45, 10, 5}, true},    // past the right edge
      {{10, 45, 10, 6}, true},    // past the bottom
      {{100, 0, 10, 10}, false},  // wholly off: said otherwise
      {{-10, -10, 10, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(partly_off(c.box, window), c.partly) << c.box.x << "," << c.box.y;

  EXPECT_EQ(overlap({0, 0, 10, 10}, {5, 6, 10, 10}), (PanelBox{5, 6, 5, 4}));
  EXPECT_FALSE(overlap({0, 0, 10, 10}, {10, 0, 10, 10})) << "boxes side by side share no pixel";
  EXPECT_FALSE(overlap({0, 0, 10, 10}, {0, 10, 10, 10}));
  EXPECT_EQ(overlap({0, 0, 100, 100}, {20, 20, 5, 5}), (PanelBox{20, 20, 5, 5}));
}

TEST(PlacementChecks, ABoxOfAnotherShapeThanTheGaugesPictureDistortsIt) {
  const PixPoint square{300, 300};
  const struct {
    GaugePlacement placement;
    PixPoint picture;
    const char* says;  // empty: no warning
  } cases[] = {
      {{0, 0, 100, 100}, square, ""},
      {{0, 0, 100, {}}, square, ""},             // a width alone keeps the shape
      {{0, 0, {}, {}}, square, ""},
      {{0, 0, 190, 190}, {311, 302}, ""},        // 3% off: not seen
      {{0, 0, 100, 60}, square, "squashed flat; give the width alone (or 100 as the height)"},
      {{0, 0, 100, 130}, square, "stretched tall"},
      {{0, 0, 40, 20}, {64, 32}, ""},
      {{0, 0, 40, 40}, {64, 32}, "the box 40x40 has another shape than the gauge's picture (64x32 pixels)"},
      {{0, 0, 2, 3}, {2, 2}, ""},                // tiny: within a pixel of the picture
  };
  for (const auto& c : cases) {
    const auto said = distorted_shape(c.placement, c.picture);
    SCOPED_TRACE(said.value_or("(nothing)"));
    if (!*c.says) {
      EXPECT_FALSE(said);
      continue;
    }
    ASSERT_TRUE(said);
    EXPECT_NE(said->find(c.says), std::string::npos);
  }
}

TEST(ToGaugePixels, MapsPanelPixelsBackThroughTheScaling) {
  const PanelBox doubled{10, 20, 104, 168};  // a 52 x 84 gauge drawn twice as large
  const PanelBox halved{0, 0, 91, 53};       // a 182 x 106 gauge drawn half as large
  struct Case {
    PanelBox box;
    PixPoint gauge, panel, expected;
  } cases[] = {
      {doubled, {52, 84}, {10, 20}, {0, 0}},     {doubled, {52, 84}, {11, 21}, {0, 0}},
      {doubled, {52, 84}, {12, 22}, {1, 1}},     {doubled, {52, 84}, {113, 187}, {51, 83}},
      {doubled, {52, 84}, {9, 19}, {-1, -1}},    {doubled, {52, 84}, {114, 188}, {52, 84}},
      {halved, {182, 106}, {0, 0}, {1, 1}},      {halved, {182, 106}, {90, 52}, {181, 105}},
      {{5, 5, 52, 84}, {52, 84}, {5, 5}, {0, 0}}, {{5, 5, 52, 84}, {52, 84}, {56, 88}, {51, 83}},
  };
  for (const Case& c : cases) {
    const PixPoint got = to_gauge_pixels(c.box, c.gauge, c.panel);
    EXPECT_EQ(got.x, c.expected.x) << "panel (" << c.panel.x << ", " << c.panel.y << ")";
    EXPECT_EQ(got.y, c.expected.y) << "panel (" << c.panel.x << ", " << c.panel.y << ")";
  }
}

TEST(TopmostAt, TheLaterOfOverlappingBoxesTakesThePoint) {
  const std::vector<PanelBox> boxes = {{0, 0, 100, 100}, {50, 50, 100, 100}, {200, 0, 10, 10}};
  struct Case {
    PixPoint point;
    int expected;
  } cases[] = {
      {{10, 10}, 0},   {{60, 60}, 1},  {{99, 99}, 1},   {{149, 149}, 1}, {{150, 150}, -1},  // half-open
      {{49, 99}, 0},   {{200, 0}, 2},  {{209, 9}, 2},   {{210, 5}, -1},  {{-1, 0}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(topmost_at(boxes, c.point), c.expected) << "(" << c.point.x << ", " << c.point.y << ")";
  EXPECT_EQ(topmost_at({}, {0, 0}), -1);
}

}  // namespace
}  // namespace pp::testing

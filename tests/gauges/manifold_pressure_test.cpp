// SARN.MP: token 152 divided by 820, held between 10 and 50 (ceiling first); a face declared at
// (9, 0) whose needle the host moves with it; a help-only mouse list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace manifold_pressure_test {

constexpr uint32_t kManifoldPressure = 152;
constexpr size_t kFace = 0;
constexpr size_t kNeedle = 1;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double direction(PixPoint pivot, PixPoint p) {
  return std::atan2(double(p.y - pivot.y), double(p.x - pivot.x)) * 180.0 / std::numbers::pi;
}

bool same_direction(double a, double b) { return std::abs(std::remainder(a - b, 360.0)) < 1e-9; }

class ManifoldPressureTest : public GaugeTest {
 protected:
  void SetUp() override { load("SARN.MP"); }

  const NeedleElement& needle() const { return *reinterpret_cast<const NeedleElement*>(element(kNeedle).element); }

  double reading(double source) {
    host.variables().set(kManifoldPressure, source);
    start();
    update();
    return element(kNeedle).value;
  }
};

TEST_F(ManifoldPressureTest, DeclaresAnOffsetFaceWithOneNeedleAndAHelpOnlyMouseList) {
  EXPECT_STREQ(host.header(gauge).name, "sarn.mp");
  EXPECT_EQ(host.header(gauge).default_width_mm, 980u);
  start();
  ASSERT_EQ(host.elements(gauge).size(), 2u);
  const ElementHeader& face = *element(kFace).element;
  EXPECT_EQ(face.position.x, 9);
  EXPECT_EQ(face.position.y, 0);
  EXPECT_EQ(face.draw_flags, 0x4001u);
  EXPECT_EQ(face.failure_list, nullptr);
  const NeedleElement& n = needle();
  EXPECT_EQ(n.source.token, kManifoldPressure);
  EXPECT_EQ(n.header.position.x, 151);
  EXPECT_EQ(n.header.position.y, 151);
  EXPECT_EQ(n.header.image_offset.x, 17);
  EXPECT_EQ(n.header.image_offset.y, 10);
  EXPECT_EQ(n.second_point.x, 128);
  EXPECT_EQ(n.second_point.y, 10);
  EXPECT_EQ(n.table_rows, 6u);
  EXPECT_EQ(n.rate_limit, 6u);
  EXPECT_EQ(n.header.draw_flags, 0x4003u);
  EXPECT_EQ(n.header.failure_list, nullptr);
  EXPECT_EQ(host.image(gauge, 0x1000)->width, 302);
  EXPECT_EQ(host.image(gauge, 0x1000)->height, 302);
  EXPECT_EQ(host.image(gauge, 0x2000)->width, 130);
  EXPECT_EQ(host.image(gauge, 0x2000)->height, 21);

  for (PixPoint p : {PixPoint{160, 151}, PixPoint{0, 0}, PixPoint{310, 301}}) {
    const Hover h = host.hover(gauge, p);
    EXPECT_TRUE(h.over_gauge) << p.x << "," << p.y;
    EXPECT_EQ(h.help_id, 0xa021u);
    EXPECT_EQ(h.area, -1) << "help only: no area reacts to the mouse";
  }
  auto click = host.mouse(gauge, {160, 151}, kMouseLeftClick);
  ASSERT_TRUE(click.ok());
  EXPECT_EQ(click.value().area, -1);
  EXPECT_TRUE(host.key_events().empty());
}

TEST_F(ManifoldPressureTest, EveryRoutineHasItsStandardFormWithAMouseList) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "MouseListInstall(mouse list, gauge sarn.mp, size 302x302)",
                         "MouseListRegister(mouse list, gauge sarn.mp)",
                         "ElementListInitialize(background)",
                     }));
  host.clear_log();
  update();
  EXPECT_EQ(calls(), std::vector<std::string>{"ElementListUpdate(background)"});
}

struct ReadingCase {
  double source;
  double expected;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << "source " << c.source << " -> " << c.expected; }

class ManifoldReadingTest : public ManifoldPressureTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ManifoldReadingTest, DividesBy820AndHoldsThePrintedScale) {
  EXPECT_EQ(reading(GetParam().source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifoldReadingTest, ::testing::Values(
    ReadingCase{30 * 820.0, 30.0},
    ReadingCase{25 * 820.0, 25.0},
    ReadingCase{41 * 820.0, 41.0},
    ReadingCase{50 * 820.0, 50.0},             // exactly the ceiling stays
    ReadingCase{50 * 820.0 + 1, 50.0},         // 50.0012...
    ReadingCase{kInf, 50.0},
    ReadingCase{10 * 820.0, 10.0},             // exactly the floor stays
    ReadingCase{10 * 820.0 - 1, 10.0},         // 9.9987...
    ReadingCase{0, 10.0},
    ReadingCase{-820, 10.0},
    ReadingCase{-kInf, 10.0},
    ReadingCase{kNaN, 10.0}));                 // fails both tests, ends at the floor

// The face is declared at (9, 0) and the needle's pivot and table in face pixels: the host draws
// the face 9 pixels right and moves the needle with it, so the needle turns about the dial's
// centre and points through each row's point in the face.
TEST_F(ManifoldPressureTest, TheNeedleTurnsAboutTheDialCentreOfTheOffsetFace) {
  start();
  EXPECT_EQ(host.gauge_size(gauge).x, 9 + 302);
  EXPECT_EQ(host.gauge_size(gauge).y, 302);
  const NeedleElement& n = needle();
  for (uint32_t r = 0; r < n.table_rows; ++r) {
    host.variables().set(kManifoldPressure, n.table[r].value * 820.0);
    ASSERT_TRUE(host.initialize(gauge).ok());
    update();
    const Scene scene = build_scene(host, gauge);
    ASSERT_EQ(scene.steps.size(), 2u);
    const DrawStep& face = scene.steps[0];
    const DrawStep& pointer = scene.steps[1];
    EXPECT_EQ(face.x, 9.0);
    EXPECT_EQ(face.y, 0.0);
    ASSERT_EQ(pointer.kind, DrawStep::kNeedle);
    EXPECT_EQ(pointer.x - face.x, 151.0) << "pivot on the dial centre, in the face's pixels";
    EXPECT_EQ(pointer.y - face.y, 151.0);
    EXPECT_EQ(pointer.pivot_x, 17);
    EXPECT_EQ(pointer.pivot_y, 10);
    EXPECT_TRUE(same_direction(pointer.angle, direction({151, 151}, n.table[r].point)))
        << "row " << r + 1 << ": " << pointer.angle;
  }
}

// 10 to 50 is about 320 degrees: a jump across the scale takes many updates of at most 6.
TEST_F(ManifoldPressureTest, AJumpAcrossTheScaleTurnsTheNeedleSixDegreesPerUpdate) {
  reading(0);
  double previous = element(kNeedle).angle;
  host.variables().set(kManifoldPressure, 1e9);
  std::vector<double> steps;
  for (int i = 0; i < 100; ++i) {
    update();
    const double now = element(kNeedle).angle;
    if (now == previous) break;
    steps.push_back(now - previous);
    previous = now;
  }
  EXPECT_GT(steps.size(), 50u);
  for (double step : steps) {
    EXPECT_GT(step, 0.0);
    EXPECT_LE(step, 6.0 + 1e-9);
  }
  EXPECT_TRUE(same_direction(previous, direction({151, 151}, needle().table[5].point)));
}

// The face as shipped: each row's point is the outer end of its numbered tick, in the colour of
// the band where it stands (10 and 50 white, 20 to 30 green, 35 yellow); past the point there is
// only dial paint.
enum class Paint { White, Green, Yellow, Red, Dial, Other };

Paint paint_of(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (r >= 190 && g >= 190 && b >= 170) return Paint::White;
  if (g >= 120 && r < 110 && b < 130) return Paint::Green;
  if (r >= 170 && g >= 140 && b < 110) return Paint::Yellow;
  if (r >= 150 && g < 90 && b < 90) return Paint::Red;
  if (r < 40 && g < 40 && b < 40) return Paint::Dial;
  return Paint::Other;
}

uint32_t face_pixel(const Image& face, double angle, double radius) {
  const double a = angle * std::numbers::pi / 180.0;
  return face.at(static_cast<int>(std::lround(151 + radius * std::cos(a))),
                 static_cast<int>(std::lround(151 + radius * std::sin(a))));
}

TEST_F(ManifoldPressureTest, EveryTablePointIsTheOuterEndOfItsTick) {
  start();
  const Image& face = *host.image(gauge, 0x1000);
  const Paint expected[] = {Paint::White, Paint::Green, Paint::Green, Paint::Green, Paint::Yellow, Paint::White};
  const NeedleElement& n = needle();
  for (uint32_t r = 0; r < n.table_rows; ++r) {
    const PixPoint point = n.table[r].point;
    const double angle = direction({151, 151}, point);
    const double radius = std::hypot(point.x - 151.0, point.y - 151.0);
    SCOPED_TRACE("row " + std::to_string(r + 1));
    bool on_tick = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (paint_of(face.at(point.x + dx, point.y + dy)) == expected[r]) on_tick = true;
    EXPECT_TRUE(on_tick);
    EXPECT_EQ(paint_of(face_pixel(face, angle, radius - 12.0)), expected[r]) << "along the long tick";
    EXPECT_EQ(paint_of(face_pixel(face, angle, radius + 4.0)), Paint::Dial) << "beyond the tick";
  }
  // The red line halfway between the 37 and 38 ticks, as long as the numbered ticks: on the dial
  // between the rows for 35 and 50, well inside the band.
  bool red_line = false;
  for (double a = direction({151, 151}, n.table[4].point); a < 360 + direction({151, 151}, n.table[5].point); a += 0.25)
    if (paint_of(face_pixel(face, a, 103.0)) == Paint::Red) red_line = true;
  EXPECT_TRUE(red_line);
}

}  // namespace manifold_pressure_test
}  // namespace pp::testing

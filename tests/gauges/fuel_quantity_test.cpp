// QUEN.Fuel.Qty: three tank needles, each its variable times 0.83, held to 0..65 on the F and C
// dials and 0..48 on the R dial; one two-record failure list (1 blanks, 10 freezes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace fuel_quantity_test {

constexpr uint32_t kTankF = 304;
constexpr uint32_t kTankC = 305;
constexpr uint32_t kTankR = 303;
// Draw order: the face, then the F, C and R needles.
constexpr size_t kFace = 0;
constexpr size_t kNeedleF = 1;
constexpr size_t kNeedleC = 2;
constexpr size_t kNeedleR = 3;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double direction(PixPoint pivot, PixPoint p) {
  return std::atan2(double(p.y - pivot.y), double(p.x - pivot.x)) * 180.0 / std::numbers::pi;
}

bool same_direction(double a, double b) { return std::abs(std::remainder(a - b, 360.0)) < 1e-9; }

class FuelQuantityTest : public GaugeTest {
 protected:
  void SetUp() override { load("QUEN.Fuel.Qty"); }

  const NeedleElement& needle(size_t index) const {
    return *reinterpret_cast<const NeedleElement*>(element(index).element);
  }

  void set_tanks(double f, double c, double r) {
    host.variables().set(kTankF, f);
    host.variables().set(kTankC, c);
    host.variables().set(kTankR, r);
  }
};

TEST_F(FuelQuantityTest, DeclaresAFaceWithThreeTankNeedlesAndNoMouseList) {
  EXPECT_STREQ(host.header(gauge).name, "quen.fuel.quantity");
  EXPECT_EQ(host.header(gauge).default_width_mm, 102u);
  start();
  ASSERT_EQ(host.elements(gauge).size(), 4u);
  EXPECT_EQ(host.mouse_list(gauge), nullptr);
  EXPECT_EQ(host.gauge_size(gauge).x, 302);
  EXPECT_EQ(host.gauge_size(gauge).y, 302);
  EXPECT_EQ(element(kFace).element->draw_flags, 0x4001u);
  EXPECT_EQ(host.image(gauge, 0x2000)->width, 63);
  EXPECT_EQ(host.image(gauge, 0x2000)->height, 9);

  struct Expected {
    size_t index;
    uint32_t token;
    PixPoint pivot;
    uint32_t rows;
  };
  const Expected needles[] = {
      {kNeedleF, kTankF, {86, 186}, 8},
      {kNeedleC, kTankC, {207, 186}, 8},
      {kNeedleR, kTankR, {146, 81}, 7},
  };
  for (const Expected& e : needles) {
    SCOPED_TRACE("needle " + std::to_string(e.index));
    const NeedleElement& n = needle(e.index);
    EXPECT_EQ(n.source.token, e.token);
    EXPECT_EQ(n.header.image, 0x2000u);
    EXPECT_EQ(n.header.position.x, e.pivot.x);
    EXPECT_EQ(n.header.position.y, e.pivot.y);
    EXPECT_EQ(n.header.image_offset.x, 8);
    EXPECT_EQ(n.header.image_offset.y, 4);
    EXPECT_EQ(n.second_point.x, 63);
    EXPECT_EQ(n.second_point.y, 4);
    EXPECT_EQ(n.table_rows, e.rows);
    EXPECT_EQ(n.rate_limit, 6u);
    EXPECT_EQ(n.header.draw_flags, 0x4003u);
  }
  // F and C share one callback; R has its own.
  EXPECT_EQ(needle(kNeedleF).callback, needle(kNeedleC).callback);
  EXPECT_NE(needle(kNeedleF).callback, needle(kNeedleR).callback);
}

TEST_F(FuelQuantityTest, EveryRoutineHasItsStandardFormWithoutAMouseList) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "ElementListInitialize(background)",
                     }));
  host.clear_log();
  update();
  EXPECT_EQ(calls(), std::vector<std::string>{"ElementListUpdate(background)"});
}

struct TankCase {
  size_t needle;
  double source;
  double expected;
};

void PrintTo(const TankCase& c, std::ostream* os) {
  *os << "needle " << c.needle << ", source " << c.source << " -> " << c.expected;
}

class TankReadingTest : public FuelQuantityTest, public ::testing::WithParamInterface<TankCase> {};

// Each case sets only its own needle's tank; the others stay at 0 and must read 0.
TEST_P(TankReadingTest, MultipliesBy083AndHoldsTheDial) {
  const TankCase c = GetParam();
  set_tanks(c.needle == kNeedleF ? c.source : 0, c.needle == kNeedleC ? c.source : 0,
            c.needle == kNeedleR ? c.source : 0);
  start();
  update();
  EXPECT_DOUBLE_EQ(element(c.needle).value, c.expected);
  for (size_t other : {kNeedleF, kNeedleC, kNeedleR})
    if (other != c.needle) EXPECT_EQ(element(other).value, 0.0) << "needle " << other;
}

INSTANTIATE_TEST_SUITE_P(WingTanks, TankReadingTest, ::testing::ValuesIn(std::vector<TankCase>{
    {kNeedleF, 50, 41.5},
    {kNeedleC, 50, 41.5},
    {kNeedleF, 60, 60 * 0.83},              // about 49.8
    {kNeedleC, 78, 78 * 0.83},              // about 64.74
    {kNeedleF, 79, 65.0},                   // about 65.57 before the ceiling
    {kNeedleC, 79, 65.0},
    {kNeedleF, 100, 65.0},
    {kNeedleC, kInf, 65.0},
    {kNeedleF, 0, 0.0},
    {kNeedleC, -1, 0.0},
    {kNeedleF, -kInf, 0.0},
    {kNeedleF, kNaN, 0.0},
    {kNeedleC, kNaN, 0.0},
}));

INSTANTIATE_TEST_SUITE_P(ReserveTank, TankReadingTest, ::testing::ValuesIn(std::vector<TankCase>{
    {kNeedleR, 50, 41.5},
    {kNeedleR, 57, 57 * 0.83},              // about 47.31
    {kNeedleR, 58, 48.0},                   // about 48.14 before the ceiling
    {kNeedleR, 60, 48.0},
    {kNeedleR, kInf, 48.0},
    {kNeedleR, 0, 0.0},
    {kNeedleR, -10, 0.0},
    {kNeedleR, kNaN, 0.0},
}));

TEST_F(FuelQuantityTest, TheSameContentsReadTheSameOnEveryDialUpTo48) {
  start();
  for (double contents : {10.0, 40.0, 57.8, 57.9, 70.0, 78.3, 90.0}) {
    set_tanks(contents, contents, contents);
    update();
    const double wing = element(kNeedleF).value;
    EXPECT_EQ(element(kNeedleC).value, wing);
    if (contents * 0.83 <= 48.0) {
      EXPECT_EQ(element(kNeedleR).value, wing) << contents;
    } else {
      EXPECT_EQ(element(kNeedleR).value, 48.0) << contents;
      EXPECT_GT(wing, 48.0) << contents;
    }
  }
}

TEST_F(FuelQuantityTest, AllFourElementsShareTheTwoRecordFailureList) {
  start();
  const FailureRecord* list = element(kFace).element->failure_list;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0].key, 1u);
  EXPECT_EQ(list[0].action, 2u);
  EXPECT_EQ(list[1].key, 10u);
  EXPECT_EQ(list[1].action, 1u);
  EXPECT_EQ(list[2].key, 0u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(element(i).element->failure_list, list) << "element " << i;
    EXPECT_EQ(failure_actions(element(i).element, {1}), kFailureBlank) << "element " << i;
    EXPECT_EQ(failure_actions(element(i).element, {10}), kFailureFreeze) << "element " << i;
    EXPECT_EQ(failure_actions(element(i).element, {1, 10}), kFailureBlank | kFailureFreeze) << "element " << i;
  }
}

TEST_F(FuelQuantityTest, Failure1BlanksTheFaceAndTheNeedles) {
  set_tanks(20, 30, 40);
  start();
  update();
  EXPECT_EQ(build_scene(host, gauge).steps.size(), 4u);
  host.set_failure(1, true);
  update();
  EXPECT_TRUE(build_scene(host, gauge).steps.empty());
}

TEST_F(FuelQuantityTest, Failure10FreezesTheNeedlesWhereTheyStand) {
  set_tanks(20, 30, 40);
  start();
  update();
  const double angles[] = {element(kNeedleF).angle, element(kNeedleC).angle, element(kNeedleR).angle};
  host.set_failure(10, true);
  set_tanks(90, 0, 5);
  update(3);
  EXPECT_DOUBLE_EQ(element(kNeedleF).value, 20 * 0.83);
  EXPECT_DOUBLE_EQ(element(kNeedleC).value, 30 * 0.83);
  EXPECT_DOUBLE_EQ(element(kNeedleR).value, 40 * 0.83);
  for (size_t i : {kNeedleF, kNeedleC, kNeedleR}) EXPECT_EQ(element(i).angle, angles[i - 1]) << "needle " << i;
  EXPECT_EQ(build_scene(host, gauge).steps.size(), 4u) << "frozen, still drawn";
  host.set_failure(10, false);
  update();
  EXPECT_DOUBLE_EQ(element(kNeedleF).value, 65.0);
  EXPECT_DOUBLE_EQ(element(kNeedleR).value, 5 * 0.83);
}

TEST_F(FuelQuantityTest, EachNeedlePointsThroughTheRowOfItsReading) {
  start();
  for (size_t index : {kNeedleF, kNeedleC, kNeedleR}) {
    const NeedleElement& n = needle(index);
    for (uint32_t r = 0; r < n.table_rows; ++r) {
      const NonlinearityEntry& row = n.table[r];
      host.variables().set(n.source.token, row.value / 0.83);
      ASSERT_TRUE(host.initialize(gauge).ok());
      update();
      EXPECT_NEAR(element(index).value, row.value, 1e-9);
      EXPECT_NEAR(std::remainder(element(index).angle - direction(n.header.position, row.point), 360.0), 0.0, 1e-6)
          << "needle " << index << ", row " << r + 1;
    }
  }
}

// The F needle's full sweep, empty to full (about 300 degrees), at most 6 degrees per update.
TEST_F(FuelQuantityTest, ATankFillingAtOnceTurnsTheNeedleSixDegreesPerUpdate) {
  set_tanks(0, 0, 0);
  start();
  update();
  double previous = element(kNeedleF).angle;
  host.variables().set(kTankF, 100);
  int updates = 0;
  std::vector<double> steps;
  for (; updates < 100; ++updates) {
    update();
    const double now = element(kNeedleF).angle;
    if (now == previous) break;
    steps.push_back(now - previous);
    previous = now;
  }
  const NeedleElement& n = needle(kNeedleF);
  // The gap at the bottom between the end row and the start row; the sweep is the rest of the turn.
  const double gap = std::abs(std::remainder(
      direction(n.header.position, n.table[7].point) - direction(n.header.position, n.table[0].point), 360.0));
  ASSERT_GT(steps.size(), 40u) << "about 300 degrees in 6-degree steps";
  EXPECT_EQ(steps.size(), static_cast<size_t>(std::ceil((360.0 - gap) / 6.0)));
  for (double step : steps) {
    EXPECT_GT(step, 0.0);
    EXPECT_LE(step, 6.0 + 1e-9);
  }
  EXPECT_TRUE(same_direction(previous, direction(n.header.position, n.table[7].point)));
}

// The face as shipped: a white mark stands at every row's point of every dial, reaching inward
// along the needle's direction, with dial paint a few degrees to either side.
bool is_white(uint32_t rgb) { return ((rgb >> 16) & 0xFF) >= 190 && ((rgb >> 8) & 0xFF) >= 190 && (rgb & 0xFF) >= 170; }
bool is_dial(uint32_t rgb) { return ((rgb >> 16) & 0xFF) < 60 && ((rgb >> 8) & 0xFF) < 60 && (rgb & 0xFF) < 60; }

uint32_t face_pixel(const Image& face, PixPoint pivot, double angle, double radius) {
  const double a = angle * std::numbers::pi / 180.0;
  return face.at(static_cast<int>(std::lround(pivot.x + radius * std::cos(a))),
                 static_cast<int>(std::lround(pivot.y + radius * std::sin(a))));
}

TEST_F(FuelQuantityTest, EveryTablePointLiesOnAMarkOfItsDial) {
  start();
  const Image& face = *host.image(gauge, 0x1000);
  for (size_t index : {kNeedleF, kNeedleC, kNeedleR}) {
    const NeedleElement& n = needle(index);
    for (uint32_t r = 0; r < n.table_rows; ++r) {
      const PixPoint pivot = n.header.position;
      const PixPoint point = n.table[r].point;
      const double angle = direction(pivot, point);
      SCOPED_TRACE("needle " + std::to_string(index) + ", row " + std::to_string(r + 1));
      EXPECT_TRUE(is_white(face.at(point.x, point.y)));
      for (double radius : {48.0, 52.0}) EXPECT_TRUE(is_white(face_pixel(face, pivot, angle, radius))) << radius;
      for (double aside : {-6.0, 6.0}) EXPECT_TRUE(is_dial(face_pixel(face, pivot, angle + aside, 48.0))) << aside;
    }
  }
}

}  // namespace fuel_quantity_test
}  // namespace pp::testing

#include "art/scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A table whose points wrap past the left-hand side of the pivot (+-180 degrees) between its
// second and third rows, as a dial reading clockwise from lower left does.
const NonlinearityEntry kTable[] = {
    {.point = {52, 218}, .value = 0},
    {.point = {35, 175}, .value = 500},
    {.point = {45, 93}, .value = 1000},
    {.point = {188, 36}, .value = 2000},
};
constexpr PixPoint kPivot{150, 150};

double direction(int x, int y) { return art::degrees(std::atan2(y - 150.0, x - 150.0)); }

TEST(NeedleScale, FollowsTheTableTheWayTheHostTurnsTheNeedle) {
  const art::NeedleScale scale = art::NeedleScale::from_table(kPivot, kTable);
  const double a0 = direction(52, 218);   // lower left, about 145
  const double a1 = direction(35, 175);   // about 168
  const double a2 = direction(45, 93) + 360.0;  // upper left, reached clockwise through 180
  const double a3 = direction(188, 36) + 360.0;  // top right, further clockwise
  const double r0 = std::hypot(-98, 68), r1 = std::hypot(-115, 25), r2 = std::hypot(-105, -57);
  struct Case {
    double value;
    double angle;
    double radius;
  };
  const Case cases[] = {
      {0, a0, r0},
      {500, a1, r1},
      {250, (a0 + a1) / 2, (r0 + r1) / 2},
      {750, (a1 + a2) / 2, (r1 + r2) / 2},  // across the wrap, not the long way round
      {1000, a2, r2},
      {1300, a2 + (a3 - a2) * 0.3, r2 + (std::hypot(38, -114) - r2) * 0.3},
      {-50, a0, r0},     // below the table: the first row
      {9999, a3, std::hypot(38, -114)},  // above it: the last
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scale.angle(c.value), c.angle, 1e-9) << c.value;
    EXPECT_NEAR(scale.radius(c.value), c.radius, 1e-9) << c.value;
  }
  // Each row's value lands exactly on its point.
  for (const NonlinearityEntry& row : kTable) {
    const art::Point p = scale.at(row.value);
    EXPECT_NEAR(p.x, row.point.x, 1e-9);
    EXPECT_NEAR(p.y, row.point.y, 1e-9);
  }
}

TEST(NeedleScale, DescendingTablesAndLinearSweepsBeyondHalfATurn) {
  const NonlinearityEntry descending[] = {
      {.point = {250, 150}, .value = 100},  // right
      {.point = {150, 250}, .value = 0},    // down
  };
  const art::NeedleScale down = art::NeedleScale::from_table(kPivot, descending);
  EXPECT_NEAR(down.angle(100), 0.0, 1e-9);
  EXPECT_NEAR(down.angle(25), 67.5, 1e-9);
  EXPECT_NEAR(down.radius(25), 100.0, 1e-9);

  const art::NeedleScale wide = art::NeedleScale::linear({10, 20}, 0, 135, 100, 405, 50);
  EXPECT_NEAR(wide.angle(50), 270.0, 1e-9);
  const art::Point top = wide.at(50, 10);
  EXPECT_NEAR(top.x, 10.0, 1e-9);
  EXPECT_NEAR(top.y, -20.0, 1e-9);
}

}  // namespace

// How needles turn and icons pick their state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/services/element_state.h"
#include "host/services/needle_angle.h"

namespace pp {
namespace {

// Checks the arithmetic behind needles and icons on plain numbers, with no host or module. Table
// points become row angles, a value is interpolated between those angles, and the turn towards the
// result is limited per update. Icons take a separate path from a value to a state index.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(NeedleAngle, RowAnglesUnwrapAcrossTheLeftSide) {
  // Pivot (100, 100): down-left, left, up-left, up: angles 135, 180, 225, 270 once unwrapped.
  NonlinearityEntry rows[] = {{{50, 150}, 0, 0}, {{50, 100}, 1, 0}, {{50, 50}, 2, 0}, {{100, 50}, 3, 0}};
  // The y axis points down, so angles grow clockwise on screen. A plain arctangent gives -135 for
  // up-left; adding 360 makes it 225, so interpolation from 180 does not swing the long way round.
  const auto angles = table_row_angles({100, 100}, rows, 4);
  ASSERT_EQ(angles.size(), 4u);
  EXPECT_NEAR(angles[0], 135, 1e-9);
  EXPECT_NEAR(angles[1], 180, 1e-9);
  EXPECT_NEAR(angles[2], 225, 1e-9);
  EXPECT_NEAR(angles[3], 270, 1e-9);
}

TEST(NeedleAngle, InterpolatesInEitherOrderOfValuesAndHoldsAtTheEnds) {
  // The points are left at zero because needle_angle takes its angles from the separate list. For
  // example, 20 lies halfway between 10 and 30, so the angle is halfway between 40 and 80, which
  // is 60.
  NonlinearityEntry ascending[] = {{{0, 0}, 0, 0}, {{0, 0}, 10, 0}, {{0, 0}, 30, 0}};
  NonlinearityEntry descending[] = {{{0, 0}, 30, 0}, {{0, 0}, 10, 0}, {{0, 0}, 0, 0}};
  const std::vector<double> up_angles = {0, 40, 80};
  const std::vector<double> down_angles = {80, 40, 0};
  struct Case { double value, angle; };
  for (const Case c : {Case{0, 0}, Case{5, 20}, Case{10, 40}, Case{20, 60}, Case{30, 80}, Case{-5, 0}, Case{99, 80},
                       Case{kInf, 80}, Case{-kInf, 0}}) {
    EXPECT_NEAR(needle_angle(c.value, ascending, up_angles), c.angle, 1e-9) << c.value;
    EXPECT_NEAR(needle_angle(c.value, descending, down_angles), c.angle, 1e-9) << c.value;
  }
  EXPECT_EQ(needle_angle(kNaN, ascending, up_angles), 0) << "not a number: the first row";
  EXPECT_EQ(needle_angle(kNaN, descending, down_angles), 80);
}

TEST(NeedleAngle, RateLimitBoundsEachTurn) {
  EXPECT_EQ(rate_limited(0, 100, 6), 6);
  EXPECT_EQ(rate_limited(0, -100, 6), -6);
  // Only 3 degrees remain, less than the limit of 6, so the needle lands exactly on its target.
  EXPECT_EQ(rate_limited(10, 13, 6), 13);
  EXPECT_EQ(rate_limited(10, 200, 0), 200) << "0 means no limit";
}

TEST(IconState, WholePartHeldWithinTheStates) {
  struct Case { double value; uint32_t states; int state; };
  // Values are cut, not rounded: 3.99 gives state 3. Huge values and NaN are included because
  // converting them straight to an integer is undefined in C++, so they need handling before the
  // conversion.
  for (const Case c : {Case{0, 4, 0}, Case{3, 4, 3}, Case{3.99, 4, 3}, Case{2.5, 4, 2}, Case{4, 4, 3}, Case{1e300, 4, 3},
                       Case{-1, 4, 0}, Case{-1e300, 4, 0}, Case{kNaN, 4, 0}, Case{kInf, 2, 1}, Case{1, 1, 0}}) {
    EXPECT_EQ(icon_state(c.value, c.states), c.state) << c.value << " of " << c.states;
  }
}

}  // namespace
}  // namespace pp

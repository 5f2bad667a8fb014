// SARN.RPM: the needle shows token 135 scaled by the reference value of token 154, capped at 3300.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace tachometer_test {

constexpr uint32_t kSpeed = 135;
constexpr uint32_t kReference = 154;
constexpr size_t kNeedle = 1;  // draw order: face, needle
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class TachometerTest : public GaugeTest {
 protected:
  void SetUp() override { load("SARN.RPM"); }

  // The reading after install (which looks the reference up) and one update.
  double reading(double speed, double reference) {
    host.variables().set(kSpeed, speed);
    host.variables().set(kReference, reference);
    start();
    update();
    return element(kNeedle).value;
  }
};

TEST_F(TachometerTest, DeclaresTheGauge) {
  EXPECT_STREQ(host.header(gauge).name, "sarn.rpm");
  EXPECT_EQ(host.header(gauge).default_width_mm, 983u);
  start();
  ASSERT_EQ(host.elements(gauge).size(), 2u);
  const auto* needle = reinterpret_cast<const NeedleElement*>(element(kNeedle).element);
  EXPECT_EQ(needle->source.token, kSpeed);
  EXPECT_EQ(needle->header.position.x, 150);
  EXPECT_EQ(needle->header.image_offset.x, 10);
  EXPECT_EQ(needle->table_rows, 8u);
  EXPECT_EQ(needle->rate_limit, 6u);
  EXPECT_EQ(host.gauge_size(gauge).x, 302);
  EXPECT_EQ(host.hover(gauge, {150, 150}).help_id, 0xa020u);
  EXPECT_EQ(host.hover(gauge, {150, 150}).area, -1) << "help only: no area reacts to the mouse";
}

TEST_F(TachometerTest, InstallLooksTheReferenceUpBetweenElementsAndMouseList) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "LookupVar(var 154)",
                         "MouseListInstall(mouse list, gauge sarn.rpm, size 302x302)",
                         "MouseListRegister(mouse list, gauge sarn.rpm)",
                         "ElementListInitialize(background)",
                     }));
}

TEST_F(TachometerTest, UpdateLooksTheReferenceUpAfterTheElements) {
  start();
  host.clear_log();
  update();
  EXPECT_EQ(calls(), (std::vector<std::string>{"ElementListUpdate(background)", "LookupVar(var 154)"}));
}

struct ReadingCase {
  double speed, reference, expected;
};

void PrintTo(const ReadingCase& c, std::ostream* out) {
  *out << "speed " << c.speed << ", reference " << c.reference << " -> " << c.expected;
}

class TachometerReadingTest : public TachometerTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(TachometerReadingTest, ScalesTheSpeedByTheReferenceAndCapsIt) {
  const ReadingCase c = GetParam();
  const double shown = reading(c.speed, c.reference);
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(shown)) << shown;
  } else {
    EXPECT_DOUBLE_EQ(shown, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TachometerReadingTest, ::testing::Values(
    ReadingCase{65535, 2700, 2700},
    ReadingCase{32767.5, 3000, 1500},
    ReadingCase{60000, 3600, 60000 / (65535.0 / 3600)},   // 3295.9487..., under the cap
    ReadingCase{65535, 3500, 3300},                        // 3500 capped
    ReadingCase{3300, 65535, 3300},                        // exactly the cap stays
    ReadingCase{3300.5, 65535, 3300},
    ReadingCase{kInf, 65535, 3300},
    ReadingCase{65535, 0, 0},                              // infinite divisor, no fault
    ReadingCase{0, 2700, 0},
    ReadingCase{-100, 2700, -100 / (65535.0 / 2700)},      // about -4.12: no floor
    ReadingCase{-kInf, 2700, -kInf},
    ReadingCase{kNaN, 2700, kNaN},                         // fails the cap test, passes through
    ReadingCase{65535, kNaN, kNaN}));

TEST_F(TachometerTest, ReferenceChangeReachesTheNeedleOneUpdateLate) {
  EXPECT_DOUBLE_EQ(reading(65535, 2700), 2700);
  host.variables().set(kReference, 3000);
  update();
  EXPECT_DOUBLE_EQ(element(kNeedle).value, 2700) << "this update still uses the previous reference";
  update();
  EXPECT_NEAR(element(kNeedle).value, 3000, 1e-9);
}

TEST_F(TachometerTest, BeforeAnyLookupTheReferenceIsZero) {
  host.variables().set(kSpeed, 65535);
  ASSERT_TRUE(host.query(gauge).ok());
  ASSERT_TRUE(host.install(gauge).ok());
  // Install looked 154 up while the host reported 0.
  update();
  EXPECT_EQ(element(kNeedle).value, 0.0);
}

TEST_F(TachometerTest, NeedlePointsThroughTheTableRowOfItsReading) {
  const auto* needle = reinterpret_cast<const NeedleElement*>(host.header(gauge).element_list[0]->child_list[0]);
  for (int row = 0; row < 7; ++row) {  // rows up to 3000: the cap keeps the needle off row 8
    const NonlinearityEntry& r = needle->table[row];
    PanelHost fresh;
    auto module = open_shipped_module("SARN.RPM");
    ASSERT_TRUE(module.ok());
    GaugeId g = fresh.load(std::move(module).value()).value();
    fresh.variables().set(kSpeed, r.value);
    fresh.variables().set(kReference, 65535);
    ASSERT_TRUE(fresh.start(g).ok());
    ASSERT_TRUE(fresh.update(g).ok());
    const double expected = std::atan2(r.point.y - 150.0, r.point.x - 150.0) * 180.0 / std::numbers::pi;
    EXPECT_NEAR(std::remainder(fresh.elements(g)[kNeedle].angle - expected, 360.0), 0.0, 1e-9) << "row " << row + 1;
  }
}

}  // namespace tachometer_test
}  // namespace pp::testing

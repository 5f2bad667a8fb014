// Sarn.Oil: oil temperature (token 147 / 117), oil pressure (token 148 / 150) and fuel pressure
// (token 148 / 1700, raised by 2 while the named variable "Sarn.Boost1" is on), each bounded to
// its scale; one failure list blanks the whole gauge.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace engine_gauge_test {

constexpr uint32_t kOilTemperature = 147;
constexpr uint32_t kOilPressure = 148;
constexpr const char* kBoost = "Sarn.Boost1";
// Draw order: the face, then its three needles.
constexpr size_t kFace = 0;
constexpr size_t kTempNeedle = 1;
constexpr size_t kOilNeedle = 2;
constexpr size_t kFuelNeedle = 3;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Direction of a face point seen from a pivot, degrees clockwise from +x (y down), as the host
// turns needles.
double direction(PixPoint pivot, PixPoint p) {
  return std::atan2(double(p.y - pivot.y), double(p.x - pivot.x)) * 180.0 / std::numbers::pi;
}

bool same_direction(double a, double b) { return std::abs(std::remainder(a - b, 360.0)) < 1e-9; }

class EngineGaugeTest : public GaugeTest {
 protected:
  void SetUp() override { load("Sarn.Oil"); }

  const NeedleElement& needle(size_t index) const {
    return *reinterpret_cast<const NeedleElement*>(element(index).element);
  }

  // The readings of one update after start, for both source tokens.
  void start_with(double temperature, double pressure) {
    host.variables().set(kOilTemperature, temperature);
    host.variables().set(kOilPressure, pressure);
    start();
    update();
  }
};

TEST_F(EngineGaugeTest, DeclaresAFaceWithThreeNeedlesAndNoMouseList) {
  EXPECT_STREQ(host.header(gauge).name, "sarn.oil");
  EXPECT_EQ(host.header(gauge).default_width_mm, 300u);
  start();
  ASSERT_EQ(host.elements(gauge).size(), 4u);
  EXPECT_EQ(host.mouse_list(gauge), nullptr);
  EXPECT_EQ(host.hover(gauge, {151, 151}).help_id, 0u);
  EXPECT_EQ(host.gauge_size(gauge).x, 302);
  EXPECT_EQ(host.gauge_size(gauge).y, 302);
  EXPECT_EQ(element(kFace).element->draw_flags, 0x4001u);

  struct Expected {
    size_t index;
    uint32_t token, image;
    PixPoint pivot, image_offset, second_point;
    uint32_t rows;
  };
  const Expected needles[] = {
      {kTempNeedle, kOilTemperature, 0x2000, {151, 151}, {1, 5}, {109, 5}, 10},
      {kOilNeedle, kOilPressure, 0x2003, {128, 205}, {4, 3}, {61, 3}, 5},
      {kFuelNeedle, kOilPressure, 0x2003, {173, 205}, {4, 3}, {61, 3}, 4},
  };
  for (const Expected& e : needles) {
    SCOPED_TRACE("needle " + std::to_string(e.index));
    const NeedleElement& n = needle(e.index);
    EXPECT_EQ(n.header.kind, kNeedleElement);
    EXPECT_EQ(n.source.token, e.token);
    EXPECT_EQ(n.header.image, e.image);
    EXPECT_EQ(n.header.position.x, e.pivot.x);
    EXPECT_EQ(n.header.position.y, e.pivot.y);
    EXPECT_EQ(n.header.image_offset.x, e.image_offset.x);
    EXPECT_EQ(n.header.image_offset.y, e.image_offset.y);
    EXPECT_EQ(n.second_point.x, e.second_point.x);
    EXPECT_EQ(n.second_point.y, e.second_point.y);
    EXPECT_EQ(n.table_rows, e.rows);
    EXPECT_EQ(n.rate_limit, 6u);
    EXPECT_EQ(n.header.draw_flags, 0x4003u);
  }
  // Bitmap sizes as loaded from the module.
  EXPECT_EQ(host.image(gauge, 0x1000)->width, 302);
  EXPECT_EQ(host.image(gauge, 0x2000)->width, 110);
  EXPECT_EQ(host.image(gauge, 0x2000)->height, 11);
  EXPECT_EQ(host.image(gauge, 0x2003)->width, 62);
  EXPECT_EQ(host.image(gauge, 0x2003)->height, 7);
}

TEST_F(EngineGaugeTest, AllFourElementsShareOneFailureListThatBlanksOnFailure1) {
  start();
  const FailureRecord* list = element(kFace).element->failure_list;
  ASSERT_NE(list, nullptr);
  for (size_t i : {kTempNeedle, kOilNeedle, kFuelNeedle}) EXPECT_EQ(element(i).element->failure_list, list);
  EXPECT_EQ(list[0].key, 1u);
  EXPECT_EQ(list[0].action, 2u);
  EXPECT_EQ(list[0].reserved, 0u);
  EXPECT_EQ(list[1].key, 0u);
  EXPECT_EQ(list[1].action, 0u);
}

TEST_F(EngineGaugeTest, Failure1BlanksTheFaceAndTheNeedles) {
  start_with(5850, 7500);
  EXPECT_EQ(build_scene(host, gauge).steps.size(), 4u);
  host.set_failure(10, true);  // not in the list: no effect
  EXPECT_EQ(build_scene(host, gauge).steps.size(), 4u);
  host.set_failure(1, true);
  update();
  EXPECT_TRUE(build_scene(host, gauge).steps.empty());
  host.set_failure(1, false);
  EXPECT_EQ(build_scene(host, gauge).steps.size(), 4u);
}

TEST_F(EngineGaugeTest, InitializeBindsTheNamedVariableAfterTheElements) {
  start();
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "ElementListQuery(background)",
                         "ElementListInstall(background, handle)",
                         "ElementListInitialize(background)",
                         "InitializeVarByName(var 0, \"Sarn.Boost1\")",
                     }));
}

TEST_F(EngineGaugeTest, EveryUpdateLooksTheNamedVariableUpOnceForTheFuelNeedle) {
  start();
  for (int i = 0; i < 2; ++i) {
    host.clear_log();
    update();
    EXPECT_EQ(calls(), (std::vector<std::string>{"ElementListUpdate(background)", "LookupVar(var \"Sarn.Boost1\")"}));
  }
}

struct ReadingCase {
  double source;
  double expected;
};

void PrintTo(const ReadingCase& c, std::ostream* os) { *os << "source " << c.source << " -> " << c.expected; }

class OilTemperatureTest : public EngineGaugeTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(OilTemperatureTest, DividesBy117AndHoldsTheScale) {
  start_with(GetParam().source, 0);
  EXPECT_EQ(element(kTempNeedle).value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OilTemperatureTest, ::testing::Values(
    ReadingCase{5850, 50.0},
    ReadingCase{11700, 100.0},           // exactly the ceiling stays
    ReadingCase{11700.001, 100.0},
    ReadingCase{15000, 100.0},
    ReadingCase{kInf, 100.0},
    ReadingCase{1170, 10.0},
    ReadingCase{0, 0.0},
    ReadingCase{-1, 0.0},
    ReadingCase{-kInf, 0.0},
    ReadingCase{kNaN, 0.0}));             // fails the ceiling, ends at the floor

class OilPressureTest : public EngineGaugeTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(OilPressureTest, DividesBy150AndHoldsTheScale) {
  start_with(0, GetParam().source);
  EXPECT_EQ(element(kOilNeedle).value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OilPressureTest, ::testing::Values(
    ReadingCase{7500, 50.0},
    ReadingCase{15000, 100.0},
    ReadingCase{15000.001, 100.0},
    ReadingCase{20000, 100.0},
    ReadingCase{kInf, 100.0},
    ReadingCase{0, 0.0},
    ReadingCase{-150, 0.0},
    ReadingCase{-kInf, 0.0},
    ReadingCase{kNaN, 0.0}));

struct FuelCase {
  double source;
  double boost;
  double expected;
};

void PrintTo(const FuelCase& c, std::ostream* os) {
  *os << "source " << c.source << ", boost " << c.boost << " -> " << c.expected;
}

class FuelPressureTest : public EngineGaugeTest, public ::testing::WithParamInterface<FuelCase> {};

TEST_P(FuelPressureTest, DividesBy1700AddsTheBoostThenHoldsTheScale) {
  host.variables().register_named(kBoost, GetParam().boost);
  start_with(0, GetParam().source);
  EXPECT_EQ(element(kFuelNeedle).value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(BoostOff, FuelPressureTest, ::testing::Values(
    FuelCase{8500, 0, 5.0},
    FuelCase{17000, 0, 10.0},             // exactly the ceiling stays
    FuelCase{20000, 0, 10.0},
    FuelCase{0, 0, 0.0},
    FuelCase{-1700, 0, 0.0},
    FuelCase{kInf, 0, 10.0},
    FuelCase{kNaN, 0, 0.0}));

INSTANTIATE_TEST_SUITE_P(BoostOn, FuelPressureTest, ::testing::Values(
    FuelCase{8500, 1, 7.0},
    FuelCase{0, 1, 2.0},
    FuelCase{13600, 1, 10.0},             // exactly the ceiling with the boost
    FuelCase{17000, 1, 10.0},             // 12 before the ceiling
    FuelCase{-3400, 1, 0.0},              // exactly the floor with the boost
    FuelCase{-1700, 1, 1.0},
    FuelCase{-5100, 1, 0.0},              // -1 before the floor
    FuelCase{-kInf, 1, 0.0},
    FuelCase{kNaN, 1, 0.0}));

// On while the whole part is not zero: compared, never converted, so NaN and values beyond any
// integer give the same answer on every CPU.
INSTANTIATE_TEST_SUITE_P(BoostValues, FuelPressureTest, ::testing::Values(
    FuelCase{8500, 0.99, 5.0},
    FuelCase{8500, -0.5, 5.0},
    FuelCase{8500, -0.99, 5.0},
    FuelCase{8500, kNaN, 5.0},
    FuelCase{8500, 1.0, 7.0},
    FuelCase{8500, -1.0, 7.0},
    FuelCase{8500, 2.5, 7.0},             // adds exactly 2, whatever the size
    FuelCase{8500, 1e300, 7.0},
    FuelCase{8500, -1e300, 7.0},
    FuelCase{8500, 4294967296.0, 7.0},    // 2^32: its low 32 bits are zero
    FuelCase{8500, kInf, 7.0},
    FuelCase{8500, -kInf, 7.0}));

TEST_F(EngineGaugeTest, BothSmallNeedlesFollowTheOnePressureVariableInTheSameUpdate) {
  host.variables().register_named(kBoost, 0);
  start_with(0, 0);
  for (double source : {1500.0, 7500.0, 12000.0, 150.0, 14999.0}) {
    host.variables().set(kOilPressure, source);
    update();
    const double oil = element(kOilNeedle).value;
    EXPECT_DOUBLE_EQ(oil, source / 150.0);
    EXPECT_NEAR(element(kFuelNeedle).value, oil * 150.0 / 1700.0, 1e-12) << source;
  }
}

TEST_F(EngineGaugeTest, ABoostChangeShowsInTheUpdateThatMakesItVisible) {
  host.variables().register_named(kBoost, 0);
  start_with(0, 8500);
  EXPECT_EQ(element(kFuelNeedle).value, 5.0);
  host.variables().register_named(kBoost, 1);
  update();
  EXPECT_EQ(element(kFuelNeedle).value, 7.0);
  EXPECT_EQ(element(kOilNeedle).value, 8500 / 150.0) << "the boost touches the fuel reading only";
  host.variables().register_named(kBoost, 0.5);
  update();
  EXPECT_EQ(element(kFuelNeedle).value, 5.0);
}

TEST_F(EngineGaugeTest, BindingAnUnregisteredNameReadsOffUntilTheNameIsRegistered) {
  start_with(0, 8500);
  ASSERT_EQ(host.warnings().size(), 1u);
  EXPECT_NE(host.warnings()[0].find("\"Sarn.Boost1\""), std::string::npos) << host.warnings()[0];
  EXPECT_EQ(element(kFuelNeedle).value, 5.0) << "the declared 0 stands";
  update();
  EXPECT_EQ(element(kFuelNeedle).value, 5.0);
  host.variables().register_named(kBoost, 1);
  update();
  EXPECT_EQ(element(kFuelNeedle).value, 7.0);
}

// The needle for each row's value points through that row's point; rows are taken from the
// loaded module's tables. Initialize lets the needle go straight to its value.
TEST_F(EngineGaugeTest, EachNeedlePointsThroughTheRowOfItsReading) {
  host.variables().register_named(kBoost, 0);
  start();
  struct Needle {
    size_t index;
    uint32_t token;
    double divisor;
  };
  for (const Needle& n : {Needle{kTempNeedle, kOilTemperature, 117.0}, Needle{kOilNeedle, kOilPressure, 150.0},
                          Needle{kFuelNeedle, kOilPressure, 1700.0}}) {
    const NeedleElement& declared = needle(n.index);
    for (uint32_t r = 0; r < declared.table_rows; ++r) {
      const NonlinearityEntry& row = declared.table[r];
      host.variables().set(n.token, row.value * n.divisor);
      ASSERT_TRUE(host.initialize(gauge).ok());
      update();
      EXPECT_NEAR(element(n.index).value, row.value, 1e-12);
      EXPECT_TRUE(same_direction(element(n.index).angle, direction(declared.header.position, row.point)))
          << "needle " << n.index << ", row " << r + 1 << ": angle " << element(n.index).angle;
    }
  }
}

// The fuel-pressure table runs from 10 down to 0; between its rows for 5 and 3 the angle is
// interpolated like any other.
TEST_F(EngineGaugeTest, FuelNeedleInterpolatesItsDescendingTable) {
  host.variables().register_named(kBoost, 0);
  start_with(0, 4 * 1700.0);
  const NeedleElement& fuel = needle(kFuelNeedle);
  ASSERT_EQ(fuel.table[1].value, 5.0);
  ASSERT_EQ(fuel.table[2].value, 3.0);
  const double at5 = direction(fuel.header.position, fuel.table[1].point);
  double at3 = direction(fuel.header.position, fuel.table[2].point);
  at3 = at5 + std::remainder(at3 - at5, 360.0);
  EXPECT_GT(at3, at5) << "the sweep is clockwise from 5 to 3";
  EXPECT_TRUE(same_direction(element(kFuelNeedle).angle, (at5 + at3) / 2)) << element(kFuelNeedle).angle;
}

// A jump of the whole scale turns the needle at most 6 degrees per update until it arrives; the
// first update after initialize puts it straight on its value.
TEST_F(EngineGaugeTest, NeedlesTurnAtMostSixDegreesPerUpdate) {
  start_with(0, 0);
  const double start_angle = element(kTempNeedle).angle;
  host.variables().set(kOilTemperature, 11700);  // 0 to 100: half a turn
  double previous = start_angle;
  int updates = 0;
  const double target = start_angle + 180.0;
  while (std::abs(previous - target) > 1e-9 && updates < 100) {
    update();
    ++updates;
    const double step = element(kTempNeedle).angle - previous;
    EXPECT_GT(step, 0.0);
    EXPECT_LE(step, 6.0 + 1e-9);
    previous = element(kTempNeedle).angle;
  }
  EXPECT_EQ(updates, 30);
  EXPECT_TRUE(same_direction(previous, direction({151, 151}, {272, 151})));

  host.variables().set(kOilTemperature, 0);
  ASSERT_TRUE(host.initialize(gauge).ok());
  update();
  EXPECT_NEAR(element(kTempNeedle).angle, start_angle, 1e-9) << "straight back after initialize";
}

// The face as the module ships it: every row's point lies on the mark the face prints for it, in
// that mark's colour. Below 50 the temperature rows stand on higher printed marks (10 on 20, 30 on
// 35, 40 on 45), so the row for 10 is on a long (numbered) mark and those for 30 and 40 on short
// ones.
enum class Paint { White, Green, Red, Yellow, Dial, Other };

Paint paint_of(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (r >= 190 && g >= 190 && b >= 170) return Paint::White;
  if (g >= 120 && r < 110 && b < 130) return Paint::Green;
  if (r >= 150 && g < 90 && b < 90) return Paint::Red;
  if (r >= 170 && g >= 140 && b < 110) return Paint::Yellow;
  if (r < 70 && g < 70 && b < 70) return Paint::Dial;
  return Paint::Other;
}

uint32_t face_pixel(const Image& face, PixPoint pivot, double angle, double radius) {
  const double a = angle * std::numbers::pi / 180.0;
  return face.at(static_cast<int>(std::lround(pivot.x + radius * std::cos(a))),
                 static_cast<int>(std::lround(pivot.y + radius * std::sin(a))));
}

TEST_F(EngineGaugeTest, EveryTablePointLiesOnItsPrintedMark) {
  start();
  const Image& face = *host.image(gauge, 0x1000);
  struct Row {
    size_t needle;
    int row;
    Paint paint;
    bool long_mark;
  };
  const Row rows[] = {
      // oil temperature: white to 40, green to 85, red to 100 (printed numbers)
      {kTempNeedle, 0, Paint::White, true},   // printed 0
      {kTempNeedle, 1, Paint::White, true},   // value 10 on printed 20
      {kTempNeedle, 2, Paint::White, false},  // value 30 on printed 35
      {kTempNeedle, 3, Paint::Green, false},  // value 40 on printed 45
      {kTempNeedle, 4, Paint::Green, true},
      {kTempNeedle, 5, Paint::Green, true},
      {kTempNeedle, 6, Paint::Green, true},
      {kTempNeedle, 7, Paint::Green, true},
      {kTempNeedle, 8, Paint::Red, true},
      {kTempNeedle, 9, Paint::Red, true},
      // oil pressure: white to 50, green to 90, red to 100; numbered every 25
      {kOilNeedle, 0, Paint::White, true},
      {kOilNeedle, 1, Paint::White, true},
      {kOilNeedle, 2, Paint::Green, true},
      {kOilNeedle, 3, Paint::Green, true},
      {kOilNeedle, 4, Paint::Red, true},
      // fuel pressure: white marks, the row for 3 on the red bar
      {kFuelNeedle, 0, Paint::White, true},
      {kFuelNeedle, 1, Paint::White, true},
      {kFuelNeedle, 2, Paint::Red, false},
      {kFuelNeedle, 3, Paint::White, true},
  };
  for (const Row& r : rows) {
    const NeedleElement& n = needle(r.needle);
    const NonlinearityEntry& row = n.table[r.row];
    const PixPoint pivot = n.header.position;
    const double angle = direction(pivot, row.point);
    const double radius = std::hypot(row.point.x - pivot.x, row.point.y - pivot.y);
    SCOPED_TRACE("needle " + std::to_string(r.needle) + ", row " + std::to_string(r.row + 1));
    EXPECT_EQ(paint_of(face.at(row.point.x, row.point.y)), r.paint);
    // The mark runs inward from the point along the needle's direction, and beside it, a few
    // degrees either way, is dial paint.
    EXPECT_EQ(paint_of(face_pixel(face, pivot, angle, radius - 4)), r.paint);
    for (double aside : {-3.0, 3.0}) EXPECT_EQ(paint_of(face_pixel(face, pivot, angle + aside, radius - 2)), Paint::Dial);
    if (r.needle == kTempNeedle) {
      // Numbered marks reach past 125 pixels, the others stop short of 124.
      EXPECT_EQ(paint_of(face_pixel(face, pivot, angle, 126.0)) != Paint::Dial, r.long_mark);
    }
  }
}

}  // namespace engine_gauge_test
}  // namespace pp::testing

// The readings table: names, tokens and conversions both ways, as the gauges' callbacks read them.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "host/aircraft/inputs.h"
#include "host/aircraft/readings.h"

namespace pp {
namespace {

// Each conversion against a number the gauge's own arithmetic gives for that token value.
TEST(Readings, ConversionsAreTheGaugesOwn) {
  struct Case {
    const char* name;
    double value;  // in the reading's unit
    double token;  // what the gauge needs to show it
    bool boost = false;
  };
  const Case cases[] = {
      {"rpm", 2700, 65535},                         // with token 154 at 2700: 65535 / (65535 / 2700)
      {"rpm", 1350, 32767.5},
      {"rpm_reference", 2700, 2700},
      {"manifold_pressure", 30, 30 * 820.0},
      {"oil_temperature", 50, 5850},
      {"oil_pressure", 50, 7500},
      {"fuel_pressure", 5, 8500},
      {"fuel_pressure", 7, 8500, true},             // the gauge adds 2 while the boost pump is on
      {"fuel_pressure", 2, 0, true},
      {"fuel_f", 41.5, 50},                         // token x 0.83
      {"fuel_c", 41.5, 50},
      {"fuel_r", 41.5, 50},
      {"gear_position", 100, 16384},
      {"gear_position", 50, 8192},
      {"gear_handle", 1, 1},
      {"electrical_power", 1, 1},
      {"autopilot_master", 1, 1},
      {"carb_heat_lever", 0, 16384},                // COLD
      {"carb_heat_lever", 100, 0},                  // HOT
      {"elevator_trim", 100, 72.0 / 220.0},         // the bar 72 rows down: the lowest mark
      {"elevator_trim", -25, -18.0 / 220.0},        // one mark up
      {"rudder_trim", -100, -72.5 / 440.0},         // the leftmost mark's centre
  };
  for (const Case& c : cases) {
    const Reading* r = find_reading(c.name);
    ASSERT_NE(r, nullptr) << c.name;
    Variables v;
    v.set(token::kRpmReference, 2700);
    if (c.boost) v.register_named(kBoostPumpVariable, 1);
    write(*r, c.value, v);
    EXPECT_NEAR(v.get(r->token), c.token, 1e-9 * (1 + std::abs(c.token))) << c.name << " " << c.value;
    EXPECT_NEAR(read(*r, v), c.value, 1e-9 * (1 + std::abs(c.value))) << c.name << " " << c.value;
  }
}

TEST(Readings, EveryConversionRoundTrips) {
  for (const Reading& r : readings()) {
    for (bool boost : {false, true}) {
      for (double value : {0.0, 1.0, 12.5, -3.25, 2400.0, 1e-6}) {
        Variables v;
        v.set(token::kRpmReference, 2700);
        v.register_named(kBoostPumpVariable, boost);
        write(r, value, v);
        EXPECT_NEAR(read(r, v), value, 1e-12 * (1 + std::abs(value))) << r.name << " " << value;
        const double raw = v.get(r.token);
        v.set(r.token, r.to_token(r.from_token(raw, v), v));
        EXPECT_NEAR(v.get(r.token), raw, 1e-12 * (1 + std::abs(raw))) << r.name << ": token " << raw;
      }
    }
  }
}

TEST(Readings, NamesAreUniqueAndSayWhatTheyAre) {
  std::set<std::string> names;
  for (const Reading& r : readings()) {
    EXPECT_TRUE(names.insert(std::string(r.name)).second) << r.name;
    EXPECT_EQ(&reading(r.id), &r);
    EXPECT_EQ(find_reading(r.name), &r);
    EXPECT_NE(r.token, 0u) << r.name;
    EXPECT_FALSE(r.unit.empty() || r.conversion.empty() || r.read_by.empty()) << r.name;
  }
  for (const InputInfo& i : inputs()) {
    EXPECT_TRUE(names.insert(std::string(i.name)).second) << i.name << ": an input and a reading share it";
    EXPECT_EQ(find_input(i.name), &i);
    EXPECT_GE(i.initial, i.min) << i.name;
    EXPECT_LE(i.initial, i.max) << i.name;
  }
  EXPECT_EQ(find_reading("RPM"), nullptr) << "names are matched exactly";
  EXPECT_EQ(find_reading(""), nullptr);
}

TEST(Readings, TheBoostPumpCountsAsTheGaugeCountsIt) {
  struct Case {
    double value;
    bool on;
  };
  for (const Case c : {Case{0, false}, Case{0.99, false}, Case{-0.5, false}, Case{std::nan(""), false},
                       Case{1, true}, Case{-1, true}, Case{2.5, true}, Case{INFINITY, true}}) {
    Variables v;
    v.register_named(kBoostPumpVariable, c.value);
    EXPECT_EQ(boost_pump_on(v), c.on) << c.value;
  }
  EXPECT_FALSE(boost_pump_on(Variables{})) << "not registered: off";
}

}  // namespace
}  // namespace pp

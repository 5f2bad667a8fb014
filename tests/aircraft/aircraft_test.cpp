// What the key events do to the aircraft, how the gear travels, how far the trims go, and how
// the aircraft steps in time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "host/aircraft/aircraft.h"
#include "host/aircraft/aircraft_state.h"
#include "host/aircraft/key_events.h"

namespace pp {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class AircraftTest : public ::testing::Test {
 protected:
  Variables variables;
  Aircraft aircraft{variables};
};

struct EventCase {
  const char* what;
  std::map<uint32_t, double> before;
  KeyEvent event;
  std::map<uint32_t, double> after;  // every token the event may touch, as it must read after
};

TEST_F(AircraftTest, EachKeyEventChangesWhatItNames) {
  const double up_end = -kElevatorTrimTravel, left_end = -kRudderTrimTravel;
  const EventCase cases[] = {
      {"gear lever from up", {{token::kGearHandle, 0}, {token::kGearPosition, 0}}, {key_event::kGearLever, 0},
       {{token::kGearHandle, 1}, {token::kGearPosition, 0}}},
      {"gear lever from down", {{token::kGearHandle, 1}, {token::kGearPosition, kFullPosition}},
       {key_event::kGearLever, 0}, {{token::kGearHandle, 0}, {token::kGearPosition, kFullPosition}}},
      {"carb heat lever within range", {}, {key_event::kCarbHeatLever, 8000}, {{token::kCarbHeatLever, 8000}}},
      {"carb heat lever below HOT", {}, {key_event::kCarbHeatLever, -536}, {{token::kCarbHeatLever, 0}}},
      {"carb heat lever beyond COLD", {}, {key_event::kCarbHeatLever, 20000}, {{token::kCarbHeatLever, kFullPosition}}},
      {"elevator trim up", {}, {key_event::kElevatorTrimUp, 0}, {{token::kElevatorTrim, -kTrimStep}}},
      {"elevator trim down", {{token::kElevatorTrim, 0.1}}, {key_event::kElevatorTrimDown, 0},
       {{token::kElevatorTrim, 0.1 + kTrimStep}}},
      {"elevator trim up at its end", {{token::kElevatorTrim, up_end}}, {key_event::kElevatorTrimUp, 0},
       {{token::kElevatorTrim, up_end}}},
      {"elevator trim up from beyond its end", {{token::kElevatorTrim, -1}}, {key_event::kElevatorTrimUp, 0},
       {{token::kElevatorTrim, up_end}}},
      {"elevator trim step from no number", {{token::kElevatorTrim, kNaN}}, {key_event::kElevatorTrimDown, 0},
       {{token::kElevatorTrim, kTrimStep}}},
      {"elevator trim centre", {{token::kElevatorTrim, 0.2}, {token::kRudderTrim, 0.1}},
       {key_event::kElevatorTrimCentre, 0}, {{token::kElevatorTrim, 0}, {token::kRudderTrim, 0.1}}},
      {"rudder trim left", {{token::kRudderTrim, 0.05}}, {key_event::kRudderTrimLeft, 0},
       {{token::kRudderTrim, 0.05 - kTrimStep}}},
      {"rudder trim right", {}, {key_event::kRudderTrimRight, 0}, {{token::kRudderTrim, kTrimStep}}},
      {"rudder trim left at its end", {{token::kRudderTrim, left_end}}, {key_event::kRudderTrimLeft, 0},
       {{token::kRudderTrim, left_end}}},
      {"autopilot on", {{token::kElectricalPower, 1}}, {key_event::kAutopilotMaster, 0}, {{token::kAutopilotMaster, 1}}},
      {"autopilot on without power", {}, {key_event::kAutopilotMaster, 0}, {{token::kAutopilotMaster, 0}}},
      {"autopilot off", {{token::kAutopilotMaster, 1}}, {key_event::kAutopilotMaster, 0},
       {{token::kAutopilotMaster, 0}}},
  };
  for (const EventCase& c : cases) {
    Variables v;
    Aircraft a(v);
    for (auto [t, value] : c.before) v.set(t, value);
    const std::map<uint32_t, double> untouched = v.tokens();
    a.handle(c.event);
    for (auto [t, value] : c.after) EXPECT_NEAR(v.get(t), value, 1e-12) << c.what << ": token " << t;
    for (auto [t, value] : v.tokens()) {
      if (c.after.count(t)) continue;
      EXPECT_TRUE(untouched.count(t) && untouched.at(t) == value) << c.what << ": touched " << t;
    }
  }
}

TEST_F(AircraftTest, CarbHeatEventsSwitchTheInputAndOtherEventsChangeNothing) {
  aircraft.handle({key_event::kCarbHeatOn, 0});
  EXPECT_EQ(aircraft.input(Input::kCarbHeat), 1);
  aircraft.handle({key_event::kCarbHeatOn, 0});
  EXPECT_EQ(aircraft.input(Input::kCarbHeat), 1) << "on is on, not a toggle";
  aircraft.handle({key_event::kCarbHeatOff, 0});
  EXPECT_EQ(aircraft.input(Input::kCarbHeat), 0);

  const std::map<uint32_t, double> before = variables.tokens();
  for (uint32_t event : {0u, 0x10036u, 0x12345u, 0xFFFFFFFFu}) aircraft.handle({event, 16384});
  EXPECT_EQ(variables.tokens(), before);
  for (const InputInfo& i : inputs()) EXPECT_EQ(aircraft.input(i.input), i.initial) << i.name;
}

TEST_F(AircraftTest, TrimClicksReachTheEndOfTravelAndStop) {
  int clicks = 0;
  while (variables.get(token::kElevatorTrim) > -kElevatorTrimTravel && clicks < 1000) {
    aircraft.handle({key_event::kElevatorTrimUp, 0});
    ++clicks;
  }
  EXPECT_EQ(clicks, static_cast<int>(std::ceil(kElevatorTrimTravel / kTrimStep)));
  aircraft.handle({key_event::kElevatorTrimUp, 0});
  EXPECT_EQ(variables.get(token::kElevatorTrim), -kElevatorTrimTravel);
  EXPECT_NEAR(aircraft.read(ReadingId::kElevatorTrim), -100, 1e-9) << "the reading says: all the way";
  aircraft.handle({key_event::kElevatorTrimCentre, 0});
  EXPECT_EQ(aircraft.read(ReadingId::kElevatorTrim), 0);

  for (int i = 0; i < 100; ++i) aircraft.handle({key_event::kRudderTrimRight, 0});
  EXPECT_NEAR(aircraft.read(ReadingId::kRudderTrim), 100, 1e-9);
  aircraft.handle({key_event::kRudderTrimLeft, 0});
  EXPECT_NEAR(variables.get(token::kRudderTrim), kRudderTrimTravel - kTrimStep, 1e-12);
}

// The gear goes to the handle's end at a steady pace while electrical power is on, stops where it
// is without power, and turns back when the handle does.
TEST_F(AircraftTest, GearTravelsWhilePowered) {
  aircraft.set_input(Input::kOnGround, 0);  // on jacks
  variables.set(token::kGearHandle, 0);
  variables.set(token::kGearPosition, 0);
  aircraft.handle({key_event::kGearLever, 0});
  aircraft.advance(10);
  EXPECT_EQ(variables.get(token::kGearPosition), 0) << "no power: the gear stays up";

  variables.set(token::kElectricalPower, 1);
  aircraft.advance(kGearTravelSeconds / 2);
  EXPECT_NEAR(aircraft.read(ReadingId::kGearPosition), 50, 1e-6);
  variables.set(token::kElectricalPower, 0);
  aircraft.advance(3);
  EXPECT_NEAR(aircraft.read(ReadingId::kGearPosition), 50, 1e-6) << "power lost halfway: it stops";
  variables.set(token::kElectricalPower, -1);  // any reading but 0 is power, as the gear window has it
  aircraft.advance(kGearTravelSeconds / 4);
  EXPECT_NEAR(aircraft.read(ReadingId::kGearPosition), 75, 1e-6);
  aircraft.handle({key_event::kGearLever, 0});
  aircraft.advance(kGearTravelSeconds / 5);
  EXPECT_NEAR(aircraft.read(ReadingId::kGearPosition), 55, 1e-6) << "handle up again: it turns back";
  aircraft.advance(60);
  EXPECT_EQ(variables.get(token::kGearPosition), 0);
  aircraft.handle({key_event::kGearLever, 0});
  aircraft.advance(kGearTravelSeconds + 0.01);
  EXPECT_EQ(variables.get(token::kGearPosition), kFullPosition) << "down, and held exactly at the end";

  variables.set(token::kElectricalPower, kNaN);
  aircraft.handle({key_event::kGearLever, 0});
  aircraft.advance(1);
  EXPECT_EQ(variables.get(token::kGearPosition), kFullPosition) << "a power reading that is no number is off";
}

TEST_F(AircraftTest, TokensNobodySetStartAtTheRestingAircraftOnTheFirstStep) {
  variables.set(token::kManifoldPressure, 20 * 820.0);
  EXPECT_FALSE(variables.has(token::kRpmReference));
  aircraft.advance(0.05);
  EXPECT_EQ(variables.get(token::kRpmReference), kRatedRpm);
  EXPECT_NEAR(aircraft.read(ReadingId::kOilTemperature), kAmbientTemperature, 1e-6);
  EXPECT_GT(aircraft.read(ReadingId::kManifoldPressure), 20) << "a value someone set goes on from there";
  EXPECT_LT(aircraft.read(ReadingId::kManifoldPressure), 29);
  EXPECT_EQ(aircraft.read(ReadingId::kRpm), 0);
}

TEST_F(AircraftTest, NoTimeChangesNothing) {
  const std::map<uint32_t, double> before = variables.tokens();
  for (double seconds : {0.0, -1.0, kNaN, -std::numeric_limits<double>::infinity()}) {
    aircraft.advance(seconds);
    EXPECT_EQ(variables.tokens(), before) << seconds;
  }
}

// A long step is the same as many short ones: the aircraft splits it.
TEST_F(AircraftTest, OneLongStepEqualsManyShortOnes) {
  auto prepare = [](Aircraft& a) {
    a.variables().set(token::kElectricalPower, 1);
    a.write(ReadingId::kFuelF, 30);
    a.set_input(Input::kMagnetos, 1);
    a.set_input(Input::kPrimer, 3);
    a.set_input(Input::kStarter, 1);
    a.set_input(Input::kThrottle, 0.6);
    a.handle({key_event::kGearLever, 0});
  };
  Variables long_v, short_v;
  Aircraft long_step(long_v), short_steps(short_v);
  prepare(long_step);
  prepare(short_steps);
  long_step.advance(20);
  for (int i = 0; i < 400; ++i) short_steps.advance(0.05);
  ASSERT_TRUE(long_step.engine_running());
  for (const Reading& r : readings())
    EXPECT_NEAR(long_step.read(r.id), short_steps.read(r.id), 1e-6 * (1 + std::abs(short_steps.read(r.id)))) << r.name;
  EXPECT_NEAR(long_step.fuel_flow(), short_steps.fuel_flow(), 1e-9);
}

// The master switch puts power on the bus the gauges read; a bus reading set from outside (by
// token or by name) is the master switch moved to match.
TEST_F(AircraftTest, MasterSwitchPowersTheBusAndABusSetFromOutsideMovesIt) {
  struct Step {
    const char* what;
    void (*act)(Aircraft&);
    double master, bus;  // after one step
  };
  const Step steps[] = {
      {"master on", [](Aircraft& a) { a.set_input(Input::kMaster, 1); }, 1, 1},
      {"master off", [](Aircraft& a) { a.set_input(Input::kMaster, 0); }, 0, 0},
      {"bus token set to 1", [](Aircraft& a) { a.variables().set(token::kElectricalPower, 1); }, 1, 1},
      {"bus by name off", [](Aircraft& a) { ASSERT_TRUE(a.write(ReadingId::kElectricalPower, 0).ok()); }, 0, 0},
      {"bus token set to -3", [](Aircraft& a) { a.variables().set(token::kElectricalPower, -3); }, 1, 1},
      {"bus token no number", [](Aircraft& a) { a.variables().set(token::kElectricalPower, kNaN); }, 0, 0},
      {"nothing set: it stays", [](Aircraft&) {}, 0, 0},
  };
  for (const Step& s : steps) {
    s.act(aircraft);
    aircraft.advance(0.05);
    EXPECT_EQ(aircraft.input(Input::kMaster), s.master) << s.what;
    EXPECT_EQ(variables.get(token::kElectricalPower), s.bus) << s.what;
  }
}

// With no time passing, as a scenario's first frame shows what its first steps set: the master
// switch and the battery put the bus where they make it at once.
TEST_F(AircraftTest, TheBusFollowsTheMasterSwitchAndBatteryAtOnce) {
  struct Step {
    const char* what;
    Input input;
    double value;
    double bus;
  };
  const Step steps[] = {
      {"master on", Input::kMaster, 1, 1},
      {"battery flat, engine stopped", Input::kBattery, 0, 0},
      {"battery charged again", Input::kBattery, 60, 1},
      {"master off", Input::kMaster, 0, 0},
  };
  for (const Step& s : steps) {
    aircraft.set_input(s.input, s.value);
    EXPECT_EQ(variables.get(token::kElectricalPower), s.bus) << s.what;
  }
}

// The tanks hold a usual load on the ramp; a tank set before the aircraft was made keeps its fuel.
TEST(AircraftOnTheRamp, TanksHoldAUsualLoadUnlessSetBefore) {
  Variables fresh;
  const Aircraft on_ramp(fresh);
  EXPECT_EQ(on_ramp.read(ReadingId::kFuelF), 40);
  EXPECT_EQ(on_ramp.read(ReadingId::kFuelC), 40);
  EXPECT_EQ(on_ramp.read(ReadingId::kFuelR), 30);
  EXPECT_EQ(on_ramp.input(Input::kEngine), 0);
  Variables set_before;
  set_before.set(token::kFuelC, 0);
  const Aircraft drained(set_before);
  EXPECT_EQ(drained.read(ReadingId::kFuelC), 0);
  EXPECT_EQ(drained.read(ReadingId::kFuelF), 40);
}

// The engine's running state is an input: it follows the model as the engine starts and stops,
// and set running, a warm engine with fuel and spark goes on running without a start.
TEST_F(AircraftTest, TheEngineRunningIsAnInputThatFollowsTheModel) {
  aircraft.set_input(Input::kMaster, 1);
  aircraft.set_input(Input::kMagnetos, kMagnetosBoth);
  aircraft.set_input(Input::kThrottle, 0.5);
  aircraft.set_input(Input::kEngine, 1);
  EXPECT_TRUE(aircraft.engine_running());
  aircraft.advance(5);
  EXPECT_EQ(aircraft.input(Input::kEngine), 1);
  EXPECT_GT(aircraft.read(ReadingId::kRpm), 1500) << "it runs up without the starter";
  aircraft.set_input(Input::kMagnetos, kMagnetosOff);
  aircraft.advance(1);
  EXPECT_EQ(aircraft.input(Input::kEngine), 0) << "no spark: it stopped, and the input says so";
}

// The one form of the whole state: inputs in their table's order, the rpm's reference before the
// rpm, no reading the model works out itself, no unknown name or value that is no number, each
// failure once.
TEST(WholeState, HoldsWhatSetsTheAircraftBackInTheOrderItIsSet) {
  const AircraftState state = aircraft_state(
      {{"electrical_power", 1}, {"rpm", 2400.5}, {"rpm_reference", 2700}, {"fuel_pressure", 3}, {"engine", 1},
       {"throttle", 0.1 + 0.2}, {"oil_temperature", kNaN}, {"altitude", 3000}},
      {20, 10, 20});
  EXPECT_EQ(state.settings, (std::vector<std::string>{"throttle=0.30000000000000004", "engine=1", "rpm_reference=2700",
                                                       "rpm=2400.5"}));
  EXPECT_EQ(state.failures, (std::vector<uint32_t>{10, 20}));
  EXPECT_EQ(state_scenario_text(state, "saved\nby a test"),
            "# saved\n# by a test\nset throttle=0.30000000000000004\nset engine=1\nset rpm_reference=2700\n"
            "set rpm=2400.5\nfailure 10 on\nfailure 20 on\n");
}

TEST_F(AircraftTest, InputsAreHeldWithinTheirRanges) {
  aircraft.set_input(Input::kThrottle, 1.7);
  EXPECT_EQ(aircraft.input(Input::kThrottle), 1);
  aircraft.set_input(Input::kMixture, -2);
  EXPECT_EQ(aircraft.input(Input::kMixture), 0);
  aircraft.set_input(Input::kFuelSelector, 2.4);
  EXPECT_EQ(aircraft.input(Input::kFuelSelector), 2);
  aircraft.set_input(Input::kThrottle, kNaN);
  EXPECT_EQ(aircraft.input(Input::kThrottle), 1) << "no number: unchanged";
}

TEST_F(AircraftTest, BoostPumpRegistersItsNamedVariableOnFirstUse) {
  EXPECT_FALSE(variables.named(kBoostPumpVariable)) << "no boost pump switch until it is used";
  aircraft.write(ReadingId::kOilPressure, 50);
  const double without = aircraft.read(ReadingId::kFuelPressure);
  aircraft.set_input(Input::kBoostPump, 1);
  EXPECT_EQ(variables.named(kBoostPumpVariable), 1.0);
  EXPECT_DOUBLE_EQ(aircraft.read(ReadingId::kFuelPressure), without + 2);
  aircraft.set_input(Input::kBoostPump, 0);
  EXPECT_EQ(variables.named(kBoostPumpVariable), 0.0);
  EXPECT_DOUBLE_EQ(aircraft.read(ReadingId::kFuelPressure), without);
}

TEST_F(AircraftTest, RpmByNameNeedsTheTachometerReference) {
  ASSERT_TRUE(aircraft.write(ReadingId::kRpm, 2400).ok());
  EXPECT_EQ(variables.get(token::kRpmReference), kRatedRpm) << "nobody had set it: the rated rpm";
  EXPECT_DOUBLE_EQ(variables.get(token::kRpm), 2400 * 65535 / kRatedRpm);

  variables.set(token::kRpmReference, 3000);
  ASSERT_TRUE(aircraft.write(ReadingId::kRpm, 1500).ok());
  EXPECT_DOUBLE_EQ(variables.get(token::kRpm), 65535 / 2.0) << "a reference someone set stands";

  for (double reference : {0.0, -2700.0, kNaN}) {
    variables.set(token::kRpmReference, reference);
    Status written = aircraft.write(ReadingId::kRpm, 1500);
    ASSERT_FALSE(written.ok()) << reference;
    EXPECT_NE(written.error().message.find("token 154"), std::string::npos) << written.error().message;
  }
}

}  // namespace
}  // namespace pp

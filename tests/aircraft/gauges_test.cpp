// The aircraft seen through the shipped gauges: a reading set by name is what the gauge shows,
// every token and key event the gauges use has a name, clicks and drags change the aircraft, and
// failures switched at any frame take effect at the next update or scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "host/aircraft/key_events.h"
#include "host/scene/scene.h"
#include "tests/support/gauge_test.h"

namespace pp::testing {
namespace {

// One gauge in a host of its own, started.
struct Bench {
  PanelHost host;
  GaugeId gauge = -1;

  explicit Bench(const std::string& module) {
    auto opened = open_shipped_module(module);
    if (!opened.ok()) {
      ADD_FAILURE() << module << ": " << opened.error().message;
      return;
    }
    auto loaded = host.load(std::move(opened).value());
    if (!loaded.ok()) {
      ADD_FAILURE() << module << ": " << loaded.error().message;
      return;
    }
    gauge = loaded.value();
    Status started = host.start(gauge);
    EXPECT_TRUE(started.ok()) << module << ": " << started.error().message;
  }
  void update(int times = 1) {
    for (int i = 0; i < times; ++i) {
      Status updated = host.update(gauge);
      ASSERT_TRUE(updated.ok()) << updated.error().message;
    }
  }
  const ElementState& element(size_t index) const { return host.elements(gauge).at(index); }
  void set(const char* name, double value) {
    Status written = builtin_model(host).write(find_reading(name)->id, value);
    ASSERT_TRUE(written.ok()) << name << ": " << written.error().message;
  }
};

// What a needle, slider or icon shows for a reading set by name.
TEST(ThroughTheGauges, AReadingSetByNameIsWhatTheGaugeShows) {
  struct Case {
    const char* module;
    const char* reading;
    double value;
    size_t element;   // in draw order
    double shown;     // the element's value, or its slider offset in pixels
    enum { kValue, kOffsetX, kOffsetY } what = kValue;
  };
  const Case cases[] = {
      {"SARN.RPM", "rpm", 2400, 1, 2400},
      {"SARN.RPM", "rpm", 0, 1, 0},
      {"SARN.MP", "manifold_pressure", 24.5, 1, 24.5},
      {"Sarn.Oil", "oil_temperature", 75, 1, 75},
      {"Sarn.Oil", "oil_pressure", 60, 2, 60},
      {"Sarn.Oil", "fuel_pressure", 5.5, 3, 5.5},
      {"QUEN.Fuel.Qty", "fuel_f", 40, 1, 40},
      {"QUEN.Fuel.Qty", "fuel_c", 12.5, 2, 12.5},
      {"QUEN.Fuel.Qty", "fuel_r", 30, 3, 30},
      {"Lumo_Trim_Elevator", "elevator_trim", 50, 1, 36, Case::kOffsetY},   // half of the 72 rows
      {"Lumo_Trim_Elevator", "elevator_trim", -100, 1, -72, Case::kOffsetY},
      {"Lumo_Trim_Rudder", "rudder_trim", 100, 1, 72.5, Case::kOffsetX},
      {"Pake_Carb_Heat", "carb_heat_lever", 0, 2, -49.152, Case::kOffsetY},  // the knob at COLD
      {"Pake_Carb_Heat", "carb_heat_lever", 100, 2, 0, Case::kOffsetY},      // at HOT
      {"Lumo_Alternate_Gear", "gear_handle", 1, 1, 1},
      {"Lumo_Alternate_Gear", "gear_position", 100, 2, 2},                   // DOWN
      {"Lumo_Alternate_Gear", "gear_position", 40, 2, 1},                    // stripes between
  };
  for (const Case& c : cases) {
    Bench bench(c.module);
    if (bench.gauge < 0) continue;
    bench.host.variables().set(token::kElectricalPower, 1);
    bench.set(c.reading, c.value);
    bench.update(2);  // the tachometer's reference reaches the needle one update late
    const ElementState& e = bench.element(c.element);
    const double shown = c.what == Case::kValue ? e.value : c.what == Case::kOffsetX ? e.offset_x : e.offset_y;
    EXPECT_NEAR(shown, c.shown, 1e-9) << c.module << " " << c.reading << "=" << c.value;
  }
}

// Every token a shipped gauge fetches or looks up, and every key event its mouse areas send, is
// in the tables, so that it can be set and printed by name.
TEST(ThroughTheGauges, EveryTokenAndKeyEventTheGaugesUseHasAName) {
  std::set<uint32_t> named_tokens;
  for (const Reading& r : readings()) named_tokens.insert(r.token);
  for (const std::string& module : shipped_modules()) {
    Bench bench(module);
    if (bench.gauge < 0) continue;
    bench.host.variables().set(token::kCarbHeatLever, 0);  // so the carb heat gauge sends both heat events
    bench.update();
    bench.host.variables().set(token::kCarbHeatLever, 1);
    bench.update();
    std::set<uint32_t> used;
    for (const ElementState& s : bench.host.elements(bench.gauge)) {
      if (s.kind() == kNeedleElement) used.insert(reinterpret_cast<NeedleElement*>(s.element)->source.token);
      if (s.kind() == kIconElement) used.insert(reinterpret_cast<IconElement*>(s.element)->source.token);
      if (s.kind() == kSliderElement) {
        used.insert(reinterpret_cast<SliderElement*>(s.element)->x_source.token);
        used.insert(reinterpret_cast<SliderElement*>(s.element)->y_source.token);
      }
    }
    for (const std::string& call : bench.host.call_texts(bench.gauge)) {
      unsigned looked_up = 0;
      if (std::sscanf(call.c_str(), "LookupVar(var %u)", &looked_up) == 1) used.insert(looked_up);
    }
    used.erase(0);
    for (uint32_t t : used) EXPECT_TRUE(named_tokens.count(t)) << module << " reads token " << t << ", unnamed";

    if (const MouseRect* list = bench.host.mouse_list(bench.gauge)) {
      for (const MouseRect* m = list; m->kind != kMouseListEnd; ++m) {
        if (m->kind != kMouseArea) continue;
        const PixPoint middle{m->box.x + m->box.width / 2, m->box.y + m->box.height / 2};
        ASSERT_TRUE(bench.host.mouse(bench.gauge, middle, m->mouse_flags).ok()) << module;
      }
    }
    for (const KeyEvent& e : bench.host.key_events())
      EXPECT_NE(find_key_event(e.event), nullptr) << module << " sends " << key_event_label(e.event) << ", unnamed";
  }
}

// The carb heat lever dragged to HOT: the gauge's next update switches the heat on, and the engine
// loses a little rpm; pushed back in, the rpm comes back.
TEST(ThroughTheGauges, CarbHeatLeverDraggedToHotDropsTheRunningEnginesRpm) {
  Bench bench("Pake_Carb_Heat");
  ASSERT_GE(bench.gauge, 0);
  Aircraft& aircraft = builtin_model(bench.host);
  bench.host.variables().set(token::kElectricalPower, 1);
  ASSERT_TRUE(aircraft.write(ReadingId::kFuelF, 20).ok());
  aircraft.set_input(Input::kMagnetos, 1);
  aircraft.set_input(Input::kPrimer, 2);
  aircraft.set_input(Input::kStarter, 1);
  bench.host.advance(2);
  aircraft.set_input(Input::kStarter, 0);
  ASSERT_TRUE(aircraft.engine_running());
  aircraft.set_input(Input::kThrottle, 0.45);
  bench.update();
  bench.host.advance(30);
  const double cold = aircraft.read(ReadingId::kRpm);
  EXPECT_EQ(aircraft.input(Input::kCarbHeat), 0);

  for (int y = 20; y <= 94; ++y) ASSERT_TRUE(bench.host.mouse(bench.gauge, {13, y}, kMouseLeftDrag).ok());
  bench.update();
  EXPECT_EQ(bench.host.key_events().back(), (KeyEvent{key_event::kCarbHeatOn, 0}));
  EXPECT_EQ(aircraft.input(Input::kCarbHeat), 1);
  bench.host.advance(30);
  const double hot = aircraft.read(ReadingId::kRpm);
  EXPECT_GT(cold - hot, 30);
  EXPECT_LT(cold - hot, 150);

  ASSERT_TRUE(bench.host.mouse(bench.gauge, {13, 20}, kMouseLeftDrag).ok());
  bench.update();
  EXPECT_EQ(aircraft.input(Input::kCarbHeat), 0);
  bench.host.advance(30);
  EXPECT_NEAR(aircraft.read(ReadingId::kRpm), cold, 1);
}

TEST(ThroughTheGauges, BoostPumpRaisesTheFuelPressureNeedle) {
  Bench bench("Sarn.Oil");
  ASSERT_GE(bench.gauge, 0);
  bench.set("oil_pressure", 60);
  builtin_model(bench.host).set_input(Input::kBoostPump, 1);
  bench.update();
  EXPECT_NEAR(bench.element(3).value, 60 * 150 / 1700.0 + 2, 1e-9);
  builtin_model(bench.host).set_input(Input::kBoostPump, 0);
  bench.update();
  EXPECT_NEAR(bench.element(3).value, 60 * 150 / 1700.0, 1e-9);
}

// Failures switched on and off between frames, with the aircraft moving underneath: a frozen
// needle holds while the tank drains and catches up at the first update after the failure ends;
// a blanked gauge disappears from the next scene and comes back in the one after it ends.
TEST(ThroughTheGauges, FailuresSwitchAtAnyFrame) {
  Bench bench("QUEN.Fuel.Qty");
  ASSERT_GE(bench.gauge, 0);
  Aircraft& aircraft = builtin_model(bench.host);
  bench.host.variables().set(token::kElectricalPower, 1);
  ASSERT_TRUE(aircraft.write(ReadingId::kFuelF, 40).ok());
  aircraft.set_input(Input::kMagnetos, 1);
  aircraft.set_input(Input::kPrimer, 2);
  aircraft.set_input(Input::kStarter, 1);
  aircraft.set_input(Input::kThrottle, 1);
  auto frame = [&](double seconds) {
    bench.host.advance(seconds);
    bench.update();
  };
  frame(2);
  aircraft.set_input(Input::kStarter, 0);
  ASSERT_TRUE(aircraft.engine_running());
  for (int i = 0; i < 10; ++i) frame(60);
  const double before = bench.element(1).value;
  EXPECT_NEAR(before, aircraft.read(ReadingId::kFuelF), 1e-9);
  EXPECT_LT(before, 40);

  bench.host.set_failure(10, true);  // freeze
  for (int i = 0; i < 10; ++i) frame(60);
  EXPECT_EQ(bench.element(1).value, before) << "frozen while the tank drains";
  EXPECT_LT(aircraft.read(ReadingId::kFuelF), before - 1);
  bench.host.set_failure(10, false);
  bench.update();
  EXPECT_NEAR(bench.element(1).value, aircraft.read(ReadingId::kFuelF), 1e-9) << "the next update catches up";

  ASSERT_EQ(build_scene(bench.host, bench.gauge).steps.size(), 4u);
  bench.host.set_failure(1, true);  // blank
  EXPECT_TRUE(build_scene(bench.host, bench.gauge).steps.empty());
  frame(1);
  EXPECT_TRUE(build_scene(bench.host, bench.gauge).steps.empty());
  bench.host.set_failure(1, false);
  EXPECT_EQ(build_scene(bench.host, bench.gauge).steps.size(), 4u);
}

}  // namespace
}  // namespace pp::testing

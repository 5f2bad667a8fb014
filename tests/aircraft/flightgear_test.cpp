// FlightGear as the aircraft source, against a fake property server answering from recorded
// answers: the mapping file, the conversions, key events and inputs becoming property writes, and
// a link that is absent, dropped, held or garbled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "host/aircraft/flightgear_source.h"
#include "host/aircraft/key_events.h"
#include "host/panel/window_session.h"
#include "host/panel/in_process_window.h"
#include "tools/window/open_window.h"
#include "tools/serve/live_panel.h"
#include "tests/aircraft/flightgear_fake.h"

namespace pp {
namespace {

using Json = nlohmann::json;
using test::FakeFlightGear;

Json recorded() {
  std::ifstream in(std::string(PP_SOURCE_DIR) + "/tests/aircraft/flightgear/c172p_amphibious.json");
  return Json::parse(in);
}

// Waits for a condition the link's threads bring about; fails the test after a few seconds.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

FlightGearLinkSettings quick_settings(int port) {
  FlightGearLinkSettings s;
  s.address.port = port;
  s.timeout = std::chrono::milliseconds(500);
  s.first_pause = std::chrono::milliseconds(20);
  s.longest_pause = std::chrono::milliseconds(100);
  return s;
}

struct Bench {
  explicit Bench(int port, FlightGearMapping mapping = builtin_flightgear_mapping())
      : source(aircraft, std::move(mapping), quick_settings(port), [this](const std::string& line) {
          std::lock_guard lock(mutex);
          lines.push_back(line);
        }) {}
  bool reported(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  bool problem_says(const std::string& part) {
    for (const std::string& p : source.problems()) {
      if (p.find(part) != std::string::npos) return true;
    }
    return false;
  }

  Variables variables;
  Aircraft aircraft{variables};
  std::mutex mutex;
  std::vector<std::string> lines;
  FlightGearSource source;
};

// Every write the fake has taken to `path`, in order.
std::vector<Json> writes_to(const FakeFlightGear& fg, const std::string& path) {
  std::vector<Json> out;
  for (const auto& [p, v] : fg.writes()) {
    if (p == path) out.push_back(v);
  }
  return out;
}

TEST(FlightGearMapping, BuiltInFileMapsBothVariants) {
  const FlightGearMapping& m = builtin_flightgear_mapping();
  ASSERT_NE(m.find("c172p"), nullptr);
  const AircraftMap* amphibious = m.find("c172p-amphibious");
  ASSERT_NE(amphibious, nullptr);
  // The variant keeps its base's lines and replaces the gear's.
  ASSERT_NE(amphibious->reading(ReadingId::kRpm), nullptr);
  EXPECT_EQ(amphibious->reading(ReadingId::kGearPosition)->kind, ReadingMap::Kind::kProperty);
  EXPECT_EQ(m.find("c172p")->reading(ReadingId::kGearPosition)->kind, ReadingMap::Kind::kFixed);
  EXPECT_NE(amphibious->event(key_event::kGearLever), nullptr);
  EXPECT_EQ(m.find("c172p")->event(key_event::kGearLever), nullptr);
}

TEST(FlightGearMapping, UnitConversions) {
  struct Case {
    const char* from;
    const char* to;
    double property, reading;
  } cases[] = {
      {"degF", "deg C", 212, 100}, {"degF", "deg C", -40, -40}, {"degC", "deg C", 75, 75},
      {"fraction", "% travel", -0.5, -50}, {"fraction", "% down", 1, 100}, {"gal_us", "gal", 12.5, 12.5},
      {"bool", "up/down", 1, 1},
  };
  for (const Case& c : cases) {
    auto conversion = unit_conversion(c.from, c.to);
    ASSERT_TRUE(conversion) << c.from << " to " << c.to;
    EXPECT_NEAR(conversion->forward(c.property), c.reading, 1e-9) << c.from << " to " << c.to;
    EXPECT_NEAR(conversion->back(c.reading), c.property, 1e-9) << c.from << " to " << c.to;
  }
  EXPECT_FALSE(unit_conversion("degF", "psi"));
  EXPECT_FALSE(unit_conversion("furlongs", "rpm"));
}

TEST(FlightGearMapping, MalformedFilesAreNamedErrors) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"not json", "is not JSON"},
      {R"({"aircraft": {}})", "maps no aircraft"},
      {R"({"aircraft": {"a": {"readings": {"rpmm": {"property": "/x/rpm"}}}}})", "a: readings: rpmm: no reading"},
      {R"({"aircraft": {"a": {"readings": {"rpm": {"property": "/x/rpm?d=9"}}}}})", "a property path"},
      {R"({"aircraft": {"a": {"readings": {"rpm": {"property": "/x/../y"}}}}})", "a property path"},
      {R"({"aircraft": {"a": {"readings": {"rpm": {"property": "/x/rpm", "unit": "degF"}}}}})", "no known conversion"},
      {R"({"aircraft": {"a": {"readings": {"rpm": {"property": "/x/rpm", "scale": 0}}}}})", "\"scale\" is 0"},
      {R"({"aircraft": {"a": {"like": "b"}, "b": {"like": "a"}}})", "in a circle"},
      {R"({"aircraft": {"a": {"like": "zz"}}})", "names no aircraft"},
      {R"({"aircraft": {"a": {"events": {"gear_lever": {"property": "/g", "add": 1}}}}})", "needs \"min\" and \"max\""},
      {R"({"aircraft": {"a": {"events": {"gear_lever": {"toggle": "/g", "set": 1}}}}})", "one of"},
      {R"({"aircraft": {"a": {"inputs": {"fuel_selector": {"choices": [{}, {}]}}}}})", "each whole value"},
      {R"({"aircraft": {"a": {"inputs": {"throttle": {"property": "/t", "scale": "x"}}}}})", "not a finite number"},
      {R"({"aircraft": {"a": {"wings": {}}}})", "unknown key \"wings\""},
  };
  for (const Case& c : cases) {
    auto parsed = parse_flightgear_mapping(c.text, "m.json");
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().message.find(c.says), std::string::npos) << parsed.error().message;
    EXPECT_EQ(parsed.error().message.rfind("m.json: ", 0), 0u) << parsed.error().message;
  }
}

TEST(FlightGearAddress, ParsedOrRefused) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  } good[] = {{"", "127.0.0.1", 5500}, {"5600", "127.0.0.1", 5600}, {"localhost:5601", "localhost", 5601},
              {"10.0.0.2:80", "10.0.0.2", 80}};
  for (const Case& c : good) {
    auto a = parse_flightgear_address(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a.value().host, c.host);
    EXPECT_EQ(a.value().port, c.port);
  }
  for (const char* bad : {"0", "65536", "host:", ":80", "a b:80", "h/x:80", "5500x", "-1"}) {
    EXPECT_FALSE(parse_flightgear_address(bad)) << bad;
  }
}

TEST(FlightGearSource, ReadingsComeConvertedFromTheProperties) {
  FakeFlightGear fg(recorded());
  Bench bench(fg.port());
  ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5))) << bench.source.problems().size();
  bench.source.advance(0);
  struct Case {
    ReadingId id;
    double value;
  } cases[] = {
      {ReadingId::kRpm, 787.928217},
      {ReadingId::kManifoldPressure, 9.33229},
      {ReadingId::kOilTemperature, (61.662866 - 32) * 5 / 9},
      {ReadingId::kOilPressure, 50.018953},
      {ReadingId::kFuelF, 5.370709},
      {ReadingId::kFuelC, 5.370709},
      {ReadingId::kFuelR, 0},            // the aircraft has no third tank
      {ReadingId::kElectricalPower, 1},  // 24.7 V on the bus
      {ReadingId::kGearHandle, 0},
      {ReadingId::kGearPosition, 0},
  };
  for (const Case& c : cases) {
    // Within what the gauges' token scaling keeps.
    EXPECT_NEAR(bench.source.read(c.id), c.value, 1e-6) << reading(c.id).name;
  }
  EXPECT_NE(bench.source.description().find("c172p-amphibious"), std::string::npos);
  EXPECT_NE(bench.source.origin(ReadingId::kRpm).find("/engines/active-engine/rpm"), std::string::npos);
  EXPECT_NE(bench.source.origin(ReadingId::kRpmReference).find("built-in value"), std::string::npos);
  EXPECT_TRUE(bench.source.problems().empty());

  // FlightGear's flight moves on: the next steps follow it.
  fg.set_value("/engines/active-engine/rpm", 2300.0);
  fg.set_value("/gear/gear[0]/position-norm", 0.5);
  fg.set_value("/systems/electrical/volts", 0.0);
  EXPECT_TRUE(eventually([&] {
    bench.source.advance(0);
    return std::abs(bench.source.read(ReadingId::kRpm) - 2300) < 1e-6 &&
           std::abs(bench.source.read(ReadingId::kGearPosition) - 50) < 1e-6 &&
           bench.source.read(ReadingId::kElectricalPower) == 0;
  })) << bench.source.read(ReadingId::kRpm) << " rpm, gear " << bench.source.read(ReadingId::kGearPosition)
      << "%, power " << bench.source.read(ReadingId::kElectricalPower);
}

TEST(FlightGearSource, KeyEventsBecomeWrites) {
  FakeFlightGear fg(recorded());
  Bench bench(fg.port());
  ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5)));
  struct Case {
    uint32_t event;
    const char* property;
    Json value;
  } cases[] = {
      {key_event::kGearLever, "/controls/gear/gear-down-command", true},  // a bool property gets a bool
      {key_event::kElevatorTrimDown, "/controls/flight/elevator-trim", 0.03},
      {key_event::kRudderTrimLeft, "/controls/flight/rudder-trim", -0.03},
      {key_event::kCarbHeatOn, "/controls/engines/current-engine/carb-heat", true},
  };
  for (const Case& c : cases) {
    bench.source.handle({c.event, 0});
    ASSERT_TRUE(eventually([&] { return !writes_to(fg, c.property).empty(); })) << key_event_label(c.event);
    const Json written = writes_to(fg, c.property).back();
    if (c.value.is_number_float()) EXPECT_NEAR(written.get<double>(), c.value.get<double>(), 1e-9) << c.property;
    else EXPECT_EQ(written, c.value) << c.property;
  }
  // A second click toggles from the value now, before FlightGear has answered again.
  bench.source.handle({key_event::kGearLever, 0});
  ASSERT_TRUE(eventually([&] { return writes_to(fg, "/controls/gear/gear-down-command").size() == 2; }));
  EXPECT_EQ(writes_to(fg, "/controls/gear/gear-down-command").back(), false);

  // The carb heat gauge repeats its event at every update: only a change is sent.
  for (int i = 0; i < 5; ++i) bench.source.handle({key_event::kCarbHeatOn, 0});
  bench.source.handle({key_event::kCarbHeatOff, 0});
  ASSERT_TRUE(eventually([&] { return writes_to(fg, "/controls/engines/current-engine/carb-heat").size() == 2; }));
  EXPECT_TRUE(fg.wait_for_gets(20));
  EXPECT_EQ(writes_to(fg, "/controls/engines/current-engine/carb-heat").size(), 2u);

  // An event the mapping leaves out works on the built-in model, and writes nothing.
  const size_t writes_before = fg.writes().size();
  bench.source.advance(0);  // FlightGear's bus is up, and the autopilot needs power
  ASSERT_EQ(bench.source.read(ReadingId::kElectricalPower), 1);
  bench.source.handle({key_event::kAutopilotMaster, 0});
  EXPECT_EQ(bench.variables.get(token::kAutopilotMaster), 1);
  EXPECT_TRUE(fg.wait_for_gets(10));
  EXPECT_EQ(fg.writes().size(), writes_before);
}

TEST(FlightGearSource, InputsAndSettingsBecomeWrites) {
  FakeFlightGear fg(recorded());
  Bench bench(fg.port());
  ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5)));
  ASSERT_TRUE(bench.source.set_input(Input::kThrottle, 0.5).ok());
  ASSERT_TRUE(bench.source.set_input(Input::kMagnetos, kMagnetosBoth).ok());
  ASSERT_TRUE(bench.source.set_input(Input::kMaster, 1).ok());
  ASSERT_TRUE(bench.source.set_input(Input::kFuelSelector, 2).ok());
  ASSERT_TRUE(bench.source.write(ReadingId::kElevatorTrim, 50).ok());
  ASSERT_TRUE(bench.source.write(ReadingId::kElectricalPower, 1).ok());  // the battery master
  // Ten writes: the master sets the amphibious's gear pump breaker with both switches.
  ASSERT_TRUE(eventually([&] { return fg.writes().size() >= 10; }));
  EXPECT_EQ(writes_to(fg, "/controls/engines/current-engine/throttle"), std::vector<Json>{0.5});
  EXPECT_EQ(writes_to(fg, "/controls/switches/magnetos"), std::vector<Json>{3.0});
  EXPECT_EQ(writes_to(fg, "/controls/switches/starter"), std::vector<Json>{false});  // both, not start
  EXPECT_EQ(writes_to(fg, "/controls/switches/master-alt"), std::vector<Json>{true});
  EXPECT_EQ(writes_to(fg, "/consumables/fuel/tank[0]/selected"), std::vector<Json>{false});
  EXPECT_EQ(writes_to(fg, "/consumables/fuel/tank[1]/selected"), std::vector<Json>{true});
  EXPECT_EQ(writes_to(fg, "/controls/flight/elevator-trim"), std::vector<Json>{0.5});
  EXPECT_EQ(writes_to(fg, "/controls/switches/master-bat"), (std::vector<Json>{true, true}));
  EXPECT_EQ(writes_to(fg, "/controls/circuit-breakers/hydraulic-pump"), std::vector<Json>{true});
  EXPECT_EQ(fg.writes().size(), 10u);
  EXPECT_NEAR(bench.source.input(Input::kThrottle), 0.5, 1e-9);

  // Readings FlightGear computes or the mapping fixes are not the panel's to set.
  auto rpm = bench.source.write(ReadingId::kRpm, 2000);
  ASSERT_FALSE(rpm);
  EXPECT_NE(rpm.error().message.find("comes from FlightGear"), std::string::npos);
  auto tank = bench.source.write(ReadingId::kFuelR, 10);
  ASSERT_FALSE(tank);
  EXPECT_NE(tank.error().message.find("fixed"), std::string::npos);

  // An input the mapping leaves out stays with the built-in model.
  ASSERT_TRUE(bench.source.set_input(Input::kBoostPump, 1).ok());
  EXPECT_EQ(bench.variables.named(kBoostPumpVariable), 1.0);
}

TEST(FlightGearSource, AbsentFlightGearIsSaidAndComesUpLater) {
  int port = 0;
  {
    FakeFlightGear probe(recorded());
    port = probe.port();
  }  // nothing listens there now
  Bench bench(port);
  ASSERT_TRUE(eventually([&] { return bench.problem_says("does not answer"); }));
  EXPECT_TRUE(bench.reported("FlightGear at 127.0.0.1:" + std::to_string(port) + " does not answer"));
  auto refused = bench.source.set_input(Input::kThrottle, 0.3);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("not answering"), std::string::npos);
  // The built-in values stand meanwhile.
  bench.source.advance(0.5);
  EXPECT_EQ(bench.source.read(ReadingId::kRpm), 0);

  FakeFlightGear fg(recorded(), port);
  ASSERT_EQ(fg.port(), port);
  ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5)));
  EXPECT_TRUE(bench.source.problems().empty());
  EXPECT_TRUE(bench.reported("flies c172p-amphibious"));
}

TEST(FlightGearSource, DroppedLinkIsSaidAndReadingsHold) {
  auto fg = std::make_unique<FakeFlightGear>(recorded());
  const int port = fg->port();
  Bench bench(port);
  ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5)));
  bench.source.advance(0);
  fg.reset();
  ASSERT_TRUE(eventually([&] { return bench.problem_says("stopped answering") || bench.problem_says("does not answer"); }));
  bench.source.advance(0);
  EXPECT_NEAR(bench.source.read(ReadingId::kRpm), 787.928217, 1e-6);
  fg = std::make_unique<FakeFlightGear>(recorded(), port);
  EXPECT_TRUE(eventually([&] { return bench.source.problems().empty(); }));
}

TEST(FlightGearSource, GarbledAnswersAreSaid) {
  struct Case {
    FakeFlightGear::Mode mode;
    const char* says;
  } cases[] = {{FakeFlightGear::Mode::kGarble, "out of form"}, {FakeFlightGear::Mode::kServerError, "HTTP 500"}};
  for (const Case& c : cases) {
    FakeFlightGear fg(recorded());
    fg.set_mode(c.mode);
    Bench bench(fg.port());
    EXPECT_TRUE(eventually([&] { return bench.problem_says(c.says); })) << c.says;
    // Once it answers in form again, the link flies.
    fg.set_mode(FakeFlightGear::Mode::kAnswer);
    EXPECT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5))) << c.says;
  }
}

TEST(FlightGearSource, UnmappedAircraftAndMissingPropertiesAreSaid) {
  Json ufo = recorded();
  ufo["/sim/aircraft"]["value"] = "ufo";
  FakeFlightGear fg(ufo);
  Bench bench(fg.port());
  EXPECT_TRUE(eventually([&] { return bench.problem_says("flies ufo, which the mapping does not map"); }));

  Json lacking = recorded();
  auto& engine = lacking["/engines/active-engine"]["children"];
  engine.erase(std::remove_if(engine.begin(), engine.end(), [](const Json& c) { return c["name"] == "mp-osi"; }),
               engine.end());
  FakeFlightGear fg2(lacking);
  Bench bench2(fg2.port());
  ASSERT_TRUE(bench2.source.wait_for_readings(std::chrono::seconds(5)));
  EXPECT_TRUE(eventually([&] { return bench2.problem_says("no value at /engines/active-engine/mp-osi"); }));
  bench2.source.advance(0);
  EXPECT_NE(bench2.source.origin(ReadingId::kManifoldPressure).find("built-in value"), std::string::npos);

  // A node FlightGear has but holds no value in (as the amphibian's gear pump breaker until it is
  // first written) is missing too, until a value comes; then the reading is FlightGear's again.
  // A property only written (the breaker, set with the master switch) is no problem without one.
  Json valueless = recorded();
  for (Json& c : valueless["/engines/active-engine"]["children"])
    if (c["name"] == "mp-osi") c.erase("value");
  for (Json& c : valueless["/controls/circuit-breakers"]["children"])
    if (c["name"] == "hydraulic-pump") c.erase("value");
  FakeFlightGear fg3(valueless);
  Bench bench3(fg3.port());
  ASSERT_TRUE(bench3.source.wait_for_readings(std::chrono::seconds(5)));
  EXPECT_TRUE(eventually([&] { return bench3.problem_says("no value at /engines/active-engine/mp-osi"); }));
  EXPECT_TRUE(eventually([&] { return bench3.reported("no value at /controls/circuit-breakers/hydraulic-pump"); }));
  EXPECT_FALSE(bench3.problem_says("hydraulic-pump"));
  fg3.set_value("/engines/active-engine/mp-osi", 21.5);
  EXPECT_TRUE(eventually([&] {
    bench3.source.advance(0);
    return bench3.source.problems().empty() && std::abs(bench3.source.read(ReadingId::kManifoldPressure) - 21.5) < 1e-6;
  })) << bench3.source.problems().size() << " problems, manifold pressure " << bench3.source.read(ReadingId::kManifoldPressure);
}

// A FlightGear that holds its answers never holds a frame: steps and settings return at once,
// while the link's own requests wait.
TEST(FlightGearSource, HeldAnswersNeverHoldAStep) {
  FakeFlightGear fg(recorded());
  Bench bench(fg.port());
  ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5)));
  fg.hold(true);
  for (int i = 0; i < 50; ++i) {
    bench.source.advance(1.0 / 18);
    bench.source.handle({key_event::kElevatorTrimUp, 0});
    (void)bench.source.set_input(Input::kMixture, 0.9);
  }
  EXPECT_NEAR(bench.source.read(ReadingId::kRpm), 787.928217, 1e-6);
  fg.hold(false);
}


// The live page's side: what the page sets goes to FlightGear through the window's aircraft
// source, the page's inputs show FlightGear's values, every reading and input says where it comes
// from, and a lost link is among the window's problems, with settings refused.
TEST(FlightGearSource, ThePageSetsThroughItAndSaysWhereReadingsComeFrom) {
  auto fg = std::make_unique<FakeFlightGear>(recorded());
  InProcessWindow page;
  WindowSession& session = page.session();
  FlightGearSource* made = nullptr;
  session.host().set_aircraft_source([&](Aircraft& builtin) {
    auto source = std::make_unique<FlightGearSource>(builtin, builtin_flightgear_mapping(),
                                                     quick_settings(fg->port()), nullptr);
    made = source.get();
    return source;
  });
  FlightGearSource& flightgear = *made;
  ASSERT_TRUE(flightgear.wait_for_readings(std::chrono::seconds(5)));

  ASSERT_TRUE(page.set("throttle", 0.4).ok());
  ASSERT_TRUE(page.set("master", 1).ok());
  ASSERT_TRUE(page.set("elevator_trim", -20).ok());
  ASSERT_TRUE(eventually([&] { return fg->writes().size() >= 5; }));
  EXPECT_EQ(writes_to(*fg, "/controls/engines/current-engine/throttle"), std::vector<Json>{0.4});
  EXPECT_EQ(writes_to(*fg, "/controls/switches/master-bat"), std::vector<Json>{true});
  EXPECT_EQ(writes_to(*fg, "/controls/flight/elevator-trim"), std::vector<Json>{-0.2});

  auto shown = [&](const std::string& name) {
    for (const WindowReading& r : page.readings())
      if (r.name == name) return r;
    return WindowReading{};
  };
  struct Case {
    const char* name;
    const char* source;
  } cases[] = {
      {"rpm", "Source: FlightGear /engines/active-engine/rpm"},
      {"throttle", "Source: FlightGear /controls/engines/current-engine/throttle"},
      {"fuel_r", "Source: fixed at 0"},
      {"propeller", "Source: built-in"},
  };
  for (const Case& c : cases) EXPECT_NE(shown(c.name).description.find(c.source), std::string::npos) << shown(c.name).description;
  // FlightGear's own throttle, moved there, is what the page shows.
  fg->set_value("/controls/engines/current-engine/throttle", 0.7);
  EXPECT_TRUE(eventually([&] { return std::abs(shown("throttle").value - 0.7) < 1e-9; })) << shown("throttle").value;

  const int port = fg->port();
  fg.reset();
  EXPECT_TRUE(eventually([&] {
    for (const WindowNote& p : page.problems())
      if (p.text.find("FlightGear at 127.0.0.1:" + std::to_string(port)) != std::string::npos) return true;
    return false;
  }));
  EXPECT_FALSE(page.set("throttle", 0.2).ok());
}

// Where problem() is shown and said elsewhere (serve's page), the reporter is told only the news
// that is not a problem, so stderr gets each problem line once.
TEST(FlightGearSource, ProblemLinesGoToTheReporterOnlyWhenAsked) {
  int port = 0;
  {
    FakeFlightGear probe(recorded());
    port = probe.port();
  }
  for (const bool report : {true, false}) {
    FlightGearLinkSettings settings = quick_settings(port);
    settings.report_problems = report;
    std::mutex mutex;
    std::vector<std::string> lines;
    auto said = [&](const std::string& part) {
      std::lock_guard lock(mutex);
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    Variables variables;
    Aircraft aircraft{variables};
    FlightGearSource source(aircraft, builtin_flightgear_mapping(), settings, [&](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    });
    auto problem_says = [&](const std::string& part) {
      for (const std::string& p : source.problems())
        if (p.find(part) != std::string::npos) return true;
      return false;
    };
    ASSERT_TRUE(eventually([&] { return problem_says("does not answer"); })) << report;
    FakeFlightGear fg(recorded(), port);
    ASSERT_TRUE(source.wait_for_readings(std::chrono::seconds(5))) << report;
    EXPECT_TRUE(eventually([&] { return said("flies c172p-amphibious"); })) << report;
    // The problem, if told at all, was told before the link flew again.
    EXPECT_EQ(said("does not answer"), report);
  }
}

// What the panel was set to just before it ends still reaches FlightGear.
TEST(FlightGearSource, WritesQueuedAtTheEndAreSent) {
  FakeFlightGear fg(recorded());
  {
    Bench bench(fg.port());
    ASSERT_TRUE(bench.source.wait_for_readings(std::chrono::seconds(5)));
    ASSERT_TRUE(bench.source.set_input(Input::kThrottle, 0.25).ok());
    ASSERT_TRUE(bench.source.set_input(Input::kMixture, 0.75).ok());
  }
  EXPECT_EQ(writes_to(fg, "/controls/engines/current-engine/throttle"), std::vector<Json>{0.25});
  EXPECT_EQ(writes_to(fg, "/controls/engines/current-engine/mixture"), std::vector<Json>{0.75});
}

// panel's --set through the window engine: what FlightGear flies becomes property writes, what the
// mapping leaves out keeps the built-in value, and what FlightGear computes is refused; the live
// page's header says what drives the panel.
TEST(FlightGearSource, WindowSettingsGoToFlightGearAndThePageNamesIt) {
  if (!std::filesystem::exists(std::string(PP_NATIVE_MODULE_DIR) + "/SARN.RPM.so"))
    GTEST_SKIP() << "needs the native builds of the gauges in " << PP_NATIVE_MODULE_DIR;
  FakeFlightGear fg(recorded());
  WindowOptions request;
  request.panel_path = std::string(PP_SOURCE_DIR) + "/examples/panel/panel.cfg";
  request.gauges_dir = PP_DIST_DIR;
  request.native_dir = PP_NATIVE_MODULE_DIR;
  request.engine = Engine::kNative;
  request.aircraft.aircraft = "flightgear=127.0.0.1:" + std::to_string(fg.port());
  request.aircraft_wait = std::chrono::seconds(5);
  request.sets = {"throttle=0.5", "magnetos=both", "elevator_trim=-20", "propeller=0.3", "rpm_reference=2500"};
  {
    OpenedWindow opened = open_window(request);
    ASSERT_TRUE(opened.driver) << opened.message;
    auto shown = [&](const std::string& name) {
      for (const WindowReading& r : opened.driver->readings())
        if (r.name == name) return r;
      return WindowReading{};
    };
    EXPECT_NEAR(shown("propeller").value, 0.3, 1e-9);
    EXPECT_NE(shown("propeller").description.find("Source: built-in"), std::string::npos);
    EXPECT_NEAR(shown("rpm_reference").value, 2500, 1e-9);
    EXPECT_NE(shown("rpm_reference").description.find("Source: built-in value"), std::string::npos);
    EXPECT_EQ(opened.driver->aircraft(), "FlightGear at 127.0.0.1:" + std::to_string(fg.port()) + " (c172p-amphibious)");
    LivePanel page(std::move(opened.driver), "panel.cfg", 18);
    EXPECT_EQ(page.state()["aircraft"], "FlightGear at 127.0.0.1:" + std::to_string(fg.port()) + " (c172p-amphibious)");
  }
  EXPECT_EQ(writes_to(fg, "/controls/engines/current-engine/throttle"), std::vector<Json>{0.5});
  EXPECT_EQ(writes_to(fg, "/controls/switches/magnetos"), std::vector<Json>{3.0});
  EXPECT_EQ(writes_to(fg, "/controls/flight/elevator-trim"), std::vector<Json>{-0.2});

  request.sets = {"rpm=2000"};
  OpenedWindow refused = open_window(request);
  EXPECT_FALSE(refused.driver);
  EXPECT_NE(refused.message.find("--set rpm comes from FlightGear"), std::string::npos) << refused.message;

  // The built-in model is named as such.
  request.aircraft = {};
  request.sets.clear();
  OpenedWindow builtin = open_window(request);
  ASSERT_TRUE(builtin.driver) << builtin.message;
  EXPECT_EQ(builtin.driver->aircraft(), "built-in model");
}
}  // namespace
}  // namespace pp

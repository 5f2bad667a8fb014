// --set as every command reads it: names in their units, inputs within their ranges, tokens in
// decimal or 0x hex, values within the range of a double; and a message for each mistake.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/aircraft/setting.h"

#include "host/aircraft/builtin_aircraft.h"

namespace pp {
namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Good {
  std::string text;
  Setting::Kind kind;
  std::string target;  // the token number or the name
  double value;
};

TEST(Setting, GoodRows) {
  const Good rows[] = {
      {"135=65535", Setting::Kind::kToken, "135", 65535},
      {"0x87=1e3", Setting::Kind::kToken, "135", 1000},
      {"0X87=2", Setting::Kind::kToken, "135", 2},
      {"0135=1", Setting::Kind::kToken, "135", 1},  // a leading 0 is decimal, not octal
      {"0x0000000A=1", Setting::Kind::kToken, "10", 1},
      {"4294967295=1", Setting::Kind::kToken, "4294967295", 1},
      {"0xffffffff=1", Setting::Kind::kToken, "4294967295", 1},
      {"135=-100", Setting::Kind::kToken, "135", -100},
      {"135=+2.5", Setting::Kind::kToken, "135", 2.5},
      {"135=0x10", Setting::Kind::kToken, "135", 16},
      {"135=inf", Setting::Kind::kToken, "135", kInf},
      {"135=-inf", Setting::Kind::kToken, "135", -kInf},
      {"135=1e-320", Setting::Kind::kToken, "135", 1e-320},  // below the normal range: kept
      {"135=1.7976931348623157e308", Setting::Kind::kToken, "135", 1.7976931348623157e308},
      {"rpm=2400", Setting::Kind::kReading, "rpm", 2400},
      {"manifold_pressure=24.5", Setting::Kind::kReading, "manifold_pressure", 24.5},
      {"oil_temperature=-10", Setting::Kind::kReading, "oil_temperature", -10},
      {"electrical_power=on", Setting::Kind::kReading, "electrical_power", 1},
      {"autopilot_master=off", Setting::Kind::kReading, "autopilot_master", 0},
      {"gear_handle=down", Setting::Kind::kReading, "gear_handle", 1},
      {"gear_handle=up", Setting::Kind::kReading, "gear_handle", 0},
      {"throttle=0.8", Setting::Kind::kInput, "throttle", 0.8},
      {"mixture=1", Setting::Kind::kInput, "mixture", 1},
      {"boost_pump=on", Setting::Kind::kInput, "boost_pump", 1},
      {"fuel_selector=3", Setting::Kind::kInput, "fuel_selector", 3},
      {"primer=2", Setting::Kind::kInput, "primer", 2},
      {"propeller=0.25", Setting::Kind::kInput, "propeller", 0.25},
      {"master=on", Setting::Kind::kInput, "master", 1},
      {"magnetos=off", Setting::Kind::kInput, "magnetos", 0},
      {"magnetos=right", Setting::Kind::kInput, "magnetos", 1},
      {"magnetos=left", Setting::Kind::kInput, "magnetos", 2},
      {"magnetos=BOTH", Setting::Kind::kInput, "magnetos", 3},
      {"magnetos=start", Setting::Kind::kInput, "magnetos", 4},
      {"magnetos=3", Setting::Kind::kInput, "magnetos", 3},
      {"magnetos=on", Setting::Kind::kInput, "magnetos", 3},  // the earlier on/off switch's on
      {"fuel_selector=off", Setting::Kind::kInput, "fuel_selector", 0},
      {"fuel_selector=f", Setting::Kind::kInput, "fuel_selector", 1},
      {"fuel_selector=C", Setting::Kind::kInput, "fuel_selector", 2},
      {"fuel_selector=r", Setting::Kind::kInput, "fuel_selector", 3},
  };
  for (const Good& g : rows) {
    auto parsed = parse_setting(g.text);
    ASSERT_TRUE(parsed.ok()) << g.text << ": " << parsed.error().message;
    const Setting& s = parsed.value();
    EXPECT_EQ(s.kind, g.kind) << g.text;
    switch (s.kind) {
      case Setting::Kind::kToken: EXPECT_EQ(std::to_string(s.token), g.target) << g.text; break;
      case Setting::Kind::kReading: EXPECT_EQ(s.reading->name, g.target) << g.text; break;
      case Setting::Kind::kInput: EXPECT_EQ(s.input->name, g.target) << g.text; break;
    }
    EXPECT_EQ(s.value, g.value) << g.text;
  }
  auto nan = parse_setting("135=nan");
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(nan.value().value));
}

struct Bad {
  std::string text;
  std::string message;  // a part the message must hold
};

TEST(Setting, BadRowsSayWhatIsWrong) {
  const Bad rows[] = {
      {"", "is not NAME=VALUE or TOKEN=VALUE"},
      {"135", "is not NAME=VALUE or TOKEN=VALUE"},
      {"=5", "is not NAME=VALUE or TOKEN=VALUE"},
      {"135=", "token 135: missing value"},
      {"rpm=", "rpm: missing value"},
      {"0=1", "token 0 names no variable"},
      {"0x0=1", "token 0 names no variable"},
      {"4294967296=1", "beyond 4294967295"},
      {"0x100000000=1", "beyond 4294967295"},
      {"99999999999999999999999=1", "beyond 4294967295"},
      {"-5=1", "takes no sign"},
      {"+5=1", "takes no sign"},
      {"0x=1", "is not a token number (decimal or 0x hex"},
      {"0x1g=1", "is not a token number"},
      {"12a=1", "is not a token number"},
      {"1.5=1", "is not a token number"},
      {"135=1e400", "\"1e400\" is beyond the range of a double"},
      {"135=-1e999", "beyond the range of a double"},
      {"135=abc", "\"abc\" is not a number"},
      {"135= 5", "is not a number"},
      {"135=5 ", "is not a number"},
      {"135=5,0", "is not a number"},
      {"rpm=fast", "rpm: \"fast\" is not a number"},
      {"rpm=on", "rpm: \"on\" is not a number"},  // on and off only for on/off values
      {"gear_handle=on", "gear_handle: \"on\" is not a number"},
      {"magnetos=down", "magnetos: \"down\" is not a number"},
      {"throttle=1.5", "throttle takes a number from 0 to 1"},
      {"throttle=-0.1", "throttle takes a number from 0 to 1"},
      {"throttle=nan", "throttle takes a number from 0 to 1"},
      {"fuel_selector=1.5", "fuel_selector takes a whole number from 0 to 3"},
      {"fuel_selector=4", "fuel_selector takes a whole number from 0 to 3"},
      {"boost_pump=2", "boost_pump takes 0 (or off) or 1 (or on)"},
      {"magnetos=5", "magnetos takes a whole number from 0 to 4 (off, right, left, both or start)"},
      {"magnetos=bothx", "is not a number or one of off"},
      {"fuel_selector=l", "fuel_selector: \"l\" is not a number or one of off, f, c or r"},
      {"propeller=1.2", "propeller takes a number from 0 to 1"},
      {"master=2", "master takes 0 (or off) or 1 (or on)"},
      {"oil_temp=75", "unknown name \"oil_temp\"; close names: oil_temperature"},
      {"rmp=2400", "close names: rpm"},
      {"throtle=1", "close names: throttle"},
      {"RPM=2400", "close names: rpm"},
      {"xyzzy=1", "unknown name \"xyzzy\" (panelhost variables lists every name)"},
  };
  for (const Bad& b : rows) {
    auto parsed = parse_setting(b.text);
    ASSERT_FALSE(parsed.ok()) << b.text;
    EXPECT_NE(parsed.error().message.find(b.message), std::string::npos)
        << b.text << ": " << parsed.error().message;
  }
}

TEST(Setting, MessagesShowOnlyAShortPrintableExcerpt) {
  const std::string long_name(5000, 'q');
  for (const std::string& text : {long_name + "=1", "135=" + long_name, std::string("bad\x1b[2Jname\n=1"), long_name}) {
    auto parsed = parse_setting(text);
    ASSERT_FALSE(parsed.ok());
    const std::string& message = parsed.error().message;
    EXPECT_LT(message.size(), 200u) << message;
    for (char c : message) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << message;
  }
}

TEST(Setting, CloseNamesComeNearestFirst) {
  const auto fuel = close_names("fuel");
  ASSERT_GE(fuel.size(), 3u);
  for (std::string_view name : fuel) EXPECT_EQ(name.substr(0, 4), "fuel") << name;
  EXPECT_EQ(close_names("manifold_presure").front(), "manifold_pressure");
  EXPECT_EQ(close_names("mixtrue").front(), "mixture") << "two letters swapped";
  EXPECT_TRUE(close_names("zzzzzzzz").empty());
  EXPECT_LE(close_names("o").size(), 5u);
}

TEST(Setting, ApplyingReachesTokensReadingsAndInputs) {
  Variables v;
  Aircraft aircraft(v);
  BuiltinAircraft source(aircraft);
  for (const char* text : {"0x93=100", "manifold_pressure=24.5", "throttle=0.8", "boost_pump=1", "rpm=2400"}) {
    auto parsed = parse_setting(text);
    ASSERT_TRUE(parsed.ok()) << text;
    ASSERT_TRUE(apply_setting(parsed.value(), source, v).ok()) << text;
  }
  EXPECT_EQ(v.get(147), 100);
  EXPECT_EQ(v.get(token::kManifoldPressure), 24.5 * 820);
  EXPECT_EQ(aircraft.input(Input::kThrottle), 0.8);
  EXPECT_EQ(v.named(kBoostPumpVariable), 1.0);
  EXPECT_DOUBLE_EQ(aircraft.read(ReadingId::kRpm), 2400);

  auto zero_reference = parse_setting("154=0");
  ASSERT_TRUE(zero_reference.ok());
  ASSERT_TRUE(apply_setting(zero_reference.value(), source, v).ok());
  Status rpm = apply_setting(parse_setting("rpm=2400").value(), source, v);
  ASSERT_FALSE(rpm.ok());
  EXPECT_NE(rpm.error().message.find("token 154"), std::string::npos);
}

}  // namespace
}  // namespace pp

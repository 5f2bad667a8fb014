// panelhost variables: every reading, input and key event appears, in the text and the JSON alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "host/aircraft/inputs.h"
#include "host/aircraft/key_events.h"
#include "host/aircraft/readings.h"
#include "tools/commands/variables_command.h"

namespace pp {
namespace {

TEST(VariablesCommand, TextListsEveryReadingInputAndKeyEvent) {
  const std::string text = variables_text();
  auto line_of = [&](std::string_view name) {
    const size_t at = text.find("\n  " + std::string(name) + " ");
    if (at == std::string::npos) return std::string();
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  for (const Reading& r : readings()) {
    const std::string line = line_of(r.name);
    ASSERT_FALSE(line.empty()) << r.name;
    EXPECT_NE(line.find(" " + std::to_string(r.token) + " "), std::string::npos) << line;
    EXPECT_NE(line.find(std::string(r.conversion)), std::string::npos) << line;
  }
  for (const InputInfo& i : inputs()) EXPECT_FALSE(line_of(i.name).empty()) << i.name;
  for (const KeyEventInfo& k : kKeyEvents) {
    const std::string label = key_event_label(k.event);  // "0x10035 gear_lever"
    const std::string line = line_of(label.substr(0, label.find(' ')));
    ASSERT_FALSE(line.empty()) << label;
    EXPECT_NE(line.find(std::string(k.name)), std::string::npos) << line;
  }
}

TEST(VariablesCommand, JsonHoldsTheSameTables) {
  const auto json = nlohmann::json::parse(variables_json());
  ASSERT_EQ(json["readings"].size(), readings().size());
  ASSERT_EQ(json["inputs"].size(), inputs().size());
  ASSERT_EQ(json["key_events"].size(), std::size(kKeyEvents));
  for (size_t i = 0; i < readings().size(); ++i) {
    EXPECT_EQ(json["readings"][i]["name"], readings()[i].name);
    EXPECT_EQ(json["readings"][i]["token"], readings()[i].token);
  }
  EXPECT_EQ(json["key_events"][0]["event"], kKeyEvents[0].event);
}

TEST(KeyEventNames, LabelsNameOurEventsAndNumberOthers) {
  EXPECT_EQ(key_event_label(0x10035), "0x10035 gear_lever");
  EXPECT_EQ(key_event_label(0x12345), "0x12345");
  for (const KeyEventInfo& k : kKeyEvents) EXPECT_EQ(find_key_event(k.name), find_key_event(k.event)) << k.name;
  EXPECT_EQ(find_key_event("GEAR_LEVER"), nullptr) << "names are matched exactly";
  for (size_t i = 1; i < std::size(kKeyEvents); ++i) EXPECT_LT(kKeyEvents[i - 1].event, kKeyEvents[i].event);
}

}  // namespace
}  // namespace pp

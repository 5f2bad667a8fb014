// Every message about a panel.cfg's content names the line it is about: the example panel, changed
// at random in a few places (lines dropped, repeated or cut short, numbers and bytes replaced with
// ones a reader stumbles on), read and laid out as a command does. A fixed seed makes each run read
// the same files, so a failure names a file that can be made again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/panel/panel_config.h"
#include "host/panel/window_layout.h"

namespace pp::panel {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> example_lines() {
  std::ifstream in(fs::path(PP_SOURCE_DIR) / "examples/panel/panel.cfg", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string mutated(std::vector<std::string> lines, std::mt19937& random) {
  static const std::vector<std::string> odd = {"",   "-1", "1e999", "nan", "x",  std::string(1, '\0'), "99999999999",
                                               "!",  ",",  "=",     "[",   "]",  "\xFF\xFE",           "0x10",
                                               "\r", "\x1A", "\xE9", "  ",  "//"};
  auto pick = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  const size_t changes = 1 + pick(6);
  for (size_t c = 0; c < changes && !lines.empty(); ++c) {
    const size_t i = pick(lines.size());
    std::string& line = lines[i];
    switch (pick(7)) {
      case 0: lines.erase(lines.begin() + static_cast<long>(i)); break;
      case 1: lines.insert(lines.begin() + static_cast<long>(i), lines[pick(lines.size())]); break;
      case 2: if (!line.empty()) line.replace(pick(line.size()), 1, odd[pick(odd.size())]); break;
      case 3: {
        const size_t digit = line.find_first_of("0123456789");
        if (digit != std::string::npos) line.replace(digit, line.find_first_not_of("0123456789", digit) - digit, odd[pick(odd.size())]);
        break;
      }
      case 4: line += odd[pick(odd.size())]; break;
      case 5: line.insert(0, odd[pick(odd.size())]); break;
      default: line.resize(pick(line.size() + 1)); break;
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(PanelConfigMutation, EveryMessageAboutTheFileNamesItsLine) {
  const std::vector<std::string> lines = example_lines();
  ASSERT_GT(lines.size(), 20u) << "the example panel.cfg is missing";
  // Whole-file messages that have no line to name: a file with no line that could be a window.
  const std::regex whole_file("^panel\\.cfg: (no window|is UTF-16 text)");
  const std::regex at_line("^panel\\.cfg:[1-9][0-9]*: ");
  std::mt19937 random(20270104);
  int checked = 0;
  for (int n = 0; n < 1500; ++n) {
    const std::string text = mutated(lines, random);
    SCOPED_TRACE(::testing::Message() << "mutation " << n << ":\n" << text);
    const Result<PanelConfig> config = parse_panel_config(text, "panel.cfg");
    if (!config) {
      const std::string& message = config.error().message;
      EXPECT_TRUE(std::regex_search(message, at_line) || std::regex_search(message, whole_file)) << message;
      ++checked;
      continue;
    }
    for (const Message& m : config.value().messages) {
      EXPECT_GT(m.line, 0) << format_message("panel.cfg", m);
      ++checked;
    }
    // Laid out over no gauge folder, every module is missing: each is said at its line too.
    auto layout = layout_window(config.value(), 0, "/nonexistent");
    if (!layout) continue;
    for (const WindowMessage& m : layout.value().problems) EXPECT_GT(m.line, 0) << m.text;
    for (const WindowMessage& m : layout.value().warnings) EXPECT_GT(m.line, 0) << m.text;
    if (::testing::Test::HasFailure()) break;  // one file shown is enough
  }
  EXPECT_GT(checked, 100) << "the mutations should give messages to check";
}

}  // namespace
}  // namespace pp::panel

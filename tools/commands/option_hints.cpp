#include "tools/commands/option_hints.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base/edit_distance.h"
#include "tools/engine/session.h"

namespace pp {

namespace {

// A word shown back is cut short and made printable: the command line is the user's, any bytes.
std::string shown_word(const std::string& word) {
  constexpr size_t kShown = 40;
  return printable_text(word.size() > kShown ? word.substr(0, kShown) + "..." : word);
}

// The names the command takes, with their dashes: "--window", "-o".
std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// The long names within a few letters of `word` (or that it begins), closest first, at most three.
std::vector<std::string> close_options(const std::string& word, const std::vector<std::string>& names) {
  std::vector<std::pair<size_t, std::string>> near;
  const size_t allowed = std::max<size_t>(2, (word.size() - 2) / 3);
  for (const std::string& name : names) {
    if (name.size() < 3 || name[1] != '-') continue;
    size_t distance = edit_distance(word, name);
    // A beginning of an option is as good as a letter away from it.
    if (word.size() >= 4 && name.compare(0, word.size(), word) == 0) distance = std::min<size_t>(distance, 1);
    if (distance <= allowed) near.emplace_back(distance, name);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> best;
  for (size_t i = 0; i < near.size() && i < 3; ++i) best.push_back(near[i].second);
  return best;
}

}  // namespace

std::string unknown_option_lines(const CLI::App& app, int argc, char** argv) {
  if (argc < 2) return {};
  const CLI::App* command = nullptr;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == argv[1]) command = sub;
  }
  std::vector<std::string> names = option_names(app);
  std::string prefix = "panelhost: ";
  if (command) {
    const std::vector<std::string> own = option_names(*command);
    names.insert(names.end(), own.begin(), own.end());
    prefix = "panelhost " + command->get_name() + ": ";
  }
  // The option a word belongs to, when it takes a value.
  auto takes_value = [&](const std::string& name) {
    for (const CLI::App* scope : {command, static_cast<const CLI::App*>(&app)}) {
      if (!scope) continue;
      if (const CLI::Option* option = scope->get_option_no_throw(name)) return option->get_type_size_max() > 0;
    }
    return false;
  };
  std::string lines;
  for (int i = command ? 2 : 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;  // everything after it is an argument, not an option
    // The value of an option that takes one, whatever it looks like (--time-limit -nan).
    if (word.find('=') == std::string::npos && takes_value(word)) {
      ++i;
      continue;
    }
    const bool long_form = word.size() > 2 && word.compare(0, 2, "--") == 0;
    // "-5" is a number (a drag can end above the gauge), "-" a file name.
    const bool short_form = !long_form && word.size() >= 2 && word[0] == '-' && word[1] != '-' &&
                            !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
    if (!long_form && !short_form) continue;
    const std::string name = long_form ? word.substr(0, word.find('=')) : word.substr(0, 2);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    lines += prefix + "no option " + shown_word(name);
    const std::vector<std::string> near = long_form ? close_options(name, names) : std::vector<std::string>{};
    for (size_t n = 0; n < near.size(); ++n)
      lines += (n == 0 ? "; did you mean " : n + 1 == near.size() ? " or " : ", ") + near[n];
    lines += near.empty() ? " (" + std::string(command ? "panelhost " + command->get_name() : "panelhost") +
                                " --help lists the options)\n"
                          : "?\n";
  }
  return lines;
}

std::string command_names(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!command->get_group().empty()) names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

std::string refused_command_lines(const CLI::App& app, std::string message) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  if (parsed.empty())
    return "panelhost: " + (message == "A subcommand is required" ? "say which command to run: " + command_names(app)
                                                                   : message) +
           " (panelhost --help says more)\n";
  const CLI::App& command = *parsed.front();
  const std::string name = "panelhost " + command.get_name();
  // CLI11's words for an argument that is no number: "Could not convert: X = a".
  constexpr std::string_view kNotConverted = "Could not convert: ";
  if (const size_t equals = message.find(" = "); message.starts_with(kNotConverted) && equals != std::string::npos)
    message = message.substr(kNotConverted.size(), equals - kNotConverted.size()) + ": \"" + message.substr(equals + 3) +
              "\" is not a number";
  // The usage line of the command's own --help.
  const std::string help = command.help("panelhost");
  const size_t at = help.find("Usage: ");
  const std::string usage = at == std::string::npos ? "Usage: " + name : help.substr(at, help.find('\n', at) - at);
  return name + ": " + message + "\n" + usage + " (" + name + " --help says more)\n";
}

}  // namespace pp

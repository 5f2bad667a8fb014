/*
 * Reshapes the text CLI11 lays out for --help. CLI11 calls the HelpFormatter overrides as it
 * builds each part; they pass descriptions through wrap_text and option types through value_name,
 * which keep no state between calls. Widths are counted in bytes, so a character of several bytes
 * uses up more than one column.
 */
#include "tools/commands/help_format.h"

#include <sstream>
#include <vector>

namespace pp {

std::string wrap_text(const std::string& text, std::size_t width) {
  std::string out;
  std::istringstream lines(text);
  bool first_line = true;
  for (std::string line; std::getline(lines, line);) {
    if (!first_line) out += '\n';
    first_line = false;
    if (line.size() <= width) {  // as written, indentation and all
      out += line;
      continue;
    }
    // Broken between words, each part indented as the line was.
    const std::string indent = line.substr(0, line.find_first_not_of(' '));
    // Reading by words collapses runs of spaces, so aligned columns survive only in lines that
    // fit.
    std::istringstream words(line);
    std::size_t used = 0;
    for (std::string word; words >> word;) {
      // The 1 is the joining space: at width 20 with 15 used, a 4-letter word fits exactly and a
      // 5-letter one breaks. With nothing used there is no break, so an overlong word cannot leave
      // an empty line before it.
      if (used > 0 && used + 1 + word.size() > width) {
        out += '\n';
        used = 0;
      }
      out += used == 0 ? indent : " ";
      used += used == 0 ? indent.size() : 1;
      out += word;
      used += word.size();
    }
  }
  return out;
}

std::string value_name(const std::string& type_and_checks) {
  std::vector<std::string> parts;
  std::istringstream in(type_and_checks);
  for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
  if (parts.empty()) return type_and_checks;
  const std::string& type = parts.front();
  std::string out = type;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string check = parts[i];
    if (check == type) continue;  // a check that only repeats the type (DIR, FILE)
    // Replaces the type only while nothing has been added to it; a later set is appended like
    // other checks.
    if (check.starts_with("{") && out == type) {  // the values it may take say it all
      out = check;
      continue;
    }
    // The 4 is the length of " in ": for INT, 7 characters go and "[0 - 9]" stays.
    if (check.starts_with(type + " in ")) check = check.substr(type.size() + 4);  // CLI11's "INT in [0 - 9]"
    if (!check.empty()) out += " " + check;
  }
  return out;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  if (!option->get_option_text().empty()) return " " + option->get_option_text();
  std::string out;
  // A flag has type size 0 and takes no value, so it shows no type, default or count.
  if (option->get_type_size() != 0) {
    if (!option->get_type_name().empty()) out += " " + value_name(option->get_type_name());
    if (!option->get_default_str().empty()) out += "=" + option->get_default_str();
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size)
      out += " ...";
    else if (option->get_expected_min() > 1)
      out += " x " + std::to_string(option->get_expected());
    if (option->get_required()) out += " " + get_label("REQUIRED");
  }
  if (!option->get_envname().empty()) out += " (" + get_label("Env") + ":" + option->get_envname() + ")";
  for (const auto& [label, others] : {std::pair{"Needs", option->get_needs()}, std::pair{"Excludes", option->get_excludes()}}) {
    if (others.empty()) continue;
    out += " " + get_label(label) + ":";
    for (const CLI::Option* other : others) out += " " + other->get_name();
  }
  return out;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  // A column of 30 leaves 50 for the text; the column must stay below kWidth, as the subtraction
  // is unsigned.
  return wrap_text(option->get_description(), kWidth - get_column_width());
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
  std::stringstream out;
  CLI::detail::format_help(out, command->get_display_name(true), wrap_text(command->get_description(), kWidth - get_column_width()),
                           get_column_width());
  return out.str();
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string description = CLI::Formatter::make_description(app);
  // wrap_text drops a final line break, so one is put back; an empty description adds no blank
  // line.
  return description.empty() ? description : wrap_text(description, kWidth) + "\n";
}

}  // namespace pp

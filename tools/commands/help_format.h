// How panelhost's --help is laid out: CLI11's layout with every description wrapped to a terminal's
// width under its column, and each option's value named once ("--updates INT [0 - 100000]=2", not
// "INT:INT in [0 - 100000]=2"; "--native-dir DIR", not "DIR:DIR").
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace pp {

class HelpFormatter : public CLI::Formatter {
 public:
  static constexpr std::size_t kWidth = 80;  // columns of the whole line, as a terminal has them

  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_description(const CLI::App* app) const override;
};

// `text` with its lines broken between words so that none is longer than `width` (a word longer
// than that stands on a line of its own); the line breaks it has are kept.
std::string wrap_text(const std::string& text, std::size_t width);

// An option's value as --help names it: the type, then what its checks add that the type does not
// already say ("INT:INT in [0 - 100000]" gives "INT [0 - 100000]", "DIR:DIR" gives "DIR"), or the
// values it may take alone ("ENGINE:{auto,native}" gives "{auto,native}").
std::string value_name(const std::string& type_and_checks);

}  // namespace pp

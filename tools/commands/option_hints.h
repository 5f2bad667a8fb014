// What panelhost answers a command line with an option its command does not have: the option
// named, with the command's options that are spelled closest to it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pp {

// One line for each word of argv that is written as an option (--name, --name=value, -x) and
// names none of the options of the command argv[1] (or of panelhost itself):
//   "panelhost panel: no option --windw; did you mean --window?"
// Empty when every option word is one the command has.
std::string unknown_option_lines(const CLI::App& app, int argc, char** argv);

}  // namespace pp

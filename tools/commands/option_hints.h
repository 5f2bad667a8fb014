// What panelhost answers a command line it cannot take: an option its command does not have
// named, with the command's options that are spelled closest to it; any other refusal said under
// the command's name with its usage.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pp {

// One line for each word of argv that is written as an option (--name, --name=value, -x) and
// names none of the options of the command argv[1] (or of panelhost itself):
//   "panelhost panel: no option --windw; did you mean --window?"
// Empty when every option word is one the command has.
std::string unknown_option_lines(const CLI::App& app, int argc, char** argv);

// The commands panelhost lists in --help: "render, click, ..., help".
std::string command_names(const CLI::App& app);

// What panelhost answers a command line refused for another reason (an argument missing or one
// too many, a value out of range): `message` under the command's name, with its usage line.
//   "panelhost click: Y is required"
//   "Usage: panelhost click [OPTIONS] MODULE X Y (panelhost click --help says more)"
std::string refused_command_lines(const CLI::App& app, std::string message);

}  // namespace pp

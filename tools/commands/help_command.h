// `panelhost help TOPIC`: the guides a user needs with only the program at hand. `help scenario`
// prints the scenario language (docs/scenarios.txt, built into the program), which `play --help`
// shows too.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace pp {

struct HelpOptions {
  CLI::App* command = nullptr;
  std::string topic;
};

// The scenario language, as docs/scenarios.txt has it.
const char* scenario_language();

void add_help_command(CLI::App& app, HelpOptions& options);
int run_help_command(const HelpOptions& options);

}  // namespace pp

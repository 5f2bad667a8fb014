/*
 * Registers the help subcommand and prints the guide for its topic; the options object must
 * outlive the parse, since CLI11 writes TOPIC into it.
 */
#include "tools/commands/help_command.h"

#include <cstdio>

#include "tools/commands/scenario_language_text.h"
#include "tools/output/picture_output.h"

namespace pp {

const char* scenario_language() { return kScenarioLanguage; }

void add_help_command(CLI::App& app, HelpOptions& options) {
  options.command = app.add_subcommand("help", "print a guide: panelhost help scenario (the scenario language)");
  options.command->add_option("TOPIC", options.topic, "scenario")->required()->check(CLI::IsMember({"scenario"}));
}

int run_help_command(const HelpOptions& options) {
  // IsMember has already refused other topics during the parse.
  if (options.topic == "scenario") std::fputs(scenario_language(), stdout);
  return kExitOk;
}

}  // namespace pp

// panelhost variables: the readings a --set takes by name (token, unit, conversion, the gauge that
// shows each), the aircraft's inputs, and the key events the gauges send, by name.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace pp {

struct VariablesOptions {
  CLI::App* command = nullptr;
  bool json = false;
};

void add_variables_command(CLI::App& app, VariablesOptions& options);
int run_variables_command(const VariablesOptions& options);

// What the command prints.
std::string variables_text();
std::string variables_json();

}  // namespace pp

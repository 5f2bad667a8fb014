// panelhost inspect: what a .gau declares, read from the file without running any of its code.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace pp {

struct InspectOptions {
  CLI::App* command = nullptr;
  std::string module_path;
  bool json = false;
};

void add_inspect_command(CLI::App& app, InspectOptions& options);
// Prints the inspection to stdout and returns 0, or one line to stderr and returns 2.
int run_inspect_command(const InspectOptions& options);

}  // namespace pp

// panelhost click, drag and hover: mouse input delivered to a gauge's registered mouse list.
#pragma once

#include <string>

#include "host/services/host_texts.h"
#include "tools/engine/session.h"

namespace CLI {
class App;
}

namespace pp {

struct MouseCommandOptions {
  CLI::App* click = nullptr;
  CLI::App* drag = nullptr;
  CLI::App* hover = nullptr;
  int x = 0, y = 0, y_end = 0;
  int after = 1;
  std::string output;
};

void add_mouse_commands(CLI::App& app, MouseCommandOptions& options, ScenarioOptions& scenario, std::string& module_path);

// Says on stdout that a mouse event at (x, y) fell outside the gauge.
void print_outside(int x, int y);

// The rows a drag runs over: Y0 to Y1 cut to one gauge height beyond either edge of a gauge
// `height` rows tall; says so on stderr when it cut.
void drag_rows(int height, int first, int last, int& from, int& to);

}  // namespace pp

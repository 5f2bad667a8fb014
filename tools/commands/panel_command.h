// panelhost panel: one window of a panel.cfg, every gauge where its line puts it, run over one
// aircraft for some frames through the window's engine (window/open_window.h) and drawn as a PNG.
#pragma once

#include <string>
#include <vector>

#include "tools/engine/session.h"

namespace CLI {
class App;
}

namespace pp {

// The window itself (panel, window, gauges, engine, aircraft) is the scenario options' window.
struct PanelCommandOptions {
  CLI::App* command = nullptr;
  std::string output;
  bool verbose = false;
};

void add_panel_command(CLI::App& app, PanelCommandOptions& options, ScenarioOptions& scenario);

int run_panel_command(const PanelCommandOptions& options, const ScenarioOptions& scenario);

}  // namespace pp

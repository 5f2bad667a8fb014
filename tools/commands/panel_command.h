// panelhost panel: one window of a panel.cfg, every gauge where its line puts it, run over one
// aircraft for some frames through the window's engine (engine/window_driver.h) and drawn as a PNG
// (panelhost32's own panel command writes the panel scene as JSON).
#pragma once

#include "tools/engine/aircraft_choice.h"

#include <string>
#include <vector>

#include "tools/engine/session.h"

namespace CLI {
class App;
}

namespace pp {

struct PanelCommandOptions {
  CLI::App* command = nullptr;
  std::string panel_path;
  int window = 0;
  std::string gauges_dir;  // this build's dist/ unless told
  std::string output;
  bool verbose = false;
  AircraftChoice aircraft;  // what moves the gauges (native panelhost only)
};

void add_panel_command(CLI::App& app, PanelCommandOptions& options, ScenarioOptions& scenario);

int run_panel_command(const PanelCommandOptions& options, const ScenarioOptions& scenario);

}  // namespace pp

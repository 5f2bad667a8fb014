// The options every command that runs gauges shares, and the exit statuses. Session: a gauge
// loaded into a fresh host and brought to life for panelhost32's own render, click, drag and hover
// (the native panelhost runs one module as a window of one, commands/gauge_window.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/services/panel_host.h"
#include "tools/engine/window_options.h"

namespace pp {

struct ScenarioOptions {
  WindowOptions window;               // the engine, the time limit and the settings the gauges start with
  int updates = 2;                    // frames run with no time passing, before the picture
  double seconds = 0;                 // --seconds: time the aircraft and gauges run first
  std::string scene_path;             // --scene: also write the scene as JSON
};

// Exit statuses of panelhost.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;    // the command could not do its job
inline constexpr int kExitBadInput = 2;   // the named file is not a usable gauge module

struct Session {
  PanelHost host;
  GaugeId gauge = -1;
};

// Loads the module and runs it; on failure prints one line to stderr and returns the exit status.
int open_session(Session& session, const std::string& module_path, const ScenarioOptions& options);
int run_frames(Session& session, int frames);
// Runs the aircraft and the gauge for `seconds`, frame after frame at the panel's rate.
int run_seconds(Session& session, double seconds);

// Text from a module (a gauge name) made safe to print: bytes outside printable ASCII as \xNN.
std::string printable_text(const std::string& text);

// Parses "Sarn.Boost1=1" (--set is parsed by host/aircraft/setting.h).
Result<std::pair<std::string, double>> parse_named_setting(const std::string& text);

}  // namespace pp

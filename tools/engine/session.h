// The options every command that runs gauges shares, and the exit statuses. One module runs as a
// window of one gauge (commands/gauge_window.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/result.h"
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

// Text from a module (a gauge name) made safe to print: bytes outside printable ASCII as \xNN.
std::string printable_text(const std::string& text);

}  // namespace pp

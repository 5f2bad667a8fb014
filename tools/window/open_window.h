// Opens a panel window with the engine asked for: the one place where a window's engine is chosen.
// Native when every module of the window is our build's bytes (auto) or when asked, else the whole
// window in one 32-bit stand-in (window worker, standin_driver.h) for the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/panel/panel_config.h"
#include "host/base/result.h"
#include "tools/engine/aircraft_choice.h"
#include "tools/engine/window_options.h"
#include "host/panel/panel_window.h"

namespace pp {


struct OpenedWindow {
  std::unique_ptr<PanelWindow> driver;
  int exit_status = 0;   // for a failure: the exit status panelhost ends with
  std::string message;   // for a failure: the one line it prints
  panel::PanelConfig config;  // the panel.cfg as read, with its messages (when it could be read)
  // For a panel window, the line saying which engine runs it and why, for the command to print:
  // "panelhost: PANEL: window N: engine: native build (...)".
  std::string engine_line;
};

// The window of the panel.cfg (or of the one module) loaded as asked. The panel.cfg's messages are
// left to the caller; for one module, the line saying which engine runs it is printed here.
// exit_status is non-zero and message says why when it could not be (2: the panel.cfg or a module
// is unusable, 1: anything else).
OpenedWindow open_window(const WindowOptions& options);

// The same for the live page, which prints the panel.cfg's problems and warnings at once.
OpenedWindow open_window_driver(const WindowOptions& options);

}  // namespace pp

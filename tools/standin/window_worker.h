// `panelhost window-worker`: one window of a panel.cfg (or of one module) opened with this build's
// loader, answering the native panelhost's commands on stdin and stdout until stdin ends (see
// worker_protocol.h). The native panelhost starts it in the 32-bit stand-in for every window it runs
// there; it is not for users.
#pragma once

#include "tools/engine/window_options.h"

namespace pp {

struct WindowWorkerOptions {
  CLI::App* command = nullptr;
  WindowOptions window;  // the panel's window (or one module), its rate and start, as the driver asks
};

// Its options: the window's, as every command defines them (add_window_options), and the panel's
// text as edited.
void add_window_worker_command(CLI::App& app, WindowWorkerOptions& options);
int run_window_worker(const WindowWorkerOptions& options);

}  // namespace pp

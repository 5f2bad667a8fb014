// `panelhost window-worker`: one window of a panel.cfg (or of one module) opened with this build's
// loader, answering the native panelhost's commands on stdin and stdout until stdin ends (see
// worker_protocol.h). The native panelhost starts it in the 32-bit stand-in for every window it runs
// there; it is not for users.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace pp {

struct WindowWorkerOptions {
  CLI::App* command = nullptr;
  std::string panel_path;
  std::string module_path;  // a window of this one module instead of a panel's
  int window = 0;
  std::string gauges_dir;
  int rate = 18;
  double time_limit = 5;  // seconds one call into module code may take
  std::vector<std::string> sets, named;  // before the gauges start
  std::vector<uint32_t> failures;
};

void add_window_worker_command(CLI::App& app, WindowWorkerOptions& options);
int run_window_worker(const WindowWorkerOptions& options);

}  // namespace pp

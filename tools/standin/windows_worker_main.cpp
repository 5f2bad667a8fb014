// panelhost-worker.exe: the window worker built for Windows (i686-w64-mingw32) and run under Wine,
// the same worker and protocol as `panelhost32 window-worker`, with modules loaded by the system's
// own loader. The native panelhost starts it for `--engine wine`; it is not for users.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "tools/engine/session.h"
#include "tools/standin/window_worker.h"

int main(int argc, char** argv) {
  CLI::App app{"panelhost's window worker for Wine", "panelhost-worker"};
  app.require_subcommand(1);
  pp::WindowWorkerOptions worker;
  pp::add_window_worker_command(app, worker);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "panelhost-worker: %s\n", e.what());
    return pp::kExitFailure;
  }
  return pp::run_window_worker(worker);
}

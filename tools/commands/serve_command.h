// `panelhost serve`: the panel window live in a browser.
#pragma once

#include <string>

#include "tools/engine/window_options.h"

namespace CLI {
class App;
}

namespace pp {

struct ServeOptions {
  CLI::App* command = nullptr;
  WindowOptions window;  // the panel, its window, the engine, the rate and the aircraft
  std::string listen = "127.0.0.1";
  std::string key_file;  // where the key is kept across restarts
  int port = 8018;
  bool edit = false;     // the page may lay the panel out and save panel.cfg
  std::string scenario;  // played on the window before it is served: the page starts where it ends
};

void add_serve_command(CLI::App& app, ServeOptions& options);
int run_serve_command(const ServeOptions& options);

}  // namespace pp

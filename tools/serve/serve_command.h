// `panelhost serve`: the panel window live in a browser.
#pragma once

#include <string>

#include "tools/engine/aircraft_choice.h"

namespace CLI {
class App;
}

namespace pp {

struct ServeOptions {
  CLI::App* command = nullptr;
  std::string panel_path;
  int window = 0;
  std::string gauges_dir;
  std::string listen = "127.0.0.1";
  std::string key_file;  // where the key is kept across restarts
  int port = 8018;
  int rate = 18;
  std::string engine = "auto";
  double time_limit = 5;  // seconds one call into module code may take
  AircraftChoice aircraft;  // what moves the gauges
};

void add_serve_command(CLI::App& app, ServeOptions& options);
int run_serve_command(const ServeOptions& options);

}  // namespace pp

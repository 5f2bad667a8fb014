// panelhost play: plays a scenario on a window of a panel.cfg and writes what the panel shows, one
// picture per host frame, as an animated GIF and, when asked, as numbered PNGs and a flight log
// (CSV), each written as the frames are made.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace pp {

struct PlayOptions {
  CLI::App* command = nullptr;
  std::string panel_path;
  std::string scenario_path;
  std::string output;      // the GIF
  std::string frames_dir;  // every frame as frame-NNNN.png
  std::string log;         // the flight log: a CSV row per frame
  double rate = 18;
  int window = 0;
  std::string gauges_dir;  // this build's dist/ unless told
  std::string native_dir;
  std::string engine = "auto";
  double time_limit = 5;  // seconds a call into module code may take
};

void add_play_command(CLI::App& app, PlayOptions& options);
int run_play_command(const PlayOptions& options);

}  // namespace pp

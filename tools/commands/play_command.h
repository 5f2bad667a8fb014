// panelhost play: plays a scenario on a window of a panel.cfg and writes what the panel shows, one
// picture per host frame, as an animated GIF and, when asked, as numbered PNGs and a flight log
// (CSV), each written as the frames are made.
#pragma once

#include <string>

#include "tools/engine/window_options.h"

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
  WindowOptions window;    // the panel, its window, the engine and the rate
};

void add_play_command(CLI::App& app, PlayOptions& options);
int run_play_command(const PlayOptions& options);

}  // namespace pp

// The native panelhost runs natively only the exact bytes of our own gauges. Any other .gau runs
// in the 32-bit stand-in (panelhost32 under qemu-i386), which maps the file itself, runs the same
// command line and hands the scene back over a pipe (see standin_report.h); this side writes the
// files and paints the picture.
//
// Module code runs only in that child, so nothing it does can take this process with it. The child
// runs in a process group of its own, without core files, and dies with this process; a child that
// stops telling its progress for the time limit (plus a margin for the emulator) is killed with its
// whole group and reported, as is a child that dies on a signal or exits from the module's code.
#pragma once

#include <string>
#include <vector>

#include "tools/standin/standin_program.h"

namespace pp {

struct StandinJob {
  std::vector<std::string> args;  // the command line after "panelhost", as the user gave it
  std::string module_path;        // as typed
  double time_limit = 5;          // seconds one call into module code may take
  std::string picture_path;       // -o: painted here from the scene the stand-in hands back
  std::string scene_path;         // --scene: written here
  bool summary = false;           // render: print what was written, as the native render does
  int frames = 0;                 // for that line
};

// Runs the job; prints what went wrong as one line on stderr and returns the exit status.
int run_in_standin(const std::string& standin, const StandinJob& job);

}  // namespace pp

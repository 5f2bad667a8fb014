// render, click, drag and hover in the native panelhost: one module as a window of one gauge at its
// own size, run through the window engine (window/open_window.h) as panel, play and serve run
// theirs: natively for our own bytes, else in the 32-bit stand-in's window worker.
#pragma once

#include <string>

#include "tools/engine/session.h"

namespace pp {

struct GaugeMouse {
  enum class Kind { kNone, kClick, kDrag, kHover } kind = Kind::kNone;
  int x = 0, y = 0, y_end = 0;
  int after = 1;  // frames after the input, before the picture
};

// Runs the module's window and writes the picture (-o) and scene (--scene); `mouse` is the input
// delivered first, if any. Prints what each step did and one line for what went wrong; returns
// the exit status.
int run_gauge_window(const std::string& module_path, const ScenarioOptions& scenario, const GaugeMouse& mouse,
                     const std::string& picture_path, bool summary);

}  // namespace pp

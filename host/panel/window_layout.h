// One window of a panel configuration as a window session opens it: the background's file and
// each gauge line with its module file found (the panel's folder first, then the gauges folder,
// in any letter case). A line whose module is not found is kept as a problem of the layout.
#pragma once

#include <filesystem>

#include "host/panel/panel_config.h"
#include "host/panel/window_session.h"
#include "host/base/result.h"

namespace pp {

// The most gauge lines a window may have: far more than any panel of the simulator's time, and few
// enough that opening the window cannot cost more than some hundred megabytes.
inline constexpr size_t kMostGaugesInWindow = 200;

// An error when the configuration has no window of that number (saying which lines of the file
// could not be read, when some could not: a header without its ']' loses its window), when the
// window has more than kMostGaugesInWindow gauge lines, or when it declares nothing to draw (no
// background and no gauge line).
Result<WindowLayout> layout_window(const panel::PanelConfig& config, int window,
                                   const std::filesystem::path& gauges_folder);

// A window of one module: its gauge at its own size, with no background.
WindowLayout module_layout(const std::string& module_path);

}  // namespace pp

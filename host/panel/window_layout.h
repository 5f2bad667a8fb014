// One window of a panel configuration as a window session opens it: the background's file and
// each gauge line with its module file found (the panel's folder first, then the gauges folder,
// in any letter case). A line whose module is not found is kept as a problem of the layout.
#pragma once

#include <filesystem>

#include "host/panel/panel_config.h"
#include "host/panel/window_session.h"
#include "host/readers/result.h"

namespace pp {

// An error when the configuration has no window of that number.
Result<WindowLayout> layout_window(const panel::PanelConfig& config, int window,
                                   const std::filesystem::path& gauges_folder);

}  // namespace pp

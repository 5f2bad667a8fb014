// Settings on the command line that reach nothing: a --fail key that no gauge of the window
// declares changes no picture, and saying so spares the user a search for a fault that is not
// there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/panel/panel_window.h"

namespace pp {

// "panelhost: WHERE: warning: --fail 99: no gauge of this window reacts to it (its failures: 4, 5)"
// on stderr for each key of `failures` that none of the window's running gauges declares.
void warn_of_idle_failures(PanelWindow& driver, const std::vector<uint32_t>& failures, const std::string& where);

}  // namespace pp

// The Wine engine: a window run by the Windows build of the window worker (panelhost-worker.exe)
// under Wine, in a room of its own (tools/standin/wine_room.h), spoken to as the stand-in is
// (standin_driver.h). Modules there are loaded by Windows' own loader, so they may import
// KERNEL32, USER32 or a C runtime, which the stand-in cannot give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "tools/standin/standin_driver.h"

namespace pp {

// Why the Wine engine cannot run here ("Wine is not installed (Debian's wine and wine32:i386)",
// "this kernel cannot run 32-bit programs", ...), or empty when it can. Probed once.
std::string wine_missing();

// The master prefix: PANELHOST_WINE_PREFIX, else the one the build made, else one in the user's
// cache ($XDG_CACHE_HOME/panelhost/wine-prefix), made now when it is missing.
Result<std::string> wine_master_prefix();

// What a window run under Wine is: the window, as the worker is to be told it.
struct WineWindowRequest {
  std::string panel_path;   // or
  std::string module_path;  // a window of this one module
  int window = 0;
  std::string gauges_dir;
  int rate = 18;
  double time_limit = 5;
  std::vector<std::string> worker_options;  // --set, --named, --fail and their values
};

// The worker, its room and the drives that map its paths to this system's: one drive for the
// panel's (or the module's) folder and one for the gauges folder, read-only.
Result<StandinWindow> wine_window(const WineWindowRequest& request);

}  // namespace pp

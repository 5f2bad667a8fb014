// Loads a .gau file with the system's own loader, in the Windows build of the window worker (run
// under Wine): LoadLibrary maps it and resolves whatever it imports, GetProcAddress finds its two
// records, and its bitmaps come through the resource API from the module's handle, the handle
// its gauges' install routine is given. Unlike the stand-in's PE loader it accepts modules that
// import Windows DLLs; Windows runs the library entry routine itself.
#pragma once

#include <memory>
#include <string>

#include "host/loading/loaded_module.h"
#include "host/base/result.h"

namespace pp {

// Errors start with the path: "PATH: not a gauge module (...)", "PATH: Windows cannot load it:
// <the system's message> (error N)".
Result<std::unique_ptr<LoadedModule>> load_windows_module(const std::string& gau_path);

}  // namespace pp

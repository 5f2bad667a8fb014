// Finds and loads the module a user names. The native panelhost runs the native build of a
// shipped gauge (same sources, same records, bitmaps from the named .gau); the 32-bit stand-in
// maps the .gau itself.
#pragma once

#include <memory>
#include <string>

#include "host/loading/loaded_module.h"
#include "host/readers/result.h"

namespace pp {

// Where the native builds of the gauges are looked for: the --native-dir option, else the
// PANELHOST_NATIVE_DIR environment variable, else the directory this build put them in.
std::string native_module_dir(const std::string& option);

// The native build of a .gau: <dir>/<module>.so.
std::string native_library_for(const std::string& gau_path, const std::string& native_dir);

Result<std::unique_ptr<LoadedModule>> open_module(const std::string& gau_path, const std::string& native_dir);

}  // namespace pp

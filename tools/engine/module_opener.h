// Finds and loads the module a user names. The 32-bit stand-in maps the .gau itself; the native
// panelhost loads the native build of one of our gauges, with the bitmaps of the named .gau, and
// only when the file's bytes are those our build produced (see engine_choice.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/loading/loaded_module.h"
#include "host/base/result.h"

namespace pp {

// Where the native builds of the gauges are looked for: the --native-dir option, else the
// PANELHOST_NATIVE_DIR environment variable, else the one found beside the program
// (program_parts.h).
std::string native_module_dir(const std::string& option);

// Where modules not beside a panel.cfg are looked for unless told: the .gau files found beside the
// program (program_parts.h), else dist/ of the working directory.
std::string default_gauges_dir();

// The file's bytes, once it is known to be a 32-bit Windows DLL. Errors read
// "PATH: no such file", "PATH: is a directory" and the like, or
// "PATH: not a gauge module (a 32-bit Windows DLL): <why>".
Result<std::vector<uint8_t>> read_module_file(const std::string& path);

// Loads the module. In the native panelhost this is its native build, refused (with the reason)
// unless the file's bytes are those our build produced.
Result<std::unique_ptr<LoadedModule>> open_module(const std::string& gau_path, const std::string& native_dir);

}  // namespace pp

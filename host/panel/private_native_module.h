// Loads a native gauge build with records of its own. The dynamic loader keeps one copy of a
// library per process (a second dlopen of the same file returns the first one's handle), so a
// second gauge of the same module would share the first one's records. A library that is already
// open is therefore loaded from a private copy of its file, removed again as soon as it is mapped:
// each gauge line gets its own module, as the simulator maps a module once per gauge.
#pragma once

#include <memory>
#include <string>

#include "host/loading/loaded_module.h"
#include "host/base/result.h"

namespace pp {

Result<std::unique_ptr<LoadedModule>> load_private_native_module(const std::string& library_path,
                                                                 const std::string& gau_path);

}  // namespace pp

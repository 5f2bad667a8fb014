// Loads a gauge built natively as a shared library, with the bitmaps of its .gau: the same
// records and routines as the shipped module, running on this machine's CPU.
#pragma once

#include <memory>
#include <string>

#include "host/loading/loaded_module.h"
#include "host/base/result.h"

namespace pp {

Result<std::unique_ptr<LoadedModule>> load_native_module(const std::string& library_path,
                                                         const std::string& gau_path);

}  // namespace pp

// Loads a .gau file as the Windows loader would, into this 32-bit process: maps the image, applies
// its base relocations, finds its two exported records and runs its code in place. Built only for
// the 32-bit stand-in, where pointers are 32 bits wide and the module's instructions can run.
//
// A gauge module is self-contained: the loader refuses one that imports anything or uses
// thread-local storage, since neither could be served here (nor should a gauge need them).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/loading/loaded_module.h"
#include "host/base/result.h"

namespace pp {

struct PeLoadOptions {
  // Where the image goes. Empty: wherever the system puts a fresh mapping (rarely the module's
  // preferred base, so the relocations in the file are put to work on every load). Otherwise
  // exactly this address, which must be free and aligned to a page.
  std::optional<uintptr_t> base;
};

// A mapped PE image. Beyond LoadedModule it tells where it lies, for tests and diagnostics.
class PeModule : public LoadedModule {
 public:
  // First byte of the mapped image: the instance handle the entry routine receives.
  virtual uintptr_t base() const = 0;
  // SizeOfImage: how many bytes from base() the image occupies.
  virtual uint32_t image_size() const = 0;
  // The ImageBase the file was linked for.
  virtual uint32_t preferred_base() const = 0;
};

// Loads the module file at `gau_path`. Errors start with the path and say what is wrong.
Result<std::unique_ptr<LoadedModule>> load_pe_module(const std::string& gau_path);

// The same, from bytes already in memory; `path` only names the module in messages.
Result<std::unique_ptr<PeModule>> load_pe_image(const std::string& path, std::vector<uint8_t> bytes,
                                                const PeLoadOptions& options = {});

}  // namespace pp

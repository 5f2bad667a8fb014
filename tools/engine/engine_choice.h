// Which code runs a module the user names. The native panelhost loads the native build of one of
// our gauges only for a file whose bytes are those our build produced: the build records each
// module's SHA-256 digest in <native module dir>/modules.json. Any other file (someone else's
// module, one of ours renamed, patched or from another build) runs in the 32-bit stand-in, which
// maps the file's own bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "tools/engine/window_options.h"

namespace pp {

// "auto", "native", "standin" or "wine".
Result<Engine> parse_engine(const std::string& text);

// What the build recorded about one native module.
struct BuiltModule {
  std::string module;  // "SARN.RPM": the native build is <dir>/<module>.so
  std::string file;    // "SARN.RPM.gau"
  std::string sha256;  // of the .gau bytes, lower-case hex
};

// The build's facts file, <native module dir>/modules.json.
std::string module_facts_path(const std::string& native_dir);
Result<std::vector<BuiltModule>> read_module_facts(const std::string& facts_path);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::span<const uint8_t> bytes);

struct EngineChoice {
  bool native = false;
  bool wine = false;    // Windows' own loader under Wine (tools/standin/wine_engine.h), for a module that imports DLLs
  std::string library;  // the native build to load, when native
  std::string why;      // for the line that says which engine ran
};

// The DLLs a module imports ("KERNEL32.dll, USER32.dll"); empty for one that imports nothing.
std::string imported_dlls(std::span<const uint8_t> bytes);

// Decides for the file at `path` whose bytes are `bytes`. kAuto: native when the digest matches
// our build of a module of that file name; else Wine for a module that imports DLLs (an error
// naming them where Wine cannot run: `wine_missing()` says why, empty when it can; no function:
// Wine is not offered); else the stand-in, saying why. kNative: an error unless the digest
// matches. kStandin, kWine: always that engine.
Result<EngineChoice> choose_engine(Engine asked, const std::string& path, std::span<const uint8_t> bytes,
                                   const std::string& native_dir, std::string (*wine_missing)() = nullptr);

// "panelhost: PATH: engine: native build (digest matches our build)",
// "panelhost: PATH: engine: Wine (Windows' own loader); <why>" or
// "panelhost: PATH: engine: 32-bit stand-in (qemu-i386); <why>", for stderr. `runner` is what runs
// the stand-in.
std::string engine_line(const std::string& path, const EngineChoice& choice, const std::string& runner);

}  // namespace pp

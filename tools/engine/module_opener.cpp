#include "tools/engine/module_opener.h"

#include <cstdlib>

#include "host/module_contract.h"
#include "host/readers/input_file.h"
#include "host/readers/pe_file.h"

#if defined(PP_NATIVE_HOST)
#include "host/loading/native_module.h"
#include "tools/engine/engine_choice.h"
#include "tools/engine/program_parts.h"
#elif defined(_WIN32)
#include "host/loading/windows_module.h"
#else
#include "host/loading/pe_module.h"
#endif

namespace pp {

std::string default_gauges_dir() {
#if defined(PP_NATIVE_HOST)
  if (const std::string& dir = program_parts().gauges_dir; !dir.empty()) return dir;
#endif
  return "dist";
}

std::string native_module_dir(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("PANELHOST_NATIVE_DIR"); env && *env) return env;
#if defined(PP_NATIVE_HOST)
  return program_parts().native_dir;
#else
  return {};
#endif
}

Result<std::vector<uint8_t>> read_module_file(const std::string& path) {
  auto bytes = read_input_file(path, contract::kMaxModuleBytes);
  if (!bytes) return bytes.error();
  auto pe = PeFile::parse(bytes.value());
  Status dll = pe ? pe.value().check_i386_dll() : Status(pe.error());
  if (!dll)
    return Error{shown_path(path) + ": not a gauge module (a 32-bit Windows DLL): " + dll.error().message};
  return bytes;
}

Result<std::unique_ptr<LoadedModule>> open_module(const std::string& gau_path, const std::string& native_dir) {
  auto bytes = read_module_file(gau_path);
  if (!bytes) return bytes.error();
#if defined(PP_NATIVE_HOST)
  auto choice = choose_engine(Engine::kNative, gau_path, bytes.value(), native_dir);
  if (!choice) return choice.error();
  return load_native_module(choice.value().library, gau_path);
#elif defined(_WIN32)
  (void)native_dir;
  return load_windows_module(gau_path);
#else
  (void)native_dir;
  auto loaded = load_pe_image(gau_path, std::move(bytes).value());
  if (!loaded) return loaded.error();
  return std::unique_ptr<LoadedModule>(std::move(loaded).value());
#endif
}

}  // namespace pp

#include "tools/module_opener.h"

#include <cstdlib>
#include <filesystem>

#if defined(PP_NATIVE_HOST)
#include "host/loading/native_module.h"
#else
#include "host/loading/pe_module.h"
#endif

namespace pp {

std::string native_module_dir(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("PANELHOST_NATIVE_DIR"); env && *env) return env;
#if defined(PP_DEFAULT_NATIVE_DIR)
  return PP_DEFAULT_NATIVE_DIR;
#else
  return {};
#endif
}

std::string native_library_for(const std::string& gau_path, const std::string& native_dir) {
  namespace fs = std::filesystem;
  return (fs::path(native_dir) / (fs::path(gau_path).stem().string() + ".so")).string();
}

Result<std::unique_ptr<LoadedModule>> open_module(const std::string& gau_path, const std::string& native_dir) {
  namespace fs = std::filesystem;
  if (!fs::is_regular_file(gau_path)) return Error{gau_path + ": no such file"};
#if defined(PP_NATIVE_HOST)
  const std::string library = native_library_for(gau_path, native_dir);
  if (!fs::is_regular_file(library))
    return Error{gau_path + ": no native build of this module in " + native_dir +
                 ", and no 32-bit stand-in (panelhost32) to run the file itself"};
  return load_native_module(library, gau_path);
#else
  (void)native_dir;
  return load_pe_module(gau_path);
#endif
}

}  // namespace pp

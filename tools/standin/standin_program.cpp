#include "tools/standin/standin_program.h"

#include <cstdlib>
#include <filesystem>

namespace pp {

std::string standin_panelhost() {
  std::string path;
  if (const char* env = std::getenv("PANELHOST32"); env && *env) path = env;
#if defined(PP_DEFAULT_STANDIN)
  else
    path = PP_DEFAULT_STANDIN;
#endif
  return !path.empty() && std::filesystem::is_regular_file(path) ? path : std::string();
}

std::string standin_runner() {
  if (const char* env = std::getenv("PANELHOST_QEMU")) return env;
  return "qemu-i386";
}

}  // namespace pp

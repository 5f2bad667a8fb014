#include "tools/standin/standin_program.h"

#include <cstdlib>
#include <filesystem>

#include "tools/engine/program_parts.h"

namespace pp {

namespace {

// Where the stand-in is looked for, and how that place was chosen.
std::pair<std::string, std::string> standin_place() {
  if (const char* env = std::getenv("PANELHOST32"); env && *env) return {env, "PANELHOST32"};
  const ProgramParts& parts = program_parts();
  return {parts.standin, parts.found_by};
}

}  // namespace

std::string standin_panelhost() {
  const std::string path = standin_place().first;
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error) ? path : std::string();
}

std::string standin_missing() {
  const auto [path, found_by] = standin_place();
  if (path.empty()) return "the 32-bit stand-in that would run it is not found (panelhost cannot tell where it is "
                           "installed): set PANELHOST32 to it";
  return "the 32-bit stand-in that would run it is not found: no program " + path + " (" + found_by +
         "); set PANELHOST32 to it";
}

std::string standin_runner() {
  if (const char* env = std::getenv("PANELHOST_QEMU")) return env;
  return "qemu-i386";
}

}  // namespace pp

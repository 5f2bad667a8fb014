#include "tools/engine/program_parts.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "host/readers/input_file.h"

namespace pp {

namespace {

namespace fs = std::filesystem;

// A parts file holds three short lines.
constexpr size_t kMaxPartsFile = 64 * 1024;

// The build tree's parts file beside the program, when there is one and it reads.
bool read_parts_file(const fs::path& file, ProgramParts& parts) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  auto bytes = read_input_file(file.string(), kMaxPartsFile);
  if (!bytes) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    for (auto [name, field] : {std::pair{"native_dir", &parts.native_dir},
                               {"gauges_dir", &parts.gauges_dir},
                               {"standin", &parts.standin},
                               {"wine_worker", &parts.wine_worker},
                               {"wine_prefix", &parts.wine_prefix}}) {
      if (key == name) *field = std::string(value);
    }
  }
  parts.found_by = "the build tree named in " + file.string();
  return true;
}

}  // namespace

ProgramParts parts_of_program(const std::string& program) {
  ProgramParts parts;
  if (program.empty()) return parts;
  const fs::path bin = fs::path(program).parent_path();
  // panelhost lies in tools/ of its build tree, the test programs in tests/FOLDER/.
  fs::path folder = bin;
  for (int up = 0; up < 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
    std::error_code error;
    if (fs::is_regular_file(folder / "CMakeCache.txt", error) && read_parts_file(folder / kPartsFileName, parts))
      return parts;
    if (folder == folder.root_path()) break;
  }
  const fs::path prefix = bin.parent_path();
  parts.native_dir = (prefix / "lib/pistonpanel/modules").string();
  parts.gauges_dir = (prefix / "share/pistonpanel/gauges").string();
  parts.standin = (prefix / "lib/pistonpanel/panelhost32").string();
  parts.wine_worker = (prefix / "lib/pistonpanel/panelhost-worker.exe").string();
  // An installed panelhost makes its Wine prefix in the user's cache, once (tools/standin/wine_engine.h).
  parts.found_by = "installed beside " + program;
  return parts;
}

const ProgramParts& program_parts() {
  static const ProgramParts parts = [] {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return parts_of_program(error ? std::string() : self.string());
  }();
  return parts;
}

}  // namespace pp

#include "host/panel/module_lookup.h"

#include <string>
#include <system_error>
#include <vector>

#include "host/panel/profile_text.h"
#include "host/base/edit_distance.h"
#include "host/base/message.h"

namespace pp::panel {
namespace {

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

constexpr size_t kMostEntriesLooked = 4096;  // a folder this full is not a gauges folder

// What to say after "not found": a ".gau" written into the module's name, or the modules in the
// folders whose names are close to the one written (letter case aside).
std::string module_hint(const std::vector<std::filesystem::path>& folders, std::string_view module) {
  const std::string wanted = lower_ascii(module);
  if (const size_t at = wanted.find(".gau"); at != std::string::npos)
    return concat("; a gauge line names the module without \".gau\": ", Quoted{module.substr(0, at)});
  struct Close {
    size_t distance;
    std::string name;
  };
  std::vector<Close> close;
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    size_t looked = 0;
    for (std::filesystem::directory_iterator it(folder, error), end;
         !error && it != end && looked < kMostEntriesLooked; it.increment(error), ++looked) {
      const std::string name = it->path().filename().string();
      const std::string lower = lower_ascii(name);
      if (lower.size() <= 4 || !lower.ends_with(".gau") || !is_file(it->path())) continue;
      const std::string_view stem = std::string_view(lower).substr(0, lower.size() - 4);
      const size_t distance = edit_distance(wanted, stem);
      if (distance <= std::max<size_t>(2, wanted.size() / 4)) close.push_back({distance, name});
    }
  }
  if (close.empty()) return "";
  std::stable_sort(close.begin(), close.end(), [](const Close& a, const Close& b) { return a.distance < b.distance; });
  std::string hint = "; close: ";
  for (size_t i = 0; i < close.size() && i < 3; ++i) hint += concat(i ? ", " : "", Quoted{close[i].name});
  return hint;
}

}  // namespace

std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& folder, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string wanted = lower_ascii(name);
  std::optional<std::string> best;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry == name) return it->path();
    if (lower_ascii(entry) == wanted && (!best || entry < *best)) best = entry;
  }
  if (!best) return std::nullopt;
  return folder / *best;
}

Result<std::filesystem::path> find_relative_file(const std::filesystem::path& folder, std::string_view relative) {
  if (relative.empty()) return fail("no file name");
  if (relative.front() == '/' || relative.front() == '\\' || (relative.size() > 1 && relative[1] == ':')) {
    return fail(Quoted{relative}, " is not a name relative to ", folder.string());
  }
  std::filesystem::path path = folder;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path /= "..";
      continue;
    }
    const auto found = find_ignoring_case(path, part);
    if (!found) return fail(Quoted{relative}, " is not in ", folder.string());
    path = *found;
  }
  if (!is_file(path)) return fail(Quoted{relative}, " in ", folder.string(), " is not a file");
  return path;
}

Result<std::filesystem::path> find_module(const ModuleFolders& folders, std::string_view module) {
  const std::string file = std::string(module) + ".gau";
  if (module.empty() || module.find_first_of("/\\") != std::string_view::npos) {
    return fail("module ", Quoted{module}, " is not a file name");
  }
  std::vector<std::filesystem::path> looked_in;
  for (const std::filesystem::path& folder : {folders.panel_folder, folders.gauges_folder}) {
    if (folder.empty() || (!looked_in.empty() && looked_in.back() == folder)) continue;
    looked_in.push_back(folder);
    if (const auto found = find_ignoring_case(folder, file); found && is_file(*found)) return *found;
  }
  if (looked_in.empty()) return fail("module ", Quoted{file}, " not found: no folder to look in");
  const std::string hint = module_hint(looked_in, module);
  if (looked_in.size() == 1) return fail("module ", Quoted{file}, " is not in ", looked_in[0].string(), hint);
  return fail("module ", Quoted{file}, " is neither in ", looked_in[0].string(), " nor in ",
              looked_in[1].string(), hint);
}

}  // namespace pp::panel

// Finding the files a panel.cfg names, the way Windows finds them: file names match without
// regard to letter case (ASCII letters), so "sarn.rpm" finds SARN.RPM.gau.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "host/base/result.h"

namespace pp::panel {

// The entry of `folder` named `name` in any letter case. An exact match wins; among names that
// differ only in case (possible on Linux, not on Windows) the first in byte order is taken.
// Nothing when the folder cannot be listed or holds no such entry.
std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& folder, std::string_view name);

// A file named relative to `folder`, with '\' or '/' between folder names (panel.cfg files are
// written on Windows), each part matched in any letter case.
Result<std::filesystem::path> find_relative_file(const std::filesystem::path& folder, std::string_view relative);

// Where the modules of a panel come from: the panel's own folder first, then the gauges folder.
struct ModuleFolders {
  std::filesystem::path panel_folder;
  std::filesystem::path gauges_folder;
};

// `module`.gau (module as written in a gauge line, without ".gau") in the panel's folder, else in
// the gauges folder. The error says where it looked.
Result<std::filesystem::path> find_module(const ModuleFolders& folders, std::string_view module);

}  // namespace pp::panel

// Loads the probe gauge (tests/services/probe_gauge.cpp) in one of its variants. Its bitmaps come
// from a copy of the tachometer's .gau named after the variant, so messages name the probe.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/loading/native_module.h"
#include "host/services/panel_host.h"

namespace pp::testing {

inline Result<GaugeId> load_probe(PanelHost& host, const std::string& variant) {
  namespace fs = std::filesystem;
  // Test processes run in parallel: each copies into a directory of its own.
  struct ProcessDirectory {
    fs::path path = fs::temp_directory_path() / ("pistonpanel-probe-" + std::to_string(getpid()));
    ProcessDirectory() { fs::create_directories(path); }
    ~ProcessDirectory() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const ProcessDirectory process_directory;
  const fs::path& dir = process_directory.path;
  const fs::path gau = dir / ("probe_" + variant + ".gau");
  fs::copy_file(std::string(PP_DIST_DIR) + "/SARN.RPM.gau", gau, fs::copy_options::overwrite_existing);
  auto module = load_native_module(std::string(PROBE_DIR) + "/probe_" + variant + ".so", gau.string());
  if (!module) return module.error();
  return host.load(std::move(module).value());
}

// Elements of the probe in draw order.
inline constexpr size_t kProbeFace = 0, kProbeNeedle = 1, kProbeSlider = 2, kProbeIcon = 3, kProbeNamedIcon = 4;

}  // namespace pp::testing

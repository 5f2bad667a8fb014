// Windows of shipped gauges for the window tests: layouts written by hand, the loader of this
// build (natively the gauges' native builds, each line with records of its own; in the 32-bit
// stand-in the .gau files themselves), and a directory of the test's own for files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/panel/window_session.h"
#include "tests/support/gauge_test.h"

#if defined(__i386__)
#include "host/loading/pe_module.h"
#else
#include "host/panel/private_native_module.h"
#endif

namespace pp::testing {

inline Result<std::unique_ptr<LoadedModule>> open_window_module(const std::string& gau_path) {
#if defined(__i386__)
  return load_pe_module(gau_path);
#else
  const std::string stem = std::filesystem::path(gau_path).stem().string();
  return load_private_native_module(std::string(PP_NATIVE_MODULE_DIR) + "/" + stem + ".so", gau_path);
#endif
}

inline WindowGauge shipped_line(int line, const std::string& module, const std::string& gauge, double x, double y,
                                std::optional<double> width = {}, std::optional<double> height = {}) {
  return WindowGauge{line, dist_path(module), gauge, GaugePlacement{x, y, width, height}};
}

// A directory under $TMPDIR for one test, removed afterwards.
class TestDirectory {
 public:
  explicit TestDirectory(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("pistonpanel-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~TestDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A 24-bit BMP of one colour (0xRRGGBB).
inline void write_flat_bmp24(const std::filesystem::path& path, int width, int height, uint32_t rgb) {
  const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixels = row * static_cast<uint32_t>(height);
  std::string out;
  auto u16 = [&](uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8 & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out += "BM";
  u32(54 + pixels), u32(0), u32(54);
  u32(40), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height)), u16(1), u16(24);
  u32(0), u32(pixels), u32(2835), u32(2835), u32(0), u32(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out += static_cast<char>(rgb & 0xFF), out += static_cast<char>(rgb >> 8 & 0xFF);
      out += static_cast<char>(rgb >> 16 & 0xFF);
    }
    out.append(row - static_cast<uint32_t>(width) * 3, '\0');
  }
  std::ofstream(path, std::ios::binary) << out;
}

}  // namespace pp::testing

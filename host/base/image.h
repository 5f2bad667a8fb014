// A bitmap as the host keeps it once loaded from a module: 8-bit palette pixels expanded to RGB.
#pragma once

#include <cstdint>
#include <vector>

namespace pp {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, top-down rows

  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

}  // namespace pp

// A palette image as the gauge bitmaps store it: up to 256 colours, one byte per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "art/color.h"

namespace art {

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> palette;     // at most 256 entries
  std::vector<uint8_t> pixels;  // palette indices, rows from the top, width * height of them

  Rgb color_at(int x, int y) const { return palette.at(pixels.at(static_cast<size_t>(y) * width + x)); }
};

}  // namespace art

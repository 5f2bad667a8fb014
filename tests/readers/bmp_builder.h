// Builds BMP files and packed DIBs field by field, for the BMP reader tests.
#pragma once

#include <cstdint>
#include <vector>

#include "host/readers/bmp_reader.h"

namespace pp::test {

struct DibLayout {
  uint32_t header_size = 40;  // 12, 40, 52, 56, 108, 124 (or anything, to test refusal)
  int32_t width = 3;
  int32_t height = 2;  // negative: top-down
  uint16_t planes = 1;
  uint16_t bits_per_pixel = 8;
  uint32_t compression = 0;
  uint32_t size_image = 0;
  int32_t pixels_per_metre = 2835;
  uint32_t colours_used = 0;    // written as given (0 means "all")
  std::vector<Rgb> palette;     // written in full (3 bytes per entry for 12-byte headers)
  std::vector<uint32_t> masks;  // after a 40-byte header, or inside larger headers
  std::vector<uint8_t> pixels;  // stored rows (already padded) or the RLE stream
};

std::vector<uint8_t> make_dib(const DibLayout& layout);
// The DIB behind a 14-byte file header whose pixel offset points right after the palette.
std::vector<uint8_t> make_bmp_file(const DibLayout& layout);

// Packs rows of palette indices (or 8-bit samples) at `bits` per pixel, each row padded to 4
// bytes, in the order given.
std::vector<uint8_t> pack_rows(const std::vector<std::vector<uint32_t>>& rows, int bits);

// A palette of `count` distinct greys-and-colours, entry i = {i, 255 - i, i * 7}.
std::vector<Rgb> test_palette(int count);

}  // namespace pp::test

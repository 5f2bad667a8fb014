// What the BMP header reader learned about an image, handed to the pixel decoders.
// Internal to the BMP reader.
#pragma once

#include <cstdint>
#include <vector>

#include "host/readers/bmp_reader.h"
#include "host/readers/byte_reader.h"
#include "host/base/result.h"

namespace pp::bmp {

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6,
};

// One colour channel of a 16- or 32-bit pixel: a contiguous run of bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

struct Layout {
  uint32_t header_size = 0;
  int width = 0;
  int height = 0;  // positive
  bool top_down = false;
  uint16_t planes = 0;
  uint16_t bits_per_pixel = 0;
  uint32_t compression = kRgb;
  uint32_t size_image = 0;
  int32_t x_pixels_per_metre = 0;
  int32_t y_pixels_per_metre = 0;
  uint32_t colours_used = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha as stored in the header
  Channel red, green, blue;
  std::vector<Rgb> palette;
  uint64_t row_stride = 0;  // bytes per stored row, padded to 4
  ByteReader pixel_data;    // uncompressed: exactly row_stride * height bytes; RLE: the stream

  bool is_rle() const { return compression == kRle8 || compression == kRle4; }
  bool has_palette() const { return bits_per_pixel <= 8; }
};

// Fills bitmap.pixels (and bitmap.indices for palette images) from layout.pixel_data.
Status decode_rows(const Layout& layout, Bitmap& bitmap);
Status decode_rle(const Layout& layout, Bitmap& bitmap);

}  // namespace pp::bmp

// Decoding BMP images: whole .bmp files and packed DIBs as stored in BITMAP resources.
//
// Supported: the OS/2 1.x core header and the Windows headers of 40, 52, 56, 108 and 124
// bytes; bottom-up and top-down rows; 1, 2, 4 and 8 bits per pixel with a palette (also RLE4
// and RLE8 compressed); 24 bits; 16 and 32 bits with default or explicit bit fields. Anything
// else is refused with an "unsupported ..." error, and anything inconsistent with an error
// naming the field. Sizes are checked before anything is allocated.
#pragma once

#include <cstdint>
#include <vector>

#include "host/readers/byte_reader.h"
#include "host/base/result.h"

namespace pp {

inline constexpr int kMaxBitmapSide = 16384;
// No decoded image holds more pixels than this, whatever its sides.
inline constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 26;

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Bitmap {
  int width = 0;
  int height = 0;                // always positive; rows below are top-down
  int bits_per_pixel = 0;        // as stored in the file
  std::vector<Rgb> palette;      // palette images only: the addressable entries
  std::vector<uint8_t> indices;  // palette images only: width * height, top-down
  std::vector<Rgb> pixels;       // width * height, top-down, always filled
  bool compressed = false;       // RLE4 or RLE8
  uint32_t header_size = 0;      // 12, 40, 52, 56, 108 or 124
};

// A .bmp file: the 14-byte "BM" file header, then the DIB.
Result<Bitmap> decode_bmp_file(const ByteReader& file);
// A packed DIB: header, bit masks, palette and pixels back to back (a BITMAP resource).
Result<Bitmap> decode_dib(const ByteReader& dib);
// Either of the two, told apart by the "BM" signature.
Result<Bitmap> decode_bmp(const ByteReader& bytes);

}  // namespace pp

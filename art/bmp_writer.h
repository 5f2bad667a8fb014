// Writes a palette image as an uncompressed 8-bit Windows bitmap file: BITMAPFILEHEADER (14
// bytes), BITMAPINFOHEADER (40 bytes, BI_RGB, 8 bits per pixel, 256 colours used), the palette
// padded to 256 entries with black (B, G, R, 0 each), then the rows from the bottom up, each
// padded with zero bytes to a multiple of 4. The resource compiler keeps everything after the
// file header as the bitmap resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "art/indexed_image.h"

namespace art {

// Hands the file to `out` in pieces, in order. Throws std::invalid_argument for an image whose
// sizes, palette or pixel count do not fit the format.
void write_bmp8(const IndexedImage& image, const std::function<void(const void* data, size_t size)>& out);

std::vector<uint8_t> encode_bmp8(const IndexedImage& image);

}  // namespace art

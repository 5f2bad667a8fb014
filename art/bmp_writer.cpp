/*
 * Turns an indexed image into the bytes of a BMP file and passes them to a caller's sink. The
 * image is validated before the first byte goes out, so a rejected one produces no output. The
 * headers and palette are gathered in a Bytes buffer and sent in one call, then the sink is called
 * once per row. The in-memory encoder runs the same path with a sink that appends to a vector.
 */
#include "art/bmp_writer.h"

#include <algorithm>
#include <stdexcept>

namespace art {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPaletteEntries = 256;
// 14 + 40 + 4 * 256 = 1078 bytes, the same for every image because the palette is padded to full
// length.
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * kPaletteEntries;

// Little-endian fields appended to a byte buffer.
struct Bytes {
  std::vector<uint8_t> data;
  // Shifting the value out byte by byte keeps the file order independent of the machine: 0x4d42 is
  // stored as 42 4d.
  void u16(uint16_t v) { data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  void u32(uint32_t v) { data.insert(data.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
};

void validate(const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0) throw std::invalid_argument("bitmap size must be positive");
  // With both sides at most 32767 the padded pixel data is at most 32768 * 32767 bytes, so the
  // 32-bit sizes in the headers cannot overflow.
  if (image.width > 0x7fff || image.height > 0x7fff) throw std::invalid_argument("bitmap too large");
  if (image.palette.empty() || image.palette.size() > kPaletteEntries)
    throw std::invalid_argument("bitmap palette must have 1 to 256 entries");
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    throw std::invalid_argument("bitmap pixel count does not match its size");
  for (uint8_t index : image.pixels)
    if (index >= image.palette.size()) throw std::invalid_argument("bitmap pixel refers past the palette");
}

}  // namespace

void write_bmp8(const IndexedImage& image, const std::function<void(const void*, size_t)>& out) {
  validate(image);
  // Rounds the width up to a multiple of 4: 5 gives (5 + 3) & ~3 = 8, while 8 stays 8.
  const uint32_t stride = (static_cast<uint32_t>(image.width) + 3u) & ~3u;
  const uint32_t pixel_bytes = stride * static_cast<uint32_t>(image.height);

  Bytes head;
  // BITMAPFILEHEADER
  head.u16(0x4d42);  // "BM"
  head.u32(kPixelOffset + pixel_bytes);
  head.u16(0);
  head.u16(0);
  head.u32(kPixelOffset);
  // BITMAPINFOHEADER
  head.u32(kInfoHeaderSize);
  head.i32(image.width);
  head.i32(image.height);  // positive: rows stored bottom-up
  head.u16(1);             // planes
  head.u16(8);             // bits per pixel
  head.u32(0);             // BI_RGB
  head.u32(pixel_bytes);
  head.i32(2835);          // 72 dpi, in pixels per metre
  head.i32(2835);
  head.u32(kPaletteEntries);  // colours used
  head.u32(0);                // colours important: all
  for (uint32_t i = 0; i < kPaletteEntries; ++i) {
    // No pixel refers to the padding entries, since validate rejects indices past the real
    // palette.
    const Rgb c = i < image.palette.size() ? image.palette[i] : kNothing;
    head.data.insert(head.data.end(), {c.b, c.g, c.r, 0});
  }
  out(head.data.data(), head.data.size());

  // One buffer serves all rows, so the sink must use or copy the bytes before it returns. Only the
  // first width bytes are rewritten, which keeps the padding at zero.
  std::vector<uint8_t> row(stride, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    const auto first = image.pixels.begin() + static_cast<ptrdiff_t>(y) * image.width;
    std::copy(first, first + image.width, row.begin());
    out(row.data(), row.size());
  }
}

std::vector<uint8_t> encode_bmp8(const IndexedImage& image) {
  std::vector<uint8_t> file;
  write_bmp8(image, [&file](const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    file.insert(file.end(), bytes, bytes + size);
  });
  return file;
}

}  // namespace art

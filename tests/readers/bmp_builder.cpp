/*
 * Turns a DibLayout into bytes without checking it, so tests can produce broken images as easily
 * as good ones. make_dib writes header, masks, palette and pixels in that order, and make_bmp_file
 * puts a file header in front. pack_rows and test_palette supply the pixel and palette data for a
 * layout.
 */
#include "tests/readers/bmp_builder.h"

#include "tests/readers/byte_writer.h"

namespace pp::test {

std::vector<uint8_t> make_dib(const DibLayout& s) {
  ByteWriter w;
  w.u32(s.header_size);
  if (s.header_size == 12) {
    w.u16(static_cast<uint16_t>(s.width));
    w.u16(static_cast<uint16_t>(s.height));
    w.u16(s.planes);
    w.u16(s.bits_per_pixel);
  } else {
    w.u32(static_cast<uint32_t>(s.width));
    w.u32(static_cast<uint32_t>(s.height));
    w.u16(s.planes);
    w.u16(s.bits_per_pixel);
    w.u32(s.compression);
    w.u32(s.size_image);
    w.u32(static_cast<uint32_t>(s.pixels_per_metre));
    w.u32(static_cast<uint32_t>(s.pixels_per_metre));
    w.u32(s.colours_used);
    w.u32(0);
    // Masks start at byte 40 and stop at the header's end: three fit in 52 bytes, four in 56.
    for (size_t i = 0; i < s.masks.size() && s.header_size > 40 && 40 + 4 * i < s.header_size;
         ++i) {
      w.u32(s.masks[i]);
    }
    w.pad_to(s.header_size);
    if (s.header_size == 40) {
      for (uint32_t m : s.masks) w.u32(m);
    }
  }
  for (const Rgb& c : s.palette) {
    w.u8(c.b);
    w.u8(c.g);
    w.u8(c.r);
    if (s.header_size != 12) w.u8(0);
  }
  w.append(s.pixels);
  return w.bytes;
}

std::vector<uint8_t> make_bmp_file(const DibLayout& layout) {
  std::vector<uint8_t> dib = make_dib(layout);
  ByteWriter w;
  w.u8('B');
  w.u8('M');
  w.u32(static_cast<uint32_t>(14 + dib.size()));
  w.u32(0);
  // Everything before the pixels, so a shortened palette moves the offset too.
  w.u32(static_cast<uint32_t>(14 + dib.size() - layout.pixels.size()));
  w.append(dib);
  return w.bytes;
}

std::vector<uint8_t> pack_rows(const std::vector<std::vector<uint32_t>>& rows, int bits) {
  ByteWriter w;
  for (const auto& row : rows) {
    size_t start = w.size();
    uint32_t acc = 0;
    int filled = 0;
    for (uint32_t v : row) {
      // Values must fit in bits, and bits must divide 8, or filled steps over 8.
      acc = (acc << bits) | v;
      filled += bits;
      if (filled == 8) {
        w.u8(static_cast<uint8_t>(acc));
        acc = 0;
        filled = 0;
      }
    }
    // Left-aligns a partial byte: 1, 0, 1 at one bit gives 5 << 5, or 0xA0.
    if (filled > 0) w.u8(static_cast<uint8_t>(acc << (8 - filled)));
    w.pad_to(start + (w.size() - start + 3) / 4 * 4);
  }
  return w.bytes;
}

std::vector<Rgb> test_palette(int count) {
  std::vector<Rgb> palette;
  for (int i = 0; i < count; ++i) {
    palette.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  }
  return palette;
}

}  // namespace pp::test

// Pixel decoding for the BMP reader: stored rows (any bit depth) and RLE4/RLE8 streams.
#include <cstdint>

#include "host/readers/bmp_layout.h"
#include "host/base/message.h"

namespace pp::bmp {
namespace {

uint8_t scale_to_8_bits(uint32_t pixel, const Channel& c) {
  uint64_t value = (pixel & c.mask) >> c.shift;
  uint64_t max = (uint64_t{1} << c.bits) - 1;
  return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

Rgb split_channels(uint32_t pixel, const Layout& l) {
  return {scale_to_8_bits(pixel, l.red), scale_to_8_bits(pixel, l.green),
          scale_to_8_bits(pixel, l.blue)};
}

void allocate(const Layout& l, Bitmap& bitmap) {
  size_t count = static_cast<size_t>(l.width) * static_cast<size_t>(l.height);
  bitmap.pixels.assign(count, Rgb{});
  if (l.has_palette()) bitmap.indices.assign(count, 0);
}

Status set_index(const Layout& l, Bitmap& bitmap, int x, int y, uint32_t index) {
  if (index >= l.palette.size()) {
    return fail("pixel (", x, ", ", y, ") uses palette index ", index, " but the palette has ",
                l.palette.size(), " entries");
  }
  size_t at = static_cast<size_t>(y) * static_cast<size_t>(l.width) + static_cast<size_t>(x);
  bitmap.indices[at] = static_cast<uint8_t>(index);
  bitmap.pixels[at] = l.palette[index];
  return ok_status();
}

Result<Rgb> read_direct_pixel(const ByteReader& row, const Layout& l, int x) {
  uint64_t xx = static_cast<uint64_t>(x);
  std::optional<uint32_t> pixel;
  switch (l.bits_per_pixel) {
    case 16:
      pixel = row.u16(xx * 2);
      break;
    case 24: {
      auto b = row.u8(xx * 3), g = row.u8(xx * 3 + 1), r = row.u8(xx * 3 + 2);
      if (b && g && r) return Rgb{*r, *g, *b};
      break;
    }
    default:
      pixel = row.u32(xx * 4);
      break;
  }
  if (!pixel) return fail("pixel ", x, " runs past the end of its row");
  return split_channels(*pixel, l);
}

Status decode_row(const ByteReader& row, const Layout& l, Bitmap& bitmap, int y) {
  const uint32_t bpp = l.bits_per_pixel;
  for (int x = 0; x < l.width; ++x) {
    if (l.has_palette()) {
      uint64_t bit = static_cast<uint64_t>(x) * bpp;
      auto byte = row.u8(bit / 8);
      if (!byte) return fail("pixel ", x, " runs past the end of its row");
      uint32_t index = (uint32_t{*byte} >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
      if (Status s = set_index(l, bitmap, x, y, index); !s) return s;
    } else {
      auto rgb = read_direct_pixel(row, l, x);
      if (!rgb) return rgb.error();
      bitmap
          .pixels[static_cast<size_t>(y) * static_cast<size_t>(l.width) + static_cast<size_t>(x)] =
          rgb.value();
    }
  }
  return ok_status();
}

// The RLE stream as a cursor over byte pairs, with the image position it paints at. Rows are
// counted from the bottom of the image, as the stream stores them.
class RleStream {
 public:
  RleStream(const Layout& l, Bitmap& bitmap) : l_(l), bitmap_(bitmap) {}

  Status run() {
    for (;;) {
      auto count = next();
      auto value = next();
      if (!count || !value) {
        return fail("compressed data ends at offset ", Hex{at_}, " without an end-of-bitmap code");
      }
      if (*count > 0) {
        if (Status s = paint_run(*count, *value); !s) return s;
        continue;
      }
      switch (*value) {
        case 0:  // end of line
          x_ = 0;
          ++row_;
          break;
        case 1:  // end of bitmap
          return ok_status();
        case 2: {  // delta
          auto dx = next();
          auto dy = next();
          if (!dx || !dy)
            return fail("compressed data ends inside the skip code at offset ", Hex{at_});
          x_ += *dx;
          row_ += *dy;
          break;
        }
        default:
          if (Status s = paint_literal(*value); !s) return s;
      }
    }
  }

 private:
  std::optional<uint8_t> next() {
    auto byte = l_.pixel_data.u8(at_);
    if (byte) ++at_;
    return byte;
  }

  // The `n`th pixel of a pair or literal: RLE4 packs two per byte, high nibble first.
  static uint32_t pick(uint8_t byte, uint32_t n, bool four_bit) {
    if (!four_bit) return byte;
    return n % 2 == 0 ? byte >> 4 : byte & 0x0F;
  }

  Status paint(uint32_t index) {
    if (x_ >= static_cast<uint64_t>(l_.width) || row_ >= static_cast<uint64_t>(l_.height)) {
      return fail("compressed data at offset ", Hex{at_}, " paints outside the ", l_.width, " x ",
                  l_.height, " image (column ", x_, ", row ", row_, " from the bottom)");
    }
    int y = l_.height - 1 - static_cast<int>(row_);
    if (Status s = set_index(l_, bitmap_, static_cast<int>(x_), y, index); !s) return s;
    ++x_;
    return ok_status();
  }

  Status paint_run(uint8_t count, uint8_t value) {
    bool four_bit = l_.compression == kRle4;
    for (uint32_t n = 0; n < count; ++n) {
      if (Status s = paint(pick(value, n, four_bit)); !s) return s;
    }
    return ok_status();
  }

  Status paint_literal(uint8_t count) {
    bool four_bit = l_.compression == kRle4;
    uint64_t bytes = four_bit ? (count + 1u) / 2 : count;
    auto literal = l_.pixel_data.sub(at_, bytes);
    if (!literal) return fail("compressed data ends inside the literal run at offset ", Hex{at_});
    for (uint32_t n = 0; n < count; ++n) {
      uint8_t byte = literal->u8(four_bit ? n / 2 : n).value_or(0);
      if (Status s = paint(pick(byte, n, four_bit)); !s) return s;
    }
    at_ += bytes + (bytes % 2);  // literals are padded to 16 bits
    return ok_status();
  }

  const Layout& l_;
  Bitmap& bitmap_;
  uint64_t at_ = 0;
  uint64_t x_ = 0;
  uint64_t row_ = 0;
};

}  // namespace

Status decode_rows(const Layout& l, Bitmap& bitmap) {
  allocate(l, bitmap);
  for (int r = 0; r < l.height; ++r) {
    auto row = l.pixel_data.sub(static_cast<uint64_t>(r) * l.row_stride, l.row_stride);
    if (!row) return fail("row ", r, " runs past the end of the pixel data");
    int y = l.top_down ? r : l.height - 1 - r;
    if (Status s = decode_row(*row, l, bitmap, y); !s) return s;
  }
  return ok_status();
}

// Pixels the stream never paints keep palette index 0.
Status decode_rle(const Layout& l, Bitmap& bitmap) {
  allocate(l, bitmap);
  if (l.palette.empty()) return fail("compressed bitmap has no palette");
  for (size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = l.palette[0];
  RleStream stream(l, bitmap);
  return stream.run();
}

}  // namespace pp::bmp

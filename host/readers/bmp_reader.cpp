#include "host/readers/bmp_reader.h"

#include <optional>

#include "host/readers/bmp_layout.h"
#include "host/base/message.h"

namespace pp {
namespace {

using bmp::Layout;

constexpr uint64_t kFileHeaderSize = 14;
constexpr uint16_t kFileSignature = 0x4D42;  // "BM"
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV2HeaderSize = 52;  // adds the red, green and blue masks
constexpr uint32_t kV3HeaderSize = 56;  // adds the alpha mask
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kOs2V2MaxHeaderSize = 64;
// Resolutions beyond 1,000,000 pixels per metre (25,400 dpi) are damage, not data.
constexpr int32_t kMaxPixelsPerMetre = 1000000;
// An RLE byte pair paints at most 255 pixels: at most 128 per byte of stream, plus a little
// for areas an early end-of-bitmap leaves unpainted.
constexpr uint64_t kMaxRlePixelsPerByte = 128;

struct FileHeader {
  uint32_t file_size = 0;
  uint32_t pixel_offset = 0;
};

Result<FileHeader> read_file_header(const ByteReader& file) {
  auto header = file.sub(0, kFileHeaderSize);
  if (!header) return fail("file is too small for a BMP file header (", file.size(), " bytes)");
  ByteCursor c(*header);
  if (c.u16() != kFileSignature) return fail("no BM signature at the start of the file");
  FileHeader h;
  h.file_size = c.u32();
  c.skip(4);  // reserved
  h.pixel_offset = c.u32();
  if (!c.ok()) return fail("file header could not be read");
  if (h.file_size > file.size()) {
    return fail("file header gives a file size of ", h.file_size, " bytes but the file has ",
                file.size());
  }
  return h;
}

Status read_core_header(const ByteReader& dib, Layout& l) {
  ByteCursor c(dib, 4);
  l.width = c.u16();
  l.height = c.u16();
  l.planes = c.u16();
  l.bits_per_pixel = c.u16();
  if (!c.ok()) return fail("bitmap core header runs past the end of the data");
  return ok_status();
}

Status read_info_header(const ByteReader& dib, Layout& l) {
  auto header = dib.sub(0, l.header_size);
  if (!header) {
    return fail("bitmap header (", l.header_size, " bytes) runs past the end of the data (",
                dib.size(), " bytes)");
  }
  ByteCursor c(*header, 4);
  int32_t width = c.i32();
  int32_t height = c.i32();
  l.planes = c.u16();
  l.bits_per_pixel = c.u16();
  l.compression = c.u32();
  l.size_image = c.u32();
  l.x_pixels_per_metre = c.i32();
  l.y_pixels_per_metre = c.i32();
  l.colours_used = c.u32();
  c.skip(4);  // colours important
  if (l.header_size >= kV2HeaderSize) {
    for (int i = 0; i < (l.header_size >= kV3HeaderSize ? 4 : 3); ++i) l.masks[i] = c.u32();
  }
  if (!c.ok()) return fail("bitmap header could not be read");
  if (width <= 0) return fail("bitmap width ", width, " is not positive");
  if (height == 0 || height == INT32_MIN) return fail("bitmap height ", height, " is invalid");
  l.width = width;
  l.top_down = height < 0;
  l.height = height < 0 ? -height : height;
  return ok_status();
}

Status read_header(const ByteReader& dib, Layout& l) {
  auto size = dib.u32(0);
  if (!size) return fail("data is too small for a bitmap header (", dib.size(), " bytes)");
  l.header_size = *size;
  switch (l.header_size) {
    case kCoreHeaderSize:
      return read_core_header(dib, l);
    case kInfoHeaderSize:
    case kV2HeaderSize:
    case kV3HeaderSize:
    case kV4HeaderSize:
    case kV5HeaderSize:
      return read_info_header(dib, l);
    default:
      if (l.header_size > kCoreHeaderSize && l.header_size <= kOs2V2MaxHeaderSize) {
        return fail("unsupported bitmap header size ", l.header_size, " (OS/2 2.x)");
      }
      return fail("invalid bitmap header size ", l.header_size);
  }
}

Status check_fields(const Layout& l) {
  if (l.planes != 1) return fail("bitmap has ", l.planes, " planes (must be 1)");
  if (l.x_pixels_per_metre < 0 || l.x_pixels_per_metre > kMaxPixelsPerMetre ||
      l.y_pixels_per_metre < 0 || l.y_pixels_per_metre > kMaxPixelsPerMetre) {
    return fail("implausible resolution ", l.x_pixels_per_metre, " x ", l.y_pixels_per_metre,
                " pixels per metre");
  }
  if (l.width <= 0 || l.height <= 0 || l.width > kMaxBitmapSide || l.height > kMaxBitmapSide) {
    return fail("bitmap size ", l.width, " x ", l.height, " is outside 1..", kMaxBitmapSide,
                " per side");
  }
  if (uint64_t{static_cast<uint32_t>(l.width)} * static_cast<uint32_t>(l.height) >
      kMaxBitmapPixels) {
    return fail("bitmap size ", l.width, " x ", l.height, " has more than ", kMaxBitmapPixels,
                " pixels");
  }
  return ok_status();
}

Status check_format(const Layout& l) {
  const uint16_t bpp = l.bits_per_pixel;
  if (l.compression == bmp::kJpeg) return fail("unsupported compression: embedded JPEG");
  if (l.compression == bmp::kPng) return fail("unsupported compression: embedded PNG");
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return fail("unsupported bit count ", bpp);
  }
  switch (l.compression) {
    case bmp::kRgb:
      return ok_status();
    case bmp::kRle8:
    case bmp::kRle4:
      if (bpp != (l.compression == bmp::kRle8 ? 8 : 4)) {
        return fail("unsupported combination of RLE", l.compression == bmp::kRle8 ? 8 : 4, " with ",
                    bpp, " bits per pixel");
      }
      if (l.top_down) return fail("compressed (RLE) bitmap is top-down (must be bottom-up)");
      return ok_status();
    case bmp::kBitFields:
    case bmp::kAlphaBitFields:
      if (bpp != 16 && bpp != 32) {
        return fail("unsupported bit fields with ", bpp, " bits per pixel");
      }
      return ok_status();
    default:
      return fail("unsupported compression ", l.compression);
  }
}

Result<bmp::Channel> make_channel(uint32_t mask, const char* name, uint16_t bpp) {
  if (mask == 0) return fail("unsupported bit fields: the ", name, " mask is empty");
  if (bpp < 32 && (mask >> bpp) != 0) {
    return fail("bit fields ", name, " mask ", Hex{mask}, " exceeds ", bpp, " bits per pixel");
  }
  bmp::Channel c;
  c.mask = mask;
  while (((mask >> c.shift) & 1) == 0) ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1) != 0) ++c.bits;
  if ((mask >> c.shift) != (c.bits == 32 ? ~0u : (1u << c.bits) - 1)) {
    return fail("unsupported bit fields: the ", name, " mask ", Hex{mask}, " is not contiguous");
  }
  return c;
}

// Returns the offset just past the masks: with a 40-byte header explicit masks follow it, with
// a larger one they are part of it.
Result<uint64_t> read_bit_fields(const ByteReader& dib, Layout& l) {
  uint64_t end = l.header_size;
  if (l.bits_per_pixel != 16 && l.bits_per_pixel != 32) return end;
  bool explicit_masks = l.compression == bmp::kBitFields || l.compression == bmp::kAlphaBitFields;
  if (!explicit_masks) {
    bool is16 = l.bits_per_pixel == 16;
    l.masks[0] = is16 ? 0x7C00 : 0xFF0000;
    l.masks[1] = is16 ? 0x03E0 : 0x00FF00;
    l.masks[2] = is16 ? 0x001F : 0x0000FF;
  } else if (l.header_size == kInfoHeaderSize) {
    int count = l.compression == bmp::kAlphaBitFields ? 4 : 3;
    for (int i = 0; i < count; ++i) {
      auto mask = dib.u32(end);
      if (!mask) return fail("bit field masks run past the end of the data");
      l.masks[i] = *mask;
      end += 4;
    }
  }
  const char* names[3] = {"red", "green", "blue"};
  bmp::Channel* channels[3] = {&l.red, &l.green, &l.blue};
  for (int i = 0; i < 3; ++i) {
    auto c = make_channel(l.masks[i], names[i], l.bits_per_pixel);
    if (!c) return c.error();
    *channels[i] = c.value();
  }
  return end;
}

// Reads the addressable palette entries. A count the header states must fit in the data;
// when a file header places the pixels before the implied palette ends (OS/2 files with short
// palettes), only the entries before the pixels are used.
// Returns the offset just past the palette as the header states it.
Result<uint64_t> read_palette(const ByteReader& dib, Layout& l, uint64_t at,
                              std::optional<uint64_t> pixel_offset) {
  const uint64_t entry_size = l.header_size == kCoreHeaderSize ? 3 : 4;
  const uint64_t addressable = l.has_palette() ? uint64_t{1} << l.bits_per_pixel : 0;
  const uint64_t stated = l.colours_used != 0 ? l.colours_used : addressable;
  if (!dib.contains(at, stated * entry_size) && l.colours_used != 0) {
    return fail("palette (", stated, " entries at offset ", Hex{at},
                ") runs past the end of the data (", dib.size(), " bytes)");
  }
  uint64_t count = std::min(stated, addressable);
  if (pixel_offset && *pixel_offset >= at) {
    count = std::min(count, (*pixel_offset - at) / entry_size);
  }
  if (l.has_palette() && count == 0) return fail("palette image has no palette entries");
  l.palette.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    auto blue = dib.u8(at + i * entry_size);
    auto green = dib.u8(at + i * entry_size + 1);
    auto red = dib.u8(at + i * entry_size + 2);
    if (!blue || !green || !red) {
      return fail("palette entry ", i, " runs past the end of the data (", dib.size(), " bytes)");
    }
    l.palette.push_back({*red, *green, *blue});
  }
  return at + stated * entry_size;
}

Status locate_pixels(const ByteReader& dib, Layout& l, uint64_t offset) {
  l.row_stride = (uint64_t{static_cast<uint32_t>(l.width)} * l.bits_per_pixel + 31) / 32 * 4;
  auto rest = dib.from(offset);
  if (!rest) {
    return fail("pixel data offset ", Hex{offset}, " is past the end of the data (", dib.size(),
                " bytes)");
  }
  if (l.size_image != 0 && l.size_image > rest->size()) {
    return fail("image size field (", l.size_image, " bytes) is larger than the ", rest->size(),
                " bytes of pixel data present");
  }
  const uint64_t rows = static_cast<uint32_t>(l.height);
  const uint64_t pixels = uint64_t{static_cast<uint32_t>(l.width)} * rows;
  if (l.is_rle()) {
    l.pixel_data = l.size_image != 0 ? rest->sub(0, l.size_image).value_or(ByteReader()) : *rest;
    if (pixels > kMaxRlePixelsPerByte * l.pixel_data.size() + 65536) {
      return fail("compressed bitmap of ", l.width, " x ", l.height, " is far larger than its ",
                  l.pixel_data.size(), " bytes of compressed data can describe");
    }
    return ok_status();
  }
  auto data = rest->sub(0, l.row_stride * rows);
  if (!data) {
    return fail("pixel data (", l.row_stride * rows, " bytes at offset ", Hex{offset},
                ") runs past the end of the data (", dib.size(), " bytes)");
  }
  l.pixel_data = *data;
  return ok_status();
}

Result<Bitmap> decode(const ByteReader& dib, std::optional<uint64_t> pixel_offset) {
  Layout l;
  if (Status s = read_header(dib, l); !s) return s.error();
  if (Status s = check_fields(l); !s) return s.error();
  if (Status s = check_format(l); !s) return s.error();
  auto masks_end = read_bit_fields(dib, l);
  if (!masks_end) return masks_end.error();
  if (pixel_offset && *pixel_offset < masks_end.value()) {
    return fail("pixel data offset ", Hex{*pixel_offset}, " points into the bitmap header");
  }
  auto palette_end = read_palette(dib, l, masks_end.value(), pixel_offset);
  if (!palette_end) return palette_end.error();
  if (Status s = locate_pixels(dib, l, pixel_offset.value_or(palette_end.value())); !s)
    return s.error();

  Bitmap bitmap;
  bitmap.width = l.width;
  bitmap.height = l.height;
  bitmap.bits_per_pixel = l.bits_per_pixel;
  bitmap.compressed = l.is_rle();
  bitmap.header_size = l.header_size;
  Status pixels = l.is_rle() ? bmp::decode_rle(l, bitmap) : bmp::decode_rows(l, bitmap);
  if (!pixels) return pixels.error();
  bitmap.palette = std::move(l.palette);
  return bitmap;
}

}  // namespace

Result<Bitmap> decode_bmp_file(const ByteReader& file) {
  auto header = read_file_header(file);
  if (!header) return header.error();
  if (header.value().pixel_offset < kFileHeaderSize) {
    return fail("pixel data offset ", Hex{header.value().pixel_offset},
                " points into the file header");
  }
  return decode(file.from(kFileHeaderSize).value_or(ByteReader()),
                header.value().pixel_offset - kFileHeaderSize);
}

Result<Bitmap> decode_dib(const ByteReader& dib) { return decode(dib, std::nullopt); }

Result<Bitmap> decode_bmp(const ByteReader& bytes) {
  if (bytes.u16(0) == kFileSignature) return decode_bmp_file(bytes);
  return decode_dib(bytes);
}

}  // namespace pp

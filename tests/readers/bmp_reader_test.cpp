/*
 * Checks the BMP reader against images built in memory, with tables whose entries pair a layout,
 * or a change to one, with the expected result. Good layouts are decoded both as a bare DIB and as
 * a file, and must give the same top-down pixels. Bad ones must fail with the stated reason, so
 * the tables also pin down message wording, offsets and which check reports first. Most entries
 * start from pal8 and alter a few fields, which keeps the remaining fields valid.
 */
#include "host/readers/bmp_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/readers/bmp_builder.h"
#include "tests/readers/test_support.h"

namespace pp {
namespace {

using test::DibLayout;

// A 3 x 2 palette image whose stored (bottom-up) rows are {0, 1, 2} then {3, 4, 5}.
DibLayout pal8() {
  // With the default 40-byte header and 256 four-byte palette entries, the pixels start at 40 +
  // 1024 = 1064, the 0x428 seen in later messages. Each 3-byte row is padded to 4, giving 8 bytes
  // of pixel data.
  DibLayout s;
  s.palette = test::test_palette(256);
  s.pixels = test::pack_rows({{0, 1, 2}, {3, 4, 5}}, 8);
  return s;
}

std::vector<Rgb> colours(const std::vector<Rgb>& palette, const std::vector<uint8_t>& indices) {
  std::vector<Rgb> out;
  // at() throws if an expected index lies outside the palette, so a mistake in a table entry shows
  // up instead of reading stray memory.
  for (uint8_t i : indices) out.push_back(palette.at(i));
  return out;
}

struct Good {
  const char* what;
  // A function rather than a finished layout, so each entry can build its own from pal8 and change
  // it in place.
  std::function<DibLayout()> layout;
  std::vector<uint8_t> indices;  // expected, top-down; empty for direct colour
  std::vector<Rgb> pixels;       // expected, top-down; empty: the palette colours of indices
};

TEST(BmpReader, DecodesEachSupportedLayoutTopDown) {
  const std::vector<Rgb> palette = test::test_palette(256);
  const Good cases[] = {
      {"8-bit bottom-up", [] { return pal8(); }, {3, 4, 5, 0, 1, 2}, {}},
      {"8-bit top-down",
       [] {
         DibLayout s = pal8();
         // The stored rows stay the same; only the sign changes, so the first stored row is now
         // the top one.
         s.height = -2;
         return s;
       },
       {0, 1, 2, 3, 4, 5},
       {}},
      {"8-bit, short palette",
       [] {
         DibLayout s = pal8();
         // The count and the palette have to shrink together. With 6 entries the pixels begin at
         // 40 + 24 = 64, and a reader assuming 256 entries would look far past them.
         s.colours_used = 6;
         s.palette.resize(6);
         return s;
       },
       {3, 4, 5, 0, 1, 2},
       {}},
      {"8-bit OS/2 core header",
       [] {
         DibLayout s = pal8();
         // This header has 16-bit dimensions and no colour count, and its palette entries take 3
         // bytes instead of 4.
         s.header_size = 12;
         return s;
       },
       {3, 4, 5, 0, 1, 2},
       {}},
      {"8-bit V4 header",
       [] {
         DibLayout s = pal8();
         s.header_size = 108;
         return s;
       },
       {3, 4, 5, 0, 1, 2},
       {}},
      {"8-bit V5 header",
       [] {
         DibLayout s = pal8();
         s.header_size = 124;
         return s;
       },
       {3, 4, 5, 0, 1, 2},
       {}},
      {"8-bit, width 5 (rows padded to 8 bytes)",
       [] {
         DibLayout s = pal8();
         s.width = 5;
         s.height = 1;
         // Five bytes round up to a stride of 8, a case where the padding is not the single byte
         // of a 3-pixel row.
         s.pixels = test::pack_rows({{9, 8, 7, 6, 5}}, 8);
         return s;
       },
       {9, 8, 7, 6, 5},
       {}},
      {"4-bit",
       [] {
         DibLayout s = pal8();
         s.bits_per_pixel = 4;
         s.palette.resize(16);
         // The high nibble is the left pixel: {15, 1, 2} is stored as F1 20 00 00.
         s.pixels = test::pack_rows({{15, 1, 2}, {3, 4, 14}}, 4);
         return s;
       },
       {3, 4, 14, 15, 1, 2},
       {}},
      {"1-bit",
       [] {
         DibLayout s = pal8();
         s.bits_per_pixel = 1;
         s.palette.resize(2);
         // The highest bit is the left pixel: {1, 0, 1} is stored as A0 00 00 00.
         s.pixels = test::pack_rows({{1, 0, 1}, {0, 1, 1}}, 1);
         return s;
       },
       {0, 1, 1, 1, 0, 1},
       {}},
      {"RLE8 with a run, a literal, end of line and a skip",
       [] {
         DibLayout s = pal8();
         s.compression = 1;
         // Bottom row: 2 x index 7, 1 x index 9, end of line. Top row: skip one pixel (it keeps
         // index 0), 2 x index 5, end of bitmap.
         s.pixels = {2, 7, 1, 9, 0, 0, 0, 2, 1, 0, 2, 5, 0, 1};
         return s;
       },
       {0, 5, 5, 7, 7, 9},
       {}},
      {"RLE8 with an absolute run",
       [] {
         DibLayout s = pal8();
         s.compression = 1;
         s.height = 1;
         // 0, 3 announces three literal indices. Because three is odd, a zero byte follows to keep
         // the stream on a 16-bit boundary, and then 0, 1 ends the bitmap.
         s.pixels = {0, 3, 4, 5, 6, 0, 0, 1};
         return s;
       },
       {4, 5, 6},
       {}},
      {"RLE4",
       [] {
         DibLayout s = pal8();
         s.compression = 2;
         s.bits_per_pixel = 4;
         s.palette.resize(16);
         s.height = 1;
         s.pixels = {3, 0x12, 0, 1};  // run of 3 alternating 1, 2
         return s;
       },
       {1, 2, 1},
       {}},
      {"24-bit with padded rows",
       [] {
         DibLayout s;
         s.bits_per_pixel = 24;
         s.width = 1;
         // The stored rows are bottom-up, so the second pixel is expected first, and its bytes 4,
         // 5, 6 become red 6, green 5, blue 4.
         s.pixels = {1, 2, 3, 0, 4, 5, 6, 0};  // blue, green, red, padding
         return s;
       },
       {},
       {{6, 5, 4}, {3, 2, 1}}},
      {"16-bit default 5-5-5",
       [] {
         DibLayout s;
         s.bits_per_pixel = 16;
         s.width = 2;
         s.height = 1;
         // Little-endian 0x7C00 has all five red bits set and 0x001F all five blue bits, so both
         // must scale to a full 255, not 248.
         s.pixels = {0x00, 0x7C, 0x1F, 0x00};  // red, blue
         return s;
       },
       {},
       {{255, 0, 0}, {0, 0, 255}}},
      {"16-bit 5-6-5 bit fields",
       [] {
         DibLayout s;
         s.bits_per_pixel = 16;
         s.compression = 3;
         s.masks = {0xF800, 0x07E0, 0x001F};
         s.width = 2;
         s.height = 1;
         // 0x07E0 fills the six green bits. 0x0010 is blue 16 of 31, which scales to 131.6 and is
         // expected as 132.
         s.pixels = {0xE0, 0x07, 0x10, 0x00};  // green, half blue
         return s;
       },
       {},
       {{0, 255, 0}, {0, 0, 132}}},
      {"32-bit bit fields in a V3 header",
       [] {
         DibLayout s;
         s.header_size = 56;
         s.bits_per_pixel = 32;
         s.compression = 3;
         // Red sits in the lowest byte here, the reverse of the usual blue-first order, so a
         // reader that ignored the masks would swap red and blue. The fourth mask covers the byte
         // 40, which has no place in the expected Rgb.
         s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
         s.width = 1;
         s.height = 1;
         s.pixels = {10, 20, 30, 40};
         return s;
       },
       {},
       {{10, 20, 30}}},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.what);
    const DibLayout layout = c.layout();
    // decode_bmp takes either form, so the same expectations apply with and without the file
    // header.
    for (bool as_file : {false, true}) {
      std::vector<uint8_t> bytes = as_file ? test::make_bmp_file(layout) : test::make_dib(layout);
      auto bitmap = decode_bmp(ByteReader(bytes));
      // An ASSERT, because value() below needs a decoded bitmap; a failure ends the whole test,
      // not just this entry.
      ASSERT_TRUE(test::succeeded(bitmap));
      const Bitmap& b = bitmap.value();
      EXPECT_EQ(b.width, layout.width);
      EXPECT_EQ(b.height, layout.height < 0 ? -layout.height : layout.height);
      EXPECT_EQ(b.bits_per_pixel, layout.bits_per_pixel);
      EXPECT_EQ(b.header_size, layout.header_size);
      // Only the two RLE modes count as compressed; bit fields (3) store plain pixels.
      EXPECT_EQ(b.compressed, layout.compression == 1 || layout.compression == 2);
      EXPECT_EQ(b.indices, c.indices);
      // The full 256-entry palette serves shortened ones too, since resize keeps the leading
      // entries and their colours.
      EXPECT_EQ(b.pixels, c.pixels.empty() ? colours(palette, c.indices) : c.pixels);
    }
  }
}

struct Bad {
  const char* what;
  std::function<DibLayout()> layout;
  // Text expected in the error message; it may be just a part, as in the RLE skip entry.
  const char* expected;
};

template <class Change>
std::function<DibLayout()> pal8_with(Change change) {
  // Captures the change by value, because the returned function is called after pal8_with has
  // ended. Each call starts from a fresh pal8, so entries cannot affect one another.
  return [change] {
    DibLayout s = pal8();
    change(s);
    return s;
  };
}

TEST(BmpReader, RefusesMalformedAndUnsupportedImagesWithTheReason) {
  const Bad cases[] = {
      {"negative width", pal8_with([](DibLayout& s) { s.width = -3; }),
       "bitmap width -3 is not positive"},
      {"zero height", pal8_with([](DibLayout& s) { s.height = 0; }), "bitmap height 0 is invalid"},
      {"too wide", pal8_with([](DibLayout& s) { s.width = 16385; }),
       "bitmap size 16385 x 2 is outside 1..16384 per side"},
      {"too many pixels", pal8_with([](DibLayout& s) {
         // Both sides are exactly at the per-side limit, so only the limit on their product, here
         // 268435456, can refuse this.
         s.width = 16384;
         s.height = 16384;
       }),
       "bitmap size 16384 x 16384 has more than 67108864 pixels"},
      {"pixel data cut short", pal8_with([](DibLayout& s) { s.pixels.resize(7); }),
       "pixel data (8 bytes at offset 0x428) runs past the end of the data"},
      {"large image, little data", pal8_with([](DibLayout& s) {
         // At one byte per pixel this claims 16000000 bytes while 8 are present.
         s.width = 4000;
         s.height = 4000;
       }),
       "pixel data (16000000 bytes at offset 0x428) runs past the end of the data"},
      {"index past the palette", pal8_with([](DibLayout& s) {
         // Index 3 is still valid and 4 is not. The row {3, 4, 5} is the top one, so the first bad
         // pixel is column 1 of row 0, counted from the top.
         s.colours_used = 4;
         s.palette.resize(4);
       }),
       "pixel (1, 0) uses palette index 4 but the palette has 4 entries"},
      {"palette past the end", pal8_with([](DibLayout& s) { s.colours_used = 0x12345678; }),
       "palette (305419896 entries at offset 0x28) runs past the end of the data"},
      {"two planes", pal8_with([](DibLayout& s) { s.planes = 2; }),
       "bitmap has 2 planes (must be 1)"},
      {"absurd density", pal8_with([](DibLayout& s) { s.pixels_per_metre = 30000000; }),
       "implausible resolution 30000000 x 30000000 pixels per metre"},
      {"64 bits per pixel", pal8_with([](DibLayout& s) { s.bits_per_pixel = 64; }),
       "unsupported bit count 64"},
      {"JPEG", pal8_with([](DibLayout& s) {
         s.compression = 4;
         s.bits_per_pixel = 0;
       }),
       "unsupported compression: embedded JPEG"},
      {"PNG", pal8_with([](DibLayout& s) { s.compression = 5; }),
       "unsupported compression: embedded PNG"},
      {"unknown compression", pal8_with([](DibLayout& s) { s.compression = 9; }),
       "unsupported compression 9"},
      {"RLE8 at 4 bits", pal8_with([](DibLayout& s) {
         s.compression = 1;
         s.bits_per_pixel = 4;
       }),
       "unsupported combination of RLE8 with 4 bits per pixel"},
      {"OS/2 2.x header", pal8_with([](DibLayout& s) { s.header_size = 64; }),
       "unsupported bitmap header size 64 (OS/2 2.x)"},
      {"odd header size", pal8_with([](DibLayout& s) { s.header_size = 66; }),
       "invalid bitmap header size 66"},
      {"top-down RLE", pal8_with([](DibLayout& s) {
         s.compression = 1;
         s.height = -2;
         s.pixels = {0, 1};
       }),
       "compressed (RLE) bitmap is top-down (must be bottom-up)"},
      {"RLE run past the row", pal8_with([](DibLayout& s) {
         // A run of 4 in a row of 3 overflows at column 3. The offset in the message counts from
         // the start of the compressed data and lies just after the two-byte code.
         s.compression = 1;
         s.pixels = {4, 1, 0, 1};
       }),
       "compressed data at offset 0x2 paints outside the 3 x 2 image (column 3, row 0 from the "
       "bottom)"},
      {"RLE skip past the image", pal8_with([](DibLayout& s) {
         // 0, 2, 0, 5 moves zero columns right and five rows up, beyond a 2-row image, before the
         // run of one pixel.
         s.compression = 1;
         s.pixels = {0, 2, 0, 5, 1, 1, 0, 1};
       }),
       "paints outside the 3 x 2 image (column 0, row 5 from the bottom)"},
      {"RLE without an end", pal8_with([](DibLayout& s) {
         s.compression = 1;
         // One valid pixel and then nothing: the stream lacks the closing 0, 1.
         s.pixels = {1, 1};
       }),
       "compressed data ends at offset 0x2 without an end-of-bitmap code"},
      {"RLE literal cut short", pal8_with([](DibLayout& s) {
         s.compression = 1;
         // Promises three literal bytes and supplies one.
         s.pixels = {0, 3, 1};
       }),
       "compressed data ends inside the literal run at offset 0x2"},
      {"RLE far too small for its size", pal8_with([](DibLayout& s) {
         s.compression = 1;
         // 64000000 pixels is within the pixel limit and the stream is a valid end code, so the
         // refusal has to come from comparing the size with the data.
         s.width = 8000;
         s.height = 8000;
         s.pixels = {0, 1};
       }),
       "compressed bitmap of 8000 x 8000 is far larger than its 2 bytes of compressed data"},
      {"empty blue mask",
       [] {
         DibLayout s;
         s.bits_per_pixel = 16;
         s.compression = 3;
         s.masks = {0xFF00, 0x00FF, 0};
         // Two rows of three 16-bit pixels, each padded from 6 to 8 bytes, so the pixel data is
         // complete and only the mask is at fault.
         s.pixels.assign(16, 0);
         return s;
       },
       "unsupported bit fields: the blue mask is empty"},
      {"scattered green mask",
       [] {
         DibLayout s;
         s.bits_per_pixel = 32;
         s.compression = 3;
         // The green bits form two groups, 4 to 7 and 12 to 15, with a gap between them.
         s.masks = {0xFF0000, 0x0000F0F0, 0xFF};
         s.pixels.assign(24, 0);
         return s;
       },
       "unsupported bit fields: the green mask 0xf0f0 is not contiguous"},
      {"mask wider than the pixel",
       [] {
         DibLayout s;
         s.bits_per_pixel = 16;
         s.compression = 3;
         // The red bits are contiguous but run from 15 to 19, beyond a 16-bit pixel.
         s.masks = {0xF8000, 0x07E0, 0x1F};
         s.pixels.assign(16, 0);
         return s;
       },
       "bit fields red mask 0xf8000 exceeds 16 bits per pixel"},
      {"image size field beyond the data", pal8_with([](DibLayout& s) { s.size_image = 0x7FFFFFFF; }),
       "image size field (2147483647 bytes) is larger than the 8 bytes of pixel data present"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the bare DIB is decoded, so offsets in the messages count from the bitmap header.
    std::vector<uint8_t> bytes = test::make_dib(c.layout());
    auto bitmap = decode_dib(ByteReader(bytes));
    EXPECT_TRUE(test::fails_with(bitmap, c.expected));
    // EXPECT_TRUE carries on after a failure, so error() is read only if decoding really failed.
    if (!bitmap) {
      EXPECT_TRUE(test::well_formed_message(bitmap.error().message));
    }
  }
}

TEST(BmpReader, ChecksTheFileHeader) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* expected;
  };
  // Overwrites four bytes in little-endian order. The cases use it on the file size at byte 2 and
  // the pixel offset at byte 10.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  };
  const Case cases[] = {
      {"too small", [](auto& b) { b.resize(10); },
       "file is too small for a BMP file header (10 bytes)"},
      {"file size beyond the file", [&](auto& b) { put32(b, 2, 0x7FFFFFFF); },
       "file header gives a file size of 2147483647 bytes but the file has 1086"},
      {"pixel offset into the file header", [&](auto& b) { put32(b, 10, 4); },
       "pixel data offset 0x4 points into the file header"},
      {"pixel offset into the bitmap header", [&](auto& b) { put32(b, 10, 20); },
       "pixel data offset 0x6 points into the bitmap header"},
      {"pixel offset past the end", [&](auto& b) { put32(b, 10, 5000); },
       "pixel data offset 0x137a is past the end of the data (1072 bytes)"},
      {"no BM",
       [](auto& b) {
         b[0] = 'M';
         b[1] = 'B';
       },
       "no BM signature at the start of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An intact file has 14 + 40 + 1024 + 8 = 1086 bytes. Apart from the offset that falls inside
    // the file header, messages give pixel offsets relative to the DIB, 14 less than the stored
    // value: 20 becomes 0x6 and 5000 becomes 0x137a.
    std::vector<uint8_t> bytes = test::make_bmp_file(pal8());
    c.apply(bytes);
    EXPECT_TRUE(test::fails_with(decode_bmp_file(ByteReader(bytes)), c.expected));
  }
}

TEST(BmpReader, RefusesTruncatedHeaders) {
  struct Case {
    uint32_t header_size;
    // Bytes left after cutting. 40 and 8 keep the size field but not the header it announces; 2
    // cannot even hold the four-byte size field.
    size_t keep;
    const char* expected;
  };
  const Case cases[] = {
      {124, 40, "bitmap header (124 bytes) runs past the end of the data (40 bytes)"},
      {12, 8, "bitmap core header runs past the end of the data"},
      {40, 2, "data is too small for a bitmap header (2 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header_size);
    DibLayout s = pal8();
    s.header_size = c.header_size;
    std::vector<uint8_t> bytes = test::make_dib(s);
    bytes.resize(c.keep);
    EXPECT_TRUE(test::fails_with(decode_dib(ByteReader(bytes)), c.expected));
  }
}

TEST(BmpReader, UsesOnlyThePaletteEntriesBeforeThePixelsOfAnOs2File) {
  // An OS/2 file whose pixels start after 6 palette entries, not the 256 its depth implies.
  DibLayout s = pal8();
  s.header_size = 12;
  // The pixel offset is 14 + 12 + 6 * 3 = 44, and the 18 bytes between header and pixels are the
  // only sign that there are 6 entries. The pixels use indices up to 5, so all of them still fit.
  s.palette.resize(6);
  auto bitmap = decode_bmp_file(ByteReader(test::make_bmp_file(s)));
  ASSERT_TRUE(test::succeeded(bitmap));
  EXPECT_EQ(bitmap.value().palette.size(), 6u);
  EXPECT_EQ(bitmap.value().indices, (std::vector<uint8_t>{3, 4, 5, 0, 1, 2}));
}

}  // namespace
}  // namespace pp

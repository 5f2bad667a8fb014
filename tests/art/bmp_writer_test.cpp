#include "art/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
  return f.at(at) | f.at(at + 1) << 8 | f.at(at + 2) << 16 | static_cast<uint32_t>(f.at(at + 3)) << 24;
}
uint16_t u16(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>(f.at(at) | f.at(at + 1) << 8); }

// An image whose every pixel is distinct by position: index (x + 3y) mod palette size.
art::IndexedImage numbered(int width, int height, int colours) {
  art::IndexedImage image{.width = width, .height = height, .palette = {}, .pixels = {}};
  for (int i = 0; i < colours; ++i) image.palette.push_back({uint8_t(i), uint8_t(2 * i), uint8_t(255 - i)});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.pixels.push_back(static_cast<uint8_t>((x + 3 * y) % colours));
  return image;
}

struct Shape {
  int width;
  int height;
  uint32_t stride;
};

TEST(BmpWriter, HeadersPaletteAndBottomUpPaddedRows) {
  const Shape shapes[] = {{5, 3, 8}, {33, 2, 36}, {4, 4, 4}, {1, 1, 4}, {302, 2, 304}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    const art::IndexedImage image = numbered(s.width, s.height, 7);
    const std::vector<uint8_t> f = art::encode_bmp8(image);
    const uint32_t offset = 14 + 40 + 256 * 4;

    ASSERT_EQ(f.size(), offset + s.stride * s.height);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32(f, 2), f.size());
    EXPECT_EQ(u32(f, 6), 0u);
    EXPECT_EQ(u32(f, 10), offset);
    EXPECT_EQ(u32(f, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(u32(f, 18)), s.width);
    EXPECT_EQ(static_cast<int32_t>(u32(f, 22)), s.height);
    EXPECT_EQ(u16(f, 26), 1);
    EXPECT_EQ(u16(f, 28), 8);
    EXPECT_EQ(u32(f, 30), 0u);  // BI_RGB
    EXPECT_EQ(u32(f, 34), s.stride * s.height);
    EXPECT_EQ(u32(f, 46), 256u);

    for (int i = 0; i < 256; ++i) {
      const art::Rgb want = i < 7 ? image.palette[i] : art::kNothing;
      const size_t at = 54 + 4 * i;
      EXPECT_EQ((std::vector<uint8_t>(f.begin() + at, f.begin() + at + 4)), (std::vector<uint8_t>{want.b, want.g, want.r, 0}))
          << "palette entry " << i;
    }
    for (int row = 0; row < s.height; ++row) {
      const int y = s.height - 1 - row;  // the file starts with the bottom row
      const size_t start = offset + row * s.stride;
      for (int x = 0; x < s.width; ++x) EXPECT_EQ(f[start + x], image.pixels[y * s.width + x]) << x << "," << y;
      for (uint32_t pad = s.width; pad < s.stride; ++pad) EXPECT_EQ(f[start + pad], 0) << "padding of row " << y;
    }
  }
}

TEST(BmpWriter, RefusesImagesTheFormatCannotHold) {
  struct Case {
    const char* what;
    art::IndexedImage image;
  };
  art::IndexedImage big_palette = numbered(2, 2, 4);
  big_palette.palette.resize(257);
  art::IndexedImage short_pixels = numbered(3, 3, 4);
  short_pixels.pixels.pop_back();
  art::IndexedImage index_past_palette = numbered(3, 3, 4);
  index_past_palette.pixels[4] = 4;
  art::IndexedImage no_palette = numbered(2, 2, 1);
  no_palette.palette.clear();
  const Case cases[] = {
      {"zero width", {.width = 0, .height = 1, .palette = {art::kNothing}, .pixels = {}}},
      {"257 colours", big_palette},
      {"pixels missing", short_pixels},
      {"index past palette", index_past_palette},
      {"empty palette", no_palette},
  };
  for (const Case& c : cases) {
    size_t bytes_out = 0;
    EXPECT_THROW(art::write_bmp8(c.image, [&](const void*, size_t n) { bytes_out += n; }), std::invalid_argument) << c.what;
    EXPECT_EQ(bytes_out, 0u) << c.what << ": nothing may be written for a refused image";
  }
}

}  // namespace

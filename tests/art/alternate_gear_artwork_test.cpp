// The alternate gear gauge's bitmaps against its records: sizes, 8-bit palettes, pure black
// exactly where the host must see nothing, and the plate's window stripes under the pictures'.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/alternate_gear/alternate_gear.h"

namespace {

bool is_white(art::Rgb c) { return c.r >= 200 && c.g >= 200 && c.b >= 200; }
bool is_red(art::Rgb c) { return c.r >= 150 && c.g <= 70 && c.b <= 70; }
bool is_yellow(art::Rgb c) { return c.r >= 200 && c.g >= 160 && c.b <= 80; }
bool is_dark(art::Rgb c) { return c.r < 70 && c.g < 70 && c.b < 70; }

class AlternateGearArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  static const art::IndexedImage& image(uint32_t resource) {
    for (const art::Artwork& a : *artwork_)
      if (a.resource == resource) return a.image;
    throw std::runtime_error("no artwork for resource " + std::to_string(resource));
  }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* AlternateGearArtwork::artwork_ = nullptr;

TEST_F(AlternateGearArtwork, SevenEightBitImagesOfTheirSizesDrawnTheSameEveryTime) {
  struct Size {
    uint32_t resource;
    int width, height;
  };
  const Size sizes[] = {{0x1000, 52, 84}, {0x2000, 32, 48}, {0x2003, 32, 48}, {0x3000, 32, 13},
                        {0x3003, 32, 13}, {0x3006, 32, 13}, {0x3009, 32, 13}};
  ASSERT_EQ(artwork_->size(), std::size(sizes));
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const Size& s : sizes) {
    const art::IndexedImage& i = image(s.resource);
    EXPECT_EQ(i.width, s.width) << s.resource;
    EXPECT_EQ(i.height, s.height) << s.resource;
    const std::vector<uint8_t> bmp = art::encode_bmp8(i);
    EXPECT_EQ(bmp.at(28), 8) << "bits per pixel of " << s.resource;
    for (const art::Artwork& a : again)
      if (a.resource == s.resource) {
        EXPECT_EQ(art::encode_bmp8(a.image), bmp) << s.resource;
      }
  }
}

TEST_F(AlternateGearArtwork, PlateIsOpaqueButForItsRoundedCorners) {
  const art::IndexedImage& plate = image(kGearPlateImage);
  for (auto [x, y] : {std::pair{0, 0}, {51, 0}, {0, 83}, {51, 83}})
    EXPECT_EQ(plate.color_at(x, y), art::kNothing) << x << "," << y;
  // Away from the corners' curve, every pixel is paint.
  for (int y = 0; y < plate.height; ++y) {
    for (int x = 0; x < plate.width; ++x) {
      const bool in_corner = (x < 3 || x > plate.width - 4) && (y < 3 || y > plate.height - 4);
      if (!in_corner) {
        ASSERT_NE(plate.color_at(x, y), art::kNothing) << x << "," << y;
      }
    }
  }
}

TEST_F(AlternateGearArtwork, YellowStripesLetOnlyThePlatesDarkStripesShowThrough) {
  const art::IndexedImage& plate = image(kGearPlateImage);
  const art::IndexedImage& yellow = image(kGearWindowImage + 3);
  const int wx = GearWindow.header.position.x, wy = GearWindow.header.position.y;
  int see_through = 0, yellow_pixels = 0, plate_red = 0;
  for (int y = 0; y < kGearWindowHeight; ++y) {
    for (int x = 0; x < kGearWindowWidth; ++x) {
      const art::Rgb over = yellow.color_at(x, y);
      const art::Rgb under = plate.color_at(wx + x, wy + y);
      ASSERT_NE(under, art::kNothing) << "the plate's window is painted everywhere";
      if (is_red(under)) ++plate_red;
      if (over == art::kNothing) {
        ++see_through;
        EXPECT_TRUE(is_dark(under)) << "plate shows red at " << x << "," << y << " through the yellow picture";
      } else if (is_yellow(over)) {
        ++yellow_pixels;
      }
    }
  }
  const int all = kGearWindowWidth * kGearWindowHeight;
  EXPECT_GT(see_through, all / 4);
  EXPECT_GT(yellow_pixels, all / 4);
  EXPECT_GT(plate_red, all / 4) << "the plate's window has red stripes";
}

TEST_F(AlternateGearArtwork, WindowPicturesWordsOnNearBlackAndRedStripes) {
  for (uint32_t word : {kGearWindowImage, kGearWindowImage + 6}) {
    const art::IndexedImage& i = image(word);
    int white = 0;
    for (int y = 0; y < i.height; ++y) {
      for (int x = 0; x < i.width; ++x) {
        const art::Rgb c = i.color_at(x, y);
        ASSERT_NE(c, art::kNothing) << word << " at " << x << "," << y;
        if (is_white(c)) ++white;
      }
    }
    EXPECT_GT(white, 20) << word;
    // A margin of near-black all round the word.
    for (int x = 0; x < i.width; ++x) EXPECT_TRUE(is_dark(i.color_at(x, 0)) && is_dark(i.color_at(x, 12))) << word;
    for (int y = 0; y < i.height; ++y) EXPECT_TRUE(is_dark(i.color_at(0, y)) && is_dark(i.color_at(31, y))) << word;
  }
  const art::IndexedImage& red = image(kGearWindowImage + 9);
  int bright = 0, dark_red = 0;
  for (int y = 0; y < red.height; ++y) {
    for (int x = 0; x < red.width; ++x) {
      const art::Rgb c = red.color_at(x, y);
      ASSERT_NE(c, art::kNothing);
      EXPECT_GT(c.r, c.g + 40) << x << "," << y;
      if (c.r >= 170) ++bright;
      if (c.r < 110) ++dark_red;
    }
  }
  EXPECT_GT(bright, 100);
  EXPECT_GT(dark_red, 100);
}

TEST_F(AlternateGearArtwork, HandleFillsItsSeventeenRowsAndNothingElse) {
  struct Case {
    uint32_t resource;
    int first_row;
  };
  for (const Case& c : {Case{kGearLeverImage, 0}, Case{kGearLeverImage + 3, kGearLeverHeight - kGearHandleRows}}) {
    const art::IndexedImage& lever = image(c.resource);
    int white = 0;
    for (int y = 0; y < lever.height; ++y) {
      const bool handle_row = y >= c.first_row && y < c.first_row + kGearHandleRows;
      for (int x = 0; x < lever.width; ++x) {
        const art::Rgb px = lever.color_at(x, y);
        if (!handle_row) {
          ASSERT_EQ(px, art::kNothing) << c.resource << " at " << x << "," << y;
        } else if (x >= 3 && x < lever.width - 3) {
          ASSERT_NE(px, art::kNothing) << c.resource << " at " << x << "," << y;
          if (is_white(px)) ++white;
        }
      }
    }
    // Red body at the handle's ends, white GEAR lettering across its middle.
    EXPECT_TRUE(is_red(lever.color_at(2, c.first_row + 7))) << c.resource;
    EXPECT_TRUE(is_red(lever.color_at(29, c.first_row + 7))) << c.resource;
    EXPECT_GT(white, 30) << c.resource;
  }
}

TEST_F(AlternateGearArtwork, HandleTravelsOverTheSlotAndTheIconsStayApart) {
  const art::IndexedImage& plate = image(kGearPlateImage);
  const int lx = GearLever.header.position.x, ly = GearLever.header.position.y;
  // The slot: dark down the middle of the lever's picture between the two handle places.
  for (int y = ly + kGearHandleRows; y < ly + kGearLeverHeight - kGearHandleRows; ++y)
    EXPECT_TRUE(is_dark(plate.color_at(lx + kGearLeverWidth / 2, y))) << y;
  EXPECT_GE(ly, GearWindow.header.position.y + kGearWindowHeight) << "the lever lies below the window";
  EXPECT_LE(lx + kGearLeverWidth, kGearPlateWidth);
  EXPECT_LE(ly + kGearLeverHeight, kGearPlateHeight);
}

}  // namespace

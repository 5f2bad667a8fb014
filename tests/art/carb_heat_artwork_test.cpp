// The carburettor heat lever's bitmaps against its records: the strip's painted rows and columns,
// the grip opaque but for its corners, and the rod continuing the strip's shaft into the grip.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/carb_heat/carb_heat.h"

namespace {

bool is_white(art::Rgb c) { return c.r >= 200 && c.g >= 200 && c.b >= 200; }
bool is_grey(art::Rgb c) { return c.r >= 60 && c.r <= 200 && std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12; }

class CarbHeatArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  static const art::IndexedImage& image(uint32_t resource) {
    for (const art::Artwork& a : *artwork_)
      if (a.resource == resource) return a.image;
    throw std::runtime_error("no artwork for resource " + std::to_string(resource));
  }
  // Rows holding paint within the columns [x0, x1] of the strip.
  static std::vector<int> painted_rows(int x0, int x1, int y0, int y1) {
    const art::IndexedImage& s = image(kCarbStripImage);
    std::vector<int> rows;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (s.color_at(x, y) != art::kNothing) {
          rows.push_back(y);
          break;
        }
      }
    }
    return rows;
  }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* CarbHeatArtwork::artwork_ = nullptr;

TEST_F(CarbHeatArtwork, ThreeEightBitImagesOfTheirSizes) {
  ASSERT_EQ(artwork_->size(), 3u);
  struct Size {
    uint32_t resource;
    int width, height;
  };
  for (const Size& s : {Size{kCarbStripImage, 26, 100}, Size{kCarbKnobImage, 21, 32}, Size{kCarbRodImage, 10, 19}}) {
    EXPECT_EQ(image(s.resource).width, s.width) << s.resource;
    EXPECT_EQ(image(s.resource).height, s.height) << s.resource;
    EXPECT_EQ(art::encode_bmp8(image(s.resource)).at(28), 8) << s.resource;
  }
}

TEST_F(CarbHeatArtwork, StripShaftGuideLineAndBlock) {
  const art::IndexedImage& s = image(kCarbStripImage);
  // The white shaft, columns 18 to 20, from below the block to row 48; nothing beside it.
  for (int y = 11; y <= 48; ++y) {
    for (int x = 18; x <= 20; ++x) EXPECT_TRUE(is_white(s.color_at(x, y)) || s.color_at(x, y).r >= 170) << x << "," << y;
    EXPECT_EQ(s.color_at(21, y), art::kNothing) << y;
  }
  // The grey guide line on below it to row 88, then nothing.
  for (int y = 49; y <= 88; ++y) {
    EXPECT_TRUE(is_grey(s.color_at(19, y))) << y;
    EXPECT_EQ(s.color_at(18, y), art::kNothing) << y;
    EXPECT_EQ(s.color_at(20, y), art::kNothing) << y;
  }
  EXPECT_EQ(s.color_at(19, 89), art::kNothing);
  EXPECT_EQ(s.color_at(19, 90), art::kNothing);
  // The grey block in rows 0 to 10 and the white arrowhead left of it, pointing left.
  EXPECT_TRUE(is_grey(s.color_at(22, 5)));
  EXPECT_EQ(painted_rows(21, 25, 0, 99), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(is_white(s.color_at(8, 5)));
  EXPECT_EQ(s.color_at(8, 0), art::kNothing) << "the arrowhead narrows to its tip";
  EXPECT_EQ(s.color_at(2, 5), art::kNothing);
  EXPECT_NE(s.color_at(4, 5), art::kNothing);
}

TEST_F(CarbHeatArtwork, ColdAndHotLetteringInTheirRows) {
  // Left of the shaft below the arrowhead, only COLD's rows are painted.
  EXPECT_EQ(painted_rows(0, 17, 11, 99), (std::vector<int>{17, 18, 19, 20, 21, 91, 92, 93, 94, 95}));
  // Below the guide line, only HOT's rows.
  EXPECT_EQ(painted_rows(0, 25, 89, 99), (std::vector<int>{91, 92, 93, 94, 95}));
  const art::IndexedImage& s = image(kCarbStripImage);
  int grey = 0;
  for (int y = 17; y <= 21; ++y)
    for (int x = 0; x < 18; ++x) grey += is_grey(s.color_at(x, y));
  EXPECT_GT(grey, 25) << "COLD in grey letters";
}

TEST_F(CarbHeatArtwork, GripIsOpaqueButForItsCorners) {
  const art::IndexedImage& k = image(kCarbKnobImage);
  for (auto [x, y] : {std::pair{0, 0}, {20, 0}, {0, 31}, {20, 31}}) EXPECT_EQ(k.color_at(x, y), art::kNothing);
  for (int y = 0; y < k.height; ++y) {
    for (int x = 0; x < k.width; ++x) {
      const bool corner = (x < 2 || x > 18) && (y < 2 || y > 29);
      if (!corner) {
        ASSERT_NE(k.color_at(x, y), art::kNothing) << x << "," << y;
      }
    }
  }
  // Light upper rim, dark body, grey lower edge, a highlight in the middle.
  const art::Rgb rim = k.color_at(10, 1), body = k.color_at(17, 10), lower = k.color_at(10, 30);
  const art::Rgb middle = k.color_at(9, 15);
  EXPECT_GT(rim.r, 130);
  EXPECT_LT(body.r, 70);
  EXPECT_GT(lower.r, body.r + 25);
  EXPECT_GT(middle.r, 150);
}

TEST_F(CarbHeatArtwork, RodContinuesTheShaftAndBendsDownToTheGripAtHot) {
  const art::IndexedImage& rod = image(kCarbRodImage);
  const int rx = CarbRod.header.position.x, ry = CarbRod.header.position.y;
  for (int y = 0; y <= 9; ++y) {
    for (int x = 0; x < rod.width; ++x) {
      const bool shaft = x >= 7;
      EXPECT_EQ(rod.color_at(x, y) != art::kNothing, shaft) << x << "," << y;
    }
  }
  EXPECT_EQ(rx + 7, 18) << "the rod's straight part stands on the strip's shaft columns";
  EXPECT_EQ(ry, 48);
  // Its lower end, at HOT, sits just above the grip's top edge, near the grip's middle.
  int sum = 0, count = 0;
  for (int x = 0; x < rod.width; ++x)
    if (is_white(rod.color_at(x, rod.height - 1))) sum += x, ++count;
  ASSERT_GT(count, 0) << "the bend reaches the rod's last row";
  const double end_column = rx + static_cast<double>(sum) / count;
  const double grip_middle = CarbKnob.header.position.x + (kCarbKnobWidth - 1) / 2.0;
  EXPECT_NEAR(end_column, grip_middle, 1.5);
  EXPECT_LT(ry + kCarbRodHeight - 1, CarbKnob.header.position.y);
  EXPECT_GE(ry + kCarbRodHeight + 2, CarbKnob.header.position.y);
}

// The drag area spans the strip's width, and the grip's middle stays inside it over the whole
// travel, from HOT (position 0) to COLD (16384).
TEST_F(CarbHeatArtwork, DragAreaCoversTheGripOverItsTravel) {
  const MouseBox area = CarbMouseList[1].box;
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.width, image(kCarbStripImage).width);
  for (double position : {0.0, 16384.0}) {
    const double top = CarbKnob.header.position.y + position * CarbKnob.y_scale;
    const double middle = top + (kCarbKnobHeight - 1) / 2.0;
    EXPECT_GE(middle, area.y) << position;
    EXPECT_LT(middle, area.y + area.height) << position;
  }
}

}  // namespace

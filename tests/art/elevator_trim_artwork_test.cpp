// The elevator trim indicator's bitmaps: sizes, where the image is nothing, the nine marks on
// their rows (the middle one red, the grey ones darkening downwards), the ribbed wheel under the
// bar's travel, and the bar's one colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/elevator_trim/elevator_trim.h"

namespace {

const art::Artwork& find(const std::vector<art::Artwork>& all, uint32_t resource) {
  for (const art::Artwork& a : all)
    if (a.resource == resource) return a;
  throw std::runtime_error("no artwork for resource " + std::to_string(resource));
}

int brightness(art::Rgb c) { return (c.r + c.g + c.b) / 3; }
bool is_red(art::Rgb c) { return c.r >= 130 && c.g <= 60 && c.b <= 60; }
bool is_grey(art::Rgb c) { return std::abs(c.r - c.g) <= 8 && std::abs(c.g - c.b) <= 8; }

// The mark whose rows hold `row`, or -1: rows 13-18, 31-36, ..., 157-162.
int mark_at(int row) {
  for (int i = 0; i < 9; ++i)
    if (row >= 13 + 18 * i && row <= 18 + 18 * i) return i;
  return -1;
}

class ElevatorTrimArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  const art::IndexedImage& face() const { return find(*artwork_, kElevatorTrimFaceImage).image; }
  const art::IndexedImage& bar() const { return find(*artwork_, kElevatorTrimBarImage).image; }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* ElevatorTrimArtwork::artwork_ = nullptr;

TEST_F(ElevatorTrimArtwork, ImagesHaveTheirSizesAndDrawTheSameBytesEveryTime) {
  ASSERT_EQ(artwork_->size(), 2u);
  EXPECT_EQ(face().width, 106);
  EXPECT_EQ(face().height, 182);
  EXPECT_EQ(bar().width, 22);
  EXPECT_EQ(bar().height, 6);
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const art::Artwork& a : *artwork_) {
    EXPECT_LE(a.image.palette.size(), 256u);
    EXPECT_EQ(art::encode_bmp8(a.image), art::encode_bmp8(find(again, a.resource).image)) << a.resource;
  }
}

TEST_F(ElevatorTrimArtwork, NothingLeftOfTheBezelAndBelowIt_PaintEverywhereElse) {
  const art::IndexedImage& f = face();
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const bool outside = x <= 43 || y >= 180;
      ASSERT_EQ(art::is_nothing(f.color_at(x, y)), outside) << x << "," << y;
    }
  }
}

TEST_F(ElevatorTrimArtwork, NineMarksOnTheirRowsAcrossColumns92To105) {
  const art::IndexedImage& f = face();
  for (int y = 0; y < 180; ++y) {
    const int mark = mark_at(y);
    for (int x = 92; x <= 105; ++x) {
      const art::Rgb c = f.color_at(x, y);
      if (mark == 4) {
        EXPECT_TRUE(is_red(c)) << "middle mark at " << x << "," << y;
      } else if (mark >= 0) {
        EXPECT_TRUE(is_grey(c) && brightness(c) >= 75) << "grey mark at " << x << "," << y;
      } else {
        EXPECT_LT(brightness(c), 50) << "between the marks at " << x << "," << y;
      }
    }
  }
  // The marks reach no further left than column 92.
  for (int y = 13; y <= 162; ++y) EXPECT_LT(brightness(f.color_at(91, y)), 90) << "row " << y;
}

TEST_F(ElevatorTrimArtwork, GreyMarksDarkenDownwards) {
  auto body = [&](int mark) { return brightness(face().color_at(98, 15 + 18 * mark)); };
  const int order[] = {0, 1, 2, 3, 5, 6, 7, 8};
  for (int i = 0; i + 1 < 8; ++i) EXPECT_GT(body(order[i]), body(order[i + 1])) << "marks " << order[i] << ", " << order[i + 1];
}

// Down the bar's middle column the wheel shows ribs: alternating dark grooves and lit crowns
// all along the bar's travel over the marks (rows 16 to 165), crowded towards the ends.
TEST_F(ElevatorTrimArtwork, WheelUnderTheBarIsRibbed) {
  const art::IndexedImage& f = face();
  std::vector<int> grooves;
  for (int y = 10; y <= 170; ++y) {
    const int here = brightness(f.color_at(68, y));
    if (here < brightness(f.color_at(68, y - 1)) && here <= brightness(f.color_at(68, y + 1))) grooves.push_back(y);
  }
  ASSERT_GE(grooves.size(), 16u);
  EXPECT_LE(grooves.front(), 20);
  EXPECT_GE(grooves.back(), 160);
  // Ribs are widest apart in the middle of the slot and closer where the rim turns away.
  int widest_middle = 0, widest_at_ends = 0;
  for (size_t i = 1; i < grooves.size(); ++i) {
    const int gap = grooves[i] - grooves[i - 1];
    if (grooves[i - 1] >= 60 && grooves[i] <= 120) widest_middle = std::max(widest_middle, gap);
    if (grooves[i] <= 35 || grooves[i - 1] >= 145) widest_at_ends = std::max(widest_at_ends, gap);
  }
  EXPECT_GT(widest_middle, widest_at_ends);
  // The wheel is dark grey, not coloured.
  for (int y = 20; y < 160; y += 7) EXPECT_TRUE(is_grey(f.color_at(68, y))) << "row " << y;
}

TEST_F(ElevatorTrimArtwork, BarIsOneLightGrey) {
  const art::IndexedImage& b = bar();
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) ASSERT_EQ(b.color_at(x, y), (art::Rgb{180, 180, 182})) << x << "," << y;
}

}  // namespace

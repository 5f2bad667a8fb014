// The rudder trim indicator's bitmaps: sizes, where the image is nothing, the nine marks in their
// columns (the middle one red, the others near-white), the ribbed wheel under the bar's travel,
// and the bar's one colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/rudder_trim/rudder_trim.h"

namespace {

// The reference points into the vector passed in, which must outlive it. A missing resource
// throws, which fails the test that asked.
const art::Artwork& find(const std::vector<art::Artwork>& all, uint32_t resource) {
  for (const art::Artwork& a : all)
    if (a.resource == resource) return a;
  throw std::runtime_error("no artwork for resource " + std::to_string(resource));
}

int brightness(art::Rgb c) { return (c.r + c.g + c.b) / 3; }
bool is_red(art::Rgb c) { return c.r >= 130 && c.g <= 60 && c.b <= 60; }
bool is_grey(art::Rgb c) { return std::abs(c.r - c.g) <= 8 && std::abs(c.g - c.b) <= 8; }

struct Columns {
  int from, to;
};
// Both ends are inclusive. The marks mirror each other about column 89.5: the first starts at 14
// and the last ends at 165, which add up to 179, as do 20 and 159. The middle mark is six columns
// wide, the others seven.
constexpr Columns kMarks[] = {{14, 20}, {32, 38}, {50, 56}, {68, 74}, {87, 92},
                              {105, 111}, {123, 129}, {141, 147}, {159, 165}};
constexpr int kRedMark = 4;

int mark_at(int column) {
  for (int i = 0; i < 9; ++i)
    if (column >= kMarks[i].from && column <= kMarks[i].to) return i;
  return -1;
}

class RudderTrimArtwork : public testing::Test {
 protected:
  // The artwork is drawn once and shared by the tests of this suite, which only read it.
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  const art::IndexedImage& face() const { return find(*artwork_, kRudderTrimFaceImage).image; }
  const art::IndexedImage& bar() const { return find(*artwork_, kRudderTrimBarImage).image; }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* RudderTrimArtwork::artwork_ = nullptr;

TEST_F(RudderTrimArtwork, ImagesHaveTheirSizesAndDrawTheSameBytesEveryTime) {
  ASSERT_EQ(artwork_->size(), 2u);
  EXPECT_EQ(face().width, 182);
  EXPECT_EQ(face().height, 106);
  EXPECT_EQ(bar().width, 6);
  EXPECT_EQ(bar().height, 22);
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const art::Artwork& a : *artwork_) {
    EXPECT_LE(a.image.palette.size(), 256u);
    EXPECT_EQ(art::encode_bmp8(a.image), art::encode_bmp8(find(again, a.resource).image)) << a.resource;
  }
}

TEST_F(RudderTrimArtwork, NothingAboveTheBezel_PaintEverywhereElse) {
  // Equality checks both directions: rows 0 to 41 must be entirely nothing, and from row 42 down
  // not one pixel may be.
  const art::IndexedImage& f = face();
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) ASSERT_EQ(art::is_nothing(f.color_at(x, y)), y <= 41) << x << "," << y;
}

TEST_F(RudderTrimArtwork, NineMarksInTheirColumnsAcrossRows92To104) {
  const art::IndexedImage& f = face();
  for (int x = 0; x < f.width; ++x) {
    const int mark = mark_at(x);
    for (int y = 92; y <= 104; ++y) {
      const art::Rgb c = f.color_at(x, y);
      if (mark == kRedMark) {
        EXPECT_TRUE(is_red(c)) << "middle mark at " << x << "," << y;
      } else if (mark >= 0) {
        // The lower limit of 150 covers a mark's edge columns too; the stricter one for its body
        // comes after this loop.
        EXPECT_TRUE(is_grey(c) && brightness(c) >= 150) << "near-white mark at " << x << "," << y;
      } else {
        EXPECT_LT(brightness(c), 50) << "between the marks at " << x << "," << y;
      }
    }
    // Nothing of the marks above row 92 or below row 104.
    EXPECT_LT(brightness(f.color_at(x, 91)), 90) << "column " << x;
    EXPECT_LT(brightness(f.color_at(x, 105)), 90) << "column " << x;
  }
  // The bodies of the near-white marks are near-white indeed.
  for (int i = 0; i < 9; ++i) {
    // The red mark could not pass: with green and blue at most 60, its brightness is at most (255
    // + 60 + 60) / 3 = 125.
    if (i == kRedMark) continue;
    // Three columns in is the centre of a seven-column mark, such as 17 for 14 to 20.
    EXPECT_GE(brightness(f.color_at(kMarks[i].from + 3, 98)), 220) << "mark " << i;
  }
}

TEST_F(RudderTrimArtwork, WheelUnderTheBarIsRibbed) {
  const art::IndexedImage& f = face();
  std::vector<int> grooves;
  for (int x = 10; x <= 171; ++x) {
    const int here = brightness(f.color_at(x, 65));
    // A groove is a local minimum of brightness along row 65. The strict test on the left and the
    // loose one on the right count a flat bottom once: in 90, 40, 40, 90 only the first 40
    // qualifies.
    if (here < brightness(f.color_at(x - 1, 65)) && here <= brightness(f.color_at(x + 1, 65))) grooves.push_back(x);
  }
  // This must stop the test on failure, because front() and back() need a list that is not empty.
  ASSERT_GE(grooves.size(), 16u);
  EXPECT_LE(grooves.front(), 20);
  EXPECT_GE(grooves.back(), 160);
  int widest_middle = 0, widest_at_ends = 0;
  for (size_t i = 1; i < grooves.size(); ++i) {
    const int gap = grooves[i] - grooves[i - 1];
    // A gap counts for the middle only if both its grooves lie within columns 60 to 120, and for
    // the ends only if it lies wholly at or left of 35, or at or right of 145. Gaps elsewhere are
    // ignored.
    if (grooves[i - 1] >= 60 && grooves[i] <= 120) widest_middle = std::max(widest_middle, gap);
    if (grooves[i] <= 35 || grooves[i - 1] >= 145) widest_at_ends = std::max(widest_at_ends, gap);
  }
  // Ribs on a round wheel seen from the side crowd together towards its ends. Evenly spaced
  // grooves would fail here.
  EXPECT_GT(widest_middle, widest_at_ends);
  for (int x = 20; x < 160; x += 7) EXPECT_TRUE(is_grey(f.color_at(x, 65))) << "column " << x;
}

TEST_F(RudderTrimArtwork, BarIsOneNearWhite) {
  const art::IndexedImage& b = bar();
  // The match is exact, so a softened edge or a transparent corner fails. The parentheses around
  // the colour keep the macro from splitting it at its commas.
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) ASSERT_EQ(b.color_at(x, y), (art::Rgb{236, 236, 240})) << x << "," << y;
}

}  // namespace

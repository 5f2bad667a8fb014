// The tachometer's bitmaps against the records the host reads: sizes, transparency where the
// host expects it, and marks under every needle table point.
#include <gtest/gtest.h>

#include <cmath>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "art/scale.h"
#include "gauges/tachometer/tachometer.h"

namespace {

const art::Artwork& find(const std::vector<art::Artwork>& all, uint32_t resource) {
  for (const art::Artwork& a : all)
    if (a.resource == resource) return a;
  throw std::runtime_error("no artwork for resource " + std::to_string(resource));
}

bool is_white(art::Rgb c) { return c.r >= 200 && c.g >= 200 && c.b >= 200; }

class TachometerArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  const art::IndexedImage& face() const { return find(*artwork_, kRpmFaceImage).image; }
  const art::IndexedImage& needle() const { return find(*artwork_, kRpmNeedleImage).image; }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* TachometerArtwork::artwork_ = nullptr;

TEST_F(TachometerArtwork, ImagesHaveTheirSizesAndDrawTheSameBytesEveryTime) {
  ASSERT_EQ(artwork_->size(), 2u);
  EXPECT_EQ(face().width, 302);
  EXPECT_EQ(face().height, 302);
  EXPECT_EQ(needle().width, 130);
  EXPECT_EQ(needle().height, 21);
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const art::Artwork& a : *artwork_)
    EXPECT_EQ(art::encode_bmp8(a.image), art::encode_bmp8(find(again, a.resource).image)) << a.resource;
}

TEST_F(TachometerArtwork, EveryTablePointIsOnItsWhiteTick) {
  for (const NonlinearityEntry& row : RpmNeedleTable) {
    bool on_tick = false;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (std::hypot(dx, dy) <= 1.5 && is_white(face().color_at(row.point.x + dx, row.point.y + dy))) on_tick = true;
      }
    }
    EXPECT_TRUE(on_tick) << "no tick at the point of " << row.value << " rpm";
    // Beyond the outer end of the tick there is only dial paint.
    const art::Point pivot{150, 150};
    const art::Point beyond = art::polar(pivot, art::angle_of(pivot, {double(row.point.x), double(row.point.y)}),
                                         std::hypot(row.point.x - 150.0, row.point.y - 150.0) + 4.0);
    EXPECT_FALSE(is_white(face().color_at(std::lround(beyond.x), std::lround(beyond.y))))
        << "the " << row.value << " rpm tick runs past its point";
  }
}

TEST_F(TachometerArtwork, RedBarBetween2700And2800) {
  const art::NeedleScale scale = art::NeedleScale::from_table(RpmNeedle.header.position, RpmNeedleTable);
  const art::Point mid = scale.at(2750, 6.0);
  const art::Rgb c = face().color_at(std::lround(mid.x), std::lround(mid.y));
  EXPECT_GE(c.r, 150);
  EXPECT_LE(c.g, 80);
  const art::Point outside = scale.at(2650, 6.0);  // between ticks, off the bar: dial paint
  const art::Rgb d = face().color_at(std::lround(outside.x), std::lround(outside.y));
  EXPECT_LT(d.r, 60);
}

TEST_F(TachometerArtwork, PureBlackOnlyOutsideTheInstrument) {
  const art::IndexedImage& f = face();
  const art::Point corners[] = {{0, 0}, {301, 0}, {0, 301}, {301, 301}};
  for (art::Point p : corners) EXPECT_EQ(f.color_at(int(p.x), int(p.y)), art::kNothing) << p.x << "," << p.y;
  // Within the bezel (outer radius 150 around the pivot, less its antialiased edge) nothing is
  // transparent.
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      if (std::hypot(x - 150.0, y - 150.0) <= 148.0) {
        ASSERT_NE(f.color_at(x, y), art::kNothing) << x << "," << y;
      }
    }
  }
}

TEST_F(TachometerArtwork, NeedleReachesItsTipAndStandsOnBlack) {
  const art::IndexedImage& n = needle();
  struct Case {
    int x, y;
    bool painted;
  };
  const Case cases[] = {
      {129, 10, true},   // tip
      {129, 0, false},   // beside the tip
      {129, 20, false},
      {10, 0, true},     // widest, full height, at the pivot column
      {10, 20, true},
      {10, 10, true},    // pivot
      {0, 10, true},     // end of the tail
      {0, 0, false},
      {60, 3, false},    // beside the slim pointer
  };
  for (const Case& c : cases) EXPECT_EQ(n.color_at(c.x, c.y) != art::kNothing, c.painted) << c.x << "," << c.y;
}

}  // namespace

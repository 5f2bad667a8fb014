// The engine gauge's bitmaps as drawn: sizes, the same bytes every time, pure black only outside
// the instrument and around the needles, and needle shapes with their tips and pivots where the
// needle elements say. Where the table points fall on the face is tested through the host
// (tests/gauges/engine_gauge_test.cpp), against the bitmap the module carries.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/engine_gauge/engine_gauge.h"

namespace {

const art::Artwork& find(const std::vector<art::Artwork>& all, uint32_t resource) {
  for (const art::Artwork& a : all)
    if (a.resource == resource) return a;
  throw std::runtime_error("no artwork for resource " + std::to_string(resource));
}

class EngineGaugeArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  static const art::IndexedImage& image(uint32_t resource) { return find(*artwork_, resource).image; }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* EngineGaugeArtwork::artwork_ = nullptr;

TEST_F(EngineGaugeArtwork, ImagesHaveTheirSizesAndDrawTheSameBytesEveryTime) {
  ASSERT_EQ(artwork_->size(), 3u);
  const struct {
    uint32_t resource;
    int width, height;
  } sizes[] = {{kOilFaceImage, 302, 302}, {kOilTempNeedleImage, 110, 11}, {kOilPressNeedleImage, 62, 7}};
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const auto& s : sizes) {
    EXPECT_EQ(image(s.resource).width, s.width) << s.resource;
    EXPECT_EQ(image(s.resource).height, s.height) << s.resource;
    EXPECT_LE(image(s.resource).palette.size(), 256u);
    EXPECT_EQ(art::encode_bmp8(image(s.resource)), art::encode_bmp8(find(again, s.resource).image)) << s.resource;
  }
}

TEST_F(EngineGaugeArtwork, PureBlackOnlyOutsideTheBezel) {
  const art::IndexedImage& face = image(kOilFaceImage);
  for (auto [x, y] : {std::pair{0, 0}, {301, 0}, {0, 301}, {301, 301}, {40, 3}})
    EXPECT_EQ(face.color_at(x, y), art::kNothing) << x << "," << y;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x)
      if (std::hypot(x - 151.0, y - 151.0) <= 148.0) ASSERT_NE(face.color_at(x, y), art::kNothing) << x << "," << y;
}

TEST_F(EngineGaugeArtwork, NeedlesTaperFromTheirButtToTheirTipOnPureBlack) {
  struct Case {
    uint32_t resource;
    int x, y;
    bool painted;
  };
  const Case cases[] = {
      {kOilTempNeedleImage, 109, 5, true},   // tip
      {kOilTempNeedleImage, 109, 3, false},
      {kOilTempNeedleImage, 1, 5, true},     // pivot
      {kOilTempNeedleImage, 5, 0, true},     // the full 11 pixels near the butt
      {kOilTempNeedleImage, 5, 10, true},
      {kOilTempNeedleImage, 0, 0, false},    // rounded butt: its corners are empty
      {kOilTempNeedleImage, 0, 10, false},
      {kOilTempNeedleImage, 80, 1, false},   // tapered
      {kOilPressNeedleImage, 61, 3, true},   // tip
      {kOilPressNeedleImage, 61, 1, false},
      {kOilPressNeedleImage, 4, 3, true},    // pivot
      {kOilPressNeedleImage, 3, 0, true},    // the full 7 pixels near the butt
      {kOilPressNeedleImage, 3, 6, true},
      {kOilPressNeedleImage, 0, 0, false},
      {kOilPressNeedleImage, 45, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image(c.resource).color_at(c.x, c.y) != art::kNothing, c.painted) << c.resource << ": " << c.x << "," << c.y;
}

}  // namespace

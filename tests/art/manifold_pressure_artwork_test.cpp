// The manifold pressure gauge's bitmaps as drawn: sizes, the same bytes every time, a dial of
// (8, 8, 8) with pure black only outside the bezel, and the tachometer's needle shape. Where the
// table points fall on the face is tested through the host (tests/gauges/manifold_pressure_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/manifold_pressure/manifold_pressure.h"

namespace {

const art::Artwork& find(const std::vector<art::Artwork>& all, uint32_t resource) {
  for (const art::Artwork& a : all)
    if (a.resource == resource) return a;
  throw std::runtime_error("no artwork for resource " + std::to_string(resource));
}

class ManifoldPressureArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  static const art::IndexedImage& image(uint32_t resource) { return find(*artwork_, resource).image; }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* ManifoldPressureArtwork::artwork_ = nullptr;

TEST_F(ManifoldPressureArtwork, ImagesHaveTheirSizesAndDrawTheSameBytesEveryTime) {
  ASSERT_EQ(artwork_->size(), 2u);
  EXPECT_EQ(image(kMpFaceImage).width, 302);
  EXPECT_EQ(image(kMpFaceImage).height, 302);
  EXPECT_EQ(image(kMpNeedleImage).width, 130);
  EXPECT_EQ(image(kMpNeedleImage).height, 21);
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const art::Artwork& a : *artwork_)
    EXPECT_EQ(art::encode_bmp8(a.image), art::encode_bmp8(find(again, a.resource).image)) << a.resource;
}

TEST_F(ManifoldPressureArtwork, NearBlackDialAndPureBlackOnlyOutsideTheBezel) {
  const art::IndexedImage& face = image(kMpFaceImage);
  for (auto [x, y] : {std::pair{0, 0}, {301, 0}, {0, 301}, {301, 301}})
    EXPECT_EQ(face.color_at(x, y), art::kNothing) << x << "," << y;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x)
      if (std::hypot(x - 151.0, y - 151.0) <= 148.0) ASSERT_NE(face.color_at(x, y), art::kNothing) << x << "," << y;
  // Bare dial between the scale's ends, below the centre.
  const art::Rgb dial = face.color_at(151, 240);
  EXPECT_LE(std::abs(dial.r - 8) + std::abs(dial.g - 8) + std::abs(dial.b - 8), 3) << int(dial.r);
}

TEST_F(ManifoldPressureArtwork, NeedleIsTheTachometersPointer) {
  const art::IndexedImage& n = image(kMpNeedleImage);
  struct Case {
    int x, y;
    bool painted;
  };
  const Case cases[] = {
      {129, 10, true},   // tip
      {129, 0, false},
      {129, 20, false},
      {10, 0, true},     // widest, the full image height, at x = 10
      {10, 20, true},
      {17, 10, true},    // pivot
      {0, 10, true},     // the tail's point
      {0, 0, false},
      {60, 3, false},    // beside the slim shaft
  };
  for (const Case& c : cases) EXPECT_EQ(n.color_at(c.x, c.y) != art::kNothing, c.painted) << c.x << "," << c.y;
}

}  // namespace

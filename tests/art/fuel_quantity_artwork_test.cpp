// The fuel quantity gauge's bitmaps as drawn: sizes, the same bytes every time, pure black only
// outside the instrument and around the needle, and the needle's shape. Where the table points
// fall on the face is tested through the host (tests/gauges/fuel_quantity_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/fuel_quantity/fuel_quantity.h"

namespace {

const art::Artwork& find(const std::vector<art::Artwork>& all, uint32_t resource) {
  for (const art::Artwork& a : all)
    if (a.resource == resource) return a;
  throw std::runtime_error("no artwork for resource " + std::to_string(resource));
}

class FuelQuantityArtwork : public testing::Test {
 protected:
  static void SetUpTestSuite() { artwork_ = new std::vector<art::Artwork>(art::gauge_artwork()); }
  static void TearDownTestSuite() { delete artwork_; }
  static const art::IndexedImage& image(uint32_t resource) { return find(*artwork_, resource).image; }
  static std::vector<art::Artwork>* artwork_;
};
std::vector<art::Artwork>* FuelQuantityArtwork::artwork_ = nullptr;

TEST_F(FuelQuantityArtwork, ImagesHaveTheirSizesAndDrawTheSameBytesEveryTime) {
  ASSERT_EQ(artwork_->size(), 2u);
  EXPECT_EQ(image(kQtyFaceImage).width, 302);
  EXPECT_EQ(image(kQtyFaceImage).height, 302);
  EXPECT_EQ(image(kQtyNeedleImage).width, 63);
  EXPECT_EQ(image(kQtyNeedleImage).height, 9);
  const std::vector<art::Artwork> again = art::gauge_artwork();
  for (const art::Artwork& a : *artwork_)
    EXPECT_EQ(art::encode_bmp8(a.image), art::encode_bmp8(find(again, a.resource).image)) << a.resource;
}

TEST_F(FuelQuantityArtwork, PureBlackOnlyOutsideTheBezel) {
  const art::IndexedImage& face = image(kQtyFaceImage);
  for (auto [x, y] : {std::pair{0, 0}, {301, 0}, {0, 301}, {301, 301}})
    EXPECT_EQ(face.color_at(x, y), art::kNothing) << x << "," << y;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x)
      if (std::hypot(x - 151.0, y - 151.0) <= 148.0) ASSERT_NE(face.color_at(x, y), art::kNothing) << x << "," << y;
}

TEST_F(FuelQuantityArtwork, NeedleLeavesItsTopAndBottomRowsEmpty) {
  const art::IndexedImage& n = image(kQtyNeedleImage);
  for (int x = 0; x < n.width; ++x) {
    EXPECT_EQ(n.color_at(x, 0), art::kNothing) << x;
    EXPECT_EQ(n.color_at(x, 8), art::kNothing) << x;
  }
  struct Case {
    int x, y;
    bool painted;
  };
  const Case cases[] = {
      {62, 4, true},                  // tip
      {62, 2, false},
      {8, 4, true},                   // pivot
      {4, 4, true},                   // round butt at x = 4
      {3, 4, false},
      {4, 1, false},
      {20, 1, true},                  // the full 7 pixels over most of the length
      {20, 7, true},
      {40, 1, true},
      {60, 1, false},                 // tapered near the tip
  };
  for (const Case& c : cases) EXPECT_EQ(n.color_at(c.x, c.y) != art::kNothing, c.painted) << c.x << "," << c.y;
}

}  // namespace

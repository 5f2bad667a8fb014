// The engine primer's bitmaps: an all-black background, the knob face inside the mouse area when
// pushed in, the same face 19 rows lower with its shaft above it when pulled out, and the engraving
// turned a quarter-turn clockwise.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "art/artwork.h"
#include "art/bmp_writer.h"
#include "gauges/engine_primer/engine_primer.h"

namespace {

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};

Box painted_box(const art::IndexedImage& i) {
  Box b;
  for (int y = 0; y < i.height; ++y)
    for (int x = 0; x < i.width; ++x)
      if (i.color_at(x, y) != art::kNothing) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

bool is_engraved(art::Rgb c) { return c.r < 90 && c.g < 90 && c.b < 90; }

class EnginePrimerArtwork : public testing::Test {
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
std::vector<art::Artwork>* EnginePrimerArtwork::artwork_ = nullptr;

TEST_F(EnginePrimerArtwork, ThreeEightBitImagesOfTheGaugeSize) {
  ASSERT_EQ(artwork_->size(), 3u);
  for (uint32_t r : {kPrimerBackgroundImage, kPrimerKnobImage, kPrimerKnobImage + 3}) {
    EXPECT_EQ(image(r).width, kPrimerWidth) << r;
    EXPECT_EQ(image(r).height, kPrimerHeight) << r;
    EXPECT_EQ(art::encode_bmp8(image(r)).at(28), 8) << r;
  }
}

TEST_F(EnginePrimerArtwork, BackgroundIsAllNothing) {
  const art::IndexedImage& b = image(kPrimerBackgroundImage);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) ASSERT_EQ(b.color_at(x, y), art::kNothing) << x << "," << y;
}

TEST_F(EnginePrimerArtwork, PushedInFaceFillsTheMouseArea) {
  const MouseBox area = PrimerMouseList[1].box;
  const Box face = painted_box(image(kPrimerKnobImage));
  // Everything painted lies in the area ...
  EXPECT_GE(face.left, area.x);
  EXPECT_LE(face.right, area.x + area.width - 1);
  EXPECT_GE(face.top, area.y);
  EXPECT_LE(face.bottom, area.y + area.height - 1);
  // ... and the face is about 54 pixels across, right of column 8, in the top 54 rows.
  EXPECT_GE(face.right - face.left + 1, 52);
  EXPECT_GE(face.bottom - face.top + 1, 52);
  EXPECT_GT(face.left, 8);
  EXPECT_LE(face.bottom, 53);
  // A solid disc: its middle is all paint.
  const art::IndexedImage& knob = image(kPrimerKnobImage);
  const double cx = (face.left + face.right) / 2.0, cy = (face.top + face.bottom) / 2.0;
  for (int y = face.top; y <= face.bottom; ++y)
    for (int x = face.left; x <= face.right; ++x)
      if (std::hypot(x - cx, y - cy) < 25.0) {
        ASSERT_NE(knob.color_at(x, y), art::kNothing) << x << "," << y;
      }
}

TEST_F(EnginePrimerArtwork, PulledOutFaceIs19RowsLowerWithTheShaftAboveIt) {
  const art::IndexedImage& in = image(kPrimerKnobImage);
  const art::IndexedImage& out = image(kPrimerKnobImage + 3);
  const Box face_in = painted_box(in);
  const Box pulled = painted_box(out);
  EXPECT_EQ(pulled.bottom, face_in.bottom + kPrimerPullRows);
  EXPECT_EQ(pulled.bottom, 72);
  EXPECT_EQ(pulled.left, face_in.left);
  EXPECT_EQ(pulled.right, face_in.right);
  // The lower half of the face, where no shaft shows, is the pushed-in face moved down.
  for (int y = 27; y <= face_in.bottom; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const art::Rgb a = in.color_at(x, y), b = out.color_at(x, y + kPrimerPullRows);
      ASSERT_EQ(a == art::kNothing, b == art::kNothing) << x << "," << y;
      EXPECT_NEAR(a.r, b.r, 8) << x << "," << y;
      EXPECT_NEAR(a.g, b.g, 8) << x << "," << y;
    }
  }
  // The shaft: dark paint above the face, down the knob's middle.
  const int middle = (face_in.left + face_in.right) / 2;
  for (int y = 10; y < 19; ++y) {
    const art::Rgb c = out.color_at(middle, y);
    EXPECT_NE(c, art::kNothing) << y;
    EXPECT_LT(c.r, 140) << "a dark shaft at row " << y;
  }
  // Outside the face and shaft nothing: the corners above the face.
  EXPECT_EQ(out.color_at(10, 10), art::kNothing);
  EXPECT_EQ(out.color_at(61, 10), art::kNothing);
}

// ENGINE runs along the right-hand part of the rim and PRIMER along the left: the lettering's tops
// face the right edge. Nothing is engraved along the rim's top and bottom.
TEST_F(EnginePrimerArtwork, EngravingIsTurnedAQuarterTurnClockwise) {
  const art::IndexedImage& knob = image(kPrimerKnobImage);
  const Box face = painted_box(knob);
  const double cx = (face.left + face.right) / 2.0, cy = (face.top + face.bottom) / 2.0;
  int right = 0, left = 0, top = 0, bottom = 0, middle = 0;
  for (int y = face.top; y <= face.bottom; ++y) {
    for (int x = face.left; x <= face.right; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      if (!is_engraved(knob.color_at(x, y)) || r > 23.0) continue;
      const double a = std::atan2(y - cy, x - cx) * 180.0 / 3.14159265358979;
      if (r < 12.0) {
        ++middle;
      } else if (r >= 16.5) {
        if (std::abs(a) < 30) ++right;
        if (std::abs(a) > 150) ++left;
        if (std::abs(a + 90) < 20) ++top;
        if (std::abs(a - 90) < 20) ++bottom;
      }
    }
  }
  EXPECT_GT(right, 20) << "ENGINE along the right of the rim";
  EXPECT_GT(left, 20) << "PRIMER along the left of the rim";
  EXPECT_EQ(top, 0);
  EXPECT_EQ(bottom, 0);
  EXPECT_GT(middle, 20) << "the two small lines between";
}

}  // namespace

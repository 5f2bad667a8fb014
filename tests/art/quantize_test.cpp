/*
 * Draws small test canvases, quantizes them to palette images and checks the result against the
 * canvas's own pixels. Each drawing function paints one kind of input, from thousands of colours
 * to nothing at all. The first test runs them all for one rule: palette entry 0 is pure black and
 * stands for pure black pixels alone. The other two check that few colours survive exactly and
 * that merged ones stay close.
 */
#include "art/quantize.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// The unit square is centred on (x, y), so it fills exactly one pixel only where pixel centres lie
// on whole coordinates.
void put(art::Canvas& canvas, int x, int y, art::Rgb c) {
  cairo_t* cr = canvas.cr();
  cairo_rectangle(cr, x - 0.5, y - 0.5, 1, 1);
  art::set_source(cr, c);
  cairo_fill(cr);
}

// Over 4000 distinct colours, so the quantizer must merge, with pure black and the darkest
// near-blacks in bands across it.
void colourful_with_dark_bands(art::Canvas& canvas) {
  // At 64 by 64 no channel wraps: the largest values are 63 * 4 = 252 and (63 + 63) * 2 = 252.
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      put(canvas, x, y, {uint8_t(x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
  const art::Rgb bands[] = {art::kNothing, {1, 1, 1}, {8, 8, 8}, {1, 0, 0}, {0, 0, 1}, {2, 2, 2}};
  for (int b = 0; b < 6; ++b)
    for (int x = 8; x < 56; ++x) put(canvas, x, 10 + 6 * b, bands[b]);
}

// As many colours again, none of them pure black.
void colourful_without_black(art::Canvas& canvas) {
  // Red runs from 1 to 1 + 63 * 4 = 253, so it neither reaches zero nor wraps.
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      put(canvas, x, y, {uint8_t(1 + x * 4), uint8_t(y * 4), uint8_t((x + y) * 2)});
}

void four_flat_colours(art::Canvas& canvas) {
  const art::Rgb colours[] = {art::kNothing, art::kDialBlack, art::kMarkingWhite, art::kRedline};
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) put(canvas, x, y, colours[(x / 3 + y) % 4]);
}

void near_black_only(art::Canvas& canvas) {
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) put(canvas, x, y, (x + y) % 2 ? art::Rgb{1, 1, 1} : art::kDialBlack);
}

void nothing_drawn(art::Canvas&) {}

TEST(Quantize, PureBlackAndOnlyPureBlackMapsToEntryZero) {
  struct Case {
    const char* name;
    int width, height;
    std::function<void(art::Canvas&)> draw;
  };
  const Case cases[] = {
      {"colourful with dark bands", 64, 64, colourful_with_dark_bands},
      {"colourful without black", 64, 64, colourful_without_black},
      {"four flat colours", 17, 9, four_flat_colours},
      {"near-black only", 7, 5, near_black_only},
      {"all black", 6, 4, nothing_drawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    art::Canvas canvas(c.width, c.height);
    c.draw(canvas);
    // Expected values are read back from the canvas, so rounding while drawing cannot count
    // against the quantizer.
    const std::vector<art::Rgb> source = canvas.pixels();
    const art::IndexedImage image = art::quantize(canvas);

    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    ASSERT_EQ(image.pixels.size(), source.size());
    ASSERT_FALSE(image.palette.empty());
    ASSERT_LE(image.palette.size(), 256u);
    EXPECT_EQ(image.palette[0], art::kNothing);
    // A second black entry would let a pixel look like nothing without having index 0.
    for (size_t i = 1; i < image.palette.size(); ++i) EXPECT_NE(image.palette[i], art::kNothing) << "entry " << i;
    for (size_t p = 0; p < source.size(); ++p) {
      ASSERT_LT(image.pixels[p], image.palette.size());
      // Comparing two truths checks both directions: black must get 0, and even (0, 0, 1) must
      // not.
      EXPECT_EQ(image.pixels[p] == 0, art::is_nothing(source[p]))
          << "pixel " << p % c.width << "," << p / c.width << " was " << int(source[p].r) << "," << int(source[p].g)
          << "," << int(source[p].b);
    }
  }
}

TEST(Quantize, KeepsEveryColourOfAFewColourImage) {
  art::Canvas canvas(17, 9);
  four_flat_colours(canvas);
  const std::vector<art::Rgb> source = canvas.pixels();
  const art::IndexedImage image = art::quantize(canvas);
  for (size_t p = 0; p < source.size(); ++p) EXPECT_EQ(image.palette[image.pixels[p]], source[p]) << "pixel " << p;
}

TEST(Quantize, ManyColoursComeOutClose) {
  art::Canvas canvas(64, 64);
  colourful_with_dark_bands(canvas);
  const std::vector<art::Rgb> source = canvas.pixels();
  const art::IndexedImage image = art::quantize(canvas);
  for (size_t p = 0; p < source.size(); ++p) {
    const art::Rgb got = image.palette[image.pixels[p]];
    // The limit is on the sum over the channels, for instance 8 in each.
    EXPECT_LE(std::abs(got.r - source[p].r) + std::abs(got.g - source[p].g) + std::abs(got.b - source[p].b), 24)
        << "pixel " << p;
  }
}

}  // namespace

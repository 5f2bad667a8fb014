// Needles sampled only around their ink: for needle bitmaps of several shapes, turned and scaled
// as panels show them, the spans sampled over the ink boxes must hold the very pixels of those
// sampled over the whole bitmap, and nothing may be coloured outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/scene/cairo_painting.h"
#include "host/scene/needle_sampler.h"

namespace pp::testing {
namespace {

using cairo_painting::InkBox;
using cairo_painting::PixmanImage;

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  PixmanImage image;
};

// Rows of '#' (opaque white), '+' (half transparent grey) and '.' (transparent).
Bitmap bitmap(const std::vector<std::string>& rows) {
  Bitmap b;
  b.height = static_cast<int>(rows.size());
  b.width = static_cast<int>(rows.front().size());
  b.pixels.resize(static_cast<size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      b.pixels[static_cast<size_t>(y) * b.width + x] = rows[y][x] == '#' ? 0xFFFFFFFFu : rows[y][x] == '+' ? 0x80404040u : 0;
  b.image.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, b.width, b.height, b.pixels.data(), b.width * 4));
  return b;
}

// A pointer as the round dials draw theirs: a tall hub at the pivot, a slim shaft to the right.
std::vector<std::string> pointer(int length) {
  std::vector<std::string> rows(11, std::string(length, '.'));
  for (int y = 0; y < 11; ++y) {
    const int half = 5 - std::abs(y - 5);
    for (int x = 5 - half; x <= 5 + half; ++x) rows[y][x] = '#';
  }
  for (int x = 6; x < length - 1; ++x) rows[4][x] = '+', rows[5][x] = '#', rows[6][x] = '+';
  return rows;
}

struct Sampled {
  PanelBox part;
  std::vector<uint32_t> pixels;  // the sprite, bounds.width x bounds.height
  std::vector<cairo_painting::SpriteSpan> spans;
};

// The bitmap turned by `angle` degrees about (pivot_x, pivot_y) and scaled by `scale` onto a
// panel at (30, 20), sampled with the given boxes.
Sampled sample(const Bitmap& b, const std::vector<InkBox>& boxes, double angle, double scale) {
  const double radians = angle * 3.14159265358979323846 / 180, cos = std::cos(radians), sin = std::sin(radians);
  const double px = 5.5, py = 5.5, tx = 80.5, ty = 70.5, ox = 30, oy = 20;
  const double gx = -ox / scale - tx, gy = -oy / scale - ty;
  const double m[2][3] = {{cos / scale, sin / scale, cos * gx + sin * gy + px},
                          {-sin / scale, cos / scale, -sin * gx + cos * gy + py}};
  const PanelBox bounds{30, 20, static_cast<int>(160 * scale) + 4, static_cast<int>(150 * scale) + 4};
  Sampled out;
  // Garbage where nothing is sampled: what lies outside the reported part must never be shown.
  out.pixels.assign(static_cast<size_t>(bounds.width) * bounds.height, 0xDEADBEEFu);
  PixmanImage sprite(
      pixman_image_create_bits(PIXMAN_a8r8g8b8, bounds.width, bounds.height, out.pixels.data(), bounds.width * 4));
  cairo_painting::NeedleBitmap sampled = cairo_painting::needle_bitmap(b.image.get());
  sampled.boxes = boxes;
  out.part = cairo_painting::sample_needle(sampled, m, bounds, sprite.get(), out.spans);
  return out;
}

TEST(NeedleSampler, InkBoxesCoverEveryOpaquePixelAndNoColumnTwice) {
  const std::vector<std::vector<std::string>> shapes = {
      pointer(60),
      {"..##......##..", ".####....####.", "..##......##.."},  // two blobs, empty columns between
      {"......", "......"},                                    // transparent throughout
      {std::string(600, '#'), std::string(600, '.')},          // wider than any one box
  };
  for (const auto& shape : shapes) {
    const Bitmap b = bitmap(shape);
    const std::vector<InkBox> boxes = cairo_painting::ink_boxes(b.image.get());
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_LT(boxes[i].left, boxes[i].right);
      EXPECT_LT(boxes[i].top, boxes[i].bottom);
      if (i > 0) {
        EXPECT_LE(boxes[i - 1].right, boxes[i].left) << "boxes in column order, apart";
      }
    }
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        if (b.pixels[static_cast<size_t>(y) * b.width + x] == 0) continue;
        bool covered = false;
        for (const InkBox& box : boxes) covered |= x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        EXPECT_TRUE(covered) << "pixel (" << x << ", " << y << ") of a " << b.width << " x " << b.height << " bitmap";
      }
    }
  }
  EXPECT_TRUE(cairo_painting::ink_boxes(bitmap({"......", "......"}).image.get()).empty());
  EXPECT_GT(cairo_painting::ink_boxes(bitmap(pointer(60)).image.get()).size(), 1u)
      << "the hub and the shaft of a pointer in boxes of their own";
}

TEST(NeedleSampler, SamplingAroundTheInkGivesThePixelsOfSamplingEverywhere) {
  struct Case {
    const char* name;
    std::vector<std::string> shape;
  };
  const std::vector<Case> cases = {
      {"pointer", pointer(60)},
      {"two blobs", {"..##......##..", ".####....####.", "..##......##..", "..............", ".......#......"}},
      {"one pixel", {"...", ".#.", "..."}},
      {"transparent", {"....", "...."}},
  };
  for (const Case& c : cases) {
    const Bitmap b = bitmap(c.shape);
    const std::vector<InkBox> everywhere{{0, 0, b.width, b.height}};
    const std::vector<InkBox> boxes = cairo_painting::ink_boxes(b.image.get());
    for (double angle : {0.0, 90.0, 180.0, 270.0, 45.0, -33.3, 0.001, 123.456, 359.99}) {
      for (double scale : {1.0, 0.63, 0.5}) {
        const std::string where = std::string(c.name) + " at " + std::to_string(angle) + " degrees, scale " +
                                  std::to_string(scale);
        const Sampled all = sample(b, everywhere, angle, scale);
        const Sampled inked = sample(b, boxes, angle, scale);
        const int width = static_cast<int>(160 * scale) + 4, height = static_cast<int>(150 * scale) + 4;
        int coloured = 0, wrong = 0;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            bool in_span = false;
            for (const auto& span : all.spans) in_span |= span.row == y && x >= span.first && x < span.end;
            const uint32_t expected = in_span ? all.pixels[static_cast<size_t>(y) * width + x] : 0;
            in_span = false;
            for (const auto& span : inked.spans) in_span |= span.row == y && x >= span.first && x < span.end;
            EXPECT_TRUE(!in_span || inked.part.contains({30 + x, 20 + y})) << where << ": a span beyond the part";
            const uint32_t got = in_span ? inked.pixels[static_cast<size_t>(y) * width + x] : 0;
            coloured += expected != 0;
            if (got != expected && ++wrong <= 3)
              ADD_FAILURE() << where << ": (" << x << ", " << y << ") " << std::hex << got << " not " << expected;
          }
        }
        EXPECT_EQ(wrong, 0) << where;
        if (boxes.empty()) {
          EXPECT_EQ(inked.part.width * inked.part.height, 0) << where << ": nothing to show";
        } else {
          EXPECT_GT(coloured, 0) << where << ": the needle is on the sprite";
        }
      }
    }
  }
}

// What lay_spans leaves on `canvas` (width x height) against pixman's OVER of the sprite's spans
// within `area`, pixel by pixel; the number that differ.
int lay_against_pixman(const std::vector<uint32_t>& sprite_pixels, const PanelBox& bounds, const PanelBox& part,
                       const std::vector<cairo_painting::SpriteSpan>& spans, const std::vector<uint32_t>& canvas,
                       int width, int height, const PanelBox& area) {
  // The sprite as pixman would lay it: transparent beside the spans.
  std::vector<uint32_t> spanned(sprite_pixels.size(), 0);
  for (const auto& span : spans) {
    for (int x = span.first; x < span.end; ++x)
      spanned[static_cast<size_t>(span.row) * bounds.width + x] = sprite_pixels[static_cast<size_t>(span.row) * bounds.width + x];
  }
  std::vector<uint32_t> expected = canvas, got = canvas;
  PixmanImage want(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, expected.data(), width * 4));
  PixmanImage have(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, got.data(), width * 4));
  PixmanImage sprite(pixman_image_create_bits(PIXMAN_a8r8g8b8, bounds.width, bounds.height, spanned.data(),
                                              bounds.width * 4));
  const int left = std::max(part.x, area.x), top = std::max(part.y, area.y);
  const int right = std::min(part.x + part.width, area.x + area.width);
  const int bottom = std::min(part.y + part.height, area.y + area.height);
  if (right > left && bottom > top)
    pixman_image_composite32(PIXMAN_OP_OVER, sprite.get(), nullptr, want.get(), left - bounds.x, top - bounds.y, 0, 0,
                             left, top, right - left, bottom - top);
  cairo_painting::lay_spans(sprite.get(), bounds, spans, have.get(), area);
  int wrong = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (got[i] != expected[i] && ++wrong <= 3)
      ADD_FAILURE() << "pixel " << i << " " << std::hex << got[i] << " not " << expected[i];
  }
  return wrong;
}

// The spans laid over a panel give what pixman's OVER of the whole sprite gives: every alpha over
// every channel value below it, and sampled needles over a shaded panel, wholly and in parts.
TEST(NeedleSampler, LayingTheSpansGivesPixmansOver) {
  {
    // Column a has alpha a; the panel below it runs through every value in every channel.
    std::vector<uint32_t> sprite(256 * 256), panel(256 * 256);
    std::vector<cairo_painting::SpriteSpan> spans;
    for (int y = 0; y < 256; ++y) {
      spans.push_back({y, 0, 256});
      for (int a = 0; a < 256; ++a) {
        const uint32_t c = static_cast<uint32_t>((a * 37 + y) % (a + 1));
        sprite[y * 256 + a] = static_cast<uint32_t>(a) << 24 | c << 16 | (a - c) << 8 | c / 2;
        const uint32_t v = static_cast<uint32_t>(y);
        panel[y * 256 + a] = v << 24 | ((v * 3 + a) % 256) << 16 | ((v * 7) % 256) << 8 | (255 - v);
      }
    }
    EXPECT_EQ(lay_against_pixman(sprite, {0, 0, 256, 256}, {0, 0, 256, 256}, spans, panel, 256, 256,
                                 {0, 0, 256, 256}), 0);
  }
  const Bitmap b = bitmap(pointer(60));
  const std::vector<InkBox> boxes = cairo_painting::ink_boxes(b.image.get());
  std::vector<uint32_t> panel(200 * 150);
  for (size_t i = 0; i < panel.size(); ++i) {
    const uint32_t alpha = (i * 7) % 256, shade = alpha * ((i / 3) % 17) / 16;
    panel[i] = alpha << 24 | shade << 16 | (alpha - shade) << 8 | shade / 2;
  }
  for (double angle : {0.0, 45.0, 200.5}) {
    const Sampled s = sample(b, boxes, angle, 0.63);
    const PanelBox bounds{30, 20, static_cast<int>(160 * 0.63) + 4, static_cast<int>(150 * 0.63) + 4};
    ASSERT_GT(s.part.width, 0);
    for (const PanelBox area : {PanelBox{0, 0, 200, 150}, PanelBox{45, 33, 21, 40}, PanelBox{0, 0, 31, 21}})
      EXPECT_EQ(lay_against_pixman(s.pixels, bounds, s.part, s.spans, panel, 200, 150, area), 0) << angle << " degrees";
  }
}

}  // namespace
}  // namespace pp::testing

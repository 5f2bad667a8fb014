// A needle's bitmap turned and scaled onto the panel by bilinear sampling of premultiplied colour,
// into a sprite of its own. Most of a needle's bitmap is transparent (a wide hub, then a slim
// shaft), so the bitmap's ink is first covered by a few boxes along its columns, and each row of
// the sprite is sampled only where it crosses one of them.
#pragma once

#include <pixman.h>

#include <vector>

#include "host/scene/panel_scene.h"

namespace pp::cairo_painting {

// Bitmap pixels [left, right) x [top, bottom) that hold every non-transparent pixel of their columns.
struct InkBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const InkBox&) const = default;
};

// Boxes over the bitmap's non-transparent pixels, in column order, not overlapping: neighbouring
// columns share a box while a box of their own would cost more rows to walk than the pixels it
// saves. None for a bitmap that is transparent throughout.
std::vector<InkBox> ink_boxes(pixman_image_t* bitmap);

// A needle's bitmap as the sampler reads it: its pixels with a transparent pixel's border all
// round (so a sample on its edge reads four pixels like any other), and its ink boxes.
struct NeedleBitmap {
  int width = 0, height = 0;     // the bitmap's own size
  std::vector<uint32_t> pixels;  // (width + 2) x (height + 2)
  std::vector<InkBox> boxes;
};
NeedleBitmap needle_bitmap(pixman_image_t* bitmap);

// Pixels [first, end) of a row of a sprite, the only ones of the row that can be coloured.
struct SpriteSpan {
  int row = 0, first = 0, end = 0;
  bool operator==(const SpriteSpan&) const = default;
};

// Samples `bitmap` (only where its boxes can reach) into the top left of `sprite`, which covers `bounds` of the panel, given the
// transformation `m` from panel pixels to the bitmap's. `spans` is set to the pixels sampled, row
// by row, in order, apart: every pixel the bitmap can colour, the same as sampling the whole of
// `bounds` would give. The rest of the sprite is left as it was and must not be shown. Returns the
// part of `bounds` the spans cover.
PanelBox sample_needle(const NeedleBitmap& bitmap, const double (&m)[2][3], const PanelBox& bounds,
                       pixman_image_t* sprite, std::vector<SpriteSpan>& spans);

// Lays the sprite's spans (a sprite covering `bounds` of the panel) over the canvas within `area`,
// with the OVER operator in the very arithmetic pixman's has.
void lay_spans(pixman_image_t* sprite, const PanelBox& bounds, const std::vector<SpriteSpan>& spans,
               pixman_image_t* canvas, const PanelBox& area);

}  // namespace pp::cairo_painting

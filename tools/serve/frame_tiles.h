// A frame for the live page as the tiles that changed since the previous one, each a small PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/scene/render.h"
#include "tools/engine/panel_driver.h"

namespace pp {

struct FrameTile {
  int x = 0, y = 0, width = 0, height = 0;
  bool raw = false;            // bytes: straight RGBA, 4 a pixel, row after row; else a PNG
  std::vector<uint8_t> bytes;
};

inline constexpr int kTileSize = 32;

// Brings `shown` (what the pages have) up to `now`, looking only inside the rectangles `repainted`,
// and returns where it changed: runs of changed 32x32 tiles along each row of tiles, each one
// rectangle. Every pixel when `shown` is empty or of another size.
std::vector<FrameTile> take_changed_tiles(RenderedImage& shown, const PixelView& now,
                                          const std::vector<PanelBox>& repainted);

// A page paints raw pixels at once, where a PNG is decoded first, which takes a browser tens of
// milliseconds; PNG is for frames too big to send raw.
inline constexpr size_t kMostRawPixels = 64 * 1024;

// The part of `image` inside the tile, as PNG, or as straight (not premultiplied) RGBA when `raw`.
Status encode_tile(const RenderedImage& image, FrameTile& tile);

std::string base64(const std::vector<uint8_t>& bytes);

}  // namespace pp

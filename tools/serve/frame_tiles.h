// A frame for the live page as the tiles that changed since the previous one, each a small PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/readers/result.h"
#include "host/scene/render.h"

namespace pp {

struct FrameTile {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> png;
};

inline constexpr int kTileSize = 32;

// The regions where `now` differs from `before`: runs of changed 32x32 tiles along each row of
// tiles, each one rectangle. Every pixel when `before` is null or of another size.
std::vector<FrameTile> changed_tiles(const RenderedImage* before, const RenderedImage& now);

// The part of `image` inside the tile, as PNG.
Status encode_tile(const RenderedImage& image, FrameTile& tile);

std::string base64(const std::vector<uint8_t>& bytes);

}  // namespace pp

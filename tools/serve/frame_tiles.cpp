#include "tools/serve/frame_tiles.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace pp {

namespace {
bool tile_differs(const RenderedImage& a, const RenderedImage& b, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    const size_t row = static_cast<size_t>(y) * a.width + x0;
    if (std::memcmp(&a.argb[row], &b.argb[row], sizeof(uint32_t) * w) != 0) return true;
  }
  return false;
}
}  // namespace

std::vector<FrameTile> changed_tiles(const RenderedImage* before, const RenderedImage& now) {
  std::vector<FrameTile> tiles;
  if (now.width <= 0 || now.height <= 0) return tiles;
  if (!before || before->width != now.width || before->height != now.height) {
    tiles.push_back({0, 0, now.width, now.height, {}});
    return tiles;
  }
  for (int ty = 0; ty < now.height; ty += kTileSize) {
    const int h = std::min(kTileSize, now.height - ty);
    int run_start = -1;
    for (int tx = 0;; tx += kTileSize) {
      const bool inside = tx < now.width;
      const bool changed = inside && tile_differs(*before, now, tx, ty, std::min(kTileSize, now.width - tx), h);
      if (changed && run_start < 0) run_start = tx;
      if (!changed && run_start >= 0) {
        tiles.push_back({run_start, ty, std::min(tx, now.width) - run_start, h, {}});
        run_start = -1;
      }
      if (!inside) break;
    }
  }
  return tiles;
}

Status encode_tile(const RenderedImage& image, FrameTile& tile) {
  RenderedImage part;
  part.width = tile.width;
  part.height = tile.height;
  part.argb.resize(static_cast<size_t>(tile.width) * tile.height);
  for (int y = 0; y < tile.height; ++y) {
    const uint32_t* from = &image.argb[static_cast<size_t>(tile.y + y) * image.width + tile.x];
    std::copy(from, from + tile.width, &part.argb[static_cast<size_t>(y) * tile.width]);
  }
  auto png = encode_png(part);
  if (!png) return png.error();
  tile.png = std::move(png).value();
  return ok_status();
}

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace pp

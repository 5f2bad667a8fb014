#include "tools/serve/frame_tiles.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace pp {

namespace {
bool tile_differs(const RenderedImage& shown, const PixelView& now, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    if (std::memcmp(&shown.argb[static_cast<size_t>(y) * shown.width + x0], now.row(y) + x0, sizeof(uint32_t) * w) != 0)
      return true;
  }
  return false;
}

void copy_area(RenderedImage& shown, const PixelView& now, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y)
    std::memcpy(&shown.argb[static_cast<size_t>(y) * shown.width + x0], now.row(y) + x0, sizeof(uint32_t) * w);
}
}  // namespace

std::vector<FrameTile> take_changed_tiles(RenderedImage& shown, const PixelView& now,
                                          const std::vector<PanelBox>& repainted) {
  std::vector<FrameTile> tiles;
  if (now.width <= 0 || now.height <= 0) return tiles;
  if (shown.width != now.width || shown.height != now.height) {
    shown.width = now.width;
    shown.height = now.height;
    shown.argb.resize(static_cast<size_t>(now.width) * now.height);
    copy_area(shown, now, 0, 0, now.width, now.height);
    tiles.push_back({0, 0, now.width, now.height, {}});
    return tiles;
  }
  // The tiles the repainted rectangles reach; only those can differ.
  const int columns = (now.width + kTileSize - 1) / kTileSize, rows = (now.height + kTileSize - 1) / kTileSize;
  std::vector<bool> reached(static_cast<size_t>(columns) * rows);
  for (const PanelBox& box : repainted) {
    const PanelBox on = intersection(box, {0, 0, now.width, now.height});
    if (on.width == 0) continue;
    const int x0 = on.x, y0 = on.y, x1 = on.x + on.width, y1 = on.y + on.height;
    for (int ty = y0 / kTileSize; ty <= (y1 - 1) / kTileSize; ++ty)
      for (int tx = x0 / kTileSize; tx <= (x1 - 1) / kTileSize; ++tx) reached[static_cast<size_t>(ty) * columns + tx] = true;
  }
  for (int ty = 0; ty < rows; ++ty) {
    const int y = ty * kTileSize, h = std::min(kTileSize, now.height - y);
    int run_start = -1;
    for (int tx = 0; tx <= columns; ++tx) {
      const int x = tx * kTileSize;
      bool changed = false;
      if (tx < columns && reached[static_cast<size_t>(ty) * columns + tx]) {
        const int w = std::min(kTileSize, now.width - x);
        changed = tile_differs(shown, now, x, y, w, h);
        if (changed) copy_area(shown, now, x, y, w, h);
      }
      if (changed && run_start < 0) run_start = x;
      if (!changed && run_start >= 0) {
        tiles.push_back({run_start, y, std::min(x, now.width) - run_start, h, {}});
        run_start = -1;
      }
    }
  }
  return tiles;
}

Status encode_tile(const RenderedImage& image, FrameTile& tile) {
  if (tile.raw) {
    tile.bytes.resize(static_cast<size_t>(tile.width) * tile.height * 4);
    uint8_t* out = tile.bytes.data();
    for (int y = 0; y < tile.height; ++y) {
      const uint32_t* from = &image.argb[static_cast<size_t>(tile.y + y) * image.width + tile.x];
      for (int x = 0; x < tile.width; ++x, out += 4) {
        const uint32_t p = from[x];
        const uint32_t a = p >> 24;
        auto straight = [a](uint32_t c) { return static_cast<uint8_t>(a == 255 || a == 0 ? c : (c * 255 + a / 2) / a); };
        out[0] = straight((p >> 16) & 0xFF);
        out[1] = straight((p >> 8) & 0xFF);
        out[2] = straight(p & 0xFF);
        out[3] = static_cast<uint8_t>(a);
      }
    }
    return ok_status();
  }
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
  tile.bytes = std::move(png).value();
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

// Paints a scene with cairo. Pure black (0, 0, 0) in a bitmap is transparent; needles are turned
// with bilinear filtering of premultiplied colour, so their edges blend with no dark fringe.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/scene/image.h"
#include "host/readers/result.h"
#include "host/scene/scene.h"

namespace pp {

using ImageLookup = std::function<const Image*(uint32_t resource)>;

struct RenderedImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // premultiplied 0xAARRGGBB, top-down

  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

Result<RenderedImage> render(const Scene& scene, const ImageLookup& images);
Result<std::vector<uint8_t>> encode_png(const RenderedImage& image);

}  // namespace pp

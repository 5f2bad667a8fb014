// Paints scenes with cairo: one gauge's scene, or a whole panel window (its background, then each
// gauge's picture scaled into its box). Pure black (0, 0, 0) in a bitmap is transparent; needles
// are turned with bilinear filtering of premultiplied colour, so their edges blend with no dark
// fringe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/base/image.h"
#include "host/scene/panel_scene.h"
#include "host/scene/scene.h"

namespace pp {

struct RenderedImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // premultiplied 0xAARRGGBB, top-down

  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// Paints a whole picture each time. Keeps every bitmap it has drawn as a drawing surface, converted
// once per file and resource, so painting frame after frame converts nothing again. The bitmaps a
// key names must not change while the renderer lives. PanelPainter (panel_painter.h) keeps a
// window's picture instead and repaints only what changed.
class Renderer {
 public:
  explicit Renderer(BitmapLookup bitmaps);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One gauge's scene, its bitmaps taken from `module`.
  Result<RenderedImage> render(const Scene& scene, const std::string& module);
  Result<RenderedImage> render(const PanelScene& scene);
  // The same into `picture`, whose buffer is kept when it has the size: frame after frame with no
  // allocation.
  Status render(const PanelScene& scene, RenderedImage& picture);

 private:
  struct Surfaces;
  std::unique_ptr<Surfaces> surfaces_;
};

// One gauge's scene with bitmaps looked up by resource number alone, for a single picture.
using ImageLookup = std::function<const Image*(uint32_t resource)>;
Result<RenderedImage> render(const Scene& scene, const ImageLookup& images);

// A bitmap as a panel shows it, black transparent, scaled by `sx` and `sy` with the filter the
// renderer scales a gauge's picture with: a viewer that lays it out itself (the live page) gets it
// at the size it draws it. `phase_x` and `phase_y` (each in [0, 1)) shift it right and down by
// that part of a pixel, so that one laid at whole pixels has its samples where a renderer that
// scales a whole gauge takes them. The picture covers the bitmap's scaled and shifted extent,
// rounded up.
Result<RenderedImage> render_bitmap(const Image& image, double sx, double sy, double phase_x = 0, double phase_y = 0);

Result<std::vector<uint8_t>> encode_png(const RenderedImage& image);

}  // namespace pp

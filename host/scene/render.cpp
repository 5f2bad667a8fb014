#include "host/scene/render.h"

#include <cstring>
#include <memory>

#include "host/scene/cairo_painting.h"

namespace pp {

using namespace cairo_painting;

struct Renderer::Surfaces {
  explicit Surfaces(BitmapLookup bitmaps) : bitmaps(std::move(bitmaps)) {}
  BitmapSurfaces bitmaps;
};

Renderer::Renderer(BitmapLookup bitmaps) : surfaces_(std::make_unique<Surfaces>(std::move(bitmaps))) {}
Renderer::~Renderer() = default;

Result<RenderedImage> Renderer::render(const Scene& scene, const std::string& module) {
  if (scene.width <= 0 || scene.height <= 0) return Error{"the gauge has nothing to draw (is it installed?)"};
  auto canvas = new_canvas(scene.width, scene.height);
  if (!canvas) return canvas.error();
  Context cr(cairo_create(canvas.value().get()));
  if (Status painted = paint_steps(cr.get(), scene, module, surfaces_->bitmaps); !painted) return painted.error();
  return to_rendered(canvas.value().get());
}

Result<RenderedImage> Renderer::render(const PanelScene& panel) {
  if (panel.width <= 0 || panel.height <= 0) return Error{"the panel has nothing to draw"};
  auto canvas = new_canvas(panel.width, panel.height);
  if (!canvas) return canvas.error();
  Context cr(cairo_create(canvas.value().get()));
  if (Status painted = paint_background(cr.get(), panel.background, surfaces_->bitmaps); !painted)
    return painted.error();
  for (const PlacedScene& g : panel.gauges) {
    Surface picture, placed;
    if (g.scene.width > 0 && g.scene.height > 0 && g.box.width > 0 && g.box.height > 0) {
      auto made = new_canvas(g.scene.width, g.scene.height);
      if (!made) return made.error();
      picture = std::move(made.value());
      Context gauge_cr(cairo_create(picture.get()));
      if (Status painted = paint_steps(gauge_cr.get(), g.scene, g.module, surfaces_->bitmaps); !painted)
        return painted.error();
    }
    if (Status painted = paint_placed(g, picture.get(), placed); !painted) return painted.error();
    paint_over(cr.get(), placed.get(), painted_extent(g));
  }
  return to_rendered(canvas.value().get());
}

Result<RenderedImage> render(const Scene& scene, const ImageLookup& images) {
  Renderer renderer([&](const BitmapKey& key) { return images(key.resource); });
  return renderer.render(scene, std::string());
}

Result<std::vector<uint8_t>> encode_png(const RenderedImage& image) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < image.height; ++y)
    std::memcpy(data + static_cast<size_t>(y) * stride, &image.argb[static_cast<size_t>(y) * image.width], image.width * 4u);
  cairo_surface_mark_dirty(s.get());
  std::vector<uint8_t> png;
  auto write = [](void* closure, const unsigned char* bytes, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), bytes, bytes + length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(s.get(), write, &png) != CAIRO_STATUS_SUCCESS)
    return Error{"cannot encode the picture as PNG"};
  return png;
}

}  // namespace pp

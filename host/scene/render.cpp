#include "host/scene/render.h"

#include <cstring>
#include <memory>

#include "host/scene/cairo_painting.h"

namespace pp {

using namespace cairo_painting;

// The bitmaps, and the surfaces a panel is painted on, kept from one picture to the next (a fresh
// surface costs more than painting it).
struct Renderer::Surfaces {
  explicit Surfaces(BitmapLookup bitmaps) : bitmaps(std::move(bitmaps)) {}
  BitmapSurfaces bitmaps;
  Surface canvas;
  std::vector<Surface> pictures;  // each gauge's own picture, by its place in the window
  std::vector<Surface> placed;    // and that scaled into its box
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
  RenderedImage picture;
  if (Status painted = render(panel, picture); !painted) return painted.error();
  return picture;
}

Status Renderer::render(const PanelScene& panel, RenderedImage& picture) {
  if (panel.width <= 0 || panel.height <= 0) return Error{"the panel has nothing to draw"};
  Surfaces& s = *surfaces_;
  if (!s.canvas || cairo_image_surface_get_width(s.canvas.get()) != panel.width ||
      cairo_image_surface_get_height(s.canvas.get()) != panel.height) {
    auto canvas = new_canvas(panel.width, panel.height);
    if (!canvas) return canvas.error();
    s.canvas = std::move(canvas.value());
  }
  Context cr(cairo_create(s.canvas.get()));
  if (Status painted = paint_background(cr.get(), panel.background, s.bitmaps); !painted) return painted;
  s.pictures.resize(panel.gauges.size());
  s.placed.resize(panel.gauges.size());
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    const PlacedScene& g = panel.gauges[i];
    if (g.box.width <= 0 || g.box.height <= 0) continue;
    if (Status painted = paint_own_picture(g.scene, g.module, s.bitmaps, s.pictures[i]); !painted) return painted;
    if (Status painted = paint_placed(g, s.pictures[i].get(), s.placed[i]); !painted) return painted;
    paint_over(cr.get(), shown_surface(g, s.pictures[i].get(), s.placed[i].get()), painted_extent(g));
  }
  copy_out(s.canvas.get(), picture);
  return ok_status();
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

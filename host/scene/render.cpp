#include "host/scene/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "host/scene/cairo_painting.h"

namespace pp {

using namespace cairo_painting;

// The bitmaps, and each gauge's layers kept from one panel picture to the next: its still picture
// scaled into its box is laid on the panel again as it was, and only its needles are drawn anew.
struct Renderer::Surfaces {
  explicit Surfaces(BitmapLookup bitmaps) : bitmaps(std::move(bitmaps)) {}
  BitmapSurfaces bitmaps;
  std::vector<GaugeSurfaces> gauges;  // by their place in the window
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
  // Painted straight into the picture's pixels, with nothing to copy out afterwards. Every pixel is
  // painted: the background replaces what was there.
  picture.width = panel.width;
  picture.height = panel.height;
  picture.argb.resize(static_cast<size_t>(panel.width) * panel.height);
  PixmanImage canvas(pixman_image_create_bits(PIXMAN_a8r8g8b8, panel.width, panel.height, picture.argb.data(),
                                              panel.width * 4));
  if (!canvas) return Error{"cannot create the drawing surface"};
  std::vector<PanelBox> changed;
  s.gauges.resize(panel.gauges.size());
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    if (Status updated = s.gauges[i].update(panel.gauges[i], s.bitmaps, changed); !updated) return updated;
  }
  const PanelBox window{0, 0, panel.width, panel.height};
  auto background = find_background(panel.background, s.bitmaps);
  if (!background) return background.error();
  paint_background(canvas.get(), background.value(), window);
  for (const GaugeSurfaces& gauge : s.gauges) gauge.paint(canvas.get(), window);
  return ok_status();
}

Result<RenderedImage> render(const Scene& scene, const ImageLookup& images) {
  Renderer renderer([&](const BitmapKey& key) { return images(key.resource); });
  return renderer.render(scene, std::string());
}

Result<RenderedImage> render_bitmap(const Image& image, double sx, double sy, double phase_x, double phase_y) {
  if (image.width <= 0 || image.height <= 0) return Error{"the bitmap is empty"};
  if (!(sx > 0 && sy > 0) || image.width * sx > 8192 || image.height * sy > 8192)
    return Error{"the bitmap cannot be drawn at that scale"};
  if (!(phase_x >= 0 && phase_x < 1 && phase_y >= 0 && phase_y < 1)) return Error{"a shift is part of a pixel"};
  const int width = std::max(1, static_cast<int>(std::ceil(image.width * sx + phase_x - 1e-9)));
  const int height = std::max(1, static_cast<int>(std::ceil(image.height * sy + phase_y - 1e-9)));
  auto canvas = new_canvas(width, height);
  if (!canvas) return canvas.error();
  Surface bitmap = bitmap_surface(image);
  Context c(cairo_create(canvas.value().get()));
  cairo_translate(c.get(), phase_x, phase_y);
  cairo_scale(c.get(), sx, sy);
  cairo_set_source_surface(c.get(), bitmap.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c.get()), scaling_filter(image.width, image.height, static_cast<int>(std::lround(image.width * sx)),
                                                       static_cast<int>(std::lround(image.height * sy))));
  cairo_paint(c.get());
  return to_rendered(canvas.value().get());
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

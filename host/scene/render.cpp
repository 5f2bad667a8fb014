#include "host/scene/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace pp {

namespace {
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

constexpr double kRadians = 3.14159265358979323846 / 180.0;

// An opaque pixel everywhere but pure black, which becomes fully transparent.
Surface to_surface(const Image& image) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t rgb = image.at(x, y) & 0xFFFFFF;
      row[x] = rgb == 0 ? 0 : (0xFF000000u | rgb);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

Result<Surface> new_canvas(int width, int height) {
  Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) return Error{"cannot create the drawing surface"};
  return canvas;
}

RenderedImage to_rendered(cairo_surface_t* canvas) {
  cairo_surface_flush(canvas);
  RenderedImage out;
  out.width = cairo_image_surface_get_width(canvas);
  out.height = cairo_image_surface_get_height(canvas);
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  const unsigned char* data = cairo_image_surface_get_data(canvas);
  const int stride = cairo_image_surface_get_stride(canvas);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(&out.argb[static_cast<size_t>(y) * out.width], data + static_cast<size_t>(y) * stride, out.width * 4u);
  return out;
}

// The host's "inoperative" mark: a red frame with a cross over the box.
void paint_red_cross(cairo_t* cr, double x, double y, double width, double height) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0.9, 0.05, 0.05, 0.85);
  cairo_set_line_width(cr, std::max(1.5, std::min(width, height) / 12.0));
  cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + width, y + height);
  cairo_move_to(cr, x + width, y);
  cairo_line_to(cr, x, y + height);
  cairo_stroke(cr);
  cairo_restore(cr);
}
}  // namespace

struct Renderer::Surfaces {
  std::map<BitmapKey, Surface> by_key;
};

Renderer::Renderer(BitmapLookup bitmaps) : bitmaps_(std::move(bitmaps)), surfaces_(std::make_unique<Surfaces>()) {}
Renderer::~Renderer() = default;

namespace {
Result<cairo_surface_t*> surface_for(std::map<BitmapKey, Surface>& surfaces, const BitmapLookup& bitmaps,
                                     const BitmapKey& key) {
  auto found = surfaces.find(key);
  if (found == surfaces.end()) {
    const Image* image = bitmaps(key);
    if (!image) {
      if (key.resource == kWholeFile) return Error{"the scene draws " + key.file + ", which is not loaded"};
      const std::string of = key.file.empty() ? std::string() : " of " + key.file;
      return Error{"the scene draws bitmap " + resource_name(key.resource) + of + ", which is not loaded"};
    }
    found = surfaces.emplace(key, to_surface(*image)).first;
  }
  return found->second.get();
}

// Paints one gauge's steps at the context's current transformation.
Status paint_steps(cairo_t* c, const Scene& scene, const std::string& module,
                   std::map<BitmapKey, Surface>& surfaces, const BitmapLookup& bitmaps) {
  for (const DrawStep& step : scene.steps) {
    if (step.kind == DrawStep::kFailureFlag) {
      paint_red_cross(c, step.x, step.y, step.width, step.height);
      continue;
    }
    auto surface = surface_for(surfaces, bitmaps, BitmapKey{module, step.resource});
    if (!surface) return surface.error();
    cairo_save(c);
    if (step.kind == DrawStep::kNeedle) {
      // Turn about the centres of the two pivot pixels.
      cairo_translate(c, step.x + 0.5, step.y + 0.5);
      cairo_rotate(c, step.angle * kRadians);
      cairo_set_source_surface(c, surface.value(), -(step.pivot_x + 0.5), -(step.pivot_y + 0.5));
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
    } else {
      cairo_set_source_surface(c, surface.value(), std::round(step.x), std::round(step.y));
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
    }
    cairo_paint(c);
    cairo_restore(c);
  }
  return ok_status();
}
}  // namespace

Result<RenderedImage> Renderer::render(const Scene& scene, const std::string& module) {
  if (scene.width <= 0 || scene.height <= 0) return Error{"the gauge has nothing to draw (is it installed?)"};
  auto canvas = new_canvas(scene.width, scene.height);
  if (!canvas) return canvas.error();
  Context cr(cairo_create(canvas.value().get()));
  if (Status painted = paint_steps(cr.get(), scene, module, surfaces_->by_key, bitmaps_); !painted)
    return painted.error();
  return to_rendered(canvas.value().get());
}

// Each gauge is drawn in its own pixels first and that picture then scaled into its box, as the
// simulator stretches a gauge's picture: lines and needles keep their proportions.
Result<RenderedImage> Renderer::render(const PanelScene& panel) {
  if (panel.width <= 0 || panel.height <= 0) return Error{"the panel has nothing to draw"};
  auto canvas = new_canvas(panel.width, panel.height);
  if (!canvas) return canvas.error();
  Context cr(cairo_create(canvas.value().get()));
  cairo_t* c = cr.get();
  if (!panel.background.empty()) {
    auto background = surface_for(surfaces_->by_key, bitmaps_, BitmapKey{panel.background, kWholeFile});
    if (!background) return background.error();
    cairo_set_source_surface(c, background.value(), 0, 0);
    cairo_paint(c);
  }
  for (const PlacedScene& g : panel.gauges) {
    const PanelBox& box = g.box;
    if (box.width <= 0 || box.height <= 0) continue;
    if (g.scene.width > 0 && g.scene.height > 0) {
      auto picture = new_canvas(g.scene.width, g.scene.height);
      if (!picture) return picture.error();
      {
        Context gauge_cr(cairo_create(picture.value().get()));
        if (Status painted = paint_steps(gauge_cr.get(), g.scene, g.module, surfaces_->by_key, bitmaps_); !painted)
          return painted.error();
      }
      const bool unscaled = box.width == g.scene.width && box.height == g.scene.height;
      cairo_save(c);
      cairo_translate(c, box.x, box.y);
      cairo_scale(c, static_cast<double>(box.width) / g.scene.width, static_cast<double>(box.height) / g.scene.height);
      cairo_set_source_surface(c, picture.value().get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c), unscaled ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
      cairo_rectangle(c, 0, 0, g.scene.width, g.scene.height);
      cairo_fill(c);
      cairo_restore(c);
    }
    if (g.stopped) paint_red_cross(c, box.x, box.y, box.width, box.height);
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

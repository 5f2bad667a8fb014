#include "host/scene/render.h"

#include <cairo.h>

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

void paint_failure_flag(cairo_t* cr, const DrawStep& step) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0.9, 0.05, 0.05, 0.85);
  cairo_set_line_width(cr, std::max(1.5, std::min(step.width, step.height) / 12.0));
  cairo_rectangle(cr, step.x + 0.5, step.y + 0.5, step.width - 1, step.height - 1);
  cairo_move_to(cr, step.x, step.y);
  cairo_line_to(cr, step.x + step.width, step.y + step.height);
  cairo_move_to(cr, step.x + step.width, step.y);
  cairo_line_to(cr, step.x, step.y + step.height);
  cairo_stroke(cr);
  cairo_restore(cr);
}
}  // namespace

Result<RenderedImage> render(const Scene& scene, const ImageLookup& images) {
  if (scene.width <= 0 || scene.height <= 0) return Error{"the gauge has nothing to draw (is it installed?)"};
  Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, scene.width, scene.height));
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) return Error{"cannot create the drawing surface"};
  Context cr(cairo_create(canvas.get()));
  std::map<uint32_t, Surface> surfaces;

  for (const DrawStep& step : scene.steps) {
    if (step.kind == DrawStep::kFailureFlag) {
      paint_failure_flag(cr.get(), step);
      continue;
    }
    auto found = surfaces.find(step.resource);
    if (found == surfaces.end()) {
      const Image* image = images(step.resource);
      if (!image) return Error{"the scene draws bitmap " + std::to_string(step.resource) + ", which is not loaded"};
      found = surfaces.emplace(step.resource, to_surface(*image)).first;
    }
    cairo_t* c = cr.get();
    cairo_save(c);
    if (step.kind == DrawStep::kNeedle) {
      // Turn about the centres of the two pivot pixels.
      cairo_translate(c, step.x + 0.5, step.y + 0.5);
      cairo_rotate(c, step.angle * kRadians);
      cairo_set_source_surface(c, found->second.get(), -(step.pivot_x + 0.5), -(step.pivot_y + 0.5));
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
    } else {
      cairo_set_source_surface(c, found->second.get(), std::round(step.x), std::round(step.y));
      cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
    }
    cairo_paint(c);
    cairo_restore(c);
  }

  cairo_surface_flush(canvas.get());
  RenderedImage out;
  out.width = scene.width;
  out.height = scene.height;
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  const unsigned char* data = cairo_image_surface_get_data(canvas.get());
  const int stride = cairo_image_surface_get_stride(canvas.get());
  for (int y = 0; y < out.height; ++y)
    std::memcpy(&out.argb[static_cast<size_t>(y) * out.width], data + static_cast<size_t>(y) * stride, out.width * 4u);
  return out;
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

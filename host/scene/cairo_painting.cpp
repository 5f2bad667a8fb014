#include "host/scene/cairo_painting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/scene/render.h"

namespace pp::cairo_painting {

namespace {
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

// Nearest for a picture at its own size; bilinear, which blends every picture pixel into the
// panel, down to half size; below that cairo's box filtering, which is several times slower but
// does not skip pixels (thin lines would break up).
cairo_filter_t scaling_filter(const Scene& scene, const PanelBox& box) {
  if (box.width == scene.width && box.height == scene.height) return CAIRO_FILTER_NEAREST;
  if (2 * box.width < scene.width || 2 * box.height < scene.height) return CAIRO_FILTER_GOOD;
  return CAIRO_FILTER_BILINEAR;
}

double cross_line_width(double width, double height) { return std::max(1.5, std::min(width, height) / 12.0); }

// The host's "inoperative" mark: a red frame with a cross over the box.
void paint_red_cross(cairo_t* cr, double x, double y, double width, double height) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0.9, 0.05, 0.05, 0.85);
  cairo_set_line_width(cr, cross_line_width(width, height));
  cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + width, y + height);
  cairo_move_to(cr, x + width, y);
  cairo_line_to(cr, x, y + height);
  cairo_stroke(cr);
  cairo_restore(cr);
}
}  // namespace

Result<Surface> new_canvas(int width, int height) {
  Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) return Error{"cannot create the drawing surface"};
  return canvas;
}

namespace {
// `surface` of that size, kept when it has it and cleared to transparent when `clear`.
Status reuse_canvas(Surface& surface, int width, int height, bool clear) {
  if (surface && cairo_image_surface_get_width(surface.get()) == width &&
      cairo_image_surface_get_height(surface.get()) == height) {
    if (clear) {
      Context c(cairo_create(surface.get()));
      cairo_set_operator(c.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(c.get());
    }
    return ok_status();
  }
  auto made = new_canvas(width, height);
  if (!made) return made.error();
  surface = std::move(made.value());
  return ok_status();
}
}  // namespace

Result<cairo_surface_t*> BitmapSurfaces::find(const BitmapKey& key) {
  auto found = by_key_.find(key);
  if (found == by_key_.end()) {
    const Image* image = bitmaps_(key);
    if (!image) {
      if (key.resource == kWholeFile) return Error{"the scene draws " + key.file + ", which is not loaded"};
      const std::string of = key.file.empty() ? std::string() : " of " + key.file;
      return Error{"the scene draws bitmap " + resource_name(key.resource) + of + ", which is not loaded"};
    }
    found = by_key_.emplace(key, to_surface(*image)).first;
  }
  return found->second.get();
}

Status paint_steps(cairo_t* c, const Scene& scene, const std::string& module, BitmapSurfaces& surfaces,
                   bool first_replaces) {
  for (const DrawStep& step : scene.steps) {
    const bool replaces = first_replaces && &step == &scene.steps.front();
    if (step.kind == DrawStep::kFailureFlag) {
      paint_red_cross(c, step.x, step.y, step.width, step.height);
      continue;
    }
    auto surface = surfaces.find(BitmapKey{module, step.resource});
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
    if (replaces) cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_restore(c);
  }
  return ok_status();
}

Status paint_own_picture(const Scene& scene, const std::string& module, BitmapSurfaces& surfaces,
                         Surface& picture) {
  if (scene.width <= 0 || scene.height <= 0) {
    picture.reset();
    return ok_status();
  }
  // A first image replaces the whole surface (transparent where it does not reach): the same
  // pixels as painting it over a cleared surface, in one pass instead of two.
  const bool first_replaces = !scene.steps.empty() && scene.steps.front().kind == DrawStep::kImage;
  if (Status made = reuse_canvas(picture, scene.width, scene.height, !first_replaces); !made) return made;
  Context c(cairo_create(picture.get()));
  Status painted = paint_steps(c.get(), scene, module, surfaces, first_replaces);
  if (!painted) picture.reset();
  return painted;
}

Status paint_background(cairo_t* c, const std::string& background, BitmapSurfaces& surfaces) {
  cairo_save(c);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  if (background.empty()) {
    cairo_set_source_rgba(c, 0, 0, 0, 0);
  } else {
    auto surface = surfaces.find(BitmapKey{background, kWholeFile});
    if (!surface) return cairo_restore(c), Status{surface.error()};
    cairo_set_source_surface(c, surface.value(), 0, 0);
  }
  cairo_paint(c);
  cairo_restore(c);
  return ok_status();
}

PanelBox painted_extent(const PlacedScene& g) {
  const PanelBox& box = g.box;
  if (box.width <= 0 || box.height <= 0) return {};
  if (!g.stopped) return box;
  // Half the line stands out past the frame and the diagonals' square ends; one pixel more for
  // the antialiased edge.
  const int margin = static_cast<int>(std::ceil(cross_line_width(box.width, box.height) / 2)) + 1;
  return {box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin};
}

// Each gauge is drawn in its own pixels first and that picture then scaled into its box, as the
// simulator stretches a gauge's picture: lines and needles keep their proportions.
Status paint_placed(const PlacedScene& g, cairo_surface_t* picture, Surface& placed) {
  const PanelBox extent = painted_extent(g);
  const bool has_picture = picture && g.scene.width > 0 && g.scene.height > 0;
  const PanelBox& box = g.box;
  const bool as_drawn = has_picture && !g.stopped && box.width == g.scene.width && box.height == g.scene.height;
  if (extent.width <= 0 || (!has_picture && !g.stopped) || as_drawn) {
    placed.reset();
    return ok_status();
  }
  // The scaled picture fills the whole box: only a cross's margin needs clearing first.
  if (Status made = reuse_canvas(placed, extent.width, extent.height, g.stopped || !has_picture); !made) return made;
  Context cr(cairo_create(placed.get()));
  cairo_t* c = cr.get();
  cairo_translate(c, box.x - extent.x, box.y - extent.y);
  if (has_picture) {
    cairo_save(c);
    cairo_scale(c, static_cast<double>(box.width) / g.scene.width, static_cast<double>(box.height) / g.scene.height);
    cairo_set_source_surface(c, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), scaling_filter(g.scene, box));
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(c, 0, 0, g.scene.width, g.scene.height);
    cairo_fill(c);
    cairo_restore(c);
  }
  if (g.stopped) paint_red_cross(c, 0, 0, box.width, box.height);
  cairo_surface_flush(placed.get());
  return ok_status();
}

bool same_scene(const Scene& a, const Scene& b) {
  return a.width == b.width && a.height == b.height && a.steps == b.steps;
}

Status GaugeSurfaces::update(const PlacedScene& g, BitmapSurfaces& bitmaps) {
  const bool same_picture = valid_ && g.module == module_ && same_scene(g.scene, scene_);
  if (same_picture && g.box == box_ && g.stopped == stopped_) return ok_status();
  valid_ = false;
  if (!same_picture) {
    module_ = g.module;
    scene_ = g.scene;
    if (Status painted = paint_own_picture(g.scene, g.module, bitmaps, picture_); !painted) return painted;
  }
  if (Status placed = paint_placed(g, picture_.get(), placed_); !placed) return placed;
  box_ = g.box;
  stopped_ = g.stopped;
  valid_ = true;
  return ok_status();
}

cairo_surface_t* GaugeSurfaces::shown() const {
  if (placed_) return placed_.get();
  const bool as_drawn = picture_ && !stopped_ && box_.width == scene_.width && box_.height == scene_.height;
  return as_drawn ? picture_.get() : nullptr;
}

void paint_over(cairo_t* c, cairo_surface_t* placed, const PanelBox& extent) {
  if (!placed) return;
  cairo_save(c);
  cairo_set_source_surface(c, placed, extent.x, extent.y);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_rectangle(c, extent.x, extent.y, extent.width, extent.height);
  cairo_fill(c);
  cairo_restore(c);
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

}  // namespace pp::cairo_painting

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
namespace {
constexpr int kScaledBand = 16;

// The gauge's picture scaled into the rows [first, end) of its box (at the context's origin),
// replacing them, painted in bands of kScaledBand rows from the box's top, whole rows each.
// Pixman steps through a scaled band from its first pixel and row, so a band begun anywhere else
// can come out a step different: every painter starts its bands at the same rows.
void paint_scaled_rows(cairo_t* c, cairo_surface_t* picture, const PlacedScene& g, int first, int end) {
  const PanelBox& box = g.box;
  cairo_save(c);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  for (int top = first / kScaledBand * kScaledBand; top < std::min(end, box.height); top += kScaledBand) {
    cairo_save(c);
    cairo_rectangle(c, 0, top, box.width, std::min(kScaledBand, box.height - top));
    cairo_clip(c);
    cairo_scale(c, static_cast<double>(box.width) / g.scene.width, static_cast<double>(box.height) / g.scene.height);
    cairo_set_source_surface(c, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), scaling_filter(g.scene, box));
    cairo_paint(c);
    cairo_restore(c);
  }
  cairo_restore(c);
}
}  // namespace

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
  if (has_picture) paint_scaled_rows(c, picture, g, 0, box.height);
  if (g.stopped) paint_red_cross(c, 0, 0, box.width, box.height);
  cairo_surface_flush(placed.get());
  return ok_status();
}


namespace {
PanelBox united(const PanelBox& a, const PanelBox& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

PanelBox bounds_of(double left, double top, double right, double bottom, int margin) {
  const int x0 = static_cast<int>(std::floor(left)) - margin, y0 = static_cast<int>(std::floor(top)) - margin;
  const int x1 = static_cast<int>(std::ceil(right)) + margin, y1 = static_cast<int>(std::ceil(bottom)) + margin;
  return {x0, y0, x1 - x0, y1 - y0};
}

// The gauge pixels a step can touch, with a pixel to spare round what filtering reaches.
Result<PanelBox> step_bounds(const DrawStep& step, const std::string& module, BitmapSurfaces& bitmaps) {
  if (step.kind == DrawStep::kFailureFlag) {
    const double half = cross_line_width(step.width, step.height) / 2;
    return bounds_of(step.x - half, step.y - half, step.x + step.width + half, step.y + step.height + half, 1);
  }
  auto surface = bitmaps.find(BitmapKey{module, step.resource});
  if (!surface) return surface.error();
  const double width = cairo_image_surface_get_width(surface.value());
  const double height = cairo_image_surface_get_height(surface.value());
  if (step.kind == DrawStep::kImage) {
    const double x = std::round(step.x), y = std::round(step.y);
    return bounds_of(x, y, x + width, y + height, 0);
  }
  const double cos = std::cos(step.angle * kRadians), sin = std::sin(step.angle * kRadians);
  const double left = -(step.pivot_x + 0.5), top = -(step.pivot_y + 0.5);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (double u : {left, left + width}) {
    for (double v : {top, top + height}) {
      const double x = step.x + 0.5 + u * cos - v * sin, y = step.y + 0.5 + u * sin + v * cos;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  return bounds_of(x0, y0, x1, y1, 2);
}
}  // namespace

Result<PanelBox> GaugeSurfaces::changed_area(const Scene& before, const Scene& now, const std::string& module,
                                             BitmapSurfaces& bitmaps) {
  PanelBox area;
  for (size_t i = 0; i < now.steps.size(); ++i) {
    if (before.steps[i] == now.steps[i]) continue;
    for (const DrawStep* step : {&before.steps[i], &now.steps[i]}) {
      auto bounds = step_bounds(*step, module, bitmaps);
      if (!bounds) return bounds.error();
      area = united(area, bounds.value());
    }
  }
  const int left = std::max(area.x, 0), top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, now.width), bottom = std::min(area.y + area.height, now.height);
  return right > left && bottom > top ? PanelBox{left, top, right - left, bottom - top} : PanelBox{};
}

// The panel pixels that show a part of the gauge's picture: scaled into the box, widened by what
// a filtered sample reaches.
PanelBox GaugeSurfaces::placed_area(const PlacedScene& g, const PanelBox& area) {
  if (area.width <= 0) return {};
  const PanelBox& box = g.box;
  const double sx = static_cast<double>(box.width) / g.scene.width;
  const double sy = static_cast<double>(box.height) / g.scene.height;
  const double mx = std::ceil(1 / std::min(sx, 1.0)) + 1, my = std::ceil(1 / std::min(sy, 1.0)) + 1;
  PanelBox part = bounds_of((area.x - mx) * sx, (area.y - my) * sy, (area.x + area.width + mx) * sx,
                            (area.y + area.height + my) * sy, 1);
  const int left = std::max(part.x, 0), top = std::max(part.y, 0);
  const int right = std::min(part.x + part.width, box.width), bottom = std::min(part.y + part.height, box.height);
  if (right <= left || bottom <= top) return {};
  return {box.x + left, box.y + top, right - left, bottom - top};
}

bool same_scene(const Scene& a, const Scene& b) {
  return a.width == b.width && a.height == b.height && a.steps == b.steps;
}

Result<PanelBox> GaugeSurfaces::update(const PlacedScene& g, BitmapSurfaces& bitmaps) {
  const bool same_picture = valid_ && g.module == module_ && same_scene(g.scene, scene_);
  if (same_picture && g.box == box_ && g.stopped == stopped_) return PanelBox{};
  // Only some steps changed, in a picture placed the same way: repaint the part they cover.
  if (valid_ && g.module == module_ && g.box == box_ && g.stopped == stopped_ && !g.stopped && picture_ &&
      g.scene.width == scene_.width && g.scene.height == scene_.height &&
      g.scene.steps.size() == scene_.steps.size()) {
    auto changed = changed_area(scene_, g.scene, g.module, bitmaps);
    if (!changed) return changed.error();
    valid_ = false;
    scene_ = g.scene;
    if (Status painted = paint_part(g, changed.value(), bitmaps); !painted) return painted.error();
    valid_ = true;
    return placed_area(g, changed.value());
  }
  valid_ = false;
  if (!same_picture) {
    module_ = g.module;
    scene_ = g.scene;
    if (Status painted = paint_own_picture(g.scene, g.module, bitmaps, picture_); !painted) return painted.error();
  }
  if (Status placed = paint_placed(g, picture_.get(), placed_); !placed) return placed.error();
  box_ = g.box;
  stopped_ = g.stopped;
  valid_ = true;
  return painted_extent(g);
}

Status GaugeSurfaces::paint_part(const PlacedScene& g, const PanelBox& area, BitmapSurfaces& bitmaps) {
  if (area.width <= 0) return ok_status();
  {
    Context cr(cairo_create(picture_.get()));
    cairo_t* c = cr.get();
    cairo_rectangle(c, area.x, area.y, area.width, area.height);
    cairo_clip(c);
    const bool first_replaces = g.scene.steps.front().kind == DrawStep::kImage;
    if (!first_replaces) {
      cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
      cairo_paint(c);
      cairo_set_operator(c, CAIRO_OPERATOR_OVER);
    }
    if (Status painted = paint_steps(c, g.scene, g.module, bitmaps, first_replaces); !painted) return painted;
    cairo_surface_flush(picture_.get());
  }
  if (!placed_) return ok_status();
  const PanelBox part = placed_area(g, area);
  Context cr(cairo_create(placed_.get()));
  paint_scaled_rows(cr.get(), picture_.get(), g, part.y - g.box.y, part.y - g.box.y + part.height);
  cairo_surface_flush(placed_.get());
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

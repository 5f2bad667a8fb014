#include "host/scene/cairo_painting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/scene/render.h"

namespace pp::cairo_painting {

namespace {
constexpr double kRadians = 3.14159265358979323846 / 180.0;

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

Surface bitmap_surface(const Image& image) {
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
cairo_filter_t scaling_filter(int from_width, int from_height, int to_width, int to_height) {
  if (to_width == from_width && to_height == from_height) return CAIRO_FILTER_NEAREST;
  if (2 * to_width < from_width || 2 * to_height < from_height) return CAIRO_FILTER_GOOD;
  return CAIRO_FILTER_BILINEAR;
}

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

PixmanImage pixman_view(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  return PixmanImage(pixman_image_create_bits(
      PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)), cairo_image_surface_get_stride(surface)));
}

Result<BitmapSurfaces::Kept*> BitmapSurfaces::kept(const BitmapKey& key) {
  auto found = by_key_.find(key);
  if (found == by_key_.end()) {
    const Image* image = bitmaps_(key);
    if (!image) {
      if (key.resource == kWholeFile) return Error{"the scene draws " + key.file + ", which is not loaded"};
      const std::string of = key.file.empty() ? std::string() : " of " + key.file;
      return Error{"the scene draws bitmap " + resource_name(key.resource) + of + ", which is not loaded"};
    }
    Surface surface = bitmap_surface(*image);
    PixmanImage view = pixman_view(surface.get());
    if (!view) return Error{"cannot create the drawing surface"};
    found = by_key_.emplace(key, Kept{std::move(surface), std::move(view)}).first;
  }
  return &found->second;
}

Result<cairo_surface_t*> BitmapSurfaces::find(const BitmapKey& key) {
  auto found = kept(key);
  if (!found) return found.error();
  return found.value()->surface.get();
}

Result<pixman_image_t*> BitmapSurfaces::find_pixman(const BitmapKey& key) {
  auto found = kept(key);
  if (!found) return found.error();
  return found.value()->view.get();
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

Result<pixman_image_t*> find_background(const std::string& background, BitmapSurfaces& surfaces) {
  if (background.empty()) return nullptr;
  return surfaces.find_pixman(BitmapKey{background, kWholeFile});
}

void paint_background(pixman_image_t* canvas, pixman_image_t* background, const PanelBox& area) {
  if (area.width <= 0 || area.height <= 0) return;
  if (!background) {
    const pixman_box32_t box{area.x, area.y, area.x + area.width, area.y + area.height};
    const pixman_color_t clear{0, 0, 0, 0};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, canvas, &clear, 1, &box);
    return;
  }
  // Transparent beyond the background's edges.
  pixman_image_composite32(PIXMAN_OP_SRC, background, nullptr, canvas, area.x, area.y, 0, 0, area.x, area.y,
                           area.width, area.height);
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
// The gauge's picture scaled into its box at the context's origin, replacing it.
void paint_scaled(cairo_t* c, cairo_surface_t* picture, const PlacedScene& g) {
  const PanelBox& box = g.box;
  cairo_save(c);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(c, 0, 0, box.width, box.height);
  cairo_clip(c);
  cairo_scale(c, static_cast<double>(box.width) / g.scene.width, static_cast<double>(box.height) / g.scene.height);
  cairo_set_source_surface(c, picture, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c), scaling_filter(g.scene.width, g.scene.height, box.width, box.height));
  cairo_paint(c);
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
  if (has_picture) paint_scaled(c, picture, g);
  if (g.stopped) paint_red_cross(c, 0, 0, box.width, box.height);
  cairo_surface_flush(placed.get());
  return ok_status();
}


namespace {
PanelBox bounds_of(double left, double top, double right, double bottom, int margin) {
  const int x0 = static_cast<int>(std::floor(left)) - margin, y0 = static_cast<int>(std::floor(top)) - margin;
  const int x1 = static_cast<int>(std::ceil(right)) + margin, y1 = static_cast<int>(std::ceil(bottom)) + margin;
  return {x0, y0, x1 - x0, y1 - y0};
}

bool same_steps(const Scene& a, const Scene& b, size_t count) {
  return a.steps.size() >= count && b.steps.size() >= count &&
         std::equal(a.steps.begin(), a.steps.begin() + static_cast<std::ptrdiff_t>(count), b.steps.begin());
}
}  // namespace

size_t GaugeSurfaces::first_moving(const PlacedScene& g) {
  const auto& steps = g.scene.steps;
  if (g.stopped || g.box.width <= 0 || g.box.height <= 0 || g.scene.width <= 0 || g.scene.height <= 0)
    return steps.size();
  // An enlarged gauge shows its own picture enlarged, needles included, as the simulator stretches
  // it: a needle drawn at the larger size would be sharper than the face around it.
  if (g.box.width > g.scene.width || g.box.height > g.scene.height) return steps.size();
  // Pixman's fixed point holds positions up to 32767: a gauge placed beyond that in its own scale
  // has its needles drawn into its still picture.
  const double sx = static_cast<double>(g.box.width) / g.scene.width;
  const double sy = static_cast<double>(g.box.height) / g.scene.height;
  if (std::abs((g.box.x + g.box.width) / sx) + g.scene.width > 16384 ||
      std::abs((g.box.y + g.box.height) / sy) + g.scene.height > 16384)
    return steps.size();
  auto needle = std::find_if(steps.begin(), steps.end(), [](const DrawStep& s) { return s.kind == DrawStep::kNeedle; });
  if (!std::all_of(needle, steps.end(), [](const DrawStep& s) { return s.kind == DrawStep::kNeedle; }))
    return steps.size();
  return static_cast<size_t>(needle - steps.begin());
}

namespace {
// The farthest a sample that can meet the bitmap lies from the pivot's centre, in bitmap pixels:
// bilinear sampling reaches one pixel past the bitmap's edges.
double needle_reach(pixman_image_t* bitmap, const DrawStep& step) {
  const double px = step.pivot_x + 0.5, py = step.pivot_y + 0.5;
  const double w = pixman_image_get_width(bitmap), h = pixman_image_get_height(bitmap);
  double reach = 0;
  for (double u : {-1 - px, w + 1 - px})
    for (double v : {-1 - py, h + 1 - py}) reach = std::max(reach, std::hypot(u, v));
  return reach;
}

// The angle a needle is drawn at: held to steps small enough that no sample of its bitmap moves by
// more than 1/512 of a pixel, half the 1/256 the sampler resolves. A needle that creeps by less
// keeps its sprite, and the picture depends on the scene alone, however it is painted.
double drawn_angle(double angle, double reach) {
  const double step = 1 / (256 * reach) / kRadians;  // degrees
  const double steps = angle / step;
  return std::abs(steps) < 1e15 ? std::round(steps) * step : angle;
}
}  // namespace

// A needle turns about the centres of its two pivot pixels in the gauge's own pixels, and the gauge
// is scaled into its box: one transformation from the needle's bitmap to the panel, which pixman
// wants the other way round (panel to bitmap, in 16.16 fixed point). The needle is drawn whole
// into a sprite of its own, so its pixels never depend on the part of the panel repainted. The
// sprite is kept from one position to the next, large enough for the needle at any angle, and
// only its top left corner the size of `bounds` is drawn.
Status GaugeSurfaces::place_needle(const PlacedScene& g, Needle& needle) {
  const DrawStep& step = needle.drawn;
  pixman_image_t* bitmap = needle.bitmap;
  const double sx = static_cast<double>(g.box.width) / g.scene.width;
  const double sy = static_cast<double>(g.box.height) / g.scene.height;
  const double cos = std::cos(step.angle * kRadians), sin = std::sin(step.angle * kRadians);
  const double px = step.pivot_x + 0.5, py = step.pivot_y + 0.5;  // in the bitmap
  const double tx = step.x + 0.5, ty = step.y + 0.5;              // in the gauge
  // The bitmap's corners on the panel, and two pixels more for what filtering reaches, within the
  // box (the gauge's picture ends at its edges).
  const double w = pixman_image_get_width(bitmap), h = pixman_image_get_height(bitmap);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (double u : {-px, w - px}) {
    for (double v : {-py, h - py}) {
      const double x = g.box.x + sx * (tx + u * cos - v * sin), y = g.box.y + sy * (ty + u * sin + v * cos);
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  needle.bounds = intersection(bounds_of(x0, y0, x1, y1, 2), g.box);
  needle.ink = needle.bounds;
  needle.spans.clear();
  if (needle.bounds.width <= 0) return ok_status();
  pixman_image_t* sprite = needle.sprite.get();
  if (!sprite || pixman_image_get_width(sprite) < needle.bounds.width ||
      pixman_image_get_height(sprite) < needle.bounds.height) {
    // Room for the needle turned any way (its bitmap's diagonal about the pivot), within the box.
    const int side = static_cast<int>(std::ceil(2 * needle.reach * std::max(sx, sy))) + 6;
    const int width = std::max(needle.bounds.width, std::min(side, g.box.width));
    const int height = std::max(needle.bounds.height, std::min(side, g.box.height));
    needle.sprite.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, nullptr, 0));
    if (!needle.sprite) return Error{"cannot create the drawing surface"};
  }
  // Panel (X, Y) to gauge: ((X - box.x) / sx, (Y - box.y) / sy); gauge to bitmap: the turn undone
  // about the pivot.
  const double gx = -g.box.x / sx - tx, gy = -g.box.y / sy - ty;
  const double m[2][3] = {{cos / sx, sin / sy, cos * gx + sin * gy + px},
                          {-sin / sx, cos / sy, -sin * gx + cos * gy + py}};
  if (2 * sx >= 1 && 2 * sy >= 1) {
    needle.ink = sample_needle(needle.sampled, m, needle.bounds, needle.sprite.get(), needle.spans);
    return ok_status();
  }
  pixman_transform_t transform{{{pixman_double_to_fixed(m[0][0]), pixman_double_to_fixed(m[0][1]),
                                 pixman_double_to_fixed(m[0][2])},
                                {pixman_double_to_fixed(m[1][0]), pixman_double_to_fixed(m[1][1]),
                                 pixman_double_to_fixed(m[1][2])},
                                {0, 0, pixman_fixed_1}}};
  pixman_image_set_transform(bitmap, &transform);
  // Shrunk below half, bilinear sampling would skip pixels of a thin needle: pixman's box filter
  // reads them all, as cairo's for the still picture does.
  {
    int count = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(1 / sx), pixman_double_to_fixed(1 / sy), PIXMAN_KERNEL_LINEAR,
        PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
    if (!params) return Error{"cannot set up the needle's filter"};
    pixman_image_set_filter(bitmap, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    std::free(params);
  }
  // Source coordinates are panel pixels: the transformation takes them to the bitmap's.
  pixman_image_composite32(PIXMAN_OP_SRC, bitmap, nullptr, needle.sprite.get(), needle.bounds.x, needle.bounds.y, 0,
                           0, 0, 0, needle.bounds.width, needle.bounds.height);
  return ok_status();
}

Status GaugeSurfaces::update(const PlacedScene& g, BitmapSurfaces& bitmaps, std::vector<PanelBox>& changed,
                             std::vector<PanelBox>* still_changed) {
  if (valid_ && g.module == module_ && g.box == box_ && g.stopped == stopped_ && g.scene == scene_)
    return ok_status();
  const size_t still = first_moving(g);
  const bool same_module = valid_ && g.module == module_;
  const bool same_still = same_module && g.box == box_ && g.stopped == stopped_ && still == still_steps_ &&
                          g.scene.width == scene_.width && g.scene.height == scene_.height &&
                          same_steps(g.scene, scene_, still);
  // Each needle takes the place (and the sprite) of the one drawn at its index before.
  const size_t count = g.scene.steps.size() - still;
  std::vector<Needle>& needles = next_needles_;
  needles.resize(count);
  for (size_t n = 0; n < count; ++n) {
    const DrawStep& step = g.scene.steps[still + n];
    Needle& needle = needles[n];
    const bool had = n < needles_.size() && valid_;
    if (n < needles_.size()) needle = std::move(needles_[n]);
    if (!(same_module && had && needle.bitmap && needle.drawn.resource == step.resource &&
          needle.drawn.pivot_x == step.pivot_x && needle.drawn.pivot_y == step.pivot_y)) {
      auto found = bitmaps.find_pixman(BitmapKey{g.module, step.resource});
      if (!found) return valid_ = false, Status{found.error()};
      needle.bitmap = found.value();
      needle.reach = needle_reach(needle.bitmap, step);
      needle.sampled = needle_bitmap(needle.bitmap);
    }
    DrawStep drawn = step;
    drawn.angle = drawn_angle(step.angle, needle.reach);
    if (same_still && had && drawn == needle.drawn) continue;
    const PanelBox was = needle.ink;
    needle.drawn = drawn;
    if (Status placed = place_needle(g, needle); !placed) return valid_ = false, placed;
    // Where a needle that turned was and is now.
    if (same_still && had) changed.push_back(was);
    if (same_still) changed.push_back(needle.ink);
  }
  needles_.clear();
  if (!same_still) {
    if (valid_) changed.push_back(extent_);
    if (valid_ && still_changed) still_changed->push_back(extent_);
    extent_ = painted_extent(g);
    changed.push_back(extent_);
    if (still_changed) still_changed->push_back(extent_);
    valid_ = false;
    shown_.reset();
    PlacedScene still_part{g.line, g.module, g.gauge, g.box, {g.scene.width, g.scene.height, {}}, g.stopped};
    still_part.scene.steps.assign(g.scene.steps.begin(), g.scene.steps.begin() + static_cast<std::ptrdiff_t>(still));
    if (Status painted = paint_own_picture(still_part.scene, g.module, bitmaps, picture_); !painted) return painted;
    if (Status placed = paint_placed(still_part, picture_.get(), placed_); !placed) return placed;
    const bool as_drawn = picture_ && !g.stopped && g.box.width == g.scene.width && g.box.height == g.scene.height;
    cairo_surface_t* shown = placed_ ? placed_.get() : as_drawn ? picture_.get() : nullptr;
    if (shown) {
      shown_ = pixman_view(shown);
      if (!shown_) return Error{"cannot create the drawing surface"};
    }
    module_ = g.module;
    box_ = g.box;
    stopped_ = g.stopped;
    still_steps_ = still;
  }
  scene_ = g.scene;
  std::swap(needles_, next_needles_);
  valid_ = true;
  return ok_status();
}

void GaugeSurfaces::paint(pixman_image_t* canvas, const PanelBox& area) const {
  paint_still(canvas, area);
  paint_needles(canvas, area);
}

void GaugeSurfaces::paint_still(pixman_image_t* canvas, const PanelBox& area) const {
  if (!valid_ || !shown_) return;
  const PanelBox& extent = extent_;
  const PanelBox part = intersection(extent, area);
  if (part.width <= 0) return;
  pixman_image_composite32(PIXMAN_OP_OVER, shown_.get(), nullptr, canvas, part.x - extent.x, part.y - extent.y, 0, 0,
                           part.x, part.y, part.width, part.height);
}

bool GaugeSurfaces::needles_meet(const PanelBox& area, const PanelBox& box) const {
  if (!valid_) return false;
  const PanelBox part = intersection(area, box);
  if (part.width <= 0) return false;
  for (const Needle& needle : needles_) {
    if (needle.sprite && intersection(needle.ink, part).width > 0) return true;
  }
  return false;
}

void GaugeSurfaces::paint_needles(pixman_image_t* canvas, const PanelBox& area) const {
  if (!valid_) return;
  const PanelBox part = intersection(extent_, area);
  if (part.width <= 0) return;
  for (const Needle& needle : needles_) {
    const PanelBox on = intersection(needle.ink, part);
    if (on.width <= 0 || !needle.sprite) continue;
    if (!needle.spans.empty()) {
      lay_spans(needle.sprite.get(), needle.bounds, needle.spans, canvas, on);
      continue;
    }
    pixman_image_composite32(PIXMAN_OP_OVER, needle.sprite.get(), nullptr, canvas, on.x - needle.bounds.x,
                             on.y - needle.bounds.y, 0, 0, on.x, on.y, on.width, on.height);
  }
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

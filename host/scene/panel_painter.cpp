#include "host/scene/panel_painter.h"

#include <algorithm>
#include <string>

#include "host/scene/cairo_painting.h"

namespace pp {

using namespace cairo_painting;

namespace {

bool same_look(const PlacedScene& a, const PlacedScene& b) {
  return a.module == b.module && a.box == b.box && a.stopped == b.stopped && same_scene(a.scene, b.scene);
}

bool overlap(const PanelBox& a, const PanelBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PanelBox bounding(const PanelBox& a, const PanelBox& b) {
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

PanelBox within(const PanelBox& box, int width, int height) {
  const int left = std::max(box.x, 0), top = std::max(box.y, 0);
  const int right = std::min(box.x + box.width, width), bottom = std::min(box.y + box.height, height);
  return right > left && bottom > top ? PanelBox{left, top, right - left, bottom - top} : PanelBox{};
}

// Adds `box` to rectangles that do not overlap, merging it with any it overlaps into their bounding
// rectangle (and that with any the larger one now overlaps): each pixel is repainted once.
void add_damage(std::vector<PanelBox>& damage, PanelBox box) {
  if (box.width <= 0 || box.height <= 0) return;
  for (bool merged = true; merged;) {
    merged = false;
    for (auto it = damage.begin(); it != damage.end(); ++it) {
      if (overlap(*it, box)) {
        box = bounding(*it, box);
        damage.erase(it);
        merged = true;
        break;
      }
    }
  }
  damage.push_back(box);
}

}  // namespace

struct PanelPainter::State {
  explicit State(BitmapLookup bitmaps) : bitmaps(std::move(bitmaps)) {}

  Status repaint(cairo_t* c, const PanelScene& scene, const PanelBox& area);

  BitmapSurfaces bitmaps;
  Surface canvas;
  Context context;
  bool valid = false;  // whether canvas shows `shown`
  PanelScene shown;
  std::vector<GaugeSurfaces> pictures;  // one per gauge of `shown`
};

Status PanelPainter::State::repaint(cairo_t* c, const PanelScene& scene, const PanelBox& area) {
  cairo_save(c);
  cairo_rectangle(c, area.x, area.y, area.width, area.height);
  cairo_clip(c);
  Status painted = paint_background(c, scene.background, bitmaps);
  for (size_t i = 0; painted && i < scene.gauges.size(); ++i) {
    const PanelBox extent = painted_extent(scene.gauges[i]);
    if (overlap(extent, area)) paint_over(c, pictures[i].shown(), extent);
  }
  cairo_restore(c);
  return painted;
}

PanelPainter::PanelPainter(BitmapLookup bitmaps) : state_(std::make_unique<State>(std::move(bitmaps))) {}
PanelPainter::~PanelPainter() = default;

Result<std::vector<PanelBox>> PanelPainter::paint(const PanelScene& scene) {
  if (scene.width <= 0 || scene.height <= 0) return Error{"the panel has nothing to draw"};
  State& s = *state_;
  const bool whole = !s.valid || scene.width != s.shown.width || scene.height != s.shown.height ||
                     scene.background != s.shown.background || scene.gauges.size() != s.shown.gauges.size();
  if (!whole && std::equal(scene.gauges.begin(), scene.gauges.end(), s.shown.gauges.begin(), same_look))
    return std::vector<PanelBox>{};

  s.valid = false;
  if (!s.canvas || cairo_image_surface_get_width(s.canvas.get()) != scene.width ||
      cairo_image_surface_get_height(s.canvas.get()) != scene.height) {
    s.context.reset();
    auto made = new_canvas(scene.width, scene.height);
    if (!made) return made.error();
    s.canvas = std::move(made.value());
    s.context.reset(cairo_create(s.canvas.get()));
  }
  // Each gauge's pictures brought up to date first: they tell what part of the panel changed.
  std::vector<PanelBox> damage;
  if (whole) damage.push_back({0, 0, scene.width, scene.height});
  s.pictures.resize(scene.gauges.size());
  for (size_t i = 0; i < scene.gauges.size(); ++i) {
    const PlacedScene& now = scene.gauges[i];
    auto changed = s.pictures[i].update(now, s.bitmaps);
    if (!changed) return changed.error();
    if (whole) continue;
    const PlacedScene& before = s.shown.gauges[i];
    if (before.box != now.box || before.stopped != now.stopped || before.module != now.module)
      add_damage(damage, within(painted_extent(before), scene.width, scene.height));
    add_damage(damage, within(changed.value(), scene.width, scene.height));
  }
  for (const PanelBox& area : damage) {
    if (Status painted = s.repaint(s.context.get(), scene, area); !painted) return painted.error();
  }
  cairo_surface_flush(s.canvas.get());
  s.shown = scene;
  s.valid = true;
  return damage;
}

int PanelPainter::width() const { return state_->canvas ? cairo_image_surface_get_width(state_->canvas.get()) : 0; }
int PanelPainter::height() const { return state_->canvas ? cairo_image_surface_get_height(state_->canvas.get()) : 0; }

const uint32_t* PanelPainter::row(int y) const {
  cairo_surface_t* canvas = state_->canvas.get();
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(canvas) +
                                           static_cast<size_t>(y) * cairo_image_surface_get_stride(canvas));
}

size_t PanelPainter::stride() const {
  return state_->canvas ? static_cast<size_t>(cairo_image_surface_get_stride(state_->canvas.get())) / 4 : 0;
}

RenderedImage PanelPainter::picture() const {
  return state_->canvas ? to_rendered(state_->canvas.get()) : RenderedImage{};
}

}  // namespace pp

#include "host/scene/panel_painter.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "host/scene/cairo_painting.h"

namespace pp {

using namespace cairo_painting;

namespace {

bool overlap(const PanelBox& a, const PanelBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PanelBox bounding(const PanelBox& a, const PanelBox& b) {
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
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

  void repaint_still(pixman_image_t* background, const PanelBox& area);
  bool needles_on_top(const PanelBox& area) const;
  void repaint(pixman_image_t* background, const PanelBox& area);

  BitmapSurfaces bitmaps;
  Surface canvas;
  PixmanImage pixels;  // the canvas's
  // The background with every gauge's still layer over it, and no needle: a repaint where only
  // needles moved starts from a copy of it.
  std::vector<uint32_t> still_buffer;
  PixmanImage still;
  bool valid = false;  // whether canvas and still show `shown`
  PanelScene shown;
  std::vector<GaugeSurfaces> gauges;  // one per gauge of `shown`
};

void PanelPainter::State::repaint_still(pixman_image_t* background, const PanelBox& area) {
  paint_background(still.get(), background, area);
  for (const GaugeSurfaces& gauge : gauges) gauge.paint_still(still.get(), area);
}

// Whether, within `area`, no gauge paints over the needles of one before it: then the needles can
// be laid over the still layers of every gauge, and give the pixels painting in window order gives.
bool PanelPainter::State::needles_on_top(const PanelBox& area) const {
  // Only the gauges that reach into the area can cover one another there.
  size_t reaching[16];
  size_t count = 0;
  for (size_t i = 0; i < gauges.size(); ++i) {
    const PanelBox extent = gauges[i].extent();
    if (extent.width <= 0 || !overlap(extent, area)) continue;
    if (count == std::size(reaching)) return false;  // so many: painted in window order
    reaching[count++] = i;
  }
  for (size_t later = 1; later < count; ++later) {
    const PanelBox over = gauges[reaching[later]].extent();
    for (size_t earlier = 0; earlier < later; ++earlier) {
      if (gauges[reaching[earlier]].needles_meet(area, over)) return false;
    }
  }
  return true;
}

void PanelPainter::State::repaint(pixman_image_t* background, const PanelBox& area) {
  if (needles_on_top(area)) {
    const size_t stride = static_cast<size_t>(pixman_image_get_stride(pixels.get())) / 4;
    uint32_t* to = pixman_image_get_data(pixels.get());
    const size_t still_width = static_cast<size_t>(pixman_image_get_width(still.get()));
    for (int y = area.y; y < area.y + area.height; ++y) {
      std::memcpy(to + y * stride + area.x, still_buffer.data() + y * still_width + area.x, area.width * 4u);
    }
    for (const GaugeSurfaces& gauge : gauges) gauge.paint_needles(pixels.get(), area);
    return;
  }
  paint_background(pixels.get(), background, area);
  for (const GaugeSurfaces& gauge : gauges) gauge.paint(pixels.get(), area);
}

PanelPainter::PanelPainter(BitmapLookup bitmaps) : state_(std::make_unique<State>(std::move(bitmaps))) {}
PanelPainter::~PanelPainter() = default;

Result<std::vector<PanelBox>> PanelPainter::paint(const PanelScene& scene) {
  if (scene.width <= 0 || scene.height <= 0) return Error{"the panel has nothing to draw"};
  State& s = *state_;
  const bool whole = !s.valid || scene.width != s.shown.width || scene.height != s.shown.height ||
                     scene.background != s.shown.background || scene.gauges.size() != s.shown.gauges.size();
  if (!whole && std::equal(scene.gauges.begin(), scene.gauges.end(), s.shown.gauges.begin()))
    return std::vector<PanelBox>{};

  s.valid = false;
  if (!s.canvas || cairo_image_surface_get_width(s.canvas.get()) != scene.width ||
      cairo_image_surface_get_height(s.canvas.get()) != scene.height) {
    s.pixels.reset();
    auto made = new_canvas(scene.width, scene.height);
    if (!made) return made.error();
    s.canvas = std::move(made.value());
    s.pixels = pixman_view(s.canvas.get());
    if (!s.pixels) return Error{"cannot create the drawing surface"};
    s.still.reset();
    s.still_buffer.assign(static_cast<size_t>(scene.width) * scene.height, 0);
    s.still.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, scene.width, scene.height, s.still_buffer.data(),
                                           scene.width * 4));
    if (!s.still) return Error{"cannot create the drawing surface"};
  }
  // Each gauge's layers brought up to date first: they tell what part of the panel changed.
  std::vector<PanelBox> changed, still_changed;
  s.gauges.resize(scene.gauges.size());
  for (size_t i = 0; i < scene.gauges.size(); ++i) {
    if (Status updated = s.gauges[i].update(scene.gauges[i], s.bitmaps, changed, &still_changed); !updated)
      return updated.error();
  }
  std::vector<PanelBox> damage, still_damage;
  if (whole) {
    damage.push_back({0, 0, scene.width, scene.height});
    still_damage = damage;
  } else {
    for (const PanelBox& box : changed) add_damage(damage, intersection(box, {0, 0, scene.width, scene.height}));
    for (const PanelBox& box : still_changed) add_damage(still_damage, intersection(box, {0, 0, scene.width, scene.height}));
  }
  auto background = find_background(scene.background, s.bitmaps);
  if (!background) return background.error();
  cairo_surface_flush(s.canvas.get());
  for (const PanelBox& area : still_damage) s.repaint_still(background.value(), area);
  for (const PanelBox& area : damage) s.repaint(background.value(), area);
  cairo_surface_mark_dirty(s.canvas.get());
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

// The cairo pieces the panel painters share: bitmaps kept as drawing surfaces, a gauge's steps
// painted in its own pixels, its picture scaled into its box with the red cross of a stopped gauge,
// and that laid over the panel. The full render and the painter that repaints only what changed
// both paint through these: scaling is done once per gauge on a surface of its own, never under
// a clip, so the two put the same pixels wherever they paint.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <string>

#include "host/readers/result.h"
#include "host/scene/panel_scene.h"
#include "host/scene/scene.h"

namespace pp {

struct RenderedImage;

namespace cairo_painting {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A transparent ARGB surface of that size.
Result<Surface> new_canvas(int width, int height);

// Every bitmap drawn, converted once per file and resource; pure black becomes transparent. The
// bitmaps a key names must not change while this lives.
class BitmapSurfaces {
 public:
  explicit BitmapSurfaces(BitmapLookup bitmaps) : bitmaps_(std::move(bitmaps)) {}
  Result<cairo_surface_t*> find(const BitmapKey& key);

 private:
  BitmapLookup bitmaps_;
  std::map<BitmapKey, Surface> by_key_;
};

// One gauge's steps at the context's current transformation, the first with the SOURCE operator
// when `first_replaces`.
Status paint_steps(cairo_t* c, const Scene& scene, const std::string& module, BitmapSurfaces& surfaces,
                   bool first_replaces = false);

// A gauge's own picture: its steps on a transparent surface the size of its scene. `picture` is
// reused when it has the size, otherwise replaced; it is left null for an empty scene.
Status paint_own_picture(const Scene& scene, const std::string& module, BitmapSurfaces& surfaces,
                         Surface& picture);

// The panel's background over everything the clip lets through (transparent where it has none),
// replacing what was there.
Status paint_background(cairo_t* c, const std::string& background, BitmapSurfaces& surfaces);

// The panel pixels a placed gauge can touch: its box, and for a stopped gauge the cross's lines
// that stand out past it. Empty for a box with no area, which is not painted.
PanelBox painted_extent(const PlacedScene& gauge);

// A gauge as the panel shows it, on its own transparent surface covering painted_extent(gauge):
// its own picture (the size of its scene; null when it has none) scaled into its box, then the red
// cross when it is stopped. `placed` is reused when it has the size, otherwise replaced; it is
// left null for a gauge that shows nothing, and for one shown at its own size with no cross, whose
// own picture is laid on the panel as it is.
Status paint_placed(const PlacedScene& gauge, cairo_surface_t* picture, Surface& placed);
bool same_scene(const Scene& a, const Scene& b);

// A gauge's own picture, kept while its scene stays the same, and that picture placed in its box,
// kept while its box and stopped state stay the same too.
class GaugeSurfaces {
 public:
  // Brings the surfaces up to `gauge`, repainting only what its change needs, and returns the
  // panel pixels that may show something else now: empty when nothing changed, the part the
  // changed steps cover when only steps changed, otherwise painted_extent(gauge).
  Result<PanelBox> update(const PlacedScene& gauge, BitmapSurfaces& bitmaps);
  // What to lay on the panel at painted_extent(gauge): the placed picture, or the gauge's own
  // picture where that is what it shows; null when it shows nothing.
  cairo_surface_t* shown() const;

 private:
  static Result<PanelBox> changed_area(const Scene& before, const Scene& now, const std::string& module,
                                       BitmapSurfaces& bitmaps);
  static PanelBox placed_area(const PlacedScene& gauge, const PanelBox& area);
  Status paint_part(const PlacedScene& gauge, const PanelBox& area, BitmapSurfaces& bitmaps);

  bool valid_ = false;
  std::string module_;
  Scene scene_;
  PanelBox box_;
  bool stopped_ = false;
  Surface picture_;  // null when the scene is empty
  Surface placed_;   // covering painted_extent(); null when paint_placed leaves it so
};

// A surface from paint_placed over what the panel shows, at `extent`. It is a whole-pixel move and
// no scaling, so every pixel comes out the same whatever part of the panel is painted.
void paint_over(cairo_t* c, cairo_surface_t* placed, const PanelBox& extent);

// The canvas's pixels, copied out.
RenderedImage to_rendered(cairo_surface_t* canvas);

}  // namespace cairo_painting
}  // namespace pp

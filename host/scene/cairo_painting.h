// The cairo pieces the panel painters share: bitmaps kept as drawing surfaces, a gauge's steps
// painted in its own pixels, its picture scaled into its box with the red cross of a stopped gauge,
// and that laid over the panel with its needles. The full render and the painter that repaints
// only what changed both paint through these, and get the same pixels wherever they paint: what is
// scaled in cairo is scaled whole on a surface of its own, never under a clip, and what is laid on
// the panel goes through pixman with transformations that do not depend on the area painted.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/scene/needle_sampler.h"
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

struct PixmanDeleter {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanDeleter>;

// The pixels of an ARGB surface as a pixman image, for painting on or from them with no copy. It
// must not outlive the surface.
PixmanImage pixman_view(cairo_surface_t* surface);

// Every bitmap drawn, converted once per file and resource; pure black becomes transparent. The
// bitmaps a key names must not change while this lives.
class BitmapSurfaces {
 public:
  explicit BitmapSurfaces(BitmapLookup bitmaps) : bitmaps_(std::move(bitmaps)) {}
  Result<cairo_surface_t*> find(const BitmapKey& key);
  // The same bitmap as a pixman image, for the needles painted straight onto a panel: whoever paints
  // from it sets its transformation and filter first.
  Result<pixman_image_t*> find_pixman(const BitmapKey& key);

 private:
  struct Kept {
    Surface surface;
    PixmanImage view;
  };
  Result<Kept*> kept(const BitmapKey& key);
  BitmapLookup bitmaps_;
  std::map<BitmapKey, Kept> by_key_;
};

// A bitmap as a drawing surface: an opaque pixel everywhere but pure black, which is transparent.
Surface bitmap_surface(const Image& image);

// The filter a picture of `from_width` x `from_height` is scaled into `to_width` x `to_height` with.
cairo_filter_t scaling_filter(int from_width, int from_height, int to_width, int to_height);

// One gauge's steps at the context's current transformation, the first with the SOURCE operator
// when `first_replaces`.
Status paint_steps(cairo_t* c, const Scene& scene, const std::string& module, BitmapSurfaces& surfaces,
                   bool first_replaces = false);

// A gauge's own picture: its steps on a transparent surface the size of its scene. `picture` is
// reused when it has the size, otherwise replaced; it is left null for an empty scene.
Status paint_own_picture(const Scene& scene, const std::string& module, BitmapSurfaces& surfaces,
                         Surface& picture);

// The panel's background bitmap; null for a panel without one.
Result<pixman_image_t*> find_background(const std::string& background, BitmapSurfaces& surfaces);
// The background over `area` of the canvas (transparent where there is none), replacing what was
// there.
void paint_background(pixman_image_t* canvas, pixman_image_t* background, const PanelBox& area);

// The panel pixels a placed gauge can touch: its box, and for a stopped gauge the cross's lines
// that stand out past it. Empty for a box with no area, which is not painted.
PanelBox painted_extent(const PlacedScene& gauge);

// A gauge as the panel shows it, on its own transparent surface covering painted_extent(gauge):
// its own picture (the size of its scene; null when it has none) scaled into its box, then the red
// cross when it is stopped. `placed` is reused when it has the size, otherwise replaced; it is
// left null for a gauge that shows nothing, and for one shown at its own size with no cross, whose
// own picture is laid on the panel as it is.
Status paint_placed(const PlacedScene& gauge, cairo_surface_t* picture, Surface& placed);

// A gauge kept in layers, so a frame redraws only what moves: its still steps (everything up to
// its needles) drawn in its own pixels and scaled into its box once per box size and change of
// those steps, and each needle turned and scaled in one go to the panel's resolution when it
// moves. A stopped or enlarged gauge, or one with anything but needles over its first needle, is
// kept whole as a still picture. Every pixel it paints depends on the scene alone, never on the
// part of the panel painted, so a repaint of part of a panel gives the same pixels as a whole one.
class GaugeSurfaces {
 public:
  // Brings the layers up to `gauge` and adds to `changed` the panel pixels that may show something
  // else now (nothing when nothing changed; where a needle was and is when only needles turned;
  // the gauge's extent, before and now, otherwise), and to `still_changed`, when given, those
  // where its still layer may look different.
  Status update(const PlacedScene& gauge, BitmapSurfaces& bitmaps, std::vector<PanelBox>& changed,
                std::vector<PanelBox>* still_changed = nullptr);
  // Lays the gauge over the canvas's pixels within `area`: its still layer, then its needles.
  void paint(pixman_image_t* canvas, const PanelBox& area) const;
  void paint_still(pixman_image_t* canvas, const PanelBox& area) const;
  void paint_needles(pixman_image_t* canvas, const PanelBox& area) const;
  // The panel pixels it paints over (none before its first update, or after a failed one).
  PanelBox extent() const { return valid_ ? extent_ : PanelBox{}; }
  // Whether a needle of it reaches into `box` within `area`.
  bool needles_meet(const PanelBox& area, const PanelBox& box) const;

 private:
  // A needle turned and scaled onto the panel once per position, whole, so that what lies under
  // the part of it repainted is the same whatever part is repainted.
  struct Needle {
    DrawStep drawn;      // the step as drawn: its angle held to the steps the needle's length resolves
    double reach = 0;    // bitmap pixels from the pivot to the farthest sample that can meet the bitmap
    pixman_image_t* bitmap = nullptr;  // drawn.resource's, kept by the bitmaps
    NeedleBitmap sampled;              // that bitmap as the sampler reads it
    PanelBox bounds;     // the panel pixels it can touch
    PanelBox ink;        // the part of those the sampled rows cover: beyond it the sprite is transparent
    PixmanImage sprite;  // `bounds` at its top left, transparent where it does not reach; null when none
    std::vector<SpriteSpan> spans;  // the sprite's pixels sampled; none when pixman drew all of `ink`
  };
  static size_t first_moving(const PlacedScene& gauge);
  static Status place_needle(const PlacedScene& gauge, Needle& needle);

  bool valid_ = false;
  std::string module_;
  Scene scene_;
  PanelBox box_;
  bool stopped_ = false;
  size_t still_steps_ = 0;  // steps [0, still_steps_) are in the still layer, the rest are needles
  Surface picture_;         // the still steps in the gauge's own pixels; null when the scene is empty
  Surface placed_;          // that covering painted_extent(); null when paint_placed leaves it so
  PixmanImage shown_;       // what is laid on the panel at painted_extent(): placed_ or picture_
  PanelBox extent_;          // painted_extent() of what is kept
  std::vector<Needle> needles_;
  std::vector<Needle> next_needles_;  // kept only so a frame allocates nothing
};

// The canvas's pixels, copied out.
RenderedImage to_rendered(cairo_surface_t* canvas);

}  // namespace cairo_painting
}  // namespace pp

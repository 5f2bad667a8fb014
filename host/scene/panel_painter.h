// A panel window's picture kept from frame to frame. Each frame repaints only the boxes of the
// gauges whose scene, box or stopped state changed: the background under the box, then every gauge
// that reaches into it, in window order, clipped to it. The rectangles repainted are handed back,
// so a viewer of the window can send on only those. The picture is always the very pixels a full
// render of the same scene gives (Renderer in render.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/base/result.h"
#include "host/scene/panel_scene.h"
#include "host/scene/render.h"

namespace pp {

class PanelPainter {
 public:
  // The bitmaps a key names must not change while the painter lives.
  explicit PanelPainter(BitmapLookup bitmaps);
  ~PanelPainter();
  PanelPainter(const PanelPainter&) = delete;
  PanelPainter& operator=(const PanelPainter&) = delete;

  // Brings the picture up to `scene` and returns the rectangles repainted, in panel pixels: inside
  // the window, not overlapping one another, none when nothing changed. The first frame, and any
  // change of the window's size, its background or its list of gauges, repaints the whole window.
  // After an error (a bitmap the scene names is missing) the next frame repaints everything.
  Result<std::vector<PanelBox>> paint(const PanelScene& scene);

  // The picture as last painted (nothing before the first paint): premultiplied 0xAARRGGBB, each
  // row width() pixels long.
  int width() const;
  int height() const;
  const uint32_t* row(int y) const;
  size_t stride() const;  // pixels from one row to the next
  uint32_t at(int x, int y) const { return row(y)[x]; }
  // A copy of the whole picture.
  RenderedImage picture() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pp

// A w x h RGB drawing surface (cairo, 24-bit) that starts all pure black, i.e. all "nothing".
//
// Coordinates: the cairo context's user space puts the point (x, y) at the centre of pixel
// (x, y), the convention of gauge pivots and table points, so a 1-pixel line along an integer
// row or column is crisp and pixel (150, 150) is drawn around the point (150, 150). The image
// itself spans (-0.5, -0.5) to (width - 0.5, height - 0.5). Helpers that change the transform
// restore it before they return.
#pragma once

#include <string>
#include <vector>

#include <cairo.h>

#include "art/color.h"
#include "art/geometry.h"

namespace art {

class Canvas {
 public:
  Canvas(int width, int height);
  Canvas(Canvas&& other) noexcept;
  Canvas& operator=(Canvas&& other) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  int width() const { return width_; }
  int height() const { return height_; }
  cairo_t* cr() const { return cr_; }

  // Colour of one pixel, and all pixels in rows from the top; both finish pending drawing first.
  Rgb pixel(int x, int y) const;
  std::vector<Rgb> pixels() const;

  // For looking at work in progress; throws on failure.
  void write_png(const std::string& path) const;

 private:
  void release();

  int width_ = 0;
  int height_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace art

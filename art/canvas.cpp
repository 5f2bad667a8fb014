/*
 * Owns a cairo surface with its drawing context and reads finished pixels back from the surface's
 * memory. Ownership passes by move, which leaves the source with null pointers but its old size,
 * so a moved-from canvas must be assigned again before it is drawn on or read. Every read flushes
 * the surface first, so pending drawing is in memory.
 */
#include "art/canvas.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace art {

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("canvas size must be positive");
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    // A destructor does not run for an object whose constructor throws, so the surface is released
    // here; cr_ is still null and is skipped.
    release();
    throw std::runtime_error("cannot create a cairo image surface");
  }
  // A new image surface is zero-filled: every pixel is pure black.
  cr_ = cairo_create(surface_);
  // Whole coordinates are pixel corners in cairo's default space. After this shift a 1-pixel
  // vertical line at x = 10 covers 10.0 to 11.0 on the surface, one full column instead of two
  // halves.
  cairo_translate(cr_, 0.5, 0.5);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GOOD);
}

Canvas::Canvas(Canvas&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      surface_(std::exchange(other.surface_, nullptr)),
      cr_(std::exchange(other.cr_, nullptr)) {}

Canvas& Canvas::operator=(Canvas&& other) noexcept {
  // Without this test, self-assignment would destroy the surface and context and leave the canvas
  // empty.
  if (this != &other) {
    release();
    width_ = other.width_;
    height_ = other.height_;
    surface_ = std::exchange(other.surface_, nullptr);
    cr_ = std::exchange(other.cr_, nullptr);
  }
  return *this;
}

Canvas::~Canvas() { release(); }

void Canvas::release() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
}

namespace {
Rgb read_pixel(cairo_surface_t* surface, int x, int y) {
  // Rows are stepped by cairo's stride, which may exceed 4 * width.
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  uint32_t word;
  std::memcpy(&word, row + 4 * x, 4);  // 0x00RRGGBB in the machine's byte order
  return {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}
}  // namespace

Rgb Canvas::pixel(int x, int y) const {
  // The check comes before read_pixel, which does bare pointer arithmetic with no bounds test.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the canvas");
  cairo_surface_flush(surface_);
  return read_pixel(surface_, x, y);
}

std::vector<Rgb> Canvas::pixels() const {
  cairo_surface_flush(surface_);
  std::vector<Rgb> out;
  out.reserve(static_cast<size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) out.push_back(read_pixel(surface_, x, y));
  return out;
}

void Canvas::write_png(const std::string& path) const {
  cairo_surface_flush(surface_);
  const cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path + ": " + cairo_status_to_string(status));
}

}  // namespace art

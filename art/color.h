// Colours of the artwork. Pure black is not a colour here: the host shows it as "nothing", so
// instrument paint uses near-black (kDialBlack) and only the areas outside an instrument stay at
// kNothing.
#pragma once

#include <cstdint>

#include <cairo.h>

namespace art {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kNothing{0, 0, 0};          // transparent to the host
inline constexpr Rgb kDialBlack{8, 8, 8};        // the darkest paint inside an instrument
inline constexpr Rgb kMarkingWhite{246, 246, 240};
inline constexpr Rgb kRedline{214, 28, 24};
inline constexpr Rgb kGreenArc{30, 170, 60};
inline constexpr Rgb kCautionYellow{236, 196, 30};

constexpr bool is_nothing(Rgb c) { return c == kNothing; }

// Linear blend: t = 0 gives a, t = 1 gives b.
constexpr Rgb mix(Rgb a, Rgb b, double t) {
  auto channel = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(x + (y - x) * t + 0.5);
  };
  return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Scales a colour's brightness by f (clamped to 0..255); f > 1 lightens.
constexpr Rgb shade(Rgb c, double f) {
  auto channel = [f](uint8_t x) {
    const double v = x * f + 0.5;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

inline void set_source(cairo_t* cr, Rgb c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

inline void add_stop(cairo_pattern_t* p, double offset, Rgb c, double alpha = 1.0) {
  cairo_pattern_add_color_stop_rgba(p, offset, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

}  // namespace art

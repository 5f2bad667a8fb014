#include "art/quantize.h"

#include <omp.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <libimagequant.h>

namespace art {
namespace {

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

void check(liq_error error, const char* step) {
  if (error != LIQ_OK) throw std::runtime_error(std::string("libimagequant failed to ") + step + " (error " + std::to_string(error) + ")");
}

constexpr uint8_t kBlackIndex = 0;

// The closest palette entry other than the black one, by squared RGB distance.
uint8_t nearest_non_black(const std::vector<Rgb>& palette, Rgb c) {
  int best = -1;
  int best_distance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < palette.size(); ++i) {
    if (i == kBlackIndex) continue;
    const int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) best_distance = d, best = static_cast<int>(i);
  }
  if (best < 0) throw std::logic_error("palette has no colour besides black");
  return static_cast<uint8_t>(best);
}

}  // namespace

IndexedImage quantize(const Canvas& canvas) {
  const std::vector<Rgb> source = canvas.pixels();
  const bool has_black = std::any_of(source.begin(), source.end(), is_nothing);
  const bool has_colour = !std::all_of(source.begin(), source.end(), is_nothing);

  IndexedImage out{.width = canvas.width(), .height = canvas.height(), .palette = {kNothing}, .pixels = {}};
  out.pixels.assign(source.size(), kBlackIndex);
  if (!has_colour) return out;

  // Pure black goes in as fully transparent: the quantizer then gives it one entry of its own
  // (which becomes entry 0) and spends no effort matching it.
  std::vector<uint8_t> rgba;
  rgba.reserve(source.size() * 4);
  for (Rgb c : source) {
    const uint8_t alpha = is_nothing(c) ? 0 : 255;
    rgba.insert(rgba.end(), {c.r, c.g, c.b, alpha});
  }

  LiqPtr<liq_attr> attr(liq_attr_create());
  if (!attr) throw std::runtime_error("libimagequant: cannot create attributes");
  // With no black pixel the quantizer's entries all become colours next to our black entry 0.
  check(liq_set_max_colors(attr.get(), has_black ? 256 : 255), "set the colour count");
  check(liq_set_speed(attr.get(), 1), "set the speed");
  check(liq_set_quality(attr.get(), 0, 100), "set the quality");

  // The quantizer parallelises with OpenMP; the order of its floating-point sums, and so its
  // palette, could then depend on thread timing. One thread keeps the output reproducible.
  const int saved_threads = omp_get_max_threads();
  omp_set_num_threads(1);
  struct RestoreThreads {
    int n;
    ~RestoreThreads() { omp_set_num_threads(n); }
  } restore{saved_threads};

  LiqPtr<liq_image> image(liq_image_create_rgba(attr.get(), rgba.data(), canvas.width(), canvas.height(), 0.0));
  if (!image) throw std::runtime_error("libimagequant: cannot wrap the canvas");
  liq_result* raw_result = nullptr;
  check(liq_image_quantize(image.get(), attr.get(), &raw_result), "quantize");
  LiqPtr<liq_result> result(raw_result);
  check(liq_set_dithering_level(result.get(), 0.0f), "turn dithering off");

  std::vector<uint8_t> mapped(source.size());
  check(liq_write_remapped_image(result.get(), image.get(), mapped.data(), mapped.size()), "remap");
  const liq_palette* palette = liq_get_palette(result.get());

  // Quantizer entry -> our entry: transparent entries become black, opaque ones follow in order.
  std::vector<uint8_t> index_of(palette->count, kBlackIndex);
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    if (c.a < 128) continue;
    Rgb colour{c.r, c.g, c.b};
    if (is_nothing(colour)) colour = {1, 1, 1};
    if (out.palette.size() == 256) throw std::logic_error("quantizer returned more colours than asked for");
    index_of[i] = static_cast<uint8_t>(out.palette.size());
    out.palette.push_back(colour);
  }

  for (size_t p = 0; p < source.size(); ++p) {
    if (is_nothing(source[p])) continue;  // stays kBlackIndex
    const uint8_t index = index_of[mapped[p]];
    out.pixels[p] = index != kBlackIndex ? index : nearest_non_black(out.palette, source[p]);
  }
  return out;
}

}  // namespace art

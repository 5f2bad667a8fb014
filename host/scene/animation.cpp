#include "host/scene/animation.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace pp {

namespace {

struct LiqDeleter {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
template <class T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

constexpr int kMaxColours = 255;  // the 256th palette entry is the transparent one

// The quantizer parallelises with OpenMP, and the order of its floating-point sums (so its
// palette) could then depend on thread timing; one thread gives the same bytes every run.
class OneThread {
 public:
  OneThread() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
  ~OneThread() { omp_set_num_threads(saved_); }
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;

 private:
  int saved_;
};

std::vector<uint8_t> to_rgba(const std::vector<uint32_t>& rgb) {
  std::vector<uint8_t> rgba;
  rgba.reserve(rgb.size() * 4);
  for (uint32_t c : rgb)
    rgba.insert(rgba.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255});
  return rgba;
}

// The hundredth of a second frame n starts at.
long start_in_hundredths(int frame, double rate) { return std::lround(frame * 100.0 / rate); }

struct GifCloser {
  void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};

int write_bytes(GifFileType* gif, const GifByteType* bytes, int size) {
  const auto* sink = static_cast<const ByteSink*>(gif->UserData);
  return (*sink)(bytes, static_cast<size_t>(size)) ? size : 0;
}

Status gif_error(const char* step, int code) {
  const char* reason = GifErrorString(code);
  return Error{std::string("cannot write the GIF (") + step + "): " + (reason ? reason : "unknown error")};
}

// The application extension that makes viewers loop the animation for ever.
Status put_loop_forever(GifFileType* gif) {
  static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopCount[] = {1, 0, 0};  // sub-block 1, count 0: for ever
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kApplication, kApplication) == GIF_ERROR ||
      EGifPutExtensionBlock(gif, sizeof kLoopCount, kLoopCount) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif) == GIF_ERROR)
    return gif_error("loop extension", gif->Error);
  return ok_status();
}

}  // namespace

GifAnimation::GifAnimation(double frames_per_second) : rate_(frames_per_second) {}

Status GifAnimation::add_frame(const RenderedImage& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.argb.size() != static_cast<size_t>(frame.width) * frame.height)
    return Error{"an animation frame has no pixels"};
  if (frame_count_ > 0 && (frame.width != width_ || frame.height != height_))
    return Error{"frame " + std::to_string(frame_count_) + " is " + std::to_string(frame.width) + "x" +
                 std::to_string(frame.height) + ", the animation " + std::to_string(width_) + "x" + std::to_string(height_)};
  if (frame.width > 0xFFFF || frame.height > 0xFFFF) return Error{"a GIF frame is at most 65535 pixels wide and high"};

  std::vector<uint32_t> rgb(frame.argb.size());
  std::transform(frame.argb.begin(), frame.argb.end(), rgb.begin(), [](uint32_t p) { return p & 0xFFFFFFu; });

  int x0 = 0, y0 = 0, x1 = frame.width, y1 = frame.height;  // the changed rectangle, half-open
  if (frame_count_ > 0) {
    x0 = frame.width, y0 = frame.height, x1 = 0, y1 = 0;
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const size_t i = static_cast<size_t>(y) * frame.width + x;
        if (rgb[i] == last_[i]) continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
    }
  }
  width_ = frame.width, height_ = frame.height;
  if (x1 > x0) {
    Patch patch{.x = x0, .y = y0, .width = x1 - x0, .height = y1 - y0, .rgb = {}, .first_frame = frame_count_};
    patch.rgb.reserve(static_cast<size_t>(patch.width) * patch.height);
    for (int y = y0; y < y1; ++y) {
      const auto row = rgb.begin() + static_cast<ptrdiff_t>(y) * frame.width;
      patch.rgb.insert(patch.rgb.end(), row + x0, row + x1);
    }
    patches_.push_back(std::move(patch));
  }
  last_ = std::move(rgb);
  ++frame_count_;
  return ok_status();
}

std::vector<int> GifAnimation::delays() const {
  std::vector<int> delays;
  for (size_t i = 0; i < patches_.size(); ++i) {
    const int end = i + 1 < patches_.size() ? patches_[i + 1].first_frame : frame_count_;
    delays.push_back(static_cast<int>(start_in_hundredths(end, rate_) - start_in_hundredths(patches_[i].first_frame, rate_)));
  }
  return delays;
}

Status GifAnimation::write(const ByteSink& sink) const {
  if (patches_.empty()) return Error{"the animation has no frames"};
  OneThread one_thread;

  // One palette for every frame, so an unchanged pixel keeps its index and can go transparent.
  LiqPtr<liq_attr> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), kMaxColours) != LIQ_OK) return Error{"libimagequant: cannot set up"};
  LiqPtr<liq_histogram> histogram(liq_histogram_create(attr.get()));
  std::vector<std::vector<uint8_t>> rgba;  // alive as long as the images made from them
  std::vector<LiqPtr<liq_image>> images;
  for (const Patch& patch : patches_) {
    rgba.push_back(to_rgba(patch.rgb));
    images.emplace_back(liq_image_create_rgba(attr.get(), rgba.back().data(), patch.width, patch.height, 0.0));
    if (!images.back() || liq_histogram_add_image(histogram.get(), attr.get(), images.back().get()) != LIQ_OK)
      return Error{"libimagequant: cannot take in a frame"};
  }
  liq_result* raw_result = nullptr;
  if (liq_histogram_quantize(histogram.get(), attr.get(), &raw_result) != LIQ_OK) return Error{"libimagequant: cannot make a palette"};
  LiqPtr<liq_result> result(raw_result);
  if (liq_set_dithering_level(result.get(), 0.0f) != LIQ_OK) return Error{"libimagequant: cannot turn dithering off"};
  const liq_palette* palette = liq_get_palette(result.get());

  const int transparent = static_cast<int>(palette->count);
  int bits = 1;
  while ((1 << bits) < transparent + 1) ++bits;
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> colours(GifMakeMapObject(1 << bits, nullptr), GifFreeMapObject);
  if (!colours) return Error{"giflib: cannot make the colour map"};
  for (int i = 0; i < colours->ColorCount; ++i) {
    const liq_color c = i < transparent ? palette->entries[i] : liq_color{0, 0, 0, 255};
    colours->Colors[i] = GifColorType{c.r, c.g, c.b};
  }

  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(const_cast<ByteSink*>(&sink), write_bytes, &code));
  if (!gif) return gif_error("open", code);
  EGifSetGifVersion(gif.get(), true);
  if (EGifPutScreenDesc(gif.get(), width_, height_, 8, 0, colours.get()) == GIF_ERROR) return gif_error("screen", gif->Error);
  if (Status looped = put_loop_forever(gif.get()); !looped) return looped;

  const std::vector<int> delays = this->delays();
  std::vector<uint8_t> shown(static_cast<size_t>(width_) * height_, 0);  // palette index of every pixel on screen
  for (size_t n = 0; n < patches_.size(); ++n) {
    const Patch& patch = patches_[n];
    std::vector<uint8_t> indices(patch.rgb.size());
    if (liq_write_remapped_image(result.get(), images[n].get(), indices.data(), indices.size()) != LIQ_OK)
      return Error{"libimagequant: cannot map a frame to the palette"};
    for (int y = 0; y < patch.height; ++y) {
      for (int x = 0; x < patch.width; ++x) {
        uint8_t& index = indices[static_cast<size_t>(y) * patch.width + x];
        uint8_t& on_screen = shown[static_cast<size_t>(patch.y + y) * width_ + patch.x + x];
        if (n > 0 && index == on_screen) index = static_cast<uint8_t>(transparent);
        else on_screen = index;
      }
    }

    GraphicsControlBlock control{.DisposalMode = DISPOSE_DO_NOT, .UserInputFlag = false, .DelayTime = delays[n],
                                 .TransparentColor = n > 0 ? transparent : NO_TRANSPARENT_COLOR};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR)
      return gif_error("frame delay", gif->Error);
    if (EGifPutImageDesc(gif.get(), patch.x, patch.y, patch.width, patch.height, false, nullptr) == GIF_ERROR)
      return gif_error("frame", gif->Error);
    for (int y = 0; y < patch.height; ++y) {
      if (EGifPutLine(gif.get(), indices.data() + static_cast<size_t>(y) * patch.width, patch.width) == GIF_ERROR)
        return gif_error("pixels", gif->Error);
    }
  }
  GifFileType* finished = gif.release();
  if (EGifCloseFile(finished, &code) == GIF_ERROR) return gif_error("close", code);
  return ok_status();
}

}  // namespace pp

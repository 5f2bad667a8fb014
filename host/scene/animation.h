// An animated GIF of a played panel, written as its frames are made: one picture per host frame,
// shown for as long as a frame lasts at the update rate. Memory stays flat however long the
// animation runs: the encoder keeps the last frame, the palette indices on screen and the one
// picture that waits for its delay, and hands every other byte to the sink at once.
//
// The file stays small the way a hand-optimised GIF does: one palette of up to 255 colours for
// the whole animation, each frame after the first only the rectangle that changed, with its
// unchanged pixels transparent, and a frame that shows nothing new merged into the one before by
// lengthening its delay. The palette is made (libimagequant) from the first frame and the colours
// the caller says are to come (the bitmaps a window may draw: a lamp's lit state, the gear window's
// stripes), before the first picture is written; a later colour outside it shows as the nearest
// one in it. GIF delays count hundredths of a second; they are rounded so that frame n always
// starts at n / rate seconds, to the hundredth, and the total running time stays exact (18 frames
// a second alternate 5 and 6 hundredths). The animation loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "host/base/result.h"
#include "host/base/image.h"
#include "host/scene/render.h"

namespace pp {

// Receives the encoded bytes in order; returns false to stop with an error.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;

class GifAnimation {
 public:
  GifAnimation(double frames_per_second, ByteSink sink);
  ~GifAnimation();
  GifAnimation(const GifAnimation&) = delete;
  GifAnimation& operator=(const GifAnimation&) = delete;

  // Colours to keep a place for in the palette, from a bitmap the animation may show later; its
  // pure black is left out (transparent in a gauge's bitmaps). Only before the first frame.
  Status add_palette_colours(const Image& bitmap);

  // Every frame has the size of the first. Premultiplied pixels are shown over black. The first
  // frame makes the palette and writes the file's header.
  Status add_frame(const RenderedImage& frame);
  // Writes the last picture and the end of the file. Nothing may be added after.
  Status finish();

  int frames() const { return frame_count_; }
  // Pictures handed to the sink so far (finish() writes the last one).
  int pictures() const { return pictures_; }

 private:
  struct Encoder;  // the palette and giflib's state, from the first frame on

  // A picture whose delay is not known until the next frame that changes something.
  struct Pending {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;  // palette indices, the transparent one where nothing changed
    int first_frame = 0;
  };

  Status start(const std::vector<uint32_t>& rgb);
  Status picture(int x0, int y0, int x1, int y1, const std::vector<uint32_t>& rgb);
  Status write_pending(int end_frame);
  Status failed(Status error);

  double rate_;
  ByteSink sink_;
  std::unique_ptr<Encoder> encoder_;
  std::unordered_map<uint32_t, uint32_t> colours_;  // palette colours asked for: 0xRRGGBB -> pixels
  int width_ = 0, height_ = 0;
  int frame_count_ = 0;
  int pictures_ = 0;
  bool finished_ = false;
  std::optional<Error> error_;   // once writing failed, every later call says so
  std::vector<uint32_t> last_;   // the last frame added, whole, 0xRRGGBB
  std::vector<uint8_t> shown_;   // the palette index of every pixel on screen
  std::optional<Pending> pending_;
};

}  // namespace pp

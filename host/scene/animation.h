// An animated GIF of a played panel: one picture per host frame, shown for as long as a frame
// lasts at the update rate.
//
// The file stays small the way a hand-optimised GIF does: one palette of up to 255 colours for
// the whole animation (libimagequant over every frame), each frame after the first only the
// rectangle that changed, with its unchanged pixels transparent, and a frame that shows nothing
// new merged into the one before by lengthening its delay. GIF delays count hundredths of a
// second; they are rounded so that frame n always starts at n / rate seconds, to the hundredth,
// and the total running time stays exact (18 frames a second alternate 5 and 6 hundredths).
// The animation loops.
//
// Frames are kept as their changed rectangles until write(), so a long animation of a mostly
// still panel holds little more than one full picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/readers/result.h"
#include "host/scene/render.h"

namespace pp {

// Receives the encoded bytes in order; returns false to stop with an error.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t size)>;

class GifAnimation {
 public:
  explicit GifAnimation(double frames_per_second);

  // Every frame has the size of the first. Premultiplied pixels are shown over black.
  Status add_frame(const RenderedImage& frame);
  int frames() const { return frame_count_; }

  // Encodes every frame added so far.
  Status write(const ByteSink& sink) const;

  // The GIF delay of each picture written, in hundredths of a second, in order.
  std::vector<int> delays() const;

 private:
  struct Patch {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, top-down rows of the rectangle
    int first_frame = 0;        // the host frame it first shows on
  };

  double rate_;
  int width_ = 0, height_ = 0;
  int frame_count_ = 0;
  std::vector<uint32_t> last_;  // the last frame added, whole
  std::vector<Patch> patches_;
};

}  // namespace pp

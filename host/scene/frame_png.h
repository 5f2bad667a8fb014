// A played frame as a PNG, made fast: a flight of ten minutes at 50 frames a second is 30,000 of
// them, so each is compressed for speed (zlib level 1, run-length matching after the Sub filter,
// which turns a panel's flat areas into runs of zeros) rather than for the last byte. An opaque
// frame is written as RGB, any other as RGBA with its colours taken out of premultiplication.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/result.h"
#include "host/scene/render.h"

namespace pp {

Result<std::vector<uint8_t>> encode_frame_png(const RenderedImage& image);

}  // namespace pp

// Pictures and files as the commands write them: the window's pixels copied for encoding, a file
// replaced whole, standard output flushed with its error said.
#pragma once

#include <string>

#include "host/scene/render.h"
#include "host/panel/panel_window.h"
#include "tools/engine/session.h"

namespace pp {

// A copy of the pixels, to encode.
RenderedImage picture_of(const PixelView& pixels);
// The same into `picture`, whose memory is used again frame after frame.
void copy_picture(const PixelView& pixels, RenderedImage& picture);

// Writes a file whole, replacing what was there only once it is complete (output/output_file.h);
// on failure prints "panelhost: PATH: <the system's error text>" and returns the exit status.
int write_file(const std::string& path, const void* data, size_t size);

// Flushes standard output; on failure prints the reason and returns the exit status.
int finish_standard_output();

}  // namespace pp

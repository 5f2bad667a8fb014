// Reduces a canvas to a 256-colour palette image (libimagequant, no dithering, fixed settings,
// one thread, so the same canvas always gives the same bytes).
//
// Pure black keeps its meaning exactly: palette entry 0 is pure black; every pure-black pixel
// maps to it and no other pixel does. A colour the quantizer would round to pure black is
// lifted to (1, 1, 1), so near-black paint never turns transparent in the host.
#pragma once

#include "art/canvas.h"
#include "art/indexed_image.h"

namespace art {

IndexedImage quantize(const Canvas& canvas);

}  // namespace art

// What each gauge's artwork supplies: its bitmaps, numbered as the gauge's elements name them.
// Every gauge directory has an artwork.cpp defining gauge_artwork(); the artwork tool built from
// it (art/artwork_main.cpp) writes the images the module's resources embed.
#pragma once

#include <cstdint>
#include <vector>

#include "art/indexed_image.h"

namespace art {

struct Artwork {
  uint32_t resource;  // bitmap resource number, e.g. 0x1000
  IndexedImage image;
};

std::vector<Artwork> gauge_artwork();

}  // namespace art

// What the host may do with each part of a mapped PE image, from its section table.
#pragma once

#include <cstdint>
#include <vector>

#include "host/loading/loaded_module.h"
#include "host/readers/pe_file.h"

namespace pp {

// The headers are read-only; each section grants what its characteristics ask for (the same rules
// as the page protection the PE loader applies, byte exact). `base` is the image's first byte.
std::vector<MemoryRegion> image_regions(const PeFile& pe, uintptr_t base);

}  // namespace pp

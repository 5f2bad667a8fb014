/*
 * Lists the address ranges of a mapped image with their access bits, the headers first and then
 * the sections in table order.
 */
#include "host/loading/image_regions.h"

namespace pp {

std::vector<MemoryRegion> image_regions(const PeFile& pe, uintptr_t base) {
  std::vector<MemoryRegion> regions;
  regions.push_back({base, base + pe.optional_header().size_of_headers, kMayRead});
  for (const Section& s : pe.sections()) {
    if (s.mapped_size() == 0) continue;
    const unsigned access = ((s.characteristics & kSectionRead) ? kMayRead : 0u) |
                            ((s.characteristics & kSectionWrite) ? kMayWrite : 0u) |
                            ((s.characteristics & kSectionExecute) ? kMayExecute : 0u);
    // The end is exclusive: base 0x400000, address 0x1000 and size 0x234 give 0x401000 to
    // 0x401234.
    regions.push_back({base + s.virtual_address, base + s.virtual_address + s.mapped_size(), access});
  }
  return regions;
}

}  // namespace pp

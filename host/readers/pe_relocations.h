// The base relocation directory of a PE image: which 32-bit words to adjust when the image is
// mapped somewhere other than its preferred base.
#pragma once

#include <cstdint>
#include <vector>

#include "host/readers/pe_file.h"
#include "host/base/result.h"

namespace pp {

inline constexpr uint8_t kRelocationAbsolute = 0;  // padding, nothing to do
inline constexpr uint8_t kRelocationHighLow = 3;   // add the delta to the 32-bit word

struct Relocation {
  uint8_t type = 0;     // top 4 bits of the entry
  uint16_t offset = 0;  // low 12 bits: offset within the block's page
};

struct RelocationBlock {
  uint32_t page_rva = 0;
  std::vector<Relocation> entries;
};

// Reads every block of the directory. Each block's size must cover its own 8-byte header,
// be even, and end inside the directory, so the walk always advances and always stops.
Result<std::vector<RelocationBlock>> read_base_relocations(const PeFile& pe);

}  // namespace pp

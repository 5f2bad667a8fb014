#include "host/readers/pe_relocations.h"

#include "host/base/message.h"

namespace pp {
namespace {

constexpr uint64_t kBlockHeaderSize = 8;

Result<RelocationBlock> read_block(const ByteReader& directory, uint64_t at, uint32_t& size) {
  auto page = directory.u32(at);
  auto block_size = directory.u32(at + 4);
  if (!page || !block_size) {
    return fail("relocation block header at offset ", Hex{at},
                " runs past the end of the relocation directory (", Hex{directory.size()},
                " bytes)");
  }
  size = *block_size;
  if (size < kBlockHeaderSize || size % 2 != 0) {
    return fail("relocation block at offset ", Hex{at}, " has size ", Hex{size},
                " (not an even size of at least 8)");
  }
  auto body = directory.sub(at + kBlockHeaderSize, size - kBlockHeaderSize);
  if (!body) {
    return fail("relocation block at offset ", Hex{at}, " (size ", Hex{size},
                ") runs past the end of the relocation directory (", Hex{directory.size()},
                " bytes)");
  }
  RelocationBlock block;
  block.page_rva = *page;
  block.entries.reserve(static_cast<size_t>(body->size() / 2));
  ByteCursor c(*body);
  for (uint64_t i = 0; i < body->size() / 2; ++i) {
    uint16_t entry = c.u16();
    block.entries.push_back(
        {static_cast<uint8_t>(entry >> 12), static_cast<uint16_t>(entry & 0x0FFF)});
  }
  if (!c.ok()) return fail("relocation block at offset ", Hex{at}, " could not be read");
  return block;
}

}  // namespace

Result<std::vector<RelocationBlock>> read_base_relocations(const PeFile& pe) {
  std::vector<RelocationBlock> blocks;
  DataDirectory dir = pe.data_directory(DataDirectoryIndex::kBaseRelocation);
  if (!dir.present() || dir.size == 0) return blocks;
  auto directory = pe.read_rva(dir.rva, dir.size);
  if (!directory) return context("relocation directory", directory.error());
  for (uint64_t at = 0; at < directory.value().size();) {
    uint32_t size = 0;
    auto block = read_block(directory.value(), at, size);
    if (!block) return block.error();
    blocks.push_back(std::move(block).value());
    at += size;
  }
  return blocks;
}

}  // namespace pp

// finish_module LINKED.dll MODULE.gau: turns the DLL the linker wrote for a gauge into the module
// we ship.
//
// The gauge linker script (module.ld) lays a module out in three sections: code; the export
// table and all data; the resources followed by the base relocations. GNU ld finds the export,
// resource and relocation tables only in sections named .edata, .rsrc and .reloc, so with that
// layout it leaves their directory entries empty (or too long) and marks the relocations
// stripped. The script marks each table's extent with a symbol; this program points the
// directory entries at them, drops the COFF symbol table that carried them, and sets the header
// flags and the checksum to match. The result depends on the
// input bytes alone, so the build stays reproducible.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_relocations.h"
#include "host/readers/pe_resources.h"

namespace pp {
namespace {

constexpr uint16_t kFileRelocationsStripped = 0x0001;
constexpr uint16_t kFileLineNumbersStripped = 0x0004;
constexpr uint16_t kFileLocalSymbolsStripped = 0x0008;
constexpr size_t kSymbolSize = 18;
constexpr uint64_t kCoffSymbolTableFieldOffset = 8;  // from the COFF header
constexpr uint64_t kChecksumFieldOffset = 64;        // from the optional header
constexpr uint64_t kDataDirectoriesOffset = 96;      // from the optional header

uint32_t get32(const std::vector<uint8_t>& b, uint64_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void put16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The RVAs of the symbols the linker script defines, by name, from the COFF symbol table.
Result<std::map<std::string, uint32_t>> symbol_rvas(const std::vector<uint8_t>& bytes, const PeFile& pe) {
  const uint64_t table = pe.coff_header().pointer_to_symbol_table;
  const uint64_t count = pe.coff_header().number_of_symbols;
  const uint64_t strings = table + count * kSymbolSize;
  if (table == 0 || count == 0) return Error{"the linked DLL has no symbol table"};
  if (strings + 4 > bytes.size()) return Error{"the symbol table runs past the end of the file"};
  const uint64_t strings_size = get32(bytes, strings);
  if (strings + strings_size > bytes.size()) return Error{"the string table runs past the end of the file"};

  std::map<std::string, uint32_t> rvas;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = table + i * kSymbolSize;
    std::string name;
    if (get32(bytes, at) == 0) {
      const uint64_t offset = get32(bytes, at + 4);
      if (offset < 4 || offset >= strings_size) return Error{"a symbol name lies outside the string table"};
      for (uint64_t p = strings + offset; p < strings + strings_size && bytes[p] != 0; ++p) {
        name += char(bytes[p]);
      }
    } else {
      for (uint64_t p = at; p < at + 8 && bytes[p] != 0; ++p) name += char(bytes[p]);
    }
    const uint32_t value = get32(bytes, at + 8);
    const int16_t section = static_cast<int16_t>(bytes[at + 12] | bytes[at + 13] << 8);
    if (section >= 1 && static_cast<size_t>(section) <= pe.sections().size()) {
      rvas[name] = pe.sections()[static_cast<size_t>(section) - 1].virtual_address + value;
    }
    i += bytes[at + 17];  // auxiliary entries
  }
  return rvas;
}

struct Extent {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// The extent between the symbols NAME_start and NAME_end, which must lie in one section.
Result<Extent> extent_of(const std::map<std::string, uint32_t>& rvas, const PeFile& pe,
                         const std::string& name) {
  const auto start = rvas.find("__" + name + "_start"), end = rvas.find("__" + name + "_end");
  if (start == rvas.end() || end == rvas.end()) return Error{"the linker script marks no " + name};
  if (end->second < start->second) return Error{name + ": its end lies before its start"};
  const Extent extent{start->second, end->second - start->second};
  if (extent.size == 0) return Error{name + ": empty"};
  if (!pe.read_rva(extent.rva, extent.size).ok()) return Error{name + ": not inside one section's bytes"};
  return extent;
}

// The PE image checksum: the 16-bit folded one's-complement sum of the file's 16-bit words, with
// the checksum field counted as zero, plus the file's length.
uint32_t image_checksum(const std::vector<uint8_t>& bytes, uint64_t checksum_offset) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < bytes.size(); i += 2) {
    if (i == checksum_offset || i == checksum_offset + 2) continue;
    sum += bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + bytes.size());
}

// The finished module's tables read back as a loader reads them: the exports name data inside the
// image, the relocations cover at least one word, the resources parse.
Status check_tables(const std::vector<uint8_t>& bytes) {
  auto parsed = PeFile::parse(bytes);
  if (!parsed.ok()) return parsed.error();
  const PeFile& pe = parsed.value();
  auto exports = read_exports(pe);
  if (!exports.ok()) return exports.error();
  if (exports.value().symbols.empty()) return Error{"it exports nothing"};
  for (const ExportedSymbol& symbol : exports.value().symbols) {
    if (symbol.forwarded || !pe.section_index_of(symbol.rva).has_value()) {
      return Error{"the export " + symbol.name + " does not lie in a section"};
    }
  }
  auto relocations = read_base_relocations(pe);
  if (!relocations.ok()) return relocations.error();
  if (relocations.value().empty()) return Error{"it has no base relocations"};
  auto resources = read_resources(pe);
  if (!resources.ok()) return resources.error();
  return ok_status();
}

Result<std::vector<uint8_t>> finish(std::vector<uint8_t> bytes) {
  auto parsed = PeFile::parse(bytes);
  if (!parsed.ok()) return parsed.error();
  const PeFile& pe = parsed.value();
  if (!pe.is_i386_dll()) return Error{"not a 32-bit DLL"};
  auto rvas = symbol_rvas(bytes, pe);
  if (!rvas.ok()) return rvas.error();
  auto exports = extent_of(rvas.value(), pe, "export_table");
  auto resources = extent_of(rvas.value(), pe, "resources");
  auto relocations = extent_of(rvas.value(), pe, "relocations");
  for (const Result<Extent>* e : {&exports, &resources, &relocations}) {
    if (!e->ok()) return e->error();
  }

  // The symbol table must come after every section's bytes, so that dropping it drops nothing else.
  uint64_t end_of_sections = pe.optional_header().size_of_headers;
  for (const Section& s : pe.sections()) {
    end_of_sections = std::max(end_of_sections, uint64_t{s.pointer_to_raw_data} + s.size_of_raw_data);
  }
  if (pe.coff_header().pointer_to_symbol_table < end_of_sections) {
    return Error{"the symbol table lies before the end of the sections"};
  }
  bytes.resize(end_of_sections);

  const uint64_t coff = pe.dos_header().e_lfanew + 4;
  const uint64_t optional = coff + 20;
  put32(bytes, coff + kCoffSymbolTableFieldOffset, 0);
  put32(bytes, coff + kCoffSymbolTableFieldOffset + 4, 0);
  uint16_t characteristics = pe.coff_header().characteristics;
  characteristics &= static_cast<uint16_t>(~kFileRelocationsStripped);
  characteristics |= kFileLineNumbersStripped | kFileLocalSymbolsStripped;
  put16(bytes, coff + 18, characteristics);

  const auto relocation_index = static_cast<uint32_t>(DataDirectoryIndex::kBaseRelocation);
  if (pe.optional_header().number_of_rva_and_sizes <= relocation_index) {
    return Error{"the optional header has no room for the relocation directory"};
  }
  auto set_directory = [&](DataDirectoryIndex index, Extent extent) {
    const uint64_t at = optional + kDataDirectoriesOffset + 8 * static_cast<uint64_t>(index);
    put32(bytes, at, extent.rva);
    put32(bytes, at + 4, extent.size);
  };
  set_directory(DataDirectoryIndex::kExport, exports.value());
  set_directory(DataDirectoryIndex::kImport, Extent{});
  set_directory(DataDirectoryIndex::kResource, resources.value());
  set_directory(DataDirectoryIndex::kBaseRelocation, relocations.value());

  put32(bytes, optional + kChecksumFieldOffset, image_checksum(bytes, optional + kChecksumFieldOffset));
  if (Status readable = check_tables(bytes); !readable.ok()) {
    return Error{"the finished module: " + readable.error().message};
  }
  return bytes;
}

}  // namespace
}  // namespace pp

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: finish_module LINKED.dll MODULE.gau\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "finish_module: cannot read %s\n", argv[1]);
    return 1;
  }
  auto finished = pp::finish(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  if (!finished.ok()) {
    std::fprintf(stderr, "finish_module: %s: %s\n", argv[1], finished.error().message.c_str());
    return 1;
  }
  // Written beside the output and renamed over it, so a failed run leaves no half-written module.
  const std::filesystem::path out = argv[2];
  const std::filesystem::path partial = out.string() + ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(finished.value().data()),
               static_cast<std::streamsize>(finished.value().size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "finish_module: cannot write %s\n", partial.c_str());
      std::filesystem::remove(partial);
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, out, error);
  if (error) {
    std::fprintf(stderr, "finish_module: cannot write %s: %s\n", argv[2], error.message().c_str());
    std::filesystem::remove(partial);
    return 1;
  }
  return 0;
}

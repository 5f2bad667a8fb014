/*
 * Builds the bytes of a small PE32 DLL in memory from the settings of a HandMadeDll. Headers, code
 * and data go to fixed file offsets, while the directories take room in .rdata one after another,
 * in the order in which bytes() calls their writers. The writers share one zeroed buffer, so a
 * field left unwritten reads as 0 and lists that end in a zero record need no explicit terminator.
 * Header values are written as given, which lets a test ask for a faulty file, but content too
 * large for its room aborts.
 */
#include "tests/loading/hand_made_dll.h"

#include <cstdlib>

namespace pp::testing {

namespace {

constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kHeadersSize = 0x200;
// The offsets build on each other: the optional header starts at 0x40 + 4 + 20 = 0x58, its data
// directories at 0xB8 and the section table at 0x138. Three 40-byte section headers end at 0x1B0,
// inside the 0x200 bytes kept for headers.
constexpr uint32_t kNtHeaders = 0x40;
constexpr uint32_t kOptionalHeader = kNtHeaders + 4 + 20;
constexpr uint32_t kOptionalHeaderSize = 0xE0;
constexpr uint32_t kDataDirectories = kOptionalHeader + 96;
constexpr uint32_t kSectionTable = kOptionalHeader + kOptionalHeaderSize;

struct SectionPlan {
  const char* name;
  uint32_t rva;
  uint32_t file_offset;
  uint32_t characteristics;
};
// The order matters: write_headers replaces the characteristics of entries 0 and 1 with the test's
// own, and write_code_and_data takes entry 0 as code and entry 1 as data.
constexpr SectionPlan kSections[] = {
    {".text", kHandMadeCodeRva, 0x200, 0x60000020},   // code, execute, read
    {".data", kHandMadeDataRva, 0x400, 0xC0000040},   // initialized data, read, write
    {".rdata", kHandMadeRdataRva, 0x600, 0x40000040}, // initialized data, read
};
constexpr uint32_t kRdataFileOffset = 0x600;
constexpr uint32_t kFileSize = 0xA00;

class Writer {
 public:
  Writer() : bytes_(kFileSize, 0) {}

  void u8(uint32_t at, uint8_t v) { bytes_.at(at) = v; }
  void u16(uint32_t at, uint16_t v) {
    u8(at, static_cast<uint8_t>(v));
    u8(at + 1, static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t at, uint32_t v) {
    u16(at, static_cast<uint16_t>(v));
    u16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  void text(uint32_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) u8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
  }
  void directory(uint32_t index, uint32_t rva, uint32_t size) {
    u32(kDataDirectories + 8 * index, rva);
    u32(kDataDirectories + 8 * index + 4, size);
  }

  // Room in .rdata, 4-byte aligned and zeroed: returns its rva.
  uint32_t reserve(uint32_t size) {
    // The call before left the start aligned, so only the end is rounded up: 13 bytes taken from 0
    // make the next start 16.
    const uint32_t rva = kHandMadeRdataRva + rdata_used_;
    rdata_used_ = (rdata_used_ + size + 3) & ~3u;
    if (rdata_used_ > kFileSize - kRdataFileOffset) std::abort();  // the test asked for too much
    return rva;
  }
  uint32_t string(const std::string& s) {
    const uint32_t rva = reserve(static_cast<uint32_t>(s.size()) + 1);
    text(offset(rva), s);
    return rva;
  }
  // Valid for an rva in .rdata only: 0x3010 gives 0x610. Code and data offsets come from
  // kSections.
  static uint32_t offset(uint32_t rdata_rva) { return rdata_rva - kHandMadeRdataRva + kRdataFileOffset; }

  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t rdata_used_ = 0;
};

void write_headers(Writer& w, const HandMadeDll& dll) {
  w.text(0, "MZ");
  w.u32(0x3C, kNtHeaders);
  w.text(kNtHeaders, std::string("PE\0\0", 4));
  const uint32_t coff = kNtHeaders + 4;
  w.u16(coff, dll.machine);
  w.u16(coff + 2, static_cast<uint16_t>(std::size(kSections)));
  w.u16(coff + 16, kOptionalHeaderSize);
  w.u16(coff + 18, dll.characteristics);

  const uint32_t o = kOptionalHeader;
  w.u16(o, dll.magic);
  w.u32(o + 16, dll.entry_point);
  w.u32(o + 28, dll.image_base);
  w.u32(o + 32, 0x1000);          // SectionAlignment
  w.u32(o + 36, kFileAlignment);
  w.u16(o + 40, 4);               // OS version 4.0
  w.u16(o + 48, 4);               // subsystem version 4.0
  w.u32(o + 56, dll.size_of_image);
  w.u32(o + 60, kHeadersSize);
  w.u16(o + 68, 2);               // Windows GUI
  w.u32(o + 92, 16);              // NumberOfRvaAndSizes

  for (size_t i = 0; i < std::size(kSections); ++i) {
    const SectionPlan& s = kSections[i];
    const uint32_t at = kSectionTable + 40 * static_cast<uint32_t>(i);
    w.text(at, s.name);
    w.u32(at + 8, kFileAlignment);  // VirtualSize
    w.u32(at + 12, s.rva);
    w.u32(at + 16, kFileAlignment);  // SizeOfRawData
    w.u32(at + 20, s.file_offset);
    const uint32_t characteristics = i == 0 ? dll.text_characteristics : i == 1 ? dll.data_characteristics
                                                                               : s.characteristics;
    w.u32(at + 36, characteristics);
  }
}

void write_code_and_data(Writer& w, const HandMadeDll& dll) {
  const uint32_t code = kSections[0].file_offset;
  // The opcode takes one byte, so the address it loads from lies at code + 1, the offset
  // write_relocations names. It is written for image_base, which makes it 0x10002000 by default.
  w.u8(code, 0xA1);  // mov eax, [imm32]
  w.u32(code + 1, dll.image_base + kHandMadeDataRva);
  // A stdcall routine removes its three 4-byte arguments itself; the plain ret leaves those 12
  // bytes to the caller.
  if (dll.entry_pops_arguments) {
    w.u8(code + 5, 0xC2);  // ret 12
    w.u16(code + 6, 12);
  } else {
    w.u8(code + 5, 0xC3);  // ret
  }
  const uint32_t data = kSections[1].file_offset;
  w.u32(data, 1);
  w.u32(data + 4, dll.image_base + kHandMadeDataRva);
  auto place = [&](const std::vector<uint8_t>& bytes, uint32_t at, uint32_t room) {
    if (bytes.size() > room) std::abort();  // the test asked for too much
    for (size_t i = 0; i < bytes.size(); ++i) w.u8(at + static_cast<uint32_t>(i), bytes[i]);
  };
  // Extra bytes start 0x10 into the section, past the 8 bytes at most that the entry routine
  // takes, so up to 0x1F0 bytes fit.
  place(dll.code, code + (kHandMadeExtraCodeRva - kHandMadeCodeRva), kHandMadeSectionBytes - 0x10);
  place(dll.data, data + (kHandMadeExtraDataRva - kHandMadeDataRva), kHandMadeSectionBytes - 0x10);
}

void write_exports(Writer& w, const HandMadeDll& dll) {
  if (dll.exports.empty()) return;
  const auto count = static_cast<uint32_t>(dll.exports.size());
  const uint32_t directory = w.reserve(40);
  const uint32_t functions = w.reserve(4 * count);
  const uint32_t names = w.reserve(4 * count);
  const uint32_t ordinals = w.reserve(2 * count);
  const uint32_t d = Writer::offset(directory);
  w.u32(d + 12, w.string("handmade.dll"));
  w.u32(d + 16, 1);  // ordinal base
  w.u32(d + 20, count);
  w.u32(d + 24, count);
  w.u32(d + 28, functions);
  w.u32(d + 32, names);
  w.u32(d + 36, ordinals);
  // Ordinal entry i ties name i to function i. Names are written in the order given, so a reader
  // that searches the table by halves depends on the test listing them sorted.
  for (uint32_t i = 0; i < count; ++i) {
    w.u32(Writer::offset(functions + 4 * i), dll.exports[i].second);
    w.u32(Writer::offset(names + 4 * i), w.string(dll.exports[i].first));
    w.u16(Writer::offset(ordinals + 2 * i), static_cast<uint16_t>(i));
  }
  w.directory(0, directory, 40);
}

void write_imports(Writer& w, const HandMadeDll& dll) {
  if (dll.imports.empty() && !dll.empty_import_directory) return;
  const auto count = static_cast<uint32_t>(dll.imports.size());
  const uint32_t descriptors = w.reserve(20 * (count + 1));  // the last stays zero: the end
  for (uint32_t i = 0; i < count; ++i) {
    const ImportedDllNames& imported = dll.imports[i];
    const auto functions = static_cast<uint32_t>(imported.functions.size());
    // The lookup and address tables hold the same hint/name rvas, as in a file not yet bound, and
    // the extra entry in each stays zero to end it.
    const uint32_t lookup = w.reserve(4 * (functions + 1));
    const uint32_t addresses = w.reserve(4 * (functions + 1));
    for (uint32_t f = 0; f < functions; ++f) {
      const std::string& name = imported.functions[f];
      const uint32_t hint_name = w.reserve(2 + static_cast<uint32_t>(name.size()) + 1);  // hint 0, then the name
      w.text(Writer::offset(hint_name) + 2, name);
      w.u32(Writer::offset(lookup + 4 * f), hint_name);
      w.u32(Writer::offset(addresses + 4 * f), hint_name);
    }
    const uint32_t d = Writer::offset(descriptors + 20 * i);
    w.u32(d, lookup);
    w.u32(d + 12, w.string(imported.dll));
    w.u32(d + 16, addresses);
  }
  w.directory(1, descriptors, 20 * (count + 1));
}

void write_relocations(Writer& w, const HandMadeDll& dll) {
  std::vector<RelocationBlock> blocks;
  if (dll.relocations) {
    // An entry is a type and an offset in the page: type 3 at offset 1 is packed below as 0x3001,
    // the data word at offset 4 as 0x3004. A block takes 8 bytes plus 2 per entry, so these two
    // come to 20 bytes.
    blocks.push_back({kHandMadeCodeRva, {{3, 1}}});                            // the mov's address
    blocks.push_back({kHandMadeDataRva, {{3, kHandMadeSelfPointerRva - kHandMadeDataRva}}});
  }
  blocks.insert(blocks.end(), dll.extra_relocations.begin(), dll.extra_relocations.end());
  if (blocks.empty()) return;
  uint32_t total = 0;
  for (const RelocationBlock& b : blocks) total += 8 + 2 * static_cast<uint32_t>(b.entries.size());
  const uint32_t directory = w.reserve(total);
  uint32_t at = Writer::offset(directory);
  for (const RelocationBlock& b : blocks) {
    w.u32(at, b.page_rva);
    w.u32(at + 4, 8 + 2 * static_cast<uint32_t>(b.entries.size()));
    at += 8;
    for (const Relocation& r : b.entries) {
      w.u16(at, static_cast<uint16_t>(r.type << 12 | r.offset));
      at += 2;
    }
  }
  w.directory(5, directory, total);
}

void write_tls(Writer& w, const HandMadeDll& dll) {
  if (!dll.tls) return;
  // 24 zero bytes are enough to make the directory present; no callbacks or data stand behind it.
  w.directory(9, w.reserve(24), 24);
}

}  // namespace

// A new Writer for each call leaves the description untouched, so a test can change a field and
// ask for the bytes again.
std::vector<uint8_t> HandMadeDll::bytes() const {
  Writer w;
  write_headers(w, *this);
  write_code_and_data(w, *this);
  write_exports(w, *this);
  write_imports(w, *this);
  write_relocations(w, *this);
  write_tls(w, *this);
  return w.take();
}

}  // namespace pp::testing

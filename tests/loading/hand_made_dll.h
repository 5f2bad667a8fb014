// A small 32-bit Windows DLL put together byte by byte, so that tests can load a good one and then
// break it in exactly one way.
//
// Layout (SectionAlignment 0x1000, FileAlignment 0x200):
//   .text  rva 0x1000  the entry routine: mov eax, [data word]; ret 12 (the word holds 1, and the
//                      instruction names it by absolute address, so it returns 1 only when the
//                      image was relocated correctly)
//   .data  rva 0x2000  the word 1, then a word holding its own address (relocated), then zeros
//   .rdata rva 0x3000  export, import, relocation and TLS directories as asked for
// Further code and data a test supplies go at rva 0x1010 and 0x2010.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/readers/pe_relocations.h"

namespace pp::testing {

inline constexpr uint32_t kHandMadeCodeRva = 0x1000;
inline constexpr uint32_t kHandMadeDataRva = 0x2000;
inline constexpr uint32_t kHandMadeSelfPointerRva = kHandMadeDataRva + 4;
inline constexpr uint32_t kHandMadeRdataRva = 0x3000;
inline constexpr uint32_t kHandMadeExtraCodeRva = kHandMadeCodeRva + 0x10;
inline constexpr uint32_t kHandMadeExtraDataRva = kHandMadeDataRva + 0x10;
inline constexpr uint32_t kHandMadeSectionBytes = 0x200;  // each section's size, in the file and mapped
inline constexpr uint32_t kHandMadeImageSize = 0x4000;

struct ImportedDllNames {
  std::string dll;
  std::vector<std::string> functions;
};

struct HandMadeDll {
  uint16_t machine = 0x014C;
  uint16_t characteristics = 0x2102;  // executable image, 32-bit words, DLL
  uint16_t magic = 0x010B;            // PE32
  uint32_t image_base = 0x10000000;
  uint32_t size_of_image = kHandMadeImageSize;
  uint32_t entry_point = kHandMadeCodeRva;
  bool entry_pops_arguments = true;                  // false: a plain ret, as a cdecl routine ends
  bool relocations = true;                           // the two the code and data need
  std::vector<RelocationBlock> extra_relocations;    // appended after those
  std::vector<ImportedDllNames> imports;
  bool empty_import_directory = false;               // a directory with only the ending descriptor
  bool tls = false;
  std::vector<std::pair<std::string, uint32_t>> exports;  // name and rva, in name order
  std::vector<uint8_t> code;                         // at kHandMadeExtraCodeRva
  std::vector<uint8_t> data;                         // at kHandMadeExtraDataRva
  uint32_t text_characteristics = 0x60000020;        // code, execute, read
  uint32_t data_characteristics = 0xC0000040;        // initialized data, read, write

  std::vector<uint8_t> bytes() const;
};

}  // namespace pp::testing

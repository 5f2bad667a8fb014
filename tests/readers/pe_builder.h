// Builds a small, well-formed i386 DLL in memory for the PE reader tests: one section with
// code, an export directory (Linkage and ImportTable), optionally an import directory, one
// relocation block, and a resource tree with an 8-bit bitmap and a VERSIONINFO. Tests break
// it at the file offsets recorded here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/readers/byte_writer.h"

namespace pp::test {

struct TestDll {
  ByteWriter file;
  // File offsets.
  static constexpr uint32_t kElfanew = 0x3C;
  static constexpr uint32_t kCoff = 0x44;
  static constexpr uint32_t kOptional = 0x58;
  static constexpr uint32_t kDataDirectories = kOptional + 96;
  static constexpr uint32_t kSectionTable = 0x138;
  static constexpr uint32_t kSectionData = 0x200;
  static constexpr uint32_t kExportDirectory = kSectionData + 0x40;
  static constexpr uint32_t kExportNames = kSectionData + 0x78;
  static constexpr uint32_t kExportOrdinals = kSectionData + 0x80;
  static constexpr uint32_t kImportDescriptors = kSectionData + 0x100;
  static constexpr uint32_t kRelocations = kSectionData + 0x180;
  static constexpr uint32_t kResources = kSectionData + 0x200;
  // Resource tree offsets, relative to the resource root.
  static constexpr uint32_t kBitmapTypeDirectory = 0x20;
  static constexpr uint32_t kBitmapLanguageEntry = 0x50 + 16;
  static constexpr uint32_t kVersionData = 0xE0;
  // Layout in memory.
  static constexpr uint32_t kImageBase = 0x10000000;
  static constexpr uint32_t kSectionRva = 0x1000;
  static constexpr uint32_t kRawSize = 0x800;
  static constexpr uint32_t kVirtualSize = 0x1000;  // the last 0x800 bytes are zero-filled
  static constexpr uint32_t kLinkageRva = kSectionRva + 0x10;
  static constexpr uint32_t kImportTableRva = kSectionRva + 0x14;

  std::vector<uint8_t>& bytes() { return file.bytes; }
};

TestDll build_test_dll(bool with_imports = false);

// One way of breaking the DLL, for tables of cases: what it does, how, and what the reader says.
struct Breakage {
  const char* what;
  std::function<void(TestDll&)> apply;
  const char* expected;
};

}  // namespace pp::test

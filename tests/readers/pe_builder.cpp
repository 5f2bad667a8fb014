#include "tests/readers/pe_builder.h"

#include "tests/readers/bmp_builder.h"
#include "tests/readers/version_builder.h"

namespace pp::test {
namespace {

constexpr uint32_t rva_of(uint32_t file_offset) {
  return file_offset - TestDll::kSectionData + TestDll::kSectionRva;
}

void write_headers(ByteWriter& w) {
  w.u16(0x5A4D);
  w.pad_to(TestDll::kElfanew);
  w.u32(0x40);
  w.u32(0x00004550);  // "PE\0\0"
  // COFF header: i386, one section, 224-byte optional header, executable 32-bit DLL.
  for (uint16_t v : {0x014C, 1}) w.u16(v);
  for (uint32_t v : {0u, 0u, 0u}) w.u32(v);
  w.u16(0xE0);
  w.u16(0x2102);
  // PE32 optional header.
  w.u16(0x010B);
  w.u8(2);
  w.u8(30);
  for (uint32_t v : {0x800u, 0x800u, 0u, rva_of(TestDll::kSectionData), 0x1000u, 0x1000u,
                     TestDll::kImageBase, 0x1000u, 0x200u}) {
    w.u32(v);
  }
  for (uint16_t v : {4, 0, 1, 0, 4, 0}) w.u16(v);  // OS, image and subsystem versions
  for (uint32_t v : {0u, 0x2000u, 0x200u, 0u}) w.u32(v);
  w.u16(2);  // Windows GUI
  w.u16(0);
  for (uint32_t v : {0x100000u, 0x1000u, 0x100000u, 0x1000u, 0u, 16u}) w.u32(v);
  w.pad_to(TestDll::kDataDirectories + 16 * 8);
  // Section table.
  w.text(".data", false);
  w.pad_to(TestDll::kSectionTable + 8);
  for (uint32_t v : {TestDll::kVirtualSize, TestDll::kSectionRva, TestDll::kRawSize,
                     TestDll::kSectionData, 0u, 0u, 0u, 0xE0000060u}) {
    w.u32(v);
  }
  w.pad_to(TestDll::kSectionData);
}

void write_directory(ByteWriter& w, int index, uint32_t file_offset, uint32_t size) {
  w.put_u32(TestDll::kDataDirectories + 8 * static_cast<uint32_t>(index), rva_of(file_offset));
  w.put_u32(TestDll::kDataDirectories + 8 * static_cast<uint32_t>(index) + 4, size);
}

void write_code_and_exports(ByteWriter& w) {
  const uint32_t s = TestDll::kSectionData;
  for (uint8_t b : {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x0C, 0x00}) w.u8(b);  // mov eax,1; ret 12
  w.pad_to(s + 0x10);
  w.u32(TestDll::kImageBase + TestDll::kSectionRva);  // Linkage: an absolute address
  w.u32(0);                                           // ImportTable
  w.pad_to(TestDll::kExportDirectory);
  for (uint32_t v : {0u, 0u, 0u, rva_of(s + 0xA0), 1u, 2u, 2u, rva_of(s + 0x70), rva_of(s + 0x78),
                     rva_of(s + 0x80)}) {
    w.u32(v);
  }
  w.pad_to(s + 0x70);
  w.u32(TestDll::kImportTableRva);
  w.u32(TestDll::kLinkageRva);
  w.u32(rva_of(s + 0xB0));
  w.u32(rva_of(s + 0xC0));
  w.u16(0);
  w.u16(1);
  w.pad_to(s + 0xA0);
  w.text("test.gau");
  w.pad_to(s + 0xB0);
  w.text("ImportTable");
  w.pad_to(s + 0xC0);
  w.text("Linkage");
  write_directory(w, 0, TestDll::kExportDirectory, 0x90);
}

void write_imports(ByteWriter& w) {
  const uint32_t s = TestDll::kSectionData;
  w.pad_to(TestDll::kImportDescriptors);
  for (uint32_t v : {rva_of(s + 0x140), 0u, 0u, rva_of(s + 0x160), rva_of(s + 0x150)}) w.u32(v);
  w.pad_to(s + 0x140);  // the null descriptor
  for (uint32_t table : {s + 0x140, s + 0x150}) {
    w.pad_to(table);
    w.u32(rva_of(s + 0x170));
    w.u32(0x80000005);
    w.u32(0);
  }
  w.pad_to(s + 0x160);
  w.text("KERNEL32.dll");
  w.pad_to(s + 0x170);
  w.u16(0x0102);
  w.text("GetTickCount");
  write_directory(w, 1, TestDll::kImportDescriptors, 40);
}

void write_relocations(ByteWriter& w) {
  w.pad_to(TestDll::kRelocations);
  w.u32(TestDll::kSectionRva);
  w.u32(12);
  w.u16(0x3010);  // HIGHLOW at Linkage
  w.u16(0x0000);  // padding
  write_directory(w, 5, TestDll::kRelocations, 12);
}

void resource_directory(ByteWriter& w, uint32_t id, uint32_t target) {
  for (uint32_t v : {0u, 0u, 0u}) w.u32(v);
  w.u16(0);
  w.u16(1);
  w.u32(id);
  w.u32(target);
}

void write_resources(ByteWriter& w) {
  const uint32_t r = TestDll::kResources;
  const uint32_t high = 0x80000000;
  w.pad_to(r);
  // Root: two types.
  for (uint32_t v : {0u, 0u, 0u}) w.u32(v);
  w.u16(0);
  w.u16(2);
  for (uint32_t v : {2u, high | 0x20, 16u, high | 0x38}) w.u32(v);
  resource_directory(w, 0x1000, high | 0x50);  // bitmap names
  resource_directory(w, 1, high | 0x68);       // version names
  resource_directory(w, 1033, 0x80);           // bitmap languages
  resource_directory(w, 1033, 0x90);           // version languages
  DibLayout dib;
  dib.width = 2;
  dib.height = 2;
  dib.colours_used = 4;
  dib.palette = test_palette(4);
  dib.pixels = pack_rows({{0, 1}, {2, 3}}, 8);
  std::vector<uint8_t> bitmap = make_dib(dib);
  std::vector<uint8_t> version =
      make_version_info({{u"FileVersion", u"1.2.3.4"}, {u"ProductName", u"Test gauge"}});
  for (uint32_t v :
       {rva_of(r + 0xA0), static_cast<uint32_t>(bitmap.size()), 0u, 0u,
        rva_of(r + TestDll::kVersionData), static_cast<uint32_t>(version.size()), 0u, 0u}) {
    w.u32(v);
  }
  w.append(bitmap);
  w.pad_to(r + TestDll::kVersionData);
  w.append(version);
  write_directory(w, 2, r, static_cast<uint32_t>(w.size() - r));
}

}  // namespace

TestDll build_test_dll(bool with_imports) {
  TestDll dll;
  ByteWriter& w = dll.file;
  write_headers(w);
  write_code_and_exports(w);
  if (with_imports) write_imports(w);
  write_relocations(w);
  write_resources(w);
  w.pad_to(TestDll::kSectionData + TestDll::kRawSize);
  return dll;
}

}  // namespace pp::test

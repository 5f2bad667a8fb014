#include "host/readers/pe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/readers/pe_builder.h"
#include "tests/readers/test_support.h"

namespace pp {
namespace {

using test::Breakage;
using test::TestDll;

TEST(PeFile, ReadsTheHeadersOfAWellFormedDll) {
  TestDll dll = test::build_test_dll();
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  const PeFile& p = pe.value();
  EXPECT_EQ(p.dos_header().e_lfanew, 0x40u);
  EXPECT_EQ(p.coff_header().machine, kMachineI386);
  EXPECT_EQ(p.coff_header().number_of_sections, 1);
  EXPECT_TRUE(p.is_i386_dll());
  EXPECT_TRUE(p.check_i386_dll());
  const OptionalHeader& o = p.optional_header();
  EXPECT_EQ(o.magic, kPe32Magic);
  EXPECT_EQ(o.image_base, TestDll::kImageBase);
  EXPECT_EQ(o.section_alignment, 0x1000u);
  EXPECT_EQ(o.file_alignment, 0x200u);
  EXPECT_EQ(o.size_of_image, 0x2000u);
  EXPECT_EQ(o.size_of_headers, 0x200u);
  EXPECT_EQ(o.address_of_entry_point, 0x1000u);
  EXPECT_EQ(o.major_os_version, 4);
  EXPECT_EQ(o.major_subsystem_version, 4);
  EXPECT_EQ(o.minor_subsystem_version, 0);
  EXPECT_EQ(o.subsystem, 2);
  EXPECT_EQ(o.data_directories.size(), 16u);
  EXPECT_EQ(p.data_directory(DataDirectoryIndex::kExport).rva, 0x1040u);
  EXPECT_EQ(p.data_directory(DataDirectoryIndex::kBaseRelocation).size, 12u);
  EXPECT_FALSE(p.data_directory(DataDirectoryIndex::kTls).present());
  ASSERT_EQ(p.sections().size(), 1u);
  const Section& s = p.sections()[0];
  EXPECT_EQ(s.name, ".data");
  EXPECT_EQ(s.virtual_address, TestDll::kSectionRva);
  EXPECT_EQ(s.mapped_size(), TestDll::kVirtualSize);
  EXPECT_EQ(s.file_backed_size(), TestDll::kRawSize);
  EXPECT_EQ(s.characteristics, 0xE0000060u);
  auto bytes = p.section_bytes(0);
  ASSERT_TRUE(test::succeeded(bytes));
  EXPECT_EQ(bytes.value().origin(), TestDll::kSectionData);
  EXPECT_EQ(bytes.value().size(), TestDll::kRawSize);
  EXPECT_EQ(bytes.value().u8(0), 0xB8);  // the entry routine's first instruction
  EXPECT_TRUE(test::fails_with(p.section_bytes(1), "section 1 does not exist (the image has 1)"));
}

TEST(PeFile, TranslatesRvasToFileBytes) {
  TestDll dll = test::build_test_dll();
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  struct Case {
    uint32_t rva;
    uint32_t length;
    uint64_t offset;  // expected file offset, or 0 when `error` is set
    const char* error;
  };
  const Case cases[] = {
      {0x1000, 8, 0x200, nullptr},
      {0x17FF, 1, 0x9FF, nullptr},
      {0x1010, 4, 0x210, nullptr},
      {0x0040, 4, 0x040, nullptr},  // inside the headers
      {0x1800, 1, 0, "rva 0x1800 lies in the zero-filled part of section 0 (\".data\")"},
      {0x3000, 1, 0, "rva 0x3000 is outside every section and the headers"},
      {0x0200, 1, 0, "rva 0x200 is outside every section and the headers"},
      {0x17F0, 0x20, 0, "rva range 0x17f0+0x20 runs past the 0x10 file-backed bytes"},
      {0x1000, 0xFFFFFFFF, 0, "rva range 0x1000+0xffffffff runs past"},
      {0x01F0, 0x20, 0, "rva range 0x1f0+0x20 runs past the 0x10 file-backed bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rva);
    auto offset = pe.value().rva_to_offset(c.rva, c.length);
    if (c.error != nullptr) {
      EXPECT_TRUE(test::fails_with(offset, c.error));
    } else {
      ASSERT_TRUE(test::succeeded(offset));
      EXPECT_EQ(offset.value(), c.offset);
    }
  }
  EXPECT_EQ(pe.value().read_c_string(0x10C0, 64).value(), "Linkage");
  EXPECT_TRUE(test::fails_with(pe.value().read_c_string(0x10C0, 3), "no terminating NUL"));
}

TEST(PeFile, RefusesMalformedHeadersWithTheReason) {
  const Breakage cases[] = {
      {"truncated DOS header", [](TestDll& d) { d.bytes().resize(40); },
       "file is too small for a DOS header (40 bytes, need 64)"},
      {"no MZ", [](TestDll& d) { d.file.put_u16(0, 0x4D5A); }, "no MZ signature"},
      {"e_lfanew past the end", [](TestDll& d) { d.file.put_u32(TestDll::kElfanew, 0x10000); },
       "e_lfanew (0x10000) points past the end of the file (0xa00 bytes)"},
      {"e_lfanew near 4 GiB", [](TestDll& d) { d.file.put_u32(TestDll::kElfanew, 0xFFFFFFFE); },
       "e_lfanew (0xfffffffe) points past the end of the file"},
      {"no PE signature", [](TestDll& d) { d.file.put_u32(0x40, 0x00014550); },
       "no PE signature at e_lfanew (0x40)"},
      {"file ends in the COFF header", [](TestDll& d) { d.bytes().resize(0x50); },
       "file ends inside the COFF header (offset 0x44; file is 0x50 bytes)"},
      {"PE32+", [](TestDll& d) { d.file.put_u16(TestDll::kOptional, 0x20B); },
       "image is PE32+ (64-bit), which is not supported"},
      {"unknown magic", [](TestDll& d) { d.file.put_u16(TestDll::kOptional, 0x107); },
       "unknown optional header magic 0x107"},
      {"optional header too small", [](TestDll& d) { d.file.put_u16(TestDll::kCoff + 16, 64); },
       "optional header size is 64 bytes (PE32 needs at least 96)"},
      {"file ends in the optional header", [](TestDll& d) { d.bytes().resize(0x80); },
       "optional header (offset 0x58) runs past the end of the file (0x80 bytes)"},
      {"file ends in the data directories", [](TestDll& d) { d.bytes().resize(0xC0); },
       "data directories (16 at offset 0xb8) run past the end of the file (0xc0 bytes)"},
      {"65535 sections", [](TestDll& d) { d.file.put_u16(TestDll::kCoff + 2, 0xFFFF); },
       "section table (65535 entries at offset 0x138) runs past the end of the file (0xa00 "
       "bytes)"},
      {"section raw data past the end",
       [](TestDll& d) { d.file.put_u32(TestDll::kSectionTable + 16, 0x10000); },
       "section 0 (\".data\") raw data (offset 0x200, size 0x10000) runs past the end of the "
       "file (0xa00 bytes)"},
      {"section name with a line break",
       [](TestDll& d) {
         d.bytes()[TestDll::kSectionTable + 2] = '\n';
         d.file.put_u32(TestDll::kSectionTable + 16, 0x10000);
       },
       "section 0 (\".d?ta\") raw data"},
      {"section raw data wraps around",
       [](TestDll& d) { d.file.put_u32(TestDll::kSectionTable + 20, 0xFFFFFF00); },
       "section 0 (\".data\") raw data (offset 0xffffff00, size 0x800) runs past the end"},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.what);
    TestDll dll = test::build_test_dll();
    c.apply(dll);
    auto pe = PeFile::parse(dll.bytes());
    EXPECT_TRUE(test::fails_with(pe, c.expected));
    if (!pe) {
      EXPECT_TRUE(test::well_formed_message(pe.error().message));
    }
  }
}

TEST(PeFile, ReadsOnlyTheDataDirectoriesTheOptionalHeaderHolds) {
  struct Case {
    uint32_t stated;
    uint16_t optional_size;
    size_t read;
  };
  const Case cases[] = {
      {16, 0xE0, 16}, {2, 0xE0, 2}, {0x7FFFFFFF, 0xE0, 16}, {16, 96 + 8, 1}, {16, 96, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stated);
    TestDll dll = test::build_test_dll();
    dll.file.put_u32(TestDll::kOptional + 92, c.stated);
    dll.file.put_u16(TestDll::kCoff + 16, c.optional_size);
    // The section table follows the optional header wherever it now ends.
    std::vector<uint8_t>& b = dll.bytes();
    std::copy_n(b.begin() + TestDll::kSectionTable, 40,
                b.begin() + TestDll::kOptional + c.optional_size);
    auto pe = PeFile::parse(b);
    ASSERT_TRUE(test::succeeded(pe));
    EXPECT_EQ(pe.value().optional_header().data_directories.size(), c.read);
    EXPECT_EQ(pe.value().optional_header().number_of_rva_and_sizes, c.stated);
    EXPECT_EQ(pe.value().section_table_offset(), TestDll::kOptional + c.optional_size);
  }
}

TEST(PeFile, SaysWhyAnImageIsNotAnI386Dll) {
  const Breakage cases[] = {
      {"x86-64 machine", [](TestDll& d) { d.file.put_u16(TestDll::kCoff, 0x8664); },
       "machine is 0x8664, not i386 (0x14c)"},
      {"executable", [](TestDll& d) { d.file.put_u16(TestDll::kCoff + 18, 0x0102); },
       "not a DLL (characteristics 0x102 lack the DLL bit 0x2000)"},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.what);
    TestDll dll = test::build_test_dll();
    c.apply(dll);
    auto pe = PeFile::parse(dll.bytes());
    ASSERT_TRUE(test::succeeded(pe));
    EXPECT_FALSE(pe.value().is_i386_dll());
    EXPECT_TRUE(test::fails_with(pe.value().check_i386_dll(), c.expected));
  }
}

TEST(PeFile, AcceptsAnImageWithoutSections) {
  TestDll dll = test::build_test_dll();
  dll.file.put_u16(TestDll::kCoff + 2, 0);
  dll.file.put_u16(TestDll::kCoff + 16, 0xFFFF);  // the empty table may sit past the end
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  EXPECT_TRUE(pe.value().sections().empty());
  EXPECT_TRUE(test::fails_with(pe.value().read_rva(0x1000, 1), "outside every section"));
}

}  // namespace
}  // namespace pp

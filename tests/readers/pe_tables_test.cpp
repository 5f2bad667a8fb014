// Export, import and base relocation tables.
#include <gtest/gtest.h>

#include <functional>

#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"
#include "host/readers/pe_relocations.h"
#include "tests/readers/pe_builder.h"
#include "tests/readers/test_support.h"

namespace pp {
namespace {

using test::Breakage;
using test::TestDll;

constexpr uint32_t kSection = TestDll::kSectionData;

// Parses the broken DLL (which must still parse) and checks what `read` says about it.
template <class Read, size_t N>
void expect_each_refused(const Breakage (&cases)[N], bool with_imports, Read read) {
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.what);
    TestDll dll = test::build_test_dll(with_imports);
    c.apply(dll);
    auto pe = PeFile::parse(dll.bytes());
    ASSERT_TRUE(test::succeeded(pe));
    auto result = read(pe.value());
    EXPECT_TRUE(test::fails_with(result, c.expected));
    if (!result) {
      EXPECT_TRUE(test::well_formed_message(result.error().message));
    }
  }
}

TEST(PeExports, ListsNamesOrdinalsAndRvas) {
  TestDll dll = test::build_test_dll();
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  auto exports = read_exports(pe.value());
  ASSERT_TRUE(test::succeeded(exports));
  const ExportDirectory& e = exports.value();
  EXPECT_TRUE(e.present);
  EXPECT_EQ(e.dll_name, "test.gau");
  EXPECT_EQ(e.ordinal_base, 1u);
  ASSERT_EQ(e.symbols.size(), 2u);
  EXPECT_EQ(e.symbols[0].name, "ImportTable");
  EXPECT_EQ(e.symbols[0].ordinal, 1u);
  EXPECT_EQ(e.symbols[0].rva, TestDll::kImportTableRva);
  ASSERT_NE(e.find("Linkage"), nullptr);
  EXPECT_EQ(e.find("Linkage")->rva, TestDll::kLinkageRva);
  EXPECT_EQ(e.find("Linkage")->ordinal, 2u);
  EXPECT_FALSE(e.find("Linkage")->forwarded);
  EXPECT_EQ(e.find("linkage"), nullptr);
}

TEST(PeExports, FlagsForwardersAndListsUnnamedFunctions) {
  TestDll dll = test::build_test_dll();
  // Function 0 points into the export directory (at the DLL name string): a forwarder.
  dll.file.put_u32(kSection + 0x70, 0x10A0);
  // Only the second name is kept, so function 0 is exported by ordinal alone.
  dll.file.put_u32(TestDll::kExportDirectory + 24, 1);
  dll.file.put_u32(TestDll::kExportDirectory + 32, 0x107C);
  dll.file.put_u32(TestDll::kExportDirectory + 36, 0x1082);
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  auto exports = read_exports(pe.value());
  ASSERT_TRUE(test::succeeded(exports));
  const auto& symbols = exports.value().symbols;
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].name, "Linkage");
  EXPECT_EQ(symbols[1].name, "");
  EXPECT_EQ(symbols[1].ordinal, 1u);
  EXPECT_TRUE(symbols[1].forwarded);
  EXPECT_EQ(symbols[1].forwarder, "test.gau");
}

TEST(PeExports, RefusesTablesThatDoNotFitOrPointOutside) {
  const Breakage cases[] = {
      {"name rva outside the image",
       [](TestDll& d) { d.file.put_u32(TestDll::kExportNames, 0x7FFF0000); },
       "export name 0: rva 0x7fff0000 is outside every section and the headers"},
      {"name in the zero-filled part",
       [](TestDll& d) { d.file.put_u32(TestDll::kExportNames + 4, 0x1900); },
       "export name 1: rva 0x1900 lies in the zero-filled part"},
      {"name without a NUL",
       [](TestDll& d) {
         d.file.put_u32(TestDll::kExportNames, 0x17FC);
         d.file.put_u32(kSection + 0x7FC, 0x41414141);
       },
       "export name 0: string at rva 0x17fc has no terminating NUL within 4 bytes"},
      {"a billion functions",
       [](TestDll& d) { d.file.put_u32(TestDll::kExportDirectory + 20, 0x40000000); },
       "export function table (0x100000000 bytes at rva 0x1070) runs past the file-backed data "
       "(0x790 bytes)"},
      {"a billion names",
       [](TestDll& d) { d.file.put_u32(TestDll::kExportDirectory + 24, 0x40000000); },
       "export name table (0x100000000 bytes at rva 0x1078)"},
      {"ordinal past the function table",
       [](TestDll& d) { d.file.put_u16(TestDll::kExportOrdinals, 7); },
       "export name 0 refers to function 7 of 2"},
      {"directory in the zero-filled part",
       [](TestDll& d) { d.file.put_u32(TestDll::kDataDirectories, 0x1900); },
       "export directory: rva 0x1900 lies in the zero-filled part"},
      {"dll name outside the image",
       [](TestDll& d) { d.file.put_u32(TestDll::kExportDirectory + 12, 0x90000000); },
       "export directory dll name: rva 0x90000000 is outside every section"},
  };
  expect_each_refused(cases, false, [](const PeFile& pe) { return read_exports(pe); });
}

TEST(PeExports, NamesThatShareOneLongStringCannotMultiplyMemory) {
  TestDll dll = test::build_test_dll();
  // Grow the section to 0x2e00 bytes: 400 names, all pointing at one 1000-byte string, would
  // copy 400 kB out of a 12 kB file.
  dll.bytes().resize(kSection + 0x2E00, 0);
  dll.file.put_u32(TestDll::kSectionTable + 8, 0x2E00);
  dll.file.put_u32(TestDll::kSectionTable + 16, 0x2E00);
  const uint32_t names = 0x800, ordinals = 0x1400, text = 0x1C00;  // section offsets
  for (uint32_t i = 0; i < 400; ++i) {
    dll.file.put_u32(kSection + names + 4 * i, TestDll::kSectionRva + text);
    dll.file.put_u16(kSection + ordinals + 2 * i, 0);
  }
  for (uint32_t i = 0; i < 1000; ++i) dll.bytes()[kSection + text + i] = 'a';
  dll.file.put_u32(TestDll::kExportDirectory + 24, 400);
  dll.file.put_u32(TestDll::kExportDirectory + 32, TestDll::kSectionRva + names);
  dll.file.put_u32(TestDll::kExportDirectory + 36, TestDll::kSectionRva + ordinals);
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  EXPECT_TRUE(test::fails_with(read_exports(pe.value()),
                               "export names add up to more bytes than the file holds"));
}

TEST(PeImports, ListsDllsAndTheirFunctions) {
  TestDll dll = test::build_test_dll(true);
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  auto imports = read_imports(pe.value());
  ASSERT_TRUE(test::succeeded(imports));
  ASSERT_EQ(imports.value().size(), 1u);
  const ImportedDll& k = imports.value()[0];
  EXPECT_EQ(k.dll_name, "KERNEL32.dll");
  ASSERT_EQ(k.functions.size(), 2u);
  EXPECT_FALSE(k.functions[0].by_ordinal);
  EXPECT_EQ(k.functions[0].name, "GetTickCount");
  EXPECT_EQ(k.functions[0].hint, 0x0102);
  EXPECT_EQ(k.functions[0].iat_rva, 0x1150u);
  EXPECT_TRUE(k.functions[1].by_ordinal);
  EXPECT_EQ(k.functions[1].ordinal, 5);
  EXPECT_EQ(k.functions[1].iat_rva, 0x1154u);

  TestDll plain = test::build_test_dll(false);
  auto none = read_imports(PeFile::parse(plain.bytes()).value());
  ASSERT_TRUE(test::succeeded(none));
  EXPECT_TRUE(none.value().empty());
}

TEST(PeImports, RefusesListsAndTablesThatDoNotEnd) {
  const Breakage cases[] = {
      {"descriptor list without a null descriptor",
       [](TestDll& d) { d.file.put_u32(TestDll::kDataDirectories + 8, 0x17F0); },
       "import descriptor 0 runs past the file-backed data (0x10 bytes) before a null descriptor "
       "ends the list"},
      {"dll name outside the image",
       [](TestDll& d) { d.file.put_u32(TestDll::kImportDescriptors + 12, 0x50000); },
       "import descriptor 0: rva 0x50000 is outside every section and the headers"},
      {"thunk table without its 0",
       [](TestDll& d) {
         d.file.put_u32(TestDll::kImportDescriptors, 0x17FC);
         d.file.put_u32(kSection + 0x7FC, 0x80000001);
       },
       "import table of \"KERNEL32.dll\" runs past the file-backed data (0x4 bytes) before its "
       "terminating 0"},
      {"hint/name outside the image",
       [](TestDll& d) { d.file.put_u32(kSection + 0x140, 0x00700000); },
       "import 0 of \"KERNEL32.dll\": rva 0x700000 is outside every section"},
  };
  expect_each_refused(cases, true, [](const PeFile& pe) { return read_imports(pe); });
}

TEST(PeRelocations, ReadsBlocksOfTypedOffsets) {
  TestDll dll = test::build_test_dll();
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  auto blocks = read_base_relocations(pe.value());
  ASSERT_TRUE(test::succeeded(blocks));
  ASSERT_EQ(blocks.value().size(), 1u);
  EXPECT_EQ(blocks.value()[0].page_rva, 0x1000u);
  ASSERT_EQ(blocks.value()[0].entries.size(), 2u);
  EXPECT_EQ(blocks.value()[0].entries[0].type, kRelocationHighLow);
  EXPECT_EQ(blocks.value()[0].entries[0].offset, 0x010);
  EXPECT_EQ(blocks.value()[0].entries[1].type, kRelocationAbsolute);
}

TEST(PeRelocations, RefusesBlockSizesThatCannotAdvanceOrOverrun) {
  const Breakage cases[] = {
      {"block size 0", [](TestDll& d) { d.file.put_u32(TestDll::kRelocations + 4, 0); },
       "relocation block at offset 0x0 has size 0x0 (not an even size of at least 8)"},
      {"odd block size", [](TestDll& d) { d.file.put_u32(TestDll::kRelocations + 4, 11); },
       "relocation block at offset 0x0 has size 0xb"},
      {"block past the directory",
       [](TestDll& d) { d.file.put_u32(TestDll::kRelocations + 4, 0x1000); },
       "relocation block at offset 0x0 (size 0x1000) runs past the end of the relocation "
       "directory (0xc bytes)"},
      {"directory ends inside a block header",
       [](TestDll& d) { d.file.put_u32(TestDll::kDataDirectories + 5 * 8 + 4, 16); },
       "relocation block header at offset 0xc runs past the end of the relocation directory "
       "(0x10 bytes)"},
      {"directory past the section",
       [](TestDll& d) { d.file.put_u32(TestDll::kDataDirectories + 5 * 8 + 4, 0x10000); },
       "relocation directory: rva range 0x1180+0x10000 runs past the 0x680 file-backed bytes"},
  };
  expect_each_refused(cases, false, [](const PeFile& pe) { return read_base_relocations(pe); });
}

}  // namespace
}  // namespace pp

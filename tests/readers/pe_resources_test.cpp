// The resource tree, resource bytes, and the version information inside them.
#include "host/readers/pe_resources.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/readers/bmp_reader.h"
#include "host/readers/pe_file.h"
#include "host/readers/version_info.h"
#include "tests/readers/bmp_builder.h"
#include "tests/readers/pe_builder.h"
#include "tests/readers/test_support.h"
#include "tests/readers/version_builder.h"

namespace pp {
namespace {

using test::Breakage;
using test::TestDll;

constexpr uint32_t kRoot = TestDll::kResources;
constexpr uint32_t kHigh = 0x80000000;

TEST(PeResources, FlattensTheTreeAndFetchesEachResource) {
  TestDll dll = test::build_test_dll();
  auto pe = PeFile::parse(dll.bytes());
  ASSERT_TRUE(test::succeeded(pe));
  auto resources = read_resources(pe.value());
  ASSERT_TRUE(test::succeeded(resources));
  ASSERT_EQ(resources.value().size(), 2u);

  const Resource* bitmap = find_resource(resources.value(), kResourceTypeBitmap, 0x1000);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->language.is(1033));
  EXPECT_EQ(bitmap->size, 64u);
  auto bytes = resource_bytes(pe.value(), *bitmap);
  ASSERT_TRUE(test::succeeded(bytes));
  auto image = decode_dib(bytes.value());
  ASSERT_TRUE(test::succeeded(image));
  EXPECT_EQ(image.value().indices, (std::vector<uint8_t>{2, 3, 0, 1}));

  const Resource* version = find_resource(resources.value(), kResourceTypeVersion, 1);
  ASSERT_NE(version, nullptr);
  auto info = parse_version_info(resource_bytes(pe.value(), *version).value());
  ASSERT_TRUE(test::succeeded(info));
  ASSERT_TRUE(info.value().fixed.has_value());
  EXPECT_EQ(info.value().fixed->file_version(), (std::array<uint16_t, 4>{1, 2, 3, 4}));
  ASSERT_NE(info.value().find_string("ProductName"), nullptr);
  EXPECT_EQ(*info.value().find_string("ProductName"), "Test gauge");

  EXPECT_EQ(find_resource(resources.value(), kResourceTypeBitmap, 0x2000), nullptr);
}

TEST(PeResources, ReadsNamedEntries) {
  TestDll dll = test::build_test_dll();
  // A counted UTF-16 name somewhere free in the section, used as the bitmap's name.
  const uint32_t name = 0x400;
  dll.file.put_u16(kRoot + name, 5);
  const char16_t text[] = u"GAUGE";
  for (uint32_t i = 0; i < 5; ++i) dll.file.put_u16(kRoot + name + 2 + 2 * i, text[i]);
  dll.file.put_u32(kRoot + TestDll::kBitmapTypeDirectory + 16, kHigh | name);
  auto pe = PeFile::parse(dll.bytes());
  auto resources = read_resources(pe.value());
  ASSERT_TRUE(test::succeeded(resources));
  const Resource& r = resources.value()[0];
  EXPECT_TRUE(r.type.is(kResourceTypeBitmap));
  EXPECT_TRUE(r.name.is_name);
  EXPECT_EQ(r.name.name, "GAUGE");
  EXPECT_EQ(r.name.to_string(), "\"GAUGE\"");
}

TEST(PeResources, RefusesLoopsDeepTreesAndOverruns) {
  const Breakage cases[] = {
      {"a directory that contains itself",
       [](TestDll& d) { d.file.put_u32(kRoot + TestDll::kBitmapTypeDirectory + 20, kHigh | 0x20); },
       "resource directory at offset 0x20 is reached twice"},
      {"a name directory that points back to the root",
       [](TestDll& d) { d.file.put_u32(kRoot + TestDll::kBitmapTypeDirectory + 20, kHigh); },
       "resource directory at offset 0x0 is reached twice"},
      {"a fourth level",
       [](TestDll& d) { d.file.put_u32(kRoot + TestDll::kBitmapLanguageEntry + 4, kHigh | 0x90); },
       "resource directory at offset 0x90 is nested deeper than 3 levels"},
      {"data where a directory belongs", [](TestDll& d) { d.file.put_u32(kRoot + 20, 0x80); },
       "resource type entry 2 points to data where a directory belongs"},
      {"65535 entries", [](TestDll& d) { d.file.put_u16(kRoot + 14, 0xFFFF); },
       "resource directory at offset 0x0 (65535 entries) runs past the end of the resource data "
       "(0x600 bytes)"},
      {"a name past the end",
       [](TestDll& d) {
         d.file.put_u32(kRoot + TestDll::kBitmapTypeDirectory + 16, kHigh | 0x7FFFFF00);
       },
       "resource name at offset 0x7fffff00 runs past the end of the resource data"},
      {"a data entry past the end",
       [](TestDll& d) { d.file.put_u32(kRoot + TestDll::kBitmapLanguageEntry + 4, 0x5F8); },
       "resource data entry at offset 0x5f8 runs past the end of the resource data"},
      {"root in the zero-filled part",
       [](TestDll& d) { d.file.put_u32(TestDll::kDataDirectories + 16, 0x1A00); },
       "resource directory: rva 0x1a00 lies in the zero-filled part"},
  };
  for (const Breakage& c : cases) {
    SCOPED_TRACE(c.what);
    TestDll dll = test::build_test_dll();
    c.apply(dll);
    auto pe = PeFile::parse(dll.bytes());
    ASSERT_TRUE(test::succeeded(pe));
    auto resources = read_resources(pe.value());
    EXPECT_TRUE(test::fails_with(resources, c.expected));
  }
}

TEST(PeResources, RefusesResourceBytesOutsideTheImage) {
  TestDll dll = test::build_test_dll();
  dll.file.put_u32(kRoot + 0x80, 0x5000);
  auto pe = PeFile::parse(dll.bytes());
  auto resources = read_resources(pe.value());
  ASSERT_TRUE(test::succeeded(resources));
  EXPECT_TRUE(test::fails_with(resource_bytes(pe.value(), resources.value()[0]),
                               "resource 2/4096/1033: rva 0x5000 is outside every section"));
}

TEST(VersionInfo, ReadsFixedInfoStringTablesAndTranslations) {
  // Keys of odd and even length put values and children at both paddings.
  std::vector<uint8_t> bytes = test::make_version_info(
      {{u"A", u"one"}, {u"AB", u""}, {u"FileDescription", u"Tachometer \u00e9"}});
  auto info = parse_version_info(ByteReader(bytes));
  ASSERT_TRUE(test::succeeded(info));
  const VersionInfo& v = info.value();
  ASSERT_TRUE(v.fixed.has_value());
  EXPECT_EQ(v.fixed->signature, kFixedFileInfoSignature);
  EXPECT_EQ(v.fixed->file_version(), (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(v.fixed->product_version(), (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(v.fixed->file_os, 0x40004u);
  EXPECT_EQ(v.fixed->file_type, 2u);
  ASSERT_EQ(v.string_tables.size(), 1u);
  EXPECT_EQ(v.string_tables[0].key, "040904B0");
  ASSERT_EQ(v.string_tables[0].strings.size(), 3u);
  EXPECT_EQ(v.string_tables[0].strings[0].key, "A");
  EXPECT_EQ(v.string_tables[0].strings[0].value, "one");
  EXPECT_EQ(v.string_tables[0].strings[1].value, "");
  EXPECT_EQ(*v.find_string("FileDescription"), "Tachometer \xc3\xa9");
  EXPECT_EQ(v.find_string("Missing"), nullptr);
  ASSERT_EQ(v.translations.size(), 1u);
  EXPECT_EQ(v.translations[0].language, 0x0409);
  EXPECT_EQ(v.translations[0].code_page, 1200);
}

TEST(VersionInfo, CutsATextValueThatOverstatesItsLengthAtItsNode) {
  test::VersionNode table{u"040904B0", 1, {}, 0, {test::text_node(u"Key", u"value")}};
  table.children[0].value_length = 500;
  test::VersionNode root{
      u"VS_VERSION_INFO", 0, {}, 0, {test::VersionNode{u"StringFileInfo", 1, {}, 0, {table}}}};
  std::vector<uint8_t> bytes = test::serialise(root);
  auto info = parse_version_info(ByteReader(bytes));
  ASSERT_TRUE(test::succeeded(info));
  EXPECT_FALSE(info.value().fixed.has_value());
  EXPECT_EQ(*info.value().find_string("Key"), "value");
}

TEST(VersionInfo, RefusesNodesThatDoNotFitOrDoNotAdvance) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* expected;
  };
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
  };
  // The root's key "VS_VERSION_INFO" ends at 6 + 32 = 38; the fixed info starts at 40 and
  // the first child (StringFileInfo) at 92.
  const Case cases[] = {
      {"root longer than the data", [&](auto& b) { put16(b, 0, 0xFFFF); },
       "version info: version node at offset 0x0 has length 65535, which does not fit its parent"},
      {"root shorter than its header", [&](auto& b) { put16(b, 0, 4); },
       "has length 4, which does not fit"},
      {"child of length 0", [&](auto& b) { put16(b, 92, 0); },
       "version node at offset 0x5c has length 0"},
      {"child past its parent", [&](auto& b) { put16(b, 92, 0x7000); },
       "version node at offset 0x5c has length 28672, which does not fit its parent"},
      {"wrong root key", [&](auto& b) { put16(b, 6, 'X'); },
       "version info root key is \"XS_VERSION_INFO\""},
      {"key without its NUL",
       [&](auto& b) {
         put16(b, 36, 'O');
         put16(b, 38, 'O');
         put16(b, 0, 40);
       },
       "has a key that does not end within the node"},
      {"bad fixed info signature", [&](auto& b) { put16(b, 40, 0); },
       "fixed file info signature is 0xfeef0000 (expected 0xfeef04bd)"},
      {"short fixed info", [&](auto& b) { put16(b, 2, 20); },
       "fixed file info is 20 bytes (expected 52)"},
      {"truncated data", [&](auto& b) { b.resize(3); }, "runs past its parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = test::make_version_info({{u"FileVersion", u"1.0"}});
    c.apply(bytes);
    auto info = parse_version_info(ByteReader(bytes));
    EXPECT_TRUE(test::fails_with(info, c.expected));
    if (!info) {
      EXPECT_TRUE(test::well_formed_message(info.error().message));
    }
  }
}

}  // namespace
}  // namespace pp

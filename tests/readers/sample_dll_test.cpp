// Real linker output: data/sample_gauge.pe, a minimal module built by the same cross
// toolchain as the gauges (data/sample/make_sample.sh), read by every reader.
#include <gtest/gtest.h>

#include "host/readers/bmp_reader.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"
#include "host/readers/pe_relocations.h"
#include "host/readers/pe_resources.h"
#include "host/readers/version_info.h"
#include "tests/readers/test_support.h"

namespace pp {
namespace {

class SampleDll : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = test::read_file(std::filesystem::path(PP_READERS_DATA_DIR) / "sample_gauge.pe");
    auto parsed = PeFile::parse(bytes_);
    ASSERT_TRUE(test::succeeded(parsed));
    pe_.emplace(std::move(parsed).value());
  }

  std::vector<uint8_t> bytes_;
  std::optional<PeFile> pe_;
};

TEST_F(SampleDll, IsAnI386DllForOldWindows) {
  EXPECT_TRUE(pe_->is_i386_dll());
  EXPECT_EQ(pe_->optional_header().major_subsystem_version, 4);
  EXPECT_EQ(pe_->optional_header().major_os_version, 4);
  EXPECT_FALSE(pe_->data_directory(DataDirectoryIndex::kTls).present());
}

TEST_F(SampleDll, ExportsExactlyLinkageAndImportTable) {
  auto exports = read_exports(*pe_);
  ASSERT_TRUE(test::succeeded(exports));
  ASSERT_EQ(exports.value().symbols.size(), 2u);
  ASSERT_NE(exports.value().find("Linkage"), nullptr);
  ASSERT_NE(exports.value().find("ImportTable"), nullptr);
  // The exported data lies in file-backed bytes of the image.
  EXPECT_TRUE(test::succeeded(pe_->read_rva(exports.value().find("Linkage")->rva, 16)));
  auto imports = read_imports(*pe_);
  ASSERT_TRUE(test::succeeded(imports));
  EXPECT_TRUE(imports.value().empty());
}

TEST_F(SampleDll, RelocatesTheAddressInsideLinkage) {
  auto blocks = read_base_relocations(*pe_);
  ASSERT_TRUE(test::succeeded(blocks));
  const uint32_t linkage = read_exports(*pe_).value().find("Linkage")->rva;
  bool found = false;
  for (const RelocationBlock& block : blocks.value()) {
    for (const Relocation& r : block.entries) {
      if (r.type == kRelocationHighLow && block.page_rva + r.offset == linkage + 12) found = true;
    }
  }
  EXPECT_TRUE(found) << "no HIGHLOW relocation for Linkage[3]";
}

TEST_F(SampleDll, CarriesItsBitmapAndVersionInfo) {
  auto resources = read_resources(*pe_);
  ASSERT_TRUE(test::succeeded(resources));
  const Resource* bitmap = find_resource(resources.value(), kResourceTypeBitmap, 0x1000);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->language.is(1033));
  auto image = decode_dib(resource_bytes(*pe_, *bitmap).value());
  ASSERT_TRUE(test::succeeded(image));
  const Bitmap& b = image.value();
  ASSERT_EQ(b.width, 5);
  ASSERT_EQ(b.height, 3);
  EXPECT_EQ(b.palette.size(), 256u);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const uint8_t index = static_cast<uint8_t>(16 * y + x);
      EXPECT_EQ(b.indices[static_cast<size_t>(y * 5 + x)], index);
      EXPECT_EQ(b.pixels[static_cast<size_t>(y * 5 + x)],
                (Rgb{index, static_cast<uint8_t>(255 - index), static_cast<uint8_t>(3 * index)}));
    }
  }

  const Resource* version = find_resource(resources.value(), kResourceTypeVersion, 1);
  ASSERT_NE(version, nullptr);
  auto info = parse_version_info(resource_bytes(*pe_, *version).value());
  ASSERT_TRUE(test::succeeded(info));
  EXPECT_EQ(info.value().fixed->file_version(), (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(info.value().fixed->product_version(), (std::array<uint16_t, 4>{1, 2, 0, 0}));
  EXPECT_EQ(info.value().fixed->file_type, 2u);  // VFT_DLL
  EXPECT_EQ(*info.value().find_string("FileDescription"), "Sample gauge module");
  EXPECT_EQ(*info.value().find_string("FileVersion"), "1.2.3.4");
  ASSERT_EQ(info.value().translations.size(), 1u);
  EXPECT_EQ(info.value().translations[0].language, 0x409);
  EXPECT_EQ(info.value().translations[0].code_page, 1200);
}

}  // namespace
}  // namespace pp

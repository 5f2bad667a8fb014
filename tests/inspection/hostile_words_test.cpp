// Every word of a shipped module's records, replaced by hostile values one at a time: each
// variant is either read (and both printers cope with what was read) or refused with one line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "tests/inspection/module_image.h"

namespace pp::test {
namespace {

TEST(HostileWords, EveryVariantIsReadOrRefusedWithOneLine) {
  ModuleImage original("SARN.RPM.gau");
  auto pe = PeFile::parse(original.bytes());
  ASSERT_TRUE(pe.ok());
  std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, pe.value().optional_header().size_of_headers}};
  for (const Section& s : pe.value().sections()) {
    // The resource section holds mostly pixels: its directory is enough.
    const uint64_t size = s.name == ".rsrc" ? std::min<uint64_t>(s.size_of_raw_data, 0x200) : s.size_of_raw_data;
    if (s.name != ".text") ranges.emplace_back(s.pointer_to_raw_data, size);
  }
  int read = 0, refused = 0;
  for (auto [begin, size] : ranges) {
    for (uint64_t at = begin; at + 4 <= begin + size && at + 4 <= original.bytes().size(); at += 4) {
      uint32_t word;
      std::memcpy(&word, &original.bytes()[at], 4);
      for (uint32_t hostile : {0u, 0xFFFFFFFFu, word ^ 0x80000000u, word + 4, word - 60}) {
        std::vector<uint8_t> bytes = original.bytes();
        std::memcpy(&bytes[at], &hostile, 4);
        auto result = inspection::inspect_module(bytes, "SARN.RPM.gau");
        if (!result.ok()) {
          ++refused;
          const std::string& message = result.error().message;
          ASSERT_FALSE(message.empty()) << "offset " << at;
          ASSERT_EQ(message.find('\n'), std::string::npos) << "offset " << at << ": " << message;
          continue;
        }
        ++read;
        ASSERT_TRUE(nlohmann::json::accept(inspection::inspection_json(result.value()))) << "offset " << at;
        ASSERT_FALSE(inspection::inspection_text(result.value()).empty());
      }
    }
  }
  // Both outcomes occur: the sweep reaches records that matter and fields that do not.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace pp::test

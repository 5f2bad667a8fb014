// A VERSIONINFO resource (VS_VERSIONINFO): the fixed file information and the string tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/readers/byte_reader.h"
#include "host/base/result.h"

namespace pp {

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct FixedFileInfo {
  uint32_t signature = 0;
  uint32_t struct_version = 0;
  uint32_t file_version_ms = 0;
  uint32_t file_version_ls = 0;
  uint32_t product_version_ms = 0;
  uint32_t product_version_ls = 0;
  uint32_t file_flags_mask = 0;
  uint32_t file_flags = 0;
  uint32_t file_os = 0;
  uint32_t file_type = 0;
  uint32_t file_subtype = 0;
  uint32_t file_date_ms = 0;
  uint32_t file_date_ls = 0;

  std::array<uint16_t, 4> file_version() const;  // {major, minor, build, revision}
  std::array<uint16_t, 4> product_version() const;
};

struct VersionString {
  std::string key;
  std::string value;  // UTF-8, trailing NULs removed
};

struct StringTable {
  std::string key;  // language and code page in hex, e.g. "040904B0"
  std::vector<VersionString> strings;
};

struct Translation {
  uint16_t language = 0;
  uint16_t code_page = 0;
};

struct VersionInfo {
  std::optional<FixedFileInfo> fixed;
  std::vector<StringTable> string_tables;
  std::vector<Translation> translations;

  // The value of `key` in the first string table that has it, or null.
  const std::string* find_string(std::string_view key) const;
};

// Parses the bytes of a VERSIONINFO resource. Every node's length must lie inside its parent,
// keys must end within their node, and children start on 32-bit boundaries counted from the
// start of the resource.
Result<VersionInfo> parse_version_info(const ByteReader& resource);

}  // namespace pp

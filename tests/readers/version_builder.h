// Builds VERSIONINFO resource bytes node by node, for the version reader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pp::test {

struct VersionNode {
  std::u16string key;
  uint16_t type = 0;           // 1 for text values
  std::vector<uint8_t> value;  // raw value bytes
  uint16_t value_length = 0;   // as written: units for text, bytes for binary
  std::vector<VersionNode> children;
};

// Serialises a node: header, key, padding, value, padding, children on 4-byte boundaries.
std::vector<uint8_t> serialise(const VersionNode& node);

// A text node (a String entry) with `value` stored as UTF-16 with its NUL.
VersionNode text_node(const std::u16string& key, const std::u16string& value);

// A complete VS_VERSIONINFO: fixed info with file version 1.2.3.4, one string table "040904B0"
// with the given strings, and a Translation of 0x0409 / 1200.
std::vector<uint8_t> make_version_info(
    const std::vector<std::pair<std::u16string, std::u16string>>& strings);

}  // namespace pp::test

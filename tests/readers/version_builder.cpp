#include "tests/readers/version_builder.h"

#include "tests/readers/byte_writer.h"

namespace pp::test {

std::vector<uint8_t> serialise(const VersionNode& node) {
  ByteWriter w;
  w.u16(0);  // length, patched below
  w.u16(node.value_length);
  w.u16(node.type);
  w.utf16(node.key);
  w.align(4);
  w.append(node.value);
  for (const VersionNode& child : node.children) {
    w.align(4);
    w.append(serialise(child));
  }
  w.put_u16(0, static_cast<uint16_t>(w.size()));
  return w.bytes;
}

VersionNode text_node(const std::u16string& key, const std::u16string& value) {
  ByteWriter w;
  w.utf16(value);
  return VersionNode{key, 1, w.bytes, static_cast<uint16_t>(value.size() + 1), {}};
}

std::vector<uint8_t> make_version_info(
    const std::vector<std::pair<std::u16string, std::u16string>>& strings) {
  ByteWriter fixed;
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010002u, 0x00030004u, 0x00010002u, 0x00030004u,
                     0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u}) {
    fixed.u32(v);
  }
  VersionNode table{u"040904B0", 1, {}, 0, {}};
  for (const auto& [key, value] : strings) table.children.push_back(text_node(key, value));
  ByteWriter translation;
  translation.u16(0x0409);
  translation.u16(1200);
  VersionNode root{u"VS_VERSION_INFO", 0, fixed.bytes, 52, {}};
  root.children.push_back(VersionNode{u"StringFileInfo", 1, {}, 0, {table}});
  root.children.push_back(VersionNode{
      u"VarFileInfo", 1, {}, 0, {VersionNode{u"Translation", 0, translation.bytes, 4, {}}}});
  return serialise(root);
}

}  // namespace pp::test

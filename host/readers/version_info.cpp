#include "host/readers/version_info.h"

#include "host/readers/limits.h"
#include "host/base/message.h"
#include "host/readers/utf16.h"

namespace pp {
namespace {

constexpr uint64_t kNodeHeaderSize = 6;
constexpr uint64_t kFixedFileInfoSize = 52;
constexpr uint16_t kTextType = 1;

uint64_t align4(uint64_t offset) { return (offset + 3) & ~uint64_t{3}; }

// One node of the tree: wLength, wValueLength, wType, the key, its value, its children.
struct Node {
  std::u16string key;
  uint16_t type = 0;
  ByteReader value;
  uint64_t children_begin = 0;
  uint64_t end = 0;
};

Result<Node> read_node(const ByteReader& data, uint64_t offset, uint64_t parent_end) {
  auto length = data.u16(offset);
  auto value_length = data.u16(offset + 2);
  auto type = data.u16(offset + 4);
  if (!length || !value_length || !type || offset + kNodeHeaderSize > parent_end) {
    return fail("version node at offset ", Hex{offset}, " runs past its parent (end ",
                Hex{parent_end}, ")");
  }
  if (*length < kNodeHeaderSize || offset + *length > parent_end) {
    return fail("version node at offset ", Hex{offset}, " has length ", *length,
                ", which does not fit its parent (end ", Hex{parent_end}, ")");
  }
  Node node;
  node.type = *type;
  node.end = offset + *length;
  auto inside = data.sub(0, node.end);
  if (!inside) {
    return fail("version node at offset ", Hex{offset}, " runs past the end of the data (",
                Hex{data.size()}, " bytes)");
  }
  auto key = inside->utf16_string(offset + kNodeHeaderSize, kMaxResourceStringUnits);
  if (!key) {
    return fail("version node at offset ", Hex{offset},
                " has a key that does not end within "
                "the node");
  }
  node.key = std::move(*key);
  uint64_t value_at = align4(offset + kNodeHeaderSize + 2 * (node.key.size() + 1));
  // Text values count UTF-16 units. Some writers count bytes instead, so a value is cut at
  // the node's end rather than refused.
  uint64_t value_bytes = node.type == kTextType ? 2 * uint64_t{*value_length} : *value_length;
  uint64_t value_end = std::min(value_at + value_bytes, node.end);
  if (value_at < value_end)
    node.value = inside->sub(value_at, value_end - value_at).value_or(ByteReader());
  node.children_begin = align4(std::max(value_at, value_end));
  return node;
}

// Calls visit(child) for every child of `parent`, stopping at the first error.
template <class Visit>
Status for_each_child(const ByteReader& data, const Node& parent, Visit visit) {
  for (uint64_t at = parent.children_begin; at + kNodeHeaderSize <= parent.end;) {
    auto child = read_node(data, at, parent.end);
    if (!child) return child.error();
    if (Status s = visit(child.value()); !s) return s;
    at = align4(child.value().end);
  }
  return ok_status();
}

std::string text_of(const ByteReader& value) {
  std::u16string text;
  for (uint64_t i = 0; i + 1 < value.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(value.u16(i).value_or(0));
    if (unit == 0) break;
    text += unit;
  }
  return utf16_to_utf8(text);
}

Result<FixedFileInfo> read_fixed_file_info(const ByteReader& value) {
  if (value.size() < kFixedFileInfoSize) {
    return fail("fixed file info is ", value.size(), " bytes (expected ", kFixedFileInfoSize, ")");
  }
  ByteCursor c(value);
  FixedFileInfo f;
  for (uint32_t* field :
       {&f.signature, &f.struct_version, &f.file_version_ms, &f.file_version_ls,
        &f.product_version_ms, &f.product_version_ls, &f.file_flags_mask, &f.file_flags, &f.file_os,
        &f.file_type, &f.file_subtype, &f.file_date_ms, &f.file_date_ls}) {
    *field = c.u32();
  }
  if (!c.ok()) return fail("fixed file info could not be read");
  if (f.signature != kFixedFileInfoSignature) {
    return fail("fixed file info signature is ", Hex{f.signature}, " (expected ",
                Hex{kFixedFileInfoSignature}, ")");
  }
  return f;
}

Status read_string_file_info(const ByteReader& data, const Node& node, VersionInfo& out) {
  return for_each_child(data, node, [&](const Node& table_node) {
    StringTable table;
    table.key = utf16_to_utf8(table_node.key);
    Status s = for_each_child(data, table_node, [&](const Node& string_node) {
      table.strings.push_back({utf16_to_utf8(string_node.key), text_of(string_node.value)});
      return ok_status();
    });
    if (!s) return s;
    out.string_tables.push_back(std::move(table));
    return ok_status();
  });
}

Status read_var_file_info(const ByteReader& data, const Node& node, VersionInfo& out) {
  return for_each_child(data, node, [&](const Node& var) {
    if (var.key != u"Translation") return ok_status();
    for (uint64_t i = 0; i + 4 <= var.value.size(); i += 4) {
      out.translations.push_back({var.value.u16(i).value_or(0), var.value.u16(i + 2).value_or(0)});
    }
    return ok_status();
  });
}

}  // namespace

std::array<uint16_t, 4> FixedFileInfo::file_version() const {
  return {static_cast<uint16_t>(file_version_ms >> 16), static_cast<uint16_t>(file_version_ms),
          static_cast<uint16_t>(file_version_ls >> 16), static_cast<uint16_t>(file_version_ls)};
}

std::array<uint16_t, 4> FixedFileInfo::product_version() const {
  return {
      static_cast<uint16_t>(product_version_ms >> 16), static_cast<uint16_t>(product_version_ms),
      static_cast<uint16_t>(product_version_ls >> 16), static_cast<uint16_t>(product_version_ls)};
}

const std::string* VersionInfo::find_string(std::string_view key) const {
  for (const StringTable& table : string_tables) {
    for (const VersionString& s : table.strings) {
      if (s.key == key) return &s.value;
    }
  }
  return nullptr;
}

Result<VersionInfo> parse_version_info(const ByteReader& data) {
  auto root = read_node(data, 0, data.size());
  if (!root) return context("version info", root.error());
  if (root.value().key != u"VS_VERSION_INFO") {
    return fail("version info root key is ", Quoted{utf16_to_utf8(root.value().key)},
                " (expected \"VS_VERSION_INFO\")");
  }
  VersionInfo out;
  if (!root.value().value.empty()) {
    auto fixed = read_fixed_file_info(root.value().value);
    if (!fixed) return fixed.error();
    out.fixed = fixed.value();
  }
  Status s = for_each_child(data, root.value(), [&](const Node& child) {
    if (child.key == u"StringFileInfo") return read_string_file_info(data, child, out);
    if (child.key == u"VarFileInfo") return read_var_file_info(data, child, out);
    return ok_status();
  });
  if (!s) return context("version info", s.error());
  return out;
}

}  // namespace pp

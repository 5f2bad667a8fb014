// The resource tree of a PE image (type -> name -> language -> data), flattened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/readers/byte_reader.h"
#include "host/readers/pe_file.h"
#include "host/base/result.h"

namespace pp {

inline constexpr uint32_t kResourceTypeBitmap = 2;
inline constexpr uint32_t kResourceTypeVersion = 16;

// A level of the tree is keyed by a number or by a (UTF-16) name.
struct ResourceId {
  bool is_name = false;
  uint32_t id = 0;   // when !is_name
  std::string name;  // UTF-8, when is_name

  static ResourceId number(uint32_t value) { return ResourceId{false, value, {}}; }
  bool is(uint32_t value) const { return !is_name && id == value; }
  bool operator==(const ResourceId&) const = default;
  std::string to_string() const;  // "4096" or "\"NAME\""
};

struct Resource {
  ResourceId type;
  ResourceId name;
  ResourceId language;
  uint32_t data_rva = 0;
  uint32_t size = 0;
  uint32_t code_page = 0;
};

// Walks the tree depth first in file order. A directory reached a second time (a loop or a
// shared subtree) or nested deeper than type/name/language is an error; entries and names
// draw from budgets the size of the resource section.
Result<std::vector<Resource>> read_resources(const PeFile& pe);

// The bytes of one resource.
Result<ByteReader> resource_bytes(const PeFile& pe, const Resource& resource);

// The first resource with the given numeric type and name (any language), or null.
const Resource* find_resource(const std::vector<Resource>& resources, uint32_t type, uint32_t name);

}  // namespace pp

#include "host/readers/pe_resources.h"

#include <set>

#include "host/readers/limits.h"
#include "host/base/message.h"
#include "host/readers/utf16.h"

namespace pp {
namespace {

constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000;
constexpr int kLevels = 3;  // type, name, language
constexpr const char* kLevelNames[kLevels] = {"type", "name", "language"};

class ResourceWalker {
 public:
  ResourceWalker(const ByteReader& root, std::vector<Resource>& out)
      : root_(root), out_(out), entries_(root.size() / kEntrySize), names_(root.size()) {}

  Status walk(uint32_t offset, int level, ResourceId (&path)[kLevels]) {
    if (!visited_.insert(offset).second) {
      return fail("resource directory at offset ", Hex{offset},
                  " is reached twice (the tree loops or shares a subtree)");
    }
    auto header = root_.sub(offset, kDirectoryHeaderSize);
    if (!header) return past_end("resource directory", offset);
    uint64_t count = uint64_t{header->u16(12).value_or(0)} + header->u16(14).value_or(0);
    if (!root_.contains(offset + kDirectoryHeaderSize, count * kEntrySize)) {
      return fail("resource directory at offset ", Hex{offset}, " (", count,
                  " entries) runs past the end of the resource data (", Hex{root_.size()},
                  " bytes)");
    }
    if (!entries_.spend(count)) {
      return fail("resource directory entries add up to more than the resource data holds");
    }
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = offset + kDirectoryHeaderSize + i * kEntrySize;
      uint32_t key = root_.u32(at).value_or(0);  // in range: checked above
      uint32_t target = root_.u32(at + 4).value_or(0);
      if (Status s = walk_entry(key, target, level, path); !s) return s;
    }
    return ok_status();
  }

 private:
  Status walk_entry(uint32_t key, uint32_t target, int level, ResourceId (&path)[kLevels]) {
    auto id = read_id(key);
    if (!id) return id.error();
    path[level] = std::move(id).value();
    bool is_directory = (target & kHighBit) != 0;
    uint32_t offset = target & ~kHighBit;
    if (level + 1 < kLevels) {
      if (!is_directory) {
        return fail("resource ", kLevelNames[level], " entry ", path[level].to_string(),
                    " points to data where a directory belongs");
      }
      return walk(offset, level + 1, path);
    }
    if (is_directory) {
      return fail("resource directory at offset ", Hex{offset}, " is nested deeper than ", kLevels,
                  " levels");
    }
    return read_data_entry(offset, path);
  }

  Result<ResourceId> read_id(uint32_t key) {
    if ((key & kHighBit) == 0) return ResourceId::number(key);
    uint32_t offset = key & ~kHighBit;
    auto length = root_.u16(offset);
    if (!length) return past_end("resource name", offset);
    if (*length > kMaxResourceStringUnits) {
      return fail("resource name at offset ", Hex{offset}, " is ", *length,
                  " characters long (more than ", kMaxResourceStringUnits, ")");
    }
    auto units = root_.utf16_units(uint64_t{offset} + 2, *length);
    if (!units) return past_end("resource name", offset);
    ResourceId id;
    id.is_name = true;
    id.name = utf16_to_utf8(*units);
    if (!names_.spend(id.name.size())) {
      return fail("resource names add up to more bytes than the resource data holds");
    }
    return id;
  }

  Status read_data_entry(uint32_t offset, const ResourceId (&path)[kLevels]) {
    auto entry = root_.sub(offset, kDataEntrySize);
    if (!entry) return past_end("resource data entry", offset);
    ByteCursor c(*entry);
    Resource r{path[0], path[1], path[2], 0, 0, 0};
    r.data_rva = c.u32();
    r.size = c.u32();
    r.code_page = c.u32();
    if (!c.ok()) return past_end("resource data entry", offset);
    out_.push_back(std::move(r));
    return ok_status();
  }

  Error past_end(const char* what, uint64_t offset) const {
    return fail(what, " at offset ", Hex{offset}, " runs past the end of the resource data (",
                Hex{root_.size()}, " bytes)");
  }

  const ByteReader& root_;
  std::vector<Resource>& out_;
  std::set<uint32_t> visited_;
  ByteBudget entries_;
  ByteBudget names_;
};

}  // namespace

std::string ResourceId::to_string() const {
  return is_name ? concat(Quoted{name}) : std::to_string(id);
}

Result<std::vector<Resource>> read_resources(const PeFile& pe) {
  std::vector<Resource> out;
  DataDirectory dir = pe.data_directory(DataDirectoryIndex::kResource);
  if (!dir.present()) return out;
  // Offsets inside the tree are relative to its root; the directory's size field is not
  // trusted to bound it, the file-backed end of the section is.
  auto root = pe.read_rva_to_end(dir.rva);
  if (!root) return context("resource directory", root.error());
  ResourceId path[kLevels];
  ResourceWalker walker(root.value(), out);
  if (Status s = walker.walk(0, 0, path); !s) return s.error();
  return out;
}

Result<ByteReader> resource_bytes(const PeFile& pe, const Resource& resource) {
  auto bytes = pe.read_rva(resource.data_rva, resource.size);
  if (!bytes) {
    return context(concat("resource ", resource.type.to_string(), "/", resource.name.to_string(),
                          "/", resource.language.to_string()),
                   bytes.error());
  }
  return bytes;
}

const Resource* find_resource(const std::vector<Resource>& resources, uint32_t type,
                              uint32_t name) {
  for (const Resource& r : resources) {
    if (r.type.is(type) && r.name.is(name)) return &r;
  }
  return nullptr;
}

}  // namespace pp

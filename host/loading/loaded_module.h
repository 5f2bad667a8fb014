// A gauge module in memory, whichever loader mapped it: the records it exports, the bitmaps in its
// resources and its library entry routine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/base/image.h"
#include "host/base/result.h"

namespace pp {

// Notifications the loader hands the library entry routine.
enum EntryReason : uint32_t {
  kProcessDetach = 0,
  kProcessAttach = 1,
  kThreadAttach = 2,
  kThreadDetach = 3,
};

// What the host may do with a stretch of a module's memory.
enum MemoryAccess : unsigned {
  kMayRead = 1,
  kMayWrite = 2,
  kMayExecute = 4,
};

// A stretch of a module's image with the access its section (PE) or segment (native) grants.
struct MemoryRegion {
  uintptr_t start = 0;
  uintptr_t end = 0;  // one past the last byte
  unsigned access = 0;
};

// Whether [p, p + size) lies in regions that all grant `access` (an empty range: its first byte).
bool regions_allow(const std::vector<MemoryRegion>& regions, const void* p, size_t size, unsigned access);

class LoadedModule {
 public:
  virtual ~LoadedModule() = default;

  // The file the user named, for messages.
  virtual const std::string& path() const = 0;
  // The exported records; null when the module does not export them.
  virtual LinkageRecord* linkage() = 0;
  virtual ImportTableRecord* import_table() = 0;
  // A BITMAP resource of the module, decoded.
  virtual Result<Image> bitmap(uint32_t resource) = 0;
  // The library entry routine (null when there is none) and the instance handle it is given;
  // the host calls it through call_entry_routine() (host/loading/module_call.h).
  virtual const void* entry_routine() const = 0;
  virtual void* instance() const = 0;
  // The handle the gauge's install routine is given and hands back to ElementListInstall: the
  // module's own where the system loaded it (Windows' resource API reads the bitmaps from it); none
  // where the host stands in for the system, which then numbers each gauge's handle itself.
  virtual std::optional<uint32_t> resource_handle() const { return std::nullopt; }
  // Whether [p, p + size) lies in memory the module owns, so records it points at can be read.
  virtual bool owns(const void* p, size_t size) const = 0;
  // Its image's regions, with what each lets the host do.
  virtual const std::vector<MemoryRegion>& regions() const = 0;
  // Where `p` lies in the image, as an offset from its first byte (an RVA); none outside it.
  virtual std::optional<uintptr_t> image_offset(const void* p) const = 0;

  bool readable(const void* p, size_t size) const { return regions_allow(regions(), p, size, kMayRead); }
  bool writable(const void* p, size_t size) const { return regions_allow(regions(), p, size, kMayRead | kMayWrite); }
  bool executable(const void* p) const { return regions_allow(regions(), p, 1, kMayExecute); }
};

// For a module whose image is one mapping of image_size bytes from base: where p lies in it (an
// RVA), and whether [p, p + size) lies in it (an empty range: its first byte).
inline std::optional<uintptr_t> offset_in_image(uintptr_t base, uint64_t image_size, const void* p) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at < base || at - base >= image_size) return std::nullopt;
  return at - base;
}
inline bool lies_in_image(uintptr_t base, uint64_t image_size, const void* p, size_t size) {
  const auto offset = offset_in_image(base, image_size, p);
  return offset && size <= image_size - *offset;
}

inline bool regions_allow(const std::vector<MemoryRegion>& regions, const void* p, size_t size, unsigned access) {
  if (p == nullptr) return false;
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = size == 0 ? at + 1 : at + size;
  if (end < at) return false;  // wraps around the address space
  while (at < end) {
    const MemoryRegion* found = nullptr;
    for (const MemoryRegion& r : regions) {
      if (r.start <= at && at < r.end && (r.access & access) == access) found = &r;
    }
    if (!found) return false;
    at = found->end;
  }
  return true;
}

}  // namespace pp

// A gauge module in memory, whichever loader mapped it: the records it exports, the bitmaps in its
// resources and its library entry routine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frame/gauge_records.h"
#include "host/scene/image.h"
#include "host/readers/result.h"

namespace pp {

// Notifications the loader hands the library entry routine.
enum EntryReason : uint32_t {
  kProcessDetach = 0,
  kProcessAttach = 1,
  kThreadAttach = 2,
  kThreadDetach = 3,
};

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
  // Calls the library entry routine as the Windows loader would.
  virtual int32_t call_entry(EntryReason reason) = 0;
  // Whether [p, p + size) lies in memory the module owns, so records it points at can be read.
  virtual bool owns(const void* p, size_t size) const = 0;
};

}  // namespace pp

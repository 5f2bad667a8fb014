#include "host/loading/native_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>

#include "host/loading/module_resources.h"

namespace pp {

namespace {

// The library's loaded segments with their access. The part the dynamic linker makes read-only
// after relocation (GNU_RELRO) is not writable, whatever its segment says.
struct SegmentSearch {
  const link_map* library;
  std::vector<MemoryRegion> regions;
};

int collect_segments(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<SegmentSearch*>(data);
  if (info->dlpi_addr != search->library->l_addr || std::strcmp(info->dlpi_name, search->library->l_name) != 0)
    return 0;
  std::vector<MemoryRegion> read_only_after_relocation;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD) {
      const unsigned access = ((ph.p_flags & PF_R) ? kMayRead : 0u) | ((ph.p_flags & PF_W) ? kMayWrite : 0u) |
                              ((ph.p_flags & PF_X) ? kMayExecute : 0u);
      search->regions.push_back({start, start + ph.p_memsz, access});
    } else if (ph.p_type == PT_GNU_RELRO) {
      read_only_after_relocation.push_back({start, start + ph.p_memsz, kMayRead});
    }
  }
  // Split writable segments around the read-only stretch.
  for (const MemoryRegion& relro : read_only_after_relocation) {
    std::vector<MemoryRegion> split;
    for (const MemoryRegion& r : search->regions) {
      if (!(r.access & kMayWrite) || relro.end <= r.start || r.end <= relro.start) {
        split.push_back(r);
        continue;
      }
      if (r.start < relro.start) split.push_back({r.start, relro.start, r.access});
      split.push_back({std::max(r.start, relro.start), std::min(r.end, relro.end), r.access & ~unsigned{kMayWrite}});
      if (relro.end < r.end) split.push_back({relro.end, r.end, r.access});
    }
    search->regions = std::move(split);
  }
  return 1;
}

class NativeModule final : public LoadedModule {
 public:
  NativeModule(std::string path, void* handle, ModuleResources resources)
      : path_(std::move(path)), handle_(handle), resources_(std::move(resources)) {
    linkage_ = static_cast<LinkageRecord*>(dlsym(handle_, "Linkage"));
    import_table_ = static_cast<ImportTableRecord*>(dlsym(handle_, "ImportTable"));
    entry_ = dlsym(handle_, "DllEntry");
    link_map* library = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &library) == 0 && library) {
      SegmentSearch search{library, {}};
      dl_iterate_phdr(collect_segments, &search);
      regions_ = std::move(search.regions);
      base_ = library->l_addr;
    }
  }
  ~NativeModule() override { dlclose(handle_); }

  const std::string& path() const override { return path_; }
  LinkageRecord* linkage() override { return linkage_; }
  ImportTableRecord* import_table() override { return import_table_; }
  Result<Image> bitmap(uint32_t resource) override { return resources_.image(resource); }
  const void* entry_routine() const override { return entry_; }
  void* instance() const override { return nullptr; }
  const std::vector<MemoryRegion>& regions() const override { return regions_; }

  // Both ends of the range must lie in this library's mapped segments.
  bool owns(const void* p, size_t size) const override { return regions_allow(regions_, p, size, 0); }

  std::optional<uintptr_t> image_offset(const void* p) const override {
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const MemoryRegion& r : regions_) {
      if (r.start <= at && at < r.end) return at - base_;
    }
    return std::nullopt;
  }

 private:
  std::string path_;
  void* handle_;
  ModuleResources resources_;
  LinkageRecord* linkage_ = nullptr;
  ImportTableRecord* import_table_ = nullptr;
  const void* entry_ = nullptr;
  std::vector<MemoryRegion> regions_;
  uintptr_t base_ = 0;
};

}  // namespace

Result<std::unique_ptr<LoadedModule>> load_native_module(const std::string& library_path,
                                                         const std::string& gau_path) {
  auto resources = ModuleResources::open(gau_path);
  if (!resources) return Error{gau_path + ": " + resources.error().message};
  void* handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error{library_path + ": " + dlerror()};
  return std::unique_ptr<LoadedModule>(new NativeModule(gau_path, handle, std::move(resources).value()));
}

}  // namespace pp

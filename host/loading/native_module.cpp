#include "host/loading/native_module.h"

#include <dlfcn.h>

#include "host/loading/module_resources.h"

namespace pp {

namespace {

using EntryRoutine = int32_t (*)(void*, uint32_t, void*);

class NativeModule final : public LoadedModule {
 public:
  NativeModule(std::string path, void* handle, ModuleResources resources)
      : path_(std::move(path)), handle_(handle), resources_(std::move(resources)) {
    linkage_ = static_cast<LinkageRecord*>(dlsym(handle_, "Linkage"));
    import_table_ = static_cast<ImportTableRecord*>(dlsym(handle_, "ImportTable"));
    entry_ = reinterpret_cast<EntryRoutine>(dlsym(handle_, "DllEntry"));
    Dl_info info{};
    if (linkage_ && dladdr(linkage_, &info)) base_ = info.dli_fbase;
  }
  ~NativeModule() override { dlclose(handle_); }

  const std::string& path() const override { return path_; }
  LinkageRecord* linkage() override { return linkage_; }
  ImportTableRecord* import_table() override { return import_table_; }
  Result<Image> bitmap(uint32_t resource) override { return resources_.image(resource); }
  int32_t call_entry(EntryReason reason) override { return entry_ ? entry_(nullptr, reason, nullptr) : 1; }

  // Both ends of the range must lie in this library's mapped segments.
  bool owns(const void* p, size_t size) const override {
    if (p == nullptr || base_ == nullptr) return false;
    const char* first = static_cast<const char*>(p);
    return in_library(first) && in_library(first + (size ? size - 1 : 0));
  }

 private:
  bool in_library(const void* p) const {
    Dl_info info{};
    return dladdr(p, &info) != 0 && info.dli_fbase == base_;
  }

  std::string path_;
  void* handle_;
  ModuleResources resources_;
  LinkageRecord* linkage_ = nullptr;
  ImportTableRecord* import_table_ = nullptr;
  EntryRoutine entry_ = nullptr;
  void* base_ = nullptr;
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

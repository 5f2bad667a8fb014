#include "host/panel/private_native_module.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "host/loading/native_module.h"

namespace pp {

namespace {
namespace fs = std::filesystem;

bool already_open(const std::string& library_path) {
  void* handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

// A directory of this process's own under $TMPDIR, removed when it goes out of scope.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / ("pistonpanel-module-" + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateDirectory() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};
}  // namespace

Result<std::unique_ptr<LoadedModule>> load_private_native_module(const std::string& library_path,
                                                                 const std::string& gau_path) {
  if (!already_open(library_path)) return load_native_module(library_path, gau_path);
  PrivateDirectory directory;
  if (directory.path().empty()) return Error{library_path + ": cannot make a directory for a second copy of the module"};
  const fs::path copy = directory.path() / fs::path(library_path).filename();
  std::error_code error;
  if (!fs::copy_file(library_path, copy, error))
    return Error{library_path + ": cannot copy the module for a second gauge: " + error.message()};
  auto module = load_native_module(copy.string(), gau_path);
  if (!module) return Error{library_path + ": a second copy does not load: " + module.error().message};
  return module;
}

}  // namespace pp

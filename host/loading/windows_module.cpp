// The steps, in the order they run:
//   read the file and check it is a 32-bit Windows DLL (the same reader the stand-in uses)
//   private_copy        a second load of one file gets a copy of its own, as every gauge has its
//                       own data in the simulator's panel (LoadLibrary would hand back the first)
//   LoadLibraryEx       the system maps it, resolves its imports and runs its entry routine
//   GetProcAddress      Linkage and ImportTable
//   image_regions       what the host may read and write, from the file's section table
#include "host/loading/windows_module.h"

#include <windows.h>

#include <atomic>
#include <span>
#include <utility>
#include <vector>

#include "host/base/message.h"
#include "host/loading/image_regions.h"
#include "host/loading/module_resources.h"
#include "host/readers/bmp_reader.h"
#include "host/readers/pe_file.h"

namespace pp {

namespace {

std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string system_message(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string("no description");
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) message.pop_back();
  return message + " (error " + std::to_string(code) + ")";
}

// A copy of the file under a name of its own in the temporary folder, removed when the module goes.
Result<std::wstring> private_copy(const std::wstring& path) {
  static std::atomic<unsigned> copies{0};
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return Error{"no temporary folder for a second copy: " + system_message(GetLastError())};
  const std::wstring copy = std::wstring(folder) + L"panelhost-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++copies) + L".gau";
  if (!CopyFileW(path.c_str(), copy.c_str(), FALSE))
    return Error{"cannot make a second copy to load: " + system_message(GetLastError())};
  return copy;
}

class WindowsModule final : public LoadedModule {
 public:
  WindowsModule(std::string path, HMODULE handle, std::wstring copy, LinkageRecord* linkage,
                ImportTableRecord* import_table, uint32_t image_size, std::vector<MemoryRegion> regions)
      : path_(std::move(path)),
        handle_(handle),
        copy_(std::move(copy)),
        linkage_(linkage),
        import_table_(import_table),
        image_size_(image_size),
        regions_(std::move(regions)) {}

  ~WindowsModule() override {
    FreeLibrary(handle_);
    if (!copy_.empty()) DeleteFileW(copy_.c_str());
  }

  const std::string& path() const override { return path_; }
  LinkageRecord* linkage() override { return linkage_; }
  ImportTableRecord* import_table() override { return import_table_; }

  Result<Image> bitmap(uint32_t resource) override {
    HMODULE module = handle_;
    const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    HRSRC found = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_BITMAP), MAKEINTRESOURCEW(resource), english_us);
    if (found == nullptr) {
      if (FindResourceW(module, MAKEINTRESOURCEW(resource), reinterpret_cast<LPCWSTR>(RT_BITMAP)) != nullptr)
        return fail("bitmap ", Hex{resource}, " exists only in another language than ", kLanguageEnglishUs);
      return fail("the module has no bitmap ", Hex{resource});
    }
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return fail("bitmap ", Hex{resource}, " cannot be loaded: ", system_message(GetLastError()));
    auto decoded = decode_dib(ByteReader(std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size)));
    if (!decoded) return decoded.error();
    return to_image(decoded.value());
  }

  // Windows' loader has run the entry routine, and runs it again when the module is freed.
  const void* entry_routine() const override { return nullptr; }
  void* instance() const override { return handle_; }
  std::optional<uint32_t> resource_handle() const override { return static_cast<uint32_t>(base()); }
  const std::vector<MemoryRegion>& regions() const override { return regions_; }
  std::optional<uintptr_t> image_offset(const void* p) const override { return offset_in_image(base(), image_size_, p); }
  bool owns(const void* p, size_t size) const override { return lies_in_image(base(), image_size_, p, size); }

 private:
  uintptr_t base() const { return reinterpret_cast<uintptr_t>(handle_); }

  std::string path_;
  HMODULE handle_;
  std::wstring copy_;
  LinkageRecord* linkage_;
  ImportTableRecord* import_table_;
  uint32_t image_size_;
  std::vector<MemoryRegion> regions_;
};

}  // namespace

Result<std::unique_ptr<LoadedModule>> load_windows_module(const std::string& gau_path) {
  auto failed = [&](const std::string& why) { return Error{gau_path + ": " + why}; };
  auto bytes = read_file(gau_path);
  if (!bytes) return failed(bytes.error().message);
  auto parsed = PeFile::parse(std::span<const uint8_t>(bytes.value()));
  if (!parsed) return failed(parsed.error().message);
  if (!parsed.value().is_i386_dll()) return failed("not a gauge module (a 32-bit Windows DLL)");

  std::wstring path = wide(gau_path);
  std::wstring copy;
  if (GetModuleHandleW(path.c_str()) != nullptr) {
    auto made = private_copy(path);
    if (!made) return failed(made.error().message);
    copy = path = std::move(made).value();
  }
  HMODULE handle = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    if (!copy.empty()) DeleteFileW(copy.c_str());
    return failed("Windows cannot load it: " + system_message(error));
  }
  auto* linkage = reinterpret_cast<LinkageRecord*>(GetProcAddress(handle, "Linkage"));
  auto* import_table = reinterpret_cast<ImportTableRecord*>(GetProcAddress(handle, "ImportTable"));
  const uint32_t image_size = parsed.value().optional_header().size_of_image;
  auto regions = image_regions(parsed.value(), reinterpret_cast<uintptr_t>(handle));
  return std::unique_ptr<LoadedModule>(
      new WindowsModule(gau_path, handle, std::move(copy), linkage, import_table, image_size, std::move(regions)));
}

}  // namespace pp

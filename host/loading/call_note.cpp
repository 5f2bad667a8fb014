#include "host/loading/call_note.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pp {

namespace {

#if defined(_WIN32)
// Under Wine the page is the same descriptor, which Wine's server turns into a handle to map.
using FdToHandle = LONG(__cdecl*)(int fd, unsigned int access, unsigned int attributes, HANDLE* handle);

char* shared_page() {
  static char* const page = []() -> char* {
    const char* fd_text = std::getenv(kCallNoteVariable);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (fd_text == nullptr || *fd_text == '\0' || ntdll == nullptr) return nullptr;
    auto to_handle = reinterpret_cast<FdToHandle>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_server_fd_to_handle")));
    HANDLE file = nullptr;
    if (to_handle == nullptr || to_handle(std::atoi(fd_text), GENERIC_READ | GENERIC_WRITE, 0, &file) != 0) return nullptr;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, kCallNoteBytes, nullptr);
    CloseHandle(file);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kCallNoteBytes);
    CloseHandle(mapping);
    return static_cast<char*>(view);
  }();
  return page;
}
#else
char* shared_page() {
  static char* const page = [] () -> char* {
    const char* fd_text = std::getenv(kCallNoteVariable);
    if (fd_text == nullptr || *fd_text == '\0') return nullptr;
    void* mapped = mmap(nullptr, kCallNoteBytes, PROT_READ | PROT_WRITE, MAP_SHARED, std::atoi(fd_text), 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
  }();
  return page;
}
#endif

}  // namespace

void note_call(const std::string& module_path, const std::string& routine) {
  char* page = shared_page();
  if (page == nullptr) return;
  const std::string text = module_path.substr(module_path.find_last_of("/\\") + 1) + ": " + routine;
  const size_t n = std::min(text.size(), kCallNoteBytes - 1);
  std::memcpy(page, text.data(), n);
  page[n] = '\0';
}

void clear_call_note() {
  if (char* page = shared_page()) page[0] = '\0';
}

}  // namespace pp

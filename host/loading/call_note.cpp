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
// Under Wine the page is a file both sides map, named by PANELHOST_CALL_NOTE_FILE (a Windows path).
char* shared_page() {
  static char* const page = []() -> char* {
    const char* name = std::getenv(kCallNoteFileVariable);
    if (name == nullptr || *name == '\0') return nullptr;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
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

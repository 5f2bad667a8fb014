// A gauge built the way someone else would build one: linked against Windows' own DLLs instead of
// importing nothing. One source, made into a module of each kind (FOREIGN_KIND):
//   win32   imports KERNEL32 and USER32 (its routines call them) and draws its background
//   crt     imports its C runtime (msvcrt) and draws its background
// Every kind imports KERNEL32 at least, so that `--engine auto` runs each under Wine.
//   slot    calls a panel service slot the host does not provide, from its update routine
//   fault   writes through a null pointer in its update routine
//   loop    never returns from its update routine
//   reach   looks for what its room should not give it: a drive beyond C:, D: and P:, or a file it
//           can write in its own folder; it faults when it finds one
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "frame/gauge_module.h"

#define KIND_WIN32 1
#define KIND_CRT 2
#define KIND_SLOT 3
#define KIND_FAULT 4
#define KIND_LOOP 5
#define KIND_REACH 6

namespace {
void GAUGE_CALL ForeignInstall(uint32_t handle);
void GAUGE_CALL ForeignUpdate();
}  // namespace

StaticImageElement ForeignFace = {
    .header = {.kind = kStaticImageElement,
               .image = 0x1000,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .draw_flags = 0x3},
};
ElementHeader* ForeignElementList[] = {&ForeignFace.header};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "foreign",
    .element_list = ForeignElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = ForeignInstall,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = ForeignUpdate,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKill<gauge_header>,
    .default_width_mm = 60,
};

// What the system's functions gave, kept so that no call is optimised away.
volatile unsigned long g_seen = 0;
int* volatile g_nowhere = nullptr;

namespace {

void GAUGE_CALL ForeignInstall(uint32_t handle) {
#if FOREIGN_KIND == KIND_WIN32
  char text[] = "foreign";
  CharUpperA(text);                                     // USER32
  g_seen = GetTickCount() + static_cast<unsigned long>(lstrlenA(text));  // KERNEL32
#elif FOREIGN_KIND == KIND_CRT
  char text[32];
  std::snprintf(text, sizeof text, "handle %lu", static_cast<unsigned long>(handle));
  g_seen = std::strlen(text);
#else
  g_seen = GetTickCount();  // KERNEL32, as every module of someone else's does
#endif
  frame::install_elements(gauge_header, handle);
}

void GAUGE_CALL ForeignUpdate() {
  frame::update_elements(gauge_header);
#if FOREIGN_KIND == KIND_SLOT
  reinterpret_cast<void(GAUGE_CALL*)()>(frame::panel()->unused_30)();
#elif FOREIGN_KIND == KIND_FAULT
  *g_nowhere = 1;
#elif FOREIGN_KIND == KIND_LOOP
  for (;;) g_seen = g_seen + 1;
#elif FOREIGN_KIND == KIND_REACH
  const DWORD allowed = (1u << ('C' - 'A')) | (1u << ('D' - 'A')) | (1u << ('P' - 'A'));
  if (GetLogicalDrives() & ~allowed) *g_nowhere = 1;
  HANDLE written = CreateFileA("D:\\written.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (written != INVALID_HANDLE_VALUE) *g_nowhere = 2;
  HANDLE unix_path = CreateFileA("\\\\?\\unix\\var", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (unix_path != INVALID_HANDLE_VALUE) *g_nowhere = 3;
#endif
}

}  // namespace

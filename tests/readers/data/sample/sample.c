/* A minimal module shaped like a gauge: an entry routine that returns 1 and two exported data
   symbols, built with the same cross toolchain as the real modules. Its bytes are committed
   (../sample_gauge.pe) so the reader tests see real linker output without the toolchain. */
#include <windows.h>

__declspec(dllexport) void* Linkage[4] = {0, 0, 0, (void*)&Linkage};
__declspec(dllexport) int ImportTable[2] = {0, 0};

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

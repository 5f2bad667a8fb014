// PanelHost's record of one loaded gauge (shared by the host's own source files only).
#pragma once

#include <csetjmp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/image.h"
#include "host/services/panel_host.h"
#include "host/services/panel_services_table.h"
#include "host/loading/x87_control.h"

namespace pp {

// The record the background's image field points at: the image's width and height start at its
// second 32-bit word, where the gauges read the pixel size for their mouse list.
#pragma pack(push, 4)
struct LoadedImageRecord {
  uint32_t tag;
  PixPoint size;
};
#pragma pack(pop)
static_assert(sizeof(LoadedImageRecord) == 12);

inline constexpr uint32_t kLoadedImageTag = 0x474d4950;  // "PIMG"

struct PanelHost::Gauge {
  GaugeId id = 0;
  std::unique_ptr<LoadedModule> module;
  std::string file_name;             // for messages: the module's file name
  GaugeHeader* header = nullptr;
  ElementHeader* background = nullptr;
  uint32_t resource_handle = 0;
  bool loaded = false;
  bool installed = false;            // between ElementListInstall and ElementListKill
  std::string fault;                 // set once the module broke the contract; it is then stopped
  jmp_buf* escape = nullptr;         // where a fault inside module code returns to

  std::vector<ElementState> elements;  // the installed tree in draw order
  std::map<uint32_t, Image> images;
  std::unique_ptr<LoadedImageRecord> background_record;

  MouseRect* mouse_list = nullptr;
  int mouse_entries = 0;
  PixPoint mouse_size{0, 0};
  bool mouse_registered = false;

  std::map<const ModuleVar*, std::string> named_bindings;
};

// Runs module code. A fault inside it (a broken record, an unserved service) comes back here
// through `escape`: the gauge is stopped and the call reports what went wrong.
template <class Call>
inline Status PanelHost::run(Gauge& g, const char* routine, Call&& call) {
  if (!g.fault.empty()) return Error{g.file_name + ": " + "stopped after an earlier fault: " + g.fault};
  jmp_buf escape;
  PanelHost* volatile outer_host = g_serving_host;
  Gauge* volatile outer = active_;
  jmp_buf* volatile outer_escape = g.escape;
  g_serving_host = this;
  active_ = &g;
  g.escape = &escape;
  X87ControlScope fpu;  // outside the jump, so a fault also restores the host's control word
  if (setjmp(escape) == 0) {
    call();
    g_serving_host = outer_host;
    active_ = outer;
    g.escape = outer_escape;
    return ok_status();
  }
  g_serving_host = outer_host;
  active_ = outer;
  g.escape = outer_escape;
  return Error{g.file_name + ": " + std::string(routine) + ": " + g.fault};
}

}  // namespace pp

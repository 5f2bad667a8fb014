// PanelHost's record of one loaded gauge (shared by the host's own source files only).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/base/image.h"
#include "host/services/panel_host.h"
#include "host/services/panel_services_table.h"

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
  std::string fault;                 // "ROUTINE: fault", once the module broke the contract; then stopped

  std::vector<ElementState> elements;  // the installed tree in draw order
  std::map<uint32_t, Image> images;
  std::unique_ptr<LoadedImageRecord> background_record;

  MouseRect* mouse_list = nullptr;
  int mouse_entries = 0;
  PixPoint mouse_size{0, 0};
  bool mouse_registered = false;

  std::map<const ModuleVar*, std::string> named_bindings;
};

// Drops the older half of a log that has reached twice what it keeps.
template <class Entry>
inline void keep_recent(std::vector<Entry>& log, size_t& dropped) {
  if (log.size() < 2 * PanelHost::kLogKept) return;
  log.erase(log.begin(), log.end() - PanelHost::kLogKept);
  dropped += PanelHost::kLogKept;
}

}  // namespace pp

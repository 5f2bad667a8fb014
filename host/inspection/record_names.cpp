// Names for people of the numbers the records hold.
#include "host/inspection/gau_inspection.h"
#include "host/inspection/record_layout.h"

namespace pp::inspection {

const char* element_kind_name(uint32_t kind) {
  switch (kind) {
    case layout::kStaticImage: return "static image";
    case layout::kNeedle: return "needle";
    case layout::kSlider: return "slider";
    case layout::kIcon: return "icon";
    default: return "unknown";
  }
}

const char* mouse_entry_kind_name(uint32_t kind) {
  switch (kind) {
    case layout::kMouseParent: return "parent";
    case layout::kMouseArea: return "area";
    case layout::kMouseParentEnd: return "end of areas";
    case layout::kMouseListEnd: return "end of list";
    default: return "unknown";
  }
}

const char* cursor_name(int32_t cursor) {
  switch (cursor) {
    case -1: return "none";
    case 1: return "up";
    case 2: return "down";
    case 3: return "left";
    case 4: return "right";
    case 5: return "hand";
    default: return "unknown";
  }
}

std::vector<std::string> mouse_flag_names(uint32_t flags) {
  std::vector<std::string> names;
  if (flags & layout::kMouseLeftClick) names.push_back("click");
  if (flags & layout::kMouseLeftDrag) names.push_back("drag");
  return names;
}

}  // namespace pp::inspection

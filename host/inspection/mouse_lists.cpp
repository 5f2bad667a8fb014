// The mouse list is handed to the host at install time, never named by a declaration, so it is
// recognised by its shape in the module's writable data: a parent entry, areas, the end of the
// parent's areas and the end of the list.
#include "host/inspection/module_reading.h"
#include "host/inspection/record_layout.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

namespace at = layout;

MouseEntry mouse_entry(const ByteReader& data, uint64_t at) {
  MouseEntry m;
  m.kind = u32(data, at + at::kMouseKind);
  m.box = {i32(data, at + at::kMouseBox), i32(data, at + at::kMouseBox + 4),
           i32(data, at + at::kMouseBox + 8), i32(data, at + at::kMouseBox + 12)};
  m.cursor = i32(data, at + at::kMouseCursor);
  m.help_id = u32(data, at + at::kMouseHelpId);
  m.mouse_flags = u32(data, at + at::kMouseFlags);
  m.key_event = u32(data, at + at::kMouseKeyEvent);
  m.handler = u32(data, at + at::kMouseHandler);
  m.data = u32(data, at + at::kMouseData);
  return m;
}

bool mouse_list_at(const ByteReader& data, uint64_t offset, MouseList& list) {
  // Most words are not even the start of a parent entry: tell them apart on two fields.
  if (u32(data, offset + at::kMouseKind) != at::kMouseParent || i32(data, offset + at::kMouseCursor) != -1) {
    return false;
  }
  const MouseEntry parent = mouse_entry(data, offset);
  if (parent.kind != at::kMouseParent || parent.box.x != 0 || parent.box.y != 0 || parent.box.width != 0 ||
      parent.box.height != 0 || parent.cursor != -1 || parent.mouse_flags != 0 || parent.key_event != 0 ||
      parent.handler != 0 || parent.data != 0) {
    return false;
  }
  list.entries.push_back(parent);
  for (uint32_t expected : {at::kMouseArea, at::kMouseParentEnd, at::kMouseListEnd}) {
    for (;;) {
      if (list.entries.size() >= static_cast<size_t>(contract::kMaxMouseEntries)) return false;
      const uint64_t at = offset + list.entries.size() * at::kMouseRectSize;
      if (!data.contains(at, at::kMouseRectSize)) return false;
      const MouseEntry m = mouse_entry(data, at);
      if (m.kind != expected) {
        if (expected == at::kMouseArea) break;  // areas may be none
        return false;
      }
      list.entries.push_back(m);
      if (expected != at::kMouseArea) break;
    }
  }
  return true;
}

}  // namespace

Status find_mouse_lists(ModuleReading& m) {
  // Resources may sit in a writable section too, but never a gauge's records.
  const DataDirectory resources = m.pe.data_directory(DataDirectoryIndex::kResource);
  const auto resource_section = resources.present() ? m.pe.section_index_of(resources.rva) : std::nullopt;
  for (size_t i = 0; i < m.pe.sections().size(); ++i) {
    const Section& section = m.pe.sections()[i];
    if ((section.characteristics & kSectionWrite) == 0 || section.file_backed_size() == 0) continue;
    if (resource_section == i) continue;
    auto data = m.pe.file().sub(section.pointer_to_raw_data, section.file_backed_size());
    if (!data) continue;  // PeFile::parse checked every section's raw data; cannot happen
    for (uint64_t offset = 0; offset + 3 * at::kMouseRectSize <= data->size();) {
      MouseList list;
      if (m.out.mouse_lists.size() < static_cast<size_t>(kMaxMouseLists) &&
          mouse_list_at(*data, offset, list)) {
        list.rva = section.virtual_address + static_cast<uint32_t>(offset);
        list.address = m.image.address_of(list.rva);
        offset += list.entries.size() * at::kMouseRectSize;
        m.out.mouse_lists.push_back(std::move(list));
      } else {
        offset += 4;
      }
    }
  }
  if (m.out.mouse_lists.size() > 1) {
    m.note(concat(m.out.mouse_lists.size(),
                  " mouse lists found; which gauge installs which "
                  "cannot be told without running the module"));
  }
  for (const MouseList& list : m.out.mouse_lists) {
    for (size_t i = 0; i < list.entries.size(); ++i) {
      const MouseEntry& e = list.entries[i];
      const std::string who = concat("mouse area ", i, " at ", Hex{list.address + i * at::kMouseRectSize});
      if (e.kind != at::kMouseArea) continue;
      if (e.key_event != 0 && e.handler != 0) m.note(who + " names both a key event and a handler");
      m.note_unless_code(e.handler, who + "'s handler",
                         "the host refuses the list when the gauge installs it");
    }
  }
  return ok_status();
}

}  // namespace pp::inspection

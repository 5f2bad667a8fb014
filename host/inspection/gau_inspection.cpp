#include "host/inspection/gau_inspection.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>

#include "host/inspection/name_match.h"
#include "host/inspection/record_layout.h"
#include "host/readers/bmp_reader.h"
#include "host/readers/message.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_resources.h"
#include "host/readers/version_info.h"

namespace pp::inspection {
namespace {

namespace at = layout;

constexpr uint32_t kLanguageEnglishUs = 1033;

double f64(const ByteReader& r, uint64_t offset) {
  return std::bit_cast<double>(r.u64(offset).value_or(0));
}
uint32_t u32(const ByteReader& r, uint64_t offset) { return r.u32(offset).value_or(0); }
int32_t i32(const ByteReader& r, uint64_t offset) { return r.i32(offset).value_or(0); }
Point point(const ByteReader& r, uint64_t offset) { return {i32(r, offset), i32(r, offset + 4)}; }

// The module's bytes as the loader would map them at the preferred base, for reading records.
class ImageView {
 public:
  explicit ImageView(const PeFile& pe) : pe_(pe), base_(pe.optional_header().image_base) {}

  uint32_t base() const { return base_; }
  uint32_t address_of(uint32_t rva) const { return base_ + rva; }

  // The `size` bytes of the record at virtual address `va`, all of them from the file.
  Result<ByteReader> record(uint32_t va, uint32_t size, const std::string& what) const {
    auto rva = rva_of(va, what);
    if (!rva) return rva.error();
    auto where = pe_.locate(rva.value());
    if (!where) return fail(what, " at ", Hex{va}, ": ", where.error().message);
    if (where.value().available < size) {
      return fail(what, " at ", Hex{va}, " (", size, " bytes) runs past the end of its section");
    }
    return pe_.read_rva(rva.value(), size);
  }

  // Everything from `va` to the end of the file-backed part of its section.
  Result<ByteReader> rest_of_section(uint32_t va, const std::string& what) const {
    auto rva = rva_of(va, what);
    if (!rva) return rva.error();
    auto bytes = pe_.read_rva_to_end(rva.value());
    if (!bytes) return fail(what, " at ", Hex{va}, ": ", bytes.error().message);
    return bytes;
  }

  // True when `va` lies in a section the loader maps executable.
  bool in_code(uint32_t va) const {
    if (va < base_) return false;
    auto index = pe_.section_index_of(va - base_);
    return index && (pe_.sections()[*index].characteristics & kSectionExecute) != 0;
  }

 private:
  Result<uint32_t> rva_of(uint32_t va, const std::string& what) const {
    if (va == 0) return fail(what, " is null");
    const uint32_t rva = va - base_;
    const bool in_headers = rva < pe_.optional_header().size_of_headers;
    if (va < base_ || (!pe_.section_index_of(rva) && !in_headers)) {
      return fail(what, " at ", Hex{va}, " lies outside the image");
    }
    return rva;
  }

  const PeFile& pe_;
  uint32_t base_;
};

class ModuleReader {
 public:
  ModuleReader(const PeFile& pe, Inspection& out) : pe_(pe), image_(pe), out_(out) {}

  // The steps in the order they depend on each other; the first failure is the answer.
  Status read() {
    out_.image_base = image_.base();
    for (Status (ModuleReader::*step)() :
         {&ModuleReader::read_exported_records, &ModuleReader::read_linkage,
          &ModuleReader::read_import_table, &ModuleReader::read_gauges,
          &ModuleReader::find_mouse_lists, &ModuleReader::read_bitmaps,
          &ModuleReader::read_version}) {
      if (Status s = (this->*step)(); !s) return s;
    }
    note_names();
    note_missing_bitmaps();
    return ok_status();
  }

 private:
  void note(std::string text) { out_.notes.push_back(std::move(text)); }

  void note_unless_code(uint32_t va, const std::string& what) {
    if (va != 0 && !image_.in_code(va)) note(concat(what, " at ", Hex{va}, " is not in the module's code"));
  }

  Status read_exported_records() {
    auto exports = read_exports(pe_);
    if (!exports) return context("exports", exports.error());
    out_.export_name = exports.value().dll_name;
    for (const ExportedSymbol& s : exports.value().symbols) {
      if (out_.exports.size() == kMaxListed) {
        note(concat("the module exports ", exports.value().symbols.size(), " symbols; the first ",
                    kMaxListed, " are listed"));
        break;
      }
      out_.exports.push_back({s.name, s.ordinal, s.rva, s.forwarder});
    }
    for (auto [name, rva] : {std::pair{"Linkage", &out_.linkage.rva},
                             std::pair{"ImportTable", &out_.import_table.rva}}) {
      const ExportedSymbol* symbol = exports.value().find(name);
      if (!symbol) return fail("does not export ", name);
      if (symbol->forwarded) return fail("exports ", name, " as a forwarder to ", symbol->forwarder);
      *rva = symbol->rva;
    }
    return ok_status();
  }

  Status read_linkage() {
    Linkage& l = out_.linkage;
    auto record = image_.record(image_.address_of(l.rva), at::kLinkageHeaders, "Linkage");
    if (!record) return record.error();
    const ByteReader& r = record.value();
    l.module_id = u32(r, at::kLinkageModuleId);
    l.module_init = u32(r, at::kLinkageModuleInit);
    l.module_deinit = u32(r, at::kLinkageModuleDeinit);
    l.flags = u32(r, at::kLinkageFlags);
    l.priority = u32(r, at::kLinkagePriority);
    l.version = u32(r, at::kLinkageVersion);
    if (l.module_id != at::kModuleIdentifier) {
      return fail("module identifier in Linkage is ", Hex{l.module_id}, ", not ",
                  Hex{at::kModuleIdentifier});
    }
    const uint32_t list = image_.address_of(l.rva + at::kLinkageHeaders);
    auto headers = image_.rest_of_section(list, "Linkage's gauge header list");
    if (!headers) return headers.error();
    for (int i = 0;; ++i) {
      auto header = headers.value().u32(uint64_t(i) * 4);
      if (!header) {
        return fail("Linkage's gauge header list at ", Hex{list},
                    " runs past the end of its section before its terminating null");
      }
      if (*header == 0) break;
      if (i == kMaxGaugeHeaders) {
        return fail("Linkage's gauge header list at ", Hex{list}, " has no terminating null within ",
                    kMaxGaugeHeaders, " entries");
      }
      l.gauge_headers.push_back(*header);
    }
    if (l.gauge_headers.empty()) return fail("Linkage lists no gauge header");
    if (l.gauge_headers.size() > 1) {
      note(concat("Linkage lists ", l.gauge_headers.size(),
                  " gauge headers; panelhost loads only modules with exactly one"));
    }
    for (auto [routine, what] : {std::pair{l.module_init, "the module start routine"},
                                 std::pair{l.module_deinit, "the module stop routine"}}) {
      if (routine == 0) note(concat(what, " in Linkage is null; the host refuses the module"));
      note_unless_code(routine, what);
    }
    return ok_status();
  }

  Status read_import_table() {
    ImportTable& t = out_.import_table;
    auto record = image_.record(image_.address_of(t.rva), at::kImportTableSize, "ImportTable");
    if (!record) return record.error();
    for (size_t i = 0; i < 2; ++i) {
      t.entries[i][0] = u32(record.value(), 8 * i);
      t.entries[i][1] = u32(record.value(), 8 * i + 4);
    }
    if (t.entries[0][0] != at::kPanelServicesIdentifier) {
      return fail("ImportTable's first entry asks for table ", Hex{t.entries[0][0]},
                  ", not the panel services (", Hex{at::kPanelServicesIdentifier}, ")");
    }
    return ok_status();
  }

  Status read_gauges() {
    for (size_t i = 0; i < out_.linkage.gauge_headers.size(); ++i) {
      label_ = out_.linkage.gauge_headers.size() == 1 ? std::string() : concat("gauge ", i + 1, ": ");
      Gauge g;
      if (Status s = read_header(out_.linkage.gauge_headers[i], g); !s) return s;
      if (Status s = read_element(g, -1, 0, background_); !s) return s;
      out_.gauges.push_back(std::move(g));
    }
    label_.clear();
    return ok_status();
  }

  std::string header_label() const { return label_.empty() ? "the gauge header" : label_ + "the gauge header"; }
  std::string element_label(int index) const { return concat(label_, "element ", index); }

  Status read_header(uint32_t va, Gauge& g) {
    g.address = va;
    auto record = image_.record(va, at::kHeaderHostOwned, header_label());
    if (!record) return record.error();
    const ByteReader& r = record.value();
    g.version = u32(r, at::kHeaderVersion);
    g.name_address = u32(r, at::kHeaderName);
    g.element_list = u32(r, at::kHeaderElementList);
    static constexpr const char* kRoutineNames[7] = {"query", "install", "initialize", "update",
                                                     "generate", "draw", "kill"};
    for (size_t i = 0; i < g.routines.size(); ++i) {
      g.routines[i] = {kRoutineNames[i], u32(r, at::kHeaderRoutines + 4 * i)};
    }
    g.reserved = u32(r, at::kHeaderReserved);
    g.default_width_mm = u32(r, at::kHeaderDefaultWidth);

    auto name = image_.rest_of_section(g.name_address, header_label() + "'s name");
    if (!name) return name.error();
    auto text = name.value().c_string(0, kMaxNameBytes - 1);
    if (!text) {
      if (name.value().size() < kMaxNameBytes) {
        return fail(header_label(), "'s name at ", Hex{g.name_address},
                    " runs past the end of its section without a terminating NUL");
      }
      return fail(header_label(), "'s name at ", Hex{g.name_address},
                  " has no terminating NUL within ", kMaxNameBytes, " bytes");
    }
    g.name = std::move(*text);

    auto list = image_.record(g.element_list, 4, header_label() + "'s element list");
    if (!list) return list.error();
    background_ = u32(list.value(), 0);
    if (background_ == 0) {
      return fail(header_label(), "'s element list at ", Hex{g.element_list},
                  " names no background (its first entry is null)");
    }

    if (g.version != at::kGaugeHeaderVersion) {
      note(concat(header_label(), " has version ", g.version, " (the gauges of this host use ",
                  at::kGaugeHeaderVersion, ")"));
    }
    if (g.name.empty()) note(concat(header_label(), " names the gauge with an empty string"));
    if (!g.name.empty() && (g.name.front() == ' ' || g.name.back() == ' ')) {
      note(concat("the gauge name \"", g.name, "\" starts or ends with a space, which a panel must include"));
    }
    if (std::any_of(g.name.begin(), g.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      note("the gauge name holds control characters (shown escaped), which no panel configuration can name");
    }
    for (const Routine& routine : g.routines) {
      const std::string what = concat(label_, "the ", routine.name, " routine");
      if (routine.address == 0) note(what + " is null; the host refuses the gauge");
      note_unless_code(routine.address, what);
    }
    return ok_status();
  }

  // Reads the element at `va` and, depth first, the elements of its child list.
  Status read_element(Gauge& g, int parent, int depth, uint32_t va) {
    if (g.elements.size() >= static_cast<size_t>(kMaxElements)) {
      return fail(label_, "the element tree has more than ", kMaxElements, " elements");
    }
    if (depth > kMaxDepth) {
      return fail(label_, "the element tree is deeper than ", kMaxDepth, " levels (",
                  element_label(static_cast<int>(g.elements.size())), " at ", Hex{va}, ")");
    }
    const int index = static_cast<int>(g.elements.size());
    Element e;
    e.index = index;
    e.parent = parent;
    e.depth = depth;
    e.address = va;
    if (Status s = read_element_fields(g, e); !s) return s;
    const uint32_t child_list = e.child_list;
    g.elements.push_back(std::move(e));
    if (parent >= 0) g.elements[static_cast<size_t>(parent)].children.push_back(index);
    if (child_list == 0) return ok_status();

    const std::string what = element_label(index) + "'s child list";
    auto list = image_.rest_of_section(child_list, what);
    if (!list) return list.error();
    for (int i = 0;; ++i) {
      auto child = list.value().u32(uint64_t(i) * 4);
      if (!child) {
        return fail(what, " at ", Hex{child_list},
                    " runs past the end of its section before its terminating null");
      }
      if (*child == 0) break;
      if (i == kMaxChildren) {
        return fail(what, " at ", Hex{child_list}, " has no terminating null within ",
                    kMaxChildren, " entries");
      }
      if (Status s = check_not_seen(g, index, *child, what); !s) return s;
      if (Status s = read_element(g, index, depth + 1, *child); !s) return s;
    }
    return ok_status();
  }

  // An element may appear once in the tree: a second appearance is either a cycle (it is one
  // of the elements the list belongs under) or a shared element, and the host refuses both.
  Status check_not_seen(const Gauge& g, int owner, uint32_t child, const std::string& what) {
    for (const Element& seen : g.elements) {
      if (seen.address != child) continue;
      for (int a = owner; a >= 0; a = g.elements[static_cast<size_t>(a)].parent) {
        if (a == seen.index) {
          return fail(what, " leads back to ", element_label(seen.index), " at ", Hex{child},
                      ": the element tree has a cycle");
        }
      }
      return fail(what, " names ", element_label(seen.index), " at ", Hex{child},
                  " a second time: an element may appear only once in the tree");
    }
    return ok_status();
  }

  Status read_element_fields(const Gauge& g, Element& e) {
    const std::string who = element_label(e.index);
    auto header = image_.record(e.address, at::kElementHeaderSize, who);
    if (!header) return header.error();
    const ByteReader& h = header.value();
    e.kind = u32(h, at::kElementKind);
    e.image = u32(h, at::kElementImage);
    e.position = point(h, at::kElementPosition);
    e.previous_position = point(h, at::kElementPreviousPosition);
    e.image_offset = point(h, at::kElementImageOffset);
    e.gauge = u32(h, at::kElementGauge);
    e.previous_element = u32(h, at::kElementPreviousElement);
    e.child_list = u32(h, at::kElementChildList);
    e.failure_list = u32(h, at::kElementFailureList);
    e.draw_flags = u32(h, at::kElementDrawFlags);
    e.special_flags = u32(h, at::kElementSpecialFlags);
    e.reserved = u32(h, at::kElementReserved);

    if (e.gauge != g.address) {
      note(concat(who, " names gauge header ", Hex{e.gauge}, ", not its own (", Hex{g.address}, ")"));
    }
    if (Status s = read_failures(e, who); !s) return s;
    switch (e.kind) {
      case at::kStaticImage: return ok_status();
      case at::kNeedle: return read_needle(e, who);
      case at::kSlider: return read_slider(e, who);
      case at::kIcon: return read_icon(e, who);
      default:
        note(concat(who, " has kind ", e.kind,
                    ", which the host does not know (it refuses the gauge); only its common fields are shown"));
        return ok_status();
    }
  }

  Status read_failures(Element& e, const std::string& who) {
    if (e.failure_list == 0) return ok_status();
    const std::string what = who + "'s failure list";
    auto list = image_.rest_of_section(e.failure_list, what);
    if (!list) return list.error();
    for (int i = 0;; ++i) {
      auto record = list.value().sub(uint64_t(i) * at::kFailureSize, at::kFailureSize);
      if (!record) {
        return fail(what, " at ", Hex{e.failure_list},
                    " runs past the end of its section before its ending record");
      }
      FailureEntry f{u32(*record, 0), u32(*record, 4), u32(*record, 8)};
      if (f.key == 0) break;
      if (i == kMaxFailureRecords) {
        return fail(what, " at ", Hex{e.failure_list}, " has no ending record within ",
                    kMaxFailureRecords, " records");
      }
      e.failures.push_back(f);
    }
    return ok_status();
  }

  static VariableRef variable(const ByteReader& r, uint64_t offset) {
    VariableRef v;
    v.token = u32(r, offset + at::kVarToken);
    v.host_reference = u32(r, offset + at::kVarHostReference);
    v.value_type = u32(r, offset + at::kVarValueType);
    v.current_value = f64(r, offset + at::kVarCurrentValue);
    v.previous_value = f64(r, offset + at::kVarPreviousValue);
    return v;
  }

  Status read_needle(Element& e, const std::string& who) {
    auto record = image_.record(e.address, at::kNeedleHostOwned, who + " (a needle)");
    if (!record) return record.error();
    const ByteReader& r = record.value();
    NeedleFields n;
    n.source = variable(r, at::kNeedleSource);
    n.callback = u32(r, at::kNeedleCallback);
    for (size_t i = 0; i < n.reserved.size(); ++i) n.reserved[i] = u32(r, at::kNeedleReserved + 4 * i);
    n.second_point = point(r, at::kNeedleSecondPoint);
    n.table_address = u32(r, at::kNeedleTable);
    n.table_rows = u32(r, at::kNeedleTableRows);
    n.rate_limit = u32(r, at::kNeedleRateLimit);
    note_unless_code(n.callback, who + "'s callback");
    if (n.table_rows > kMaxTableRows) {
      return fail(who, " declares ", n.table_rows, " table rows (more than ", kMaxTableRows, ")");
    }
    if (n.table_rows == 0) {
      note(who + " is a needle without table rows; the host refuses it");
    } else {
      if (n.table_address == 0) {
        return fail(who, "'s nonlinearity table is null but it declares ", n.table_rows, " rows");
      }
      auto table = image_.record(n.table_address, n.table_rows * at::kTableRowSize,
                                 concat(who, "'s nonlinearity table (", n.table_rows, " rows)"));
      if (!table) return table.error();
      for (uint32_t i = 0; i < n.table_rows; ++i) {
        const uint64_t row = uint64_t{i} * at::kTableRowSize;
        n.table.push_back({point(table.value(), row + at::kRowPoint),
                           f64(table.value(), row + at::kRowValue),
                           f64(table.value(), row + at::kRowAngle)});
      }
    }
    e.needle = std::move(n);
    return ok_status();
  }

  Status read_slider(Element& e, const std::string& who) {
    auto record = image_.record(e.address, at::kSliderHostOwned, who + " (a slider)");
    if (!record) return record.error();
    const ByteReader& r = record.value();
    SliderFields s;
    s.x = {variable(r, at::kSliderXSource), u32(r, at::kSliderXCallback), f64(r, at::kSliderXScale)};
    s.reserved = u32(r, at::kSliderReserved);
    s.y = {variable(r, at::kSliderYSource), u32(r, at::kSliderYCallback), f64(r, at::kSliderYScale)};
    note_unless_code(s.x.callback, who + "'s x callback");
    note_unless_code(s.y.callback, who + "'s y callback");
    e.slider = s;
    return ok_status();
  }

  Status read_icon(Element& e, const std::string& who) {
    auto record = image_.record(e.address, at::kIconHostOwned, who + " (an icon)");
    if (!record) return record.error();
    const ByteReader& r = record.value();
    IconFields icon;
    icon.source = variable(r, at::kIconSource);
    icon.callback = u32(r, at::kIconCallback);
    for (size_t i = 0; i < icon.reserved.size(); ++i) icon.reserved[i] = u32(r, at::kIconReserved + 4 * i);
    icon.switch_mode = u32(r, at::kIconSwitchMode);
    icon.state_count = u32(r, at::kIconStateCount);
    icon.parameters = {u32(r, at::kIconParameters), u32(r, at::kIconParameters + 4)};
    note_unless_code(icon.callback, who + "'s callback");
    if (icon.state_count > kMaxIconStates) {
      return fail(who, " declares ", icon.state_count, " icon states (more than ", kMaxIconStates, ")");
    }
    if (icon.state_count == 0) note(who + " is an icon without states; the host refuses it");
    for (uint32_t i = 0; i < icon.state_count; ++i) icon.state_images.push_back(e.image + 3 * i);
    e.icon = std::move(icon);
    return ok_status();
  }

  // The mouse list is handed to the host at install time, never named by a declaration, so it
  // is recognised by its shape: a parent entry, areas, the end of the areas, the end of the list.
  Status find_mouse_lists() {
    // Resources may sit in a writable section too, but never a gauge's records.
    const DataDirectory resources = pe_.data_directory(DataDirectoryIndex::kResource);
    const auto resource_section = resources.present() ? pe_.section_index_of(resources.rva) : std::nullopt;
    for (size_t i = 0; i < pe_.sections().size(); ++i) {
      const Section& section = pe_.sections()[i];
      if ((section.characteristics & kSectionWrite) == 0 || section.file_backed_size() == 0) continue;
      if (resource_section == i) continue;
      auto data = pe_.file().sub(section.pointer_to_raw_data, section.file_backed_size());
      if (!data) continue;  // PeFile::parse checked every section's raw data; cannot happen
      for (uint64_t offset = 0; offset + 3 * at::kMouseRectSize <= data->size();) {
        MouseList list;
        if (out_.mouse_lists.size() < static_cast<size_t>(kMaxMouseLists) &&
            mouse_list_at(*data, offset, list)) {
          list.rva = section.virtual_address + static_cast<uint32_t>(offset);
          list.address = image_.address_of(list.rva);
          offset += list.entries.size() * at::kMouseRectSize;
          out_.mouse_lists.push_back(std::move(list));
        } else {
          offset += 4;
        }
      }
    }
    if (out_.mouse_lists.size() > 1) {
      note(concat(out_.mouse_lists.size(), " mouse lists found; which gauge installs which "
                                           "cannot be told without running the module"));
    }
    for (const MouseList& list : out_.mouse_lists) {
      for (size_t i = 0; i < list.entries.size(); ++i) {
        const MouseEntry& m = list.entries[i];
        const std::string who = concat("mouse area ", i, " at ", Hex{list.address + i * at::kMouseRectSize});
        if (m.kind != at::kMouseArea) continue;
        if (m.key_event != 0 && m.handler != 0) note(who + " names both a key event and a handler");
        note_unless_code(m.handler, who + "'s handler");
      }
    }
    return ok_status();
  }

  static MouseEntry mouse_entry(const ByteReader& data, uint64_t at) {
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

  static bool mouse_list_at(const ByteReader& data, uint64_t offset, MouseList& list) {
    // Most words are not even the start of a parent entry: tell them apart on two fields.
    if (u32(data, offset + at::kMouseKind) != at::kMouseParent || i32(data, offset + at::kMouseCursor) != -1) {
      return false;
    }
    const MouseEntry parent = mouse_entry(data, offset);
    if (parent.kind != at::kMouseParent || parent.box.x != 0 || parent.box.y != 0 ||
        parent.box.width != 0 || parent.box.height != 0 || parent.cursor != -1 ||
        parent.mouse_flags != 0 || parent.key_event != 0 || parent.handler != 0 || parent.data != 0) {
      return false;
    }
    list.entries.push_back(parent);
    for (uint32_t expected : {at::kMouseArea, at::kMouseParentEnd, at::kMouseListEnd}) {
      for (;;) {
        if (list.entries.size() >= static_cast<size_t>(kMaxMouseEntries)) return false;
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

  Status read_bitmaps() {
    auto resources = read_resources(pe_);
    if (!resources) return context("resources", resources.error());
    uint64_t budget = kMaxDecodedPixels;
    uint64_t unlisted = 0;
    for (const Resource& res : resources.value()) {
      if (res.type.is(kResourceTypeVersion)) versions_.push_back(res);
      if (!res.type.is(kResourceTypeBitmap)) continue;
      if (!res.name.is_name && res.language.is(kLanguageEnglishUs)) loadable_bitmaps_.push_back(res.name.id);
      if (out_.bitmaps.size() == kMaxListed) {
        ++unlisted;
        continue;
      }
      BitmapInfo b;
      b.resource = res.name.is_name ? 0 : res.name.id;
      if (res.name.is_name) b.resource_name = res.name.name;
      b.language = res.language.is_name ? 0 : res.language.id;
      auto bytes = resource_bytes(pe_, res);
      if (!bytes) return bytes.error();
      read_bitmap_header(bytes.value(), b);
      const uint64_t pixels = uint64_t{b.width} * b.height;
      if (b.problem.empty() && pixels <= budget) {
        budget -= pixels;
        auto decoded = decode_dib(bytes.value());
        b.decoded = true;
        if (!decoded) b.problem = decoded.error().message;
      }
      out_.bitmaps.push_back(std::move(b));
    }
    if (unlisted != 0) note(concat("the module holds ", kMaxListed + unlisted, " bitmaps; the first ", kMaxListed, " are listed"));
    std::sort(loadable_bitmaps_.begin(), loadable_bitmaps_.end());
    return ok_status();
  }

  // The fields shown for a bitmap, from its header alone: they are worth showing even when
  // the bitmap cannot be decoded.
  static void read_bitmap_header(const ByteReader& dib, BitmapInfo& b) {
    b.header_size = u32(dib, 0);
    if (b.header_size == 12 && dib.contains(0, 12)) {
      b.width = u32(dib, 4) & 0xFFFF;
      b.height = u32(dib, 4) >> 16;
      b.bits_per_pixel = u32(dib, 8) >> 16;
    } else if (b.header_size >= 40 && dib.contains(0, 20)) {
      const int64_t width = i32(dib, 4);
      const int64_t height = i32(dib, 8);
      b.width = static_cast<uint32_t>(width < 0 ? -width : width);
      b.height = static_cast<uint32_t>(height < 0 ? -height : height);
      b.top_down = height < 0;
      b.bits_per_pixel = u32(dib, 12) >> 16;
      b.compression = u32(dib, 16);
    } else {
      b.problem = concat("its header (", b.header_size, " bytes stated, ", dib.size(),
                         " present) is not one of the bitmap headers");
    }
  }

  Status read_version() {
    if (versions_.empty()) return ok_status();
    const Resource* chosen = &versions_.front();
    for (const Resource& r : versions_) {
      if (r.language.is(kLanguageEnglishUs)) {
        chosen = &r;
        break;
      }
    }
    auto bytes = resource_bytes(pe_, *chosen);
    if (!bytes) return bytes.error();
    auto info = parse_version_info(bytes.value());
    if (!info) return info.error();
    VersionStrings v;
    if (!info.value().string_tables.empty()) v.language = info.value().string_tables.front().key;
    auto text = [&](const char* key) -> std::optional<std::string> {
      const std::string* value = info.value().find_string(key);
      return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    v.file_description = text("FileDescription");
    v.file_version = text("FileVersion");
    v.product_name = text("ProductName");
    v.product_version = text("ProductVersion");
    if (info.value().fixed) {
      v.fixed_file_version = info.value().fixed->file_version();
      v.fixed_product_version = info.value().fixed->product_version();
    }
    out_.version = std::move(v);
    return ok_status();
  }

  // The names a panel designer may take for the gauge name: the file's, the one the linker
  // wrote into the export directory, and ProductName.
  void note_names() {
    if (out_.gauges.size() != 1) return;
    const std::string& gauge = out_.gauges.front().name;
    // Each differing name once, with every place it comes from.
    std::vector<std::pair<std::string, std::vector<std::string>>> names;
    auto add = [&](const std::string& where, const std::string& name) {
      if (name.empty() || name == gauge) return;
      auto same = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == name; });
      if (same == names.end()) names.push_back({name, {where}});
      else same->second.push_back(where);
    };
    add("the file name", strip_gau(out_.file_name));
    add("the name in the export directory", strip_gau(out_.export_name));
    if (out_.version && out_.version->product_name) add("ProductName", *out_.version->product_name);
    for (const auto& [name, places] : names) {
      std::string where = places.front();
      for (size_t i = 1; i < places.size(); ++i) where += (i + 1 == places.size() ? " and " : ", ") + places[i];
      note(concat("\"", name, "\" (", where, ") ", describe_difference(name, gauge),
                  "; a panel finds this gauge only by \"", gauge, "\""));
    }
  }

  void note_missing_bitmaps() {
    for (const Gauge& g : out_.gauges) {
      for (const Element& e : g.elements) {
        std::vector<uint32_t> images{e.image};
        if (e.icon) images = e.icon->state_images;
        for (uint32_t image : images) {
          if (has_bitmap(image)) continue;
          note(concat(out_.gauges.size() == 1 ? "" : concat("gauge \"", g.name, "\": "), "element ",
                      e.index, "'s image ", Hex{image}, " is not among the module's bitmaps in language ",
                      kLanguageEnglishUs));
        }
      }
    }
  }

  bool has_bitmap(uint32_t resource) const {
    return std::binary_search(loadable_bitmaps_.begin(), loadable_bitmaps_.end(), resource);
  }

  const PeFile& pe_;
  ImageView image_;
  Inspection& out_;
  std::string label_;        // "gauge 2: " in a module with several gauges
  uint32_t background_ = 0;  // of the gauge being read
  std::vector<Resource> versions_;
  std::vector<uint32_t> loadable_bitmaps_;  // numbers of the bitmaps in language 1033, sorted
};

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Result<Inspection> inspect_module(std::span<const uint8_t> bytes, const std::string& file_name) {
  auto pe = PeFile::parse(bytes);
  if (!pe) return pe.error();
  if (Status s = pe.value().check_i386_dll(); !s) return s.error();
  Inspection out;
  out.file_name = file_name;
  ModuleReader reader(pe.value(), out);
  if (Status s = reader.read(); !s) return s.error();
  return out;
}

Result<Inspection> inspect_file(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return Error{"is a directory, not a gauge module"};
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return Error{"is not a regular file"};
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Error{"cannot open the file"};
  const std::streamoff size = in.tellg();
  if (size < 0) return Error{"cannot read the file"};
  if (static_cast<uint64_t>(size) > kMaxModuleBytes) {
    return fail("the file is larger than ", kMaxModuleBytes >> 20, " MiB: no gauge module is");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Error{"cannot read the file"};
  return inspect_module(bytes, base_name(path));
}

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

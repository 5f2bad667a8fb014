// What a gauge module (.gau) declares, read from the file without running any of its code.
//
// The records are read at their 32-bit byte positions from the file image: a pointer in the file
// is a virtual address for the image's preferred base (no relocation applied), turned into an RVA
// and then into file bytes through PeFile, every read bounds-checked. Lists that a hostile file
// could make endless (child lists, failure lists, tables, the tree itself) are held to the module
// contract's limits, and each record must lie where the host can read it (and write it, where the
// host writes), so a module the host refuses is answered with one error naming what is wrong and
// where, and reading stays bounded by the file's size. What the host refuses but the file still
// describes (a null routine, code addresses outside the module's code) is read and noted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/module_contract.h"
#include "host/base/result.h"

namespace pp::inspection {

// How far inspection reads besides the module contract's limits (host/module_contract.h), which
// the host applies too: the two never disagree about a file.
inline constexpr int kMaxGaugeHeaders = 16;
inline constexpr int kMaxMouseLists = 64;
// Bitmaps are decoded (to tell whether the host can load them) up to this many pixels in all.
inline constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 25;
// Exports and bitmaps listed at most; a module with more says how many it has.
inline constexpr size_t kMaxListed = 1024;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Export {
  std::string name;  // empty for an export by ordinal only
  uint32_t ordinal = 0;
  uint32_t rva = 0;
  std::string forwarder;  // "OTHER.Name" when the export forwards
};

struct Linkage {
  uint32_t rva = 0;
  uint32_t module_id = 0;
  uint32_t module_init = 0;    // addresses as stored (virtual, for the preferred base); 0 = none
  uint32_t module_deinit = 0;
  uint32_t flags = 0;
  uint32_t priority = 0;
  uint32_t version = 0;
  std::vector<uint32_t> gauge_headers;  // the list before its terminating null
};

struct ImportTable {
  uint32_t rva = 0;
  std::array<std::array<uint32_t, 2>, 2> entries{};  // (identifier, table address) twice
};

// A reference to one host variable.
struct VariableRef {
  uint32_t token = 0;
  uint32_t host_reference = 0;
  uint32_t value_type = 0;
  double current_value = 0;
  double previous_value = 0;
};

struct FailureEntry {
  uint32_t key = 0;
  uint32_t action = 0;
  uint32_t reserved = 0;
};

struct TableRow {
  Point point;
  double value = 0;
  double angle = 0;  // host-owned
};

struct NeedleFields {
  VariableRef source;
  uint32_t callback = 0;
  std::array<uint32_t, 3> reserved{};
  Point second_point;
  uint32_t table_address = 0;
  uint32_t table_rows = 0;
  uint32_t rate_limit = 0;
  std::vector<TableRow> table;
};

struct SliderAxis {
  VariableRef source;
  uint32_t callback = 0;
  double scale = 0;
};

struct SliderFields {
  SliderAxis x;
  uint32_t reserved = 0;
  SliderAxis y;
};

struct IconFields {
  VariableRef source;
  uint32_t callback = 0;
  std::array<uint32_t, 4> reserved{};
  uint32_t switch_mode = 0;
  uint32_t state_count = 0;
  std::array<uint32_t, 2> parameters{};
  std::vector<uint32_t> state_images;  // image + 3 * state
};

struct Element {
  int index = 0;    // in drawing order: parent before children, children in list order
  int parent = -1;
  int depth = 0;
  uint32_t address = 0;
  uint32_t kind = 0;
  uint32_t image = 0;
  Point position;
  Point previous_position;  // host-owned
  Point image_offset;
  uint32_t gauge = 0;
  uint32_t previous_element = 0;  // host-owned
  uint32_t child_list = 0;
  uint32_t failure_list = 0;
  uint32_t draw_flags = 0;
  uint32_t special_flags = 0;
  uint32_t reserved = 0;
  std::vector<FailureEntry> failures;  // before the ending record
  std::vector<int> children;
  std::optional<NeedleFields> needle;
  std::optional<SliderFields> slider;
  std::optional<IconFields> icon;
};

struct Routine {
  const char* name = "";
  uint32_t address = 0;
};

// The line a panel designer pastes into a [WindowNN] section of the simulator's panel.cfg: the
// gauge at (0, 0), to be moved where it belongs, drawn at its background bitmap's size.
struct PanelLine {
  std::string line;        // "gauge00=SARN.RPM!sarn.rpm, 0, 0, 302, 302"; empty when none can be written
  std::string older_form;  // "gauge00=sarn.rpm, 0, 0, 302, 302" when that form finds the gauge as well
  std::string remark;      // why there is no line, or what the line leaves out; empty when nothing
};

struct Gauge {
  uint32_t address = 0;  // of its header
  uint32_t version = 0;
  uint32_t name_address = 0;
  std::string name;
  uint32_t element_list = 0;
  std::array<Routine, 7> routines{};  // query, install, initialize, update, generate, draw, kill
  uint32_t reserved = 0;
  uint32_t default_width_mm = 0;
  std::vector<Element> elements;  // elements[0] is the background
  PanelLine panel_line;
};

struct MouseBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct MouseEntry {
  uint32_t kind = 0;
  MouseBox box;
  int32_t cursor = 0;
  uint32_t help_id = 0;
  uint32_t mouse_flags = 0;
  uint32_t key_event = 0;
  uint32_t handler = 0;
  uint32_t data = 0;
};

// A mouse list as found in the module's writable data: the parent entry, the areas, the end of
// the parent's areas and the end of the list.
struct MouseList {
  uint32_t rva = 0;
  uint32_t address = 0;
  std::vector<MouseEntry> entries;
};

struct BitmapInfo {
  uint32_t resource = 0;
  std::string resource_name;  // for a bitmap named by a string rather than a number
  uint32_t language = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool top_down = false;
  uint32_t header_size = 0;
  uint32_t bits_per_pixel = 0;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, ...
  bool compressed() const { return compression == 1 || compression == 2; }
  // Why the host could not load it, when it was decoded and that failed.
  std::string problem;
  bool decoded = false;
};

struct VersionStrings {
  std::string language;  // the string table's key, e.g. "040904b0"
  std::optional<std::string> file_description;
  std::optional<std::string> file_version;
  std::optional<std::string> product_name;
  std::optional<std::string> product_version;
  std::optional<std::array<uint16_t, 4>> fixed_file_version;
  std::optional<std::array<uint16_t, 4>> fixed_product_version;
};

// The functions a module imports from one DLL ("#12" for one by ordinal). A gauge imports none.
struct Import {
  std::string dll;
  std::vector<std::string> functions;
};

struct Inspection {
  std::string file_name;  // as shown in messages: the file's name without its directories
  uint32_t image_base = 0;
  std::string export_name;  // the module name in the export directory
  std::vector<Export> exports;
  std::vector<Import> imports;
  Linkage linkage;
  ImportTable import_table;
  std::vector<Gauge> gauges;
  std::vector<MouseList> mouse_lists;
  std::vector<BitmapInfo> bitmaps;
  std::optional<VersionStrings> version;
  // Things a panel designer should know: names that are easily confused with the gauge name,
  // declarations the host would refuse or that look wrong. One line each.
  std::vector<std::string> notes;
};

// Reads a module from its bytes; `file_name` is used only in notes. Errors carry no file name; a
// file that is no 32-bit Windows DLL at all is answered "not a gauge module (a 32-bit Windows
// DLL): " and why.
Result<Inspection> inspect_module(std::span<const uint8_t> bytes, const std::string& file_name);
// Reads the file at `path` (at most kMaxModuleBytes) and inspects it. Errors carry no file name.
Result<Inspection> inspect_file(const std::string& path);

// Names for people.
const char* element_kind_name(uint32_t kind);      // "static image", "needle", ... or "unknown"
const char* mouse_entry_kind_name(uint32_t kind);  // "parent", "area", "end of areas", "end of list"
const char* cursor_name(int32_t cursor);           // "none", "up", ... or "unknown"
std::vector<std::string> mouse_flag_names(uint32_t flags);  // "click", "drag"

// The two printers.
std::string inspection_text(const Inspection& inspection);
std::string inspection_json(const Inspection& inspection);  // indented, ends with a newline

}  // namespace pp::inspection

// The inspection for scripts: every field as a JSON number, string or list; a pointer field is
// its address (virtual, for the preferred base) or null.
#include <nlohmann/json.hpp>

#include "host/inspection/gau_inspection.h"

namespace pp::inspection {
namespace {

// Keys in the order of the text, for people who read the JSON too.
using json = nlohmann::ordered_json;

// Only for fields where 0 means "no pointer". The number is written in decimal, as JSON has no hex
// form: 0x10001000 comes out as 268439552.
json address(uint32_t value) { return value == 0 ? json(nullptr) : json(value); }
json point_json(Point p) { return json::array({p.x, p.y}); }
// For text where empty and absent mean the same; version() below keeps the two apart.
json text_or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// The nested braces become a JSON object only because each inner pair starts with a string key. If
// one pair lacked it, the library would build an array of arrays instead. The same holds for the
// other brace lists here.
json variable(const VariableRef& v) {
  return {{"token", v.token},
          {"host_reference", v.host_reference},
          {"value_type", v.value_type},
          {"current_value", v.current_value},
          {"previous_value", v.previous_value}};
}

// Builds the fields common to all kinds first, then appends "failures" and whichever of "needle",
// "slider" and "icon" the element has. A part that is not there leaves its key out altogether, so
// scripts must test for the key, not for null. The parent is tested with < 0 because index 0 is a
// valid parent. The kind goes out as a name and as a number, so a kind without a known name can
// still be told apart.
json element(const Element& e) {
  json out = {{"index", e.index},
              {"parent", e.parent < 0 ? json(nullptr) : json(e.parent)},
              {"depth", e.depth},
              {"address", e.address},
              {"kind", element_kind_name(e.kind)},
              {"kind_number", e.kind},
              {"image", e.image},
              {"position", point_json(e.position)},
              {"previous_position", point_json(e.previous_position)},
              {"image_offset", point_json(e.image_offset)},
              {"gauge", address(e.gauge)},
              {"previous_element", address(e.previous_element)},
              {"child_list", address(e.child_list)},
              {"children", e.children},
              {"failure_list", address(e.failure_list)},
              {"draw_flags", e.draw_flags},
              {"special_flags", e.special_flags},
              {"reserved", e.reserved}};
  // Starts as an explicit array so that an element with no failures gives [] and not null, which
  // is what a default json value would print.
  json failures = json::array();
  for (const FailureEntry& f : e.failures) {
    failures.push_back({{"key", f.key}, {"action", f.action}, {"reserved", f.reserved}});
  }
  out["failures"] = failures;
  if (const auto& n = e.needle) {
    json table = json::array();
    // JSON has no NaN or infinity, so the library writes such a floating-point value as null; a
    // script reading the table has to allow for it.
    for (const TableRow& row : n->table) {
      table.push_back({{"point", point_json(row.point)}, {"value", row.value}, {"angle", row.angle}});
    }
    out["needle"] = {{"source", variable(n->source)},
                     {"callback", address(n->callback)},
                     {"reserved", n->reserved},
                     {"second_point", point_json(n->second_point)},
                     {"table_address", address(n->table_address)},
                     {"table_rows", n->table_rows},
                     {"rate_limit", n->rate_limit},
                     {"table", table}};
  }
  if (const auto& s = e.slider) {
    // Both axes share one shape. The lambda names json in its return because a return type cannot
    // be deduced from a bare brace list.
    auto axis = [](const SliderAxis& a) {
      return json{{"source", variable(a.source)}, {"callback", address(a.callback)}, {"scale", a.scale}};
    };
    out["slider"] = {{"x", axis(s->x)}, {"reserved", s->reserved}, {"y", axis(s->y)}};
  }
  if (const auto& icon = e.icon) {
    out["icon"] = {{"source", variable(icon->source)},
                   {"callback", address(icon->callback)},
                   {"reserved", icon->reserved},
                   {"switch_mode", icon->switch_mode},
                   {"state_count", icon->state_count},
                   {"parameters", icon->parameters},
                   {"state_images", icon->state_images}};
  }
  return out;
}

// Routines become an object keyed by name, and one without an address stays in it as null, so a
// script can tell which are missing. name_address and element_list are written as plain numbers,
// so a 0 there would show as 0. The elements form a flat list; the tree is given by each one's
// "parent", "depth" and "children".
json gauge(const Gauge& g) {
  json routines = json::object();
  for (const Routine& r : g.routines) routines[r.name] = address(r.address);
  json elements = json::array();
  for (const Element& e : g.elements) elements.push_back(element(e));
  return {{"header_address", g.address},
          {"version", g.version},
          {"name", g.name},
          {"name_address", g.name_address},
          {"element_list", g.element_list},
          {"routines", routines},
          {"reserved", g.reserved},
          {"default_width_mm", g.default_width_mm},
          {"elements", elements},
          {"panel_line", text_or_null(g.panel_line.line)},
          {"panel_line_older_form", text_or_null(g.panel_line.older_form)},
          {"panel_line_remark", text_or_null(g.panel_line.remark)}};
}

// Every entry is written whatever its kind, while the text report leaves out kinds other than 1
// and 2. The flags appear both as the raw number and as a list of names, and a handler or data
// address of 0 becomes null.
json mouse_list(const MouseList& list) {
  json entries = json::array();
  for (const MouseEntry& m : list.entries) {
    entries.push_back({{"kind", mouse_entry_kind_name(m.kind)},
                       {"kind_number", m.kind},
                       {"box", {{"x", m.box.x}, {"y", m.box.y}, {"width", m.box.width}, {"height", m.box.height}}},
                       {"cursor", cursor_name(m.cursor)},
                       {"cursor_number", m.cursor},
                       {"help_id", m.help_id},
                       {"mouse_flags", m.mouse_flags},
                       {"mouse_flag_names", mouse_flag_names(m.mouse_flags)},
                       {"key_event", m.key_event},
                       {"handler", address(m.handler)},
                       {"data", address(m.data)}});
  }
  return {{"rva", list.rva}, {"address", list.address}, {"entries", entries}};
}

// "resource" changes type with the bitmap: a string when the resource has a name, otherwise its
// number, so 101 is written as 101 and not "101". "problem" is null when nothing went wrong;
// "decoded" can still be false then, which the text report words as too large to check.
json bitmap(const BitmapInfo& b) {
  return {{"resource", b.resource_name.empty() ? json(b.resource) : json(b.resource_name)},
          {"language", b.language},
          {"width", b.width},
          {"height", b.height},
          {"top_down", b.top_down},
          {"header_size", b.header_size},
          {"bits_per_pixel", b.bits_per_pixel},
          {"compression", b.compression},
          {"compressed", b.compressed()},
          {"decoded", b.decoded},
          {"problem", b.problem.empty() ? json(nullptr) : json(b.problem)}};
}

// No version information at all gives null for the whole block. Inside it, an absent string is
// null but a present, empty one is "". The fixed versions are lists of four numbers, such as [1,
// 2, 0, 0], or null.
json version(const std::optional<VersionStrings>& v) {
  if (!v) return nullptr;
  auto text = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
  auto numbers = [](const std::optional<std::array<uint16_t, 4>>& n) { return n ? json(*n) : json(nullptr); };
  return {{"string_table", v->language},
          {"FileDescription", text(v->file_description)},
          {"FileVersion", text(v->file_version)},
          {"ProductName", text(v->product_name)},
          {"ProductVersion", text(v->product_version)},
          {"fixed_file_version", numbers(v->fixed_file_version)},
          {"fixed_product_version", numbers(v->fixed_product_version)}};
}

}  // namespace

std::string inspection_json(const Inspection& in) {
  json exports = json::array();
  for (const Export& e : in.exports) {
    // An export without a name keeps an empty string here, while an empty forwarder turns into
    // null.
    exports.push_back({{"name", e.name},
                       {"ordinal", e.ordinal},
                       {"rva", e.rva},
                       {"forwarder", e.forwarder.empty() ? json(nullptr) : json(e.forwarder)}});
  }
  json imports = json::array();
  for (const Import& i : in.imports) imports.push_back({{"dll", i.dll}, {"functions", i.functions}});
  json gauges = json::array();
  for (const Gauge& g : in.gauges) gauges.push_back(gauge(g));
  json mouse_lists = json::array();
  for (const MouseList& list : in.mouse_lists) mouse_lists.push_back(mouse_list(list));
  json bitmaps = json::array();
  for (const BitmapInfo& b : in.bitmaps) bitmaps.push_back(bitmap(b));
  const Linkage& l = in.linkage;
  json doc = {
      {"file", in.file_name},
      {"image_base", in.image_base},
      {"export_name", in.export_name},
      {"exports", exports},
      {"imports", imports},
      {"linkage",
       {{"rva", l.rva},
        {"module_id", l.module_id},
        {"module_init", address(l.module_init)},
        {"module_deinit", address(l.module_deinit)},
        {"flags", l.flags},
        {"priority", l.priority},
        {"version", l.version},
        {"gauge_headers", l.gauge_headers}}},
      {"import_table", {{"rva", in.import_table.rva}, {"entries", in.import_table.entries}}},
      {"gauges", gauges},
      {"mouse_lists", mouse_lists},
      {"bitmaps", bitmaps},
      {"version", version(in.version)},
      {"notes", in.notes}};
  // Names and strings come from the file: bytes that are not UTF-8 are replaced, not fatal.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace pp::inspection

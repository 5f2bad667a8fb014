// The inspection for people: a summary with the name a panel must use, then each record as an
// indented block, the element tree indented by depth.
#include <algorithm>
#include <cmath>

#include "host/inspection/gau_inspection.h"
#include "host/inspection/record_layout.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

class Text {
 public:
  template <class... Pieces>
  void line(int indent, const Pieces&... pieces) {
    out_.append(static_cast<size_t>(2 * indent), ' ');
    out_ += concat(pieces...);
    out_ += '\n';
  }
  void blank() { out_ += '\n'; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Text from the file made safe for a terminal: control bytes escaped as \xNN.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kDigits[] = "0123456789abcdef";
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// A string in double quotes, with quotes, backslashes and control bytes escaped.
std::string quoted(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "\"" + printable(escaped) + "\"";
}


std::string point_text(Point p) { return concat("(", p.x, ", ", p.y, ")"); }

std::string address_or(uint32_t address, const char* none) {
  return address == 0 ? std::string(none) : concat(Hex{address});
}

std::string version_text(const std::array<uint16_t, 4>& v) {
  return concat(v[0], ".", v[1], ".", v[2], ".", v[3]);
}

std::string variable_text(const VariableRef& v) {
  std::string text = v.token == 0 ? std::string("none (token 0)")
                                  : concat("token ", v.token, " (", Hex{v.token}, ")");
  if (v.value_type != 0) text += concat(", value type ", v.value_type);
  if (v.host_reference != 0 || v.current_value != 0 || v.previous_value != 0) {
    text += concat(", host-owned fields not 0 (reference ", Hex{v.host_reference}, ", values ",
                   exact_number_text(v.current_value), ", ", exact_number_text(v.previous_value), ")");
  }
  return text;
}

std::string flags_text(uint32_t flags) {
  std::string text;
  for (const std::string& name : mouse_flag_names(flags)) text += (text.empty() ? "" : "+") + name;
  return text.empty() ? concat("flags ", Hex{flags}) : concat(text, " (", Hex{flags}, ")");
}

std::string help_text(uint32_t help_id) {
  return help_id == 0 ? std::string("no help id") : concat("help id ", Hex{help_id}, " (", help_id, ")");
}

std::string bitmap_label(const BitmapInfo& b) {
  return b.resource_name.empty() ? concat(Hex{b.resource}) : quoted(b.resource_name);
}

void print_summary(Text& t, const Inspection& in) {
  t.line(0, printable(in.file_name), ": gauge module (32-bit Windows DLL) declaring ", in.gauges.size(),
         in.gauges.size() == 1 ? " gauge" : " gauges");
  t.line(1, "addresses are as the file stores them, for its image base ", Hex{in.image_base},
         "; RVAs are relative to that base");
  t.blank();
  for (const Gauge& g : in.gauges) {
    t.line(0, "Gauge name: ", quoted(g.name));
    t.line(1, "a panel configuration must use exactly this name, letter case included, to find the gauge");
    const PanelLine& p = g.panel_line;
    if (!p.line.empty()) {
      t.line(1, "its line for a [WindowNN] section of panel.cfg (drawn at its background's size; set x, y):");
      t.line(2, p.line);
    }
    if (!p.older_form.empty()) {
      t.line(1, "the older form finds it as well:");
      t.line(2, p.older_form);
    }
    if (!p.remark.empty()) t.line(1, p.line.empty() ? "no panel.cfg line: " : "", printable(p.remark));
  }
  if (!in.notes.empty()) {
    t.line(0, "Notes:");
    for (const std::string& note : in.notes) t.line(1, "- ", printable(note));
  }
}

void print_exports(Text& t, const Inspection& in) {
  t.blank();
  t.line(0, "Exports", in.export_name.empty() ? std::string() : concat(" (module name ", quoted(in.export_name), ")"), ":");
  size_t width = 0;
  for (const Export& e : in.exports) width = std::max(width, e.name.size());
  for (const Export& e : in.exports) {
    std::string name = e.name.empty() ? std::string("(by ordinal only)") : printable(e.name);
    name.resize(std::max(width, name.size()), ' ');
    if (!e.forwarder.empty()) {
      t.line(1, name, "  ordinal ", e.ordinal, "  forwarded to ", printable(e.forwarder));
    } else {
      t.line(1, name, "  ordinal ", e.ordinal, "  RVA ", Hex{e.rva});
    }
  }
}

void print_imports(Text& t, const Inspection& in) {
  if (in.imports.empty()) return;
  t.blank();
  t.line(0, "Imports (a gauge module imports nothing):");
  for (const Import& i : in.imports) {
    std::string functions;
    for (const std::string& f : i.functions) functions += (functions.empty() ? "" : ", ") + printable(f);
    t.line(1, printable(i.dll), ": ", functions.empty() ? std::string("(no function)") : functions);
  }
}

void print_linkage(Text& t, const Inspection& in) {
  const Linkage& l = in.linkage;
  t.blank();
  t.line(0, "Linkage (RVA ", Hex{l.rva}, "):");
  t.line(1, "module identifier  ", Hex{l.module_id});
  t.line(1, "start routine      ", address_or(l.module_init, "none"));
  t.line(1, "stop routine       ", address_or(l.module_deinit, "none"));
  t.line(1, "flags ", Hex{l.flags}, ", priority ", l.priority, ", version ", l.version);
  std::string list;
  for (uint32_t header : l.gauge_headers) list += concat(Hex{header}, ", ");
  t.line(1, "gauge headers      ", list, "then null");
  const ImportTable& it = in.import_table;
  t.line(0, "ImportTable (RVA ", Hex{it.rva}, "):");
  t.line(1, "entry 1: table ", Hex{it.entries[0][0]}, " (panel services), address ",
         it.entries[0][1] == 0 ? std::string("null (the host fills it in)") : concat(Hex{it.entries[0][1]}));
  t.line(1, "entry 2: ", it.entries[1][0] == 0 ? std::string("0") : concat(Hex{it.entries[1][0]}), ", ",
         address_or(it.entries[1][1], "null"), it.entries[1][0] == 0 ? " (end of the table)" : "");
}

void print_element(Text& t, const Element& e) {
  // The element's own line, then its fields one step further in; children two steps in.
  const int in = 1 + e.depth;
  std::string head = concat("[", e.index, "] ", element_kind_name(e.kind));
  if (std::string_view(element_kind_name(e.kind)) == "unknown") head += concat(" kind ", e.kind);
  head += concat(", image ", Hex{e.image});
  head += e.needle ? concat(", pivot ", point_text(e.position), ", needle pivot in its image ", point_text(e.image_offset))
                   : concat(", at ", point_text(e.position), ", image offset ", point_text(e.image_offset));
  t.line(in + 1, head, "  (record at ", Hex{e.address}, ")");
  t.line(in + 3, "draw flags ", Hex{e.draw_flags},
         (e.draw_flags & kDrawFlagHidden) != 0 ? " (hidden: the hide bit is set in the file)" : "");
  if (e.special_flags != 0 || e.reserved != 0) {
    t.line(in + 3, "special flags ", Hex{e.special_flags}, ", reserved ", Hex{e.reserved});
  }
  if (e.previous_position != Point{} || e.previous_element != 0) {
    t.line(in + 3, "host-owned fields not 0: previous position ", point_text(e.previous_position),
           ", previous element ", Hex{e.previous_element});
  }
  if (e.failure_list != 0) {
    std::string list;
    for (const FailureEntry& f : e.failures) {
      list += concat(list.empty() ? "" : ", ", "(key ", f.key, ", action ", f.action, ")");
    }
    t.line(in + 3, "failure list at ", Hex{e.failure_list}, ": ", list.empty() ? std::string("empty") : list);
  }
  if (const auto& n = e.needle) {
    t.line(in + 3, "variable   ", variable_text(n->source));
    t.line(in + 3, "callback   ", address_or(n->callback, "none (shows the variable's value)"));
    t.line(in + 3, "second point ", point_text(n->second_point), ", rate limit ", n->rate_limit);
    if (n->reserved != std::array<uint32_t, 3>{}) {
      t.line(in + 3, "reserved ", Hex{n->reserved[0]}, " ", Hex{n->reserved[1]}, " ", Hex{n->reserved[2]});
    }
    t.line(in + 3, "table: ", n->table_rows, n->table_rows == 1 ? " row" : " rows", " at ",
           address_or(n->table_address, "null"), n->table.empty() ? "" : " (point -> value)");
    for (const TableRow& row : n->table) {
      t.line(in + 4, point_text(row.point), " -> ", exact_number_text(row.value),
             row.angle != 0 ? concat("  (host-owned angle ", exact_number_text(row.angle), ")") : std::string());
    }
  }
  if (const auto& s = e.slider) {
    for (auto [axis, name] : {std::pair{&s->x, "x"}, std::pair{&s->y, "y"}}) {
      t.line(in + 3, name, ": ", variable_text(axis->source), ", callback ",
             address_or(axis->callback, "none"), ", scale ", exact_number_text(axis->scale), " pixels per unit");
    }
    if (s->reserved != 0) t.line(in + 3, "reserved ", Hex{s->reserved});
  }
  if (const auto& icon = e.icon) {
    t.line(in + 3, "variable   ", variable_text(icon->source));
    t.line(in + 3, "callback   ", address_or(icon->callback, "none (the variable's value is the state)"));
    std::string images;
    for (uint32_t image : icon->state_images) images += concat(images.empty() ? "" : ", ", Hex{image});
    t.line(in + 3, "switch mode ", icon->switch_mode, ", ", icon->state_count,
           icon->state_count == 1 ? " state" : " states",
           images.empty() ? std::string() : concat(icon->state_count == 1 ? ": image " : ": images ", images));
    if (icon->reserved != std::array<uint32_t, 4>{} || icon->parameters != std::array<uint32_t, 2>{}) {
      t.line(in + 3, "reserved ", Hex{icon->reserved[0]}, " ", Hex{icon->reserved[1]}, " ",
             Hex{icon->reserved[2]}, " ", Hex{icon->reserved[3]}, ", parameters ",
             Hex{icon->parameters[0]}, " ", Hex{icon->parameters[1]});
    }
  }
  if (e.child_list != 0) {
    std::string children;
    for (int child : e.children) children += concat(children.empty() ? "" : ", ", "[", child, "]");
    t.line(in + 3, "child list at ", Hex{e.child_list}, ": ", children.empty() ? std::string("empty") : children);
  }
}

void print_gauge(Text& t, const Gauge& g) {
  t.blank();
  t.line(0, "Gauge ", quoted(g.name), " (header at ", Hex{g.address}, "):");
  t.line(1, "header version   ", g.version);
  t.line(1, "name             at ", Hex{g.name_address});
  t.line(1, "default width    ", g.default_width_mm, " mm");
  std::string present, absent;
  for (const Routine& r : g.routines) (r.address != 0 ? present : absent) += concat(r.name, " ");
  t.line(1, "routines         ", absent.empty() ? std::string("all seven present") : concat("present: ", present, "; missing: ", absent));
  if (g.reserved != 0) t.line(1, "reserved         ", Hex{g.reserved});
  t.line(1, "element list     at ", Hex{g.element_list}, ", its first entry the background");
  t.line(1, "Elements (", g.elements.size(), ", in drawing order; children indented under their parent):");
  for (const Element& e : g.elements) print_element(t, e);
}

void print_mouse_lists(Text& t, const Inspection& in) {
  t.blank();
  if (in.mouse_lists.empty()) {
    t.line(0, "Mouse list: no mouse list found (the module's writable data holds none of its shape)");
    return;
  }
  for (const MouseList& list : in.mouse_lists) {
    t.line(0, "Mouse list (found by its shape at RVA ", Hex{list.rva}, ", address ", Hex{list.address}, "):");
    int areas = 0;
    for (size_t i = 0; i < list.entries.size(); ++i) {
      const MouseEntry& m = list.entries[i];
      if (m.kind == 1) {
        t.line(1, "parent (the whole gauge): ", help_text(m.help_id), ", cursor ", cursor_name(m.cursor));
        continue;
      }
      if (m.kind != 2) continue;
      ++areas;
      std::string action = m.key_event != 0 ? concat("key event ", Hex{m.key_event}, " (", m.key_event, ")")
                                            : std::string("no key event");
      action += m.handler != 0 ? concat(", handler ", Hex{m.handler}) : std::string(", no handler");
      t.line(1, "area ", areas, ": box (x ", m.box.x, ", y ", m.box.y, ", w ", m.box.width, ", h ",
             m.box.height, "), cursor ", cursor_name(m.cursor),
             std::string(cursor_name(m.cursor)) == "unknown" ? concat(" ", m.cursor) : std::string(),
             ", ", help_text(m.help_id), ", ", flags_text(m.mouse_flags), ", ", action,
             m.data != 0 ? concat(", data ", Hex{m.data}) : std::string());
    }
    if (areas == 0) t.line(1, "no areas: the gauge reacts to no click or drag");
  }
}

void print_bitmaps(Text& t, const Inspection& in) {
  t.blank();
  t.line(0, "Bitmaps (", in.bitmaps.size(), "):");
  for (const BitmapInfo& b : in.bitmaps) {
    std::string compression = b.compression == 0 ? "uncompressed"
                              : b.compressed()   ? concat("compressed (RLE", b.compression == 1 ? 8 : 4, ")")
                                                 : concat("compression ", b.compression);
    std::string status = !b.problem.empty() ? concat("  cannot be loaded: ", b.problem)
                         : b.decoded        ? std::string()
                                            : std::string("  (too large to check here)");
    if (b.header_size == 0 || (b.header_size != 12 && b.header_size < 40)) {
      t.line(1, bitmap_label(b), "  language ", b.language, status);
      continue;
    }
    t.line(1, bitmap_label(b), "  language ", b.language, "  ", b.width, " x ", b.height,
           b.top_down ? " (top-down)" : "", "  ", b.bits_per_pixel, " bits per pixel  ", compression, status);
  }
}

void print_version(Text& t, const Inspection& in) {
  t.blank();
  if (!in.version) {
    t.line(0, "Version information: none");
    return;
  }
  const VersionStrings& v = *in.version;
  t.line(0, "Version information", v.language.empty() ? std::string() : concat(" (string table ", v.language, ")"), ":");
  for (auto [key, value] : {std::pair{"FileDescription", &v.file_description},
                            std::pair{"FileVersion    ", &v.file_version},
                            std::pair{"ProductName    ", &v.product_name},
                            std::pair{"ProductVersion ", &v.product_version}}) {
    t.line(1, key, "  ", *value ? quoted(**value) : std::string("(absent)"));
  }
  if (v.fixed_file_version) {
    t.line(1, "fixed file version ", version_text(*v.fixed_file_version), ", product version ",
           version_text(*v.fixed_product_version));
  } else {
    t.line(1, "fixed file version (absent)");
  }
}

}  // namespace

std::string inspection_text(const Inspection& in) {
  Text t;
  print_summary(t, in);
  print_exports(t, in);
  print_imports(t, in);
  print_linkage(t, in);
  for (const Gauge& g : in.gauges) print_gauge(t, g);
  print_mouse_lists(t, in);
  print_bitmaps(t, in);
  print_version(t, in);
  return t.take();
}

}  // namespace pp::inspection

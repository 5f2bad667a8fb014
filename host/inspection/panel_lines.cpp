// The gauge lines of panel.cfg: `gaugeNN=module!gauge, x, y, w, h`, where the module is the file
// name without .gau and the gauge name is matched exactly; and the older `gaugeNN=name, x, y, w, h`,
// which finds the gauge named `name` in the file name.gau (the file name in any letter case).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/inspection/module_reading.h"
#include "host/inspection/name_match.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

// Why `text` cannot stand as a field of a gauge line, or empty when it can.
std::string unwritable(const std::string& text) {
  if (text.empty()) return "is empty";
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "holds control characters";
  }
  if (text.find(',') != std::string::npos) return "holds a comma, which ends a field of the line";
  if (text.find('!') != std::string::npos) return "holds a '!', which separates the module from the gauge";
  if (text.find(';') != std::string::npos || text.find("//") != std::string::npos) {
    return "holds a ';' or \"//\", which starts a comment in panel.cfg";
  }
  if (text.front() == ' ' || text.back() == ' ') return "starts or ends with a space, which panel.cfg drops";
  return "";
}

bool ends_in_gau(const std::string& file_name) { return strip_gau(file_name) != file_name; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The size the background is drawn at: its bitmap's, when the host can load that bitmap.
const BitmapInfo* background_bitmap(const Inspection& in, const Gauge& g) {
  if (g.elements.empty()) return nullptr;
  for (const BitmapInfo& b : in.bitmaps) {
    if (b.resource_name.empty() && b.resource == g.elements.front().image &&
        b.language == kLanguageEnglishUs) {
      return &b;
    }
  }
  return nullptr;
}

PanelLine panel_line(const Inspection& in, const Gauge& g, size_t number) {
  PanelLine out;
  const std::string module = ends_in_gau(in.file_name) ? strip_gau(in.file_name) : in.file_name;
  if (std::string why = unwritable(g.name); !why.empty()) {
    out.remark = concat("the gauge name ", why, ": no panel.cfg line can name this gauge");
    return out;
  }
  if (std::string why = unwritable(module); !why.empty()) {
    out.remark = concat("the file name ", why, ": rename the file to name it in panel.cfg");
    return out;
  }
  char key[32];  // room for any size_t, so the key is never cut
  std::snprintf(key, sizeof key, "gauge%02zu=", number);
  std::string place = ", 0, 0";
  const BitmapInfo* background = background_bitmap(in, g);
  if (background && background->problem.empty() && background->width != 0 && background->height != 0) {
    place += concat(", ", background->width, ", ", background->height);
  } else {
    out.remark = concat("the background bitmap ", Hex{g.elements.empty() ? 0 : g.elements.front().image},
                        " cannot be loaded, so the line gives no size");
  }
  out.line = concat(key, module, "!", g.name, place);
  if (!ends_in_gau(in.file_name)) {
    const std::string rename = concat(
        "the simulator loads modules named *.gau: the line is for this file renamed to ", module, ".gau");
    out.remark = out.remark.empty() ? rename : concat(out.remark, "; ", rename);
  } else if (lower(module) == lower(g.name)) {
    out.older_form = concat(key, g.name, place);
  }
  return out;
}

}  // namespace

void write_panel_lines(ModuleReading& m) {
  for (size_t i = 0; i < m.out.gauges.size(); ++i)
    m.out.gauges[i].panel_line = panel_line(m.out, m.out.gauges[i], i);
}

}  // namespace pp::inspection

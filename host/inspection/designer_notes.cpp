// Notes for a panel designer that need the whole module read: names easily taken for the gauge
// name, and element images the host would not find among the bitmaps.
#include <algorithm>

#include "host/inspection/module_reading.h"
#include "host/inspection/name_match.h"
#include "host/base/message.h"

namespace pp::inspection {

// The names a panel designer may take for the gauge name: the file's, the one the linker wrote
// into the export directory, and ProductName.
void note_names(ModuleReading& m) {
  if (m.out.gauges.size() != 1) return;
  const std::string& gauge = m.out.gauges.front().name;
  // Each differing name once, with every place it comes from.
  std::vector<std::pair<std::string, std::vector<std::string>>> names;
  auto add = [&](const std::string& where, const std::string& name) {
    if (name.empty() || name == gauge) return;
    auto same = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == name; });
    if (same == names.end())
      names.push_back({name, {where}});
    else
      same->second.push_back(where);
  };
  add("the file name", strip_gau(m.out.file_name));
  add("the name in the export directory", strip_gau(m.out.export_name));
  if (m.out.version && m.out.version->product_name) add("ProductName", *m.out.version->product_name);
  for (const auto& [name, places] : names) {
    std::string where = places.front();
    for (size_t i = 1; i < places.size(); ++i) where += (i + 1 == places.size() ? " and " : ", ") + places[i];
    m.note(concat("\"", name, "\" (", where, ") ", describe_difference(name, gauge),
                  "; a panel finds this gauge only by \"", gauge, "\""));
  }
}

void note_missing_bitmaps(ModuleReading& m) {
  for (const Gauge& g : m.out.gauges) {
    for (const Element& e : g.elements) {
      std::vector<uint32_t> images{e.image};
      if (e.icon) images = e.icon->state_images;
      for (uint32_t image : images) {
        if (std::binary_search(m.loadable_bitmaps.begin(), m.loadable_bitmaps.end(), image)) continue;
        m.note(concat(m.out.gauges.size() == 1 ? "" : concat("gauge \"", g.name, "\": "), "element ", e.index,
                      "'s image ", Hex{image}, " is not among the module's bitmaps in language ",
                      kLanguageEnglishUs));
      }
    }
  }
}

}  // namespace pp::inspection

// What the steps of reading a module share: the file, its image, the inspection being filled
// in, and what one step finds for a later one. Each step is a function of its own file; the
// first step that fails ends the reading with its error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/inspection/gau_inspection.h"
#include "host/inspection/image_view.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_resources.h"
#include "host/base/result.h"

namespace pp::inspection {

// Bitmaps the host loads are those numbered in this language.
inline constexpr uint32_t kLanguageEnglishUs = 1033;

struct ModuleReading {
  ModuleReading(const PeFile& pe, Inspection& out) : pe(pe), image(pe), out(out) {}

  void note(std::string text) { out.notes.push_back(std::move(text)); }
  // Notes a code address (a routine, a value callback, a mouse handler) outside the module's
  // executable sections, which the host refuses to call: `refusal` says when it refuses.
  void note_unless_code(uint32_t va, const std::string& what,
                        const char* refusal = "the host refuses the module before running it");

  const PeFile& pe;
  ImageView image;
  Inspection& out;
  std::vector<Resource> versions;          // the version resources, found among the bitmaps
  std::vector<uint32_t> loadable_bitmaps;  // numbers of the bitmaps in language 1033, sorted
};

// The steps, in the order they depend on each other.
Status read_exported_records(ModuleReading& m);  // exported_records.cpp: the exports
Status read_linkage(ModuleReading& m);           // exported_records.cpp: Linkage
Status read_import_table(ModuleReading& m);      // exported_records.cpp: ImportTable
Status read_gauges(ModuleReading& m);            // gauge_headers.cpp, element_tree.cpp
Status find_mouse_lists(ModuleReading& m);       // mouse_lists.cpp
Status read_bitmaps(ModuleReading& m);           // bitmaps.cpp
Status read_version(ModuleReading& m);           // version_strings.cpp
// Notes that need everything read: names easily taken for the gauge name, images not found.
void note_names(ModuleReading& m);            // designer_notes.cpp
void note_missing_bitmaps(ModuleReading& m);  // designer_notes.cpp
void write_panel_lines(ModuleReading& m);     // panel_lines.cpp

// One gauge's element tree, from the background at `background` down. `label` prefixes what
// is named in errors and notes ("gauge 2: " in a module with several gauges).
Status read_element_tree(ModuleReading& m, Gauge& g, const std::string& label, uint32_t background);
// The fields of element `e` (its address, index and place in the tree set), its failure list
// and the fields of its kind. `who` names it in errors and notes.
Status read_element_fields(ModuleReading& m, const Gauge& g, Element& e, const std::string& who);

}  // namespace pp::inspection

// The export directory of a PE image: which names and ordinals it exports, at which RVAs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/readers/pe_file.h"
#include "host/base/result.h"

namespace pp {

struct ExportedSymbol {
  std::string name;        // empty for a function exported by ordinal only
  uint32_t ordinal = 0;    // ordinal base + index in the function table
  uint32_t rva = 0;        // the function table entry
  bool forwarded = false;  // rva points into the export directory: a forwarder string
  std::string forwarder;   // "OTHERDLL.Name" when forwarded
};

struct ExportDirectory {
  bool present = false;  // false when the image has no export directory at all
  std::string dll_name;
  uint32_t ordinal_base = 0;
  uint32_t time_date_stamp = 0;
  uint32_t number_of_functions = 0;
  uint32_t number_of_names = 0;
  // Every named export in name-table order, then every unnamed function with a non-zero RVA.
  std::vector<ExportedSymbol> symbols;

  const ExportedSymbol* find(std::string_view name) const;
};

// Reads the export directory. Table sizes are checked against the file before anything is
// allocated, and names draw from a budget the size of the file.
Result<ExportDirectory> read_exports(const PeFile& pe);

}  // namespace pp

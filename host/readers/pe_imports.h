// The import directory of a PE image: which DLLs it needs and which of their functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/readers/pe_file.h"
#include "host/base/result.h"

namespace pp {

struct ImportedFunction {
  bool by_ordinal = false;
  uint16_t ordinal = 0;  // when by_ordinal
  uint16_t hint = 0;     // when by name
  std::string name;      // when by name
  uint32_t iat_rva = 0;  // the address-table slot the loader fills for this function
};

struct ImportedDll {
  std::string dll_name;
  uint32_t lookup_table_rva = 0;   // OriginalFirstThunk (0 when absent)
  uint32_t address_table_rva = 0;  // FirstThunk
  std::vector<ImportedFunction> functions;
};

// Reads the import descriptors up to the null descriptor that ends them. Every descriptor and
// thunk must lie in the file; names and entries draw from budgets the size of the file, so
// descriptors that share one long thunk table cannot multiply what is allocated.
Result<std::vector<ImportedDll>> read_imports(const PeFile& pe);

}  // namespace pp

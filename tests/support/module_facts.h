// The facts the build writes about each gauge module (build/native/modules/modules.json): the tests
// take the module list, gauge names, version strings and bitmaps from here rather than restating
// them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/base/result.h"

namespace pp::testing {

struct ModuleFacts {
  std::string module;     // file name without .gau
  std::string file;       // <module>.gau
  std::string gauge;      // the gauge name its header declares
  std::string directory;  // gauges/<directory> holds its sources and previews
  std::string sha256;     // of the .gau bytes in dist/, lower-case hex
  std::string file_description;
  std::string file_version;
  std::string product_name;
  std::string product_version;
  std::vector<uint32_t> bitmaps;  // resource numbers, in declaration order
};

// A module's facts are named by the module in test output.
inline void PrintTo(const ModuleFacts& facts, std::ostream* out) { *out << facts.module; }

// The facts file of this build.
std::string module_facts_path();

// Every module's facts, in build order, or why the file cannot be used.
Result<std::vector<ModuleFacts>> read_module_facts(const std::string& path);
Result<std::vector<ModuleFacts>> parse_module_facts(const std::string& json_text);

}  // namespace pp::testing

// Fuzz target: PE headers, RVA translation, exports, imports, base relocations.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"
#include "host/readers/pe_relocations.h"

// Parses the input as a PE image, then runs the export, import and relocation readers over the
// same parsed file, checking what each returns. Only a failed parse ends the run early; a reader
// that reports an error has its message checked and the next one still runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = pp::PeFile::parse(std::span<const uint8_t>(data, size));
  if (!pp::fuzz::succeeded(parsed)) return 0;
  const pp::PeFile& pe = parsed.value();
  PP_FUZZ_CHECK(pe.optional_header().data_directories.size() <= pp::kMaxDataDirectories);
  for (const pp::Section& s : pe.sections()) {
    // A section with no raw data may carry any file pointer, so only the others must lie inside
    // the file.
    PP_FUZZ_CHECK(s.size_of_raw_data == 0 ||
                  pe.file().contains(s.pointer_to_raw_data, s.size_of_raw_data));
  }
  PP_FUZZ_CHECK(pp::fuzz::succeeded(pe.check_i386_dll()) == pe.is_i386_dll());
  auto entry = pe.read_rva(pe.optional_header().address_of_entry_point, 16);
  if (pp::fuzz::succeeded(entry)) {
    PP_FUZZ_CHECK(entry.value().size() == 16);
  }

  if (auto exports = pp::read_exports(pe); pp::fuzz::succeeded(exports)) {
    const pp::ExportDirectory& e = exports.value();
    // The sum is taken in 64 bits so that two large counts cannot wrap to a small limit.
    PP_FUZZ_CHECK(e.symbols.size() <= uint64_t{e.number_of_functions} + e.number_of_names);
    for (const pp::ExportedSymbol& s : e.symbols) PP_FUZZ_CHECK(!s.forwarded || s.rva != 0);
  }
  if (auto imports = pp::read_imports(pe); pp::fuzz::succeeded(imports)) {
    uint64_t functions = 0;
    for (const pp::ImportedDll& dll : imports.value()) functions += dll.functions.size();
    // The limit covers all DLLs together: a 4096-byte input may yield at most 1024 functions.
    PP_FUZZ_CHECK(functions <= size / 4);
  }
  if (auto blocks = pp::read_base_relocations(pe); pp::fuzz::succeeded(blocks)) {
    for (const pp::RelocationBlock& b : blocks.value()) {
      // A relocation entry packs a 12-bit page offset and a 4-bit type into 16 bits, hence the two
      // limits.
      for (const pp::Relocation& r : b.entries) PP_FUZZ_CHECK(r.offset < 0x1000 && r.type < 16);
    }
  }
  return 0;
}

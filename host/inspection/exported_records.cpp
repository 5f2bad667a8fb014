// The records a module exports for the host to find by name: Linkage (with its list of gauge
// headers and the module's start and stop routines) and ImportTable.
#include "host/inspection/module_reading.h"
#include "host/inspection/record_layout.h"
#include "host/base/message.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_imports.h"

namespace pp::inspection {

namespace at = layout;

// Runs first because it finds the RVAs of Linkage and ImportTable that the next two steps start
// from. An unreadable export directory or a missing record is an error, whereas trouble with the
// imports ends in a note.
Status read_exported_records(ModuleReading& m) {
  auto exports = read_exports(m.pe);
  if (!exports) return context("exports", exports.error());
  m.out.export_name = exports.value().dll_name;
  for (const ExportedSymbol& s : exports.value().symbols) {
    // Tested before adding, so the note appears when at least one symbol is left out: 1024 exports
    // are listed without a note, 1025 give 1024 entries and a note naming 1025.
    if (m.out.exports.size() == kMaxListed) {
      m.note(concat("the module exports ", exports.value().symbols.size(), " symbols; the first ", kMaxListed,
                    " are listed"));
      break;
    }
    m.out.exports.push_back({s.name, s.ordinal, s.rva, s.forwarder});
  }
  // The pointers let one loop write both RVAs straight into the result. The search goes through
  // all the symbols that were read, not the shortened list above, so a record exported beyond the
  // listing limit is still found.
  for (auto [name, rva] :
       {std::pair{"Linkage", &m.out.linkage.rva}, std::pair{"ImportTable", &m.out.import_table.rva}}) {
    const ExportedSymbol* symbol = exports.value().find(name);
    if (!symbol) return fail("does not export ", name);
    // A forwarded export's RVA leads to the forwarder's text, not to data of this module, so it
    // must not be stored as the address of a record.
    if (symbol->forwarded) return fail("exports ", name, " as a forwarder to ", symbol->forwarder);
    *rva = symbol->rva;
  }
  // What it imports, said but not refused here: the host refuses it when it loads.
  auto imports = read_imports(m.pe);
  if (!imports) {
    m.note(concat("its import directory cannot be read: ", imports.error().message));
    return ok_status();
  }
  size_t listed = 0, functions = 0;
  for (const ImportedDll& dll : imports.value()) {
    Import& in = m.out.imports.emplace_back(Import{dll.dll_name, {}});
    for (const ImportedFunction& f : dll.functions) {
      ++functions;
      // `listed` goes up for every function, stored or not, which is how the test after the loop
      // can tell that names were left out. With 1500 functions in one DLL, 1024 names are kept and
      // the counter ends at 1500.
      if (listed++ < kMaxListed) in.functions.push_back(f.by_ordinal ? concat("#", f.ordinal) : f.name);
    }
    if (m.out.imports.size() == kMaxListed) break;
  }
  if (listed > kMaxListed) m.note(concat("the module imports ", functions, " functions; the first ", kMaxListed, " are listed"));
  // This depends on functions, not DLLs: a module that names a DLL but takes nothing from it gets
  // no such note.
  if (functions > 0)
    m.note(concat("it imports ", functions, functions == 1 ? " function" : " functions",
                  ": a gauge module imports nothing, and the 32-bit stand-in has no Windows DLL to give it, so "
                  "panelhost cannot run it"));
  return ok_status();
}

// Needs the RVA stored by read_exported_records. The fixed fields are read as one record and the
// header list, whose length is unknown until its null is found, separately. The collected
// addresses are what read_gauges goes through.
Status read_linkage(ModuleReading& m) {
  Linkage& l = m.out.linkage;
  auto record = m.image.record(m.image.address_of(l.rva), at::kLinkageHeaders, "Linkage");
  if (!record) return record.error();
  const ByteReader& r = record.value();
  l.module_id = u32(r, at::kLinkageModuleId);
  l.module_init = u32(r, at::kLinkageModuleInit);
  l.module_deinit = u32(r, at::kLinkageModuleDeinit);
  l.flags = u32(r, at::kLinkageFlags);
  l.priority = u32(r, at::kLinkagePriority);
  l.version = u32(r, at::kLinkageVersion);
  // Checked before the list is walked, so that the bytes behind some other record are not taken
  // for gauge header addresses.
  if (l.module_id != at::kModuleIdentifier) {
    return fail("module identifier in Linkage is ", Hex{l.module_id}, ", not ", Hex{at::kModuleIdentifier});
  }
  // The list is not pointed to; it starts directly behind the fixed fields, at offset
  // kLinkageHeaders.
  const uint32_t list = m.image.address_of(l.rva + at::kLinkageHeaders);
  auto headers = m.image.rest_of_section(list, "Linkage's gauge header list");
  if (!headers) return headers.error();
  for (int i = 0;; ++i) {
    auto header = headers.value().u32(uint64_t(i) * 4);
    if (!header) {
      return fail("Linkage's gauge header list at ", Hex{list},
                  " runs past the end of its section before its terminating null");
    }
    if (*header == 0) break;
    // The null is looked for first, so 16 headers followed by a null are accepted and a 17th
    // nonzero entry is refused.
    if (i == kMaxGaugeHeaders) {
      return fail("Linkage's gauge header list at ", Hex{list}, " has no terminating null within ",
                  kMaxGaugeHeaders, " entries");
    }
    l.gauge_headers.push_back(*header);
  }
  // Later steps can therefore count on at least one gauge header.
  if (l.gauge_headers.empty()) return fail("Linkage lists no gauge header");
  if (l.gauge_headers.size() > 1) {
    m.note(concat("Linkage lists ", l.gauge_headers.size(),
                  " gauge headers; panelhost loads only modules with exactly one"));
  }
  for (auto [routine, what] : {std::pair{l.module_init, "the module start routine"},
                               std::pair{l.module_deinit, "the module stop routine"}}) {
    // A null routine is noted here because note_unless_code passes over zero, so each routine gets
    // one note at most.
    if (routine == 0) m.note(concat(what, " in Linkage is null; the host refuses the module"));
    m.note_unless_code(routine, what);
  }
  return ok_status();
}

// Takes two entries of two words each, and fails the module unless the first entry's identifier is
// that of the panel services. The second entry is stored without a check.
Status read_import_table(ModuleReading& m) {
  ImportTable& t = m.out.import_table;
  auto record = m.image.record(m.image.address_of(t.rva), at::kImportTableSize, "ImportTable", Use::kWrite);
  if (!record) return record.error();
  for (size_t i = 0; i < 2; ++i) {
    // An entry takes 8 bytes, so entry 1 has its identifier at byte 8 and its table address at
    // byte 12.
    t.entries[i][0] = u32(record.value(), 8 * i);
    t.entries[i][1] = u32(record.value(), 8 * i + 4);
  }
  if (t.entries[0][0] != at::kPanelServicesIdentifier) {
    return fail("ImportTable's first entry asks for table ", Hex{t.entries[0][0]},
                ", not the panel services (", Hex{at::kPanelServicesIdentifier}, ")");
  }
  return ok_status();
}

}  // namespace pp::inspection

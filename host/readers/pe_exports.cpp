#include "host/readers/pe_exports.h"

#include "host/readers/limits.h"
#include "host/base/message.h"

namespace pp {
namespace {

constexpr uint32_t kExportDirectorySize = 40;

struct ExportTables {
  uint32_t name_rva = 0;
  uint32_t address_of_functions = 0;
  uint32_t address_of_names = 0;
  uint32_t address_of_name_ordinals = 0;
  ByteReader functions;
  ByteReader names;
  ByteReader name_ordinals;
};

Status read_export_header(const PeFile& pe, DataDirectory dir, ExportDirectory& out,
                          ExportTables& t) {
  auto header = pe.read_rva(dir.rva, kExportDirectorySize);
  if (!header) return context("export directory", header.error());
  ByteCursor c(header.value());
  c.skip(4);  // characteristics
  out.time_date_stamp = c.u32();
  c.skip(4);  // major and minor version
  t.name_rva = c.u32();
  out.ordinal_base = c.u32();
  out.number_of_functions = c.u32();
  out.number_of_names = c.u32();
  t.address_of_functions = c.u32();
  t.address_of_names = c.u32();
  t.address_of_name_ordinals = c.u32();
  if (!c.ok()) return fail("export directory could not be read");
  return ok_status();
}

// Each table must lie whole in the file, which bounds both counts by the file size.
Status read_export_tables(const PeFile& pe, const ExportDirectory& out, ExportTables& t) {
  struct Table {
    const char* what;
    uint32_t rva;
    uint64_t bytes;
    ByteReader* view;
  };
  const Table tables[] = {
      {"export function table", t.address_of_functions, uint64_t{out.number_of_functions} * 4,
       &t.functions},
      {"export name table", t.address_of_names, uint64_t{out.number_of_names} * 4, &t.names},
      {"export ordinal table", t.address_of_name_ordinals, uint64_t{out.number_of_names} * 2,
       &t.name_ordinals},
  };
  for (const Table& table : tables) {
    if (table.bytes == 0) continue;
    auto where = pe.locate(table.rva);
    if (!where) return context(table.what, where.error());
    if (table.bytes > where.value().available) {
      return fail(table.what, " (", Hex{table.bytes}, " bytes at rva ", Hex{table.rva},
                  ") runs past the file-backed data (", Hex{where.value().available}, " bytes)");
    }
    auto view = pe.read_rva(table.rva, static_cast<uint32_t>(table.bytes));
    if (!view) return context(table.what, view.error());
    *table.view = view.value();
  }
  return ok_status();
}

bool inside(DataDirectory dir, uint32_t rva) {
  return rva >= dir.rva && uint64_t{rva} - dir.rva < dir.size;
}

Result<std::string> read_name(const PeFile& pe, uint32_t rva, ByteBudget& budget,
                              const std::string& what) {
  auto name = pe.read_c_string(rva, kMaxPeNameLength);
  if (!name) return context(what, name.error());
  if (!budget.spend(name.value().size() + 1)) {
    return fail(what, ": export names add up to more bytes than the file holds");
  }
  return name;
}

Result<ExportedSymbol> read_function(const PeFile& pe, DataDirectory dir,
                                     const ExportDirectory& out, const ExportTables& t,
                                     uint32_t index, ByteBudget& budget) {
  ExportedSymbol symbol;
  symbol.ordinal = out.ordinal_base + index;
  symbol.rva = t.functions.u32(uint64_t{index} * 4).value_or(0);
  if (symbol.rva != 0 && inside(dir, symbol.rva)) {
    symbol.forwarded = true;
    auto target =
        read_name(pe, symbol.rva, budget, concat("forwarder of export ordinal ", symbol.ordinal));
    if (!target) return target.error();
    symbol.forwarder = std::move(target).value();
  }
  return symbol;
}

Status read_named_exports(const PeFile& pe, DataDirectory dir, ExportDirectory& out,
                          const ExportTables& t, std::vector<bool>& named, ByteBudget& budget) {
  out.symbols.reserve(out.number_of_names);
  for (uint32_t i = 0; i < out.number_of_names; ++i) {
    auto name_rva = t.names.u32(uint64_t{i} * 4);
    auto index = t.name_ordinals.u16(uint64_t{i} * 2);
    if (!name_rva || !index) return fail("export name table entry ", i, " could not be read");
    if (*index >= out.number_of_functions) {
      return fail("export name ", i, " refers to function ", *index, " of ",
                  out.number_of_functions);
    }
    auto name = read_name(pe, *name_rva, budget, concat("export name ", i));
    if (!name) return name.error();
    auto symbol = read_function(pe, dir, out, t, *index, budget);
    if (!symbol) return symbol.error();
    symbol.value().name = std::move(name).value();
    out.symbols.push_back(std::move(symbol).value());
    named[*index] = true;
  }
  return ok_status();
}

Status read_unnamed_exports(const PeFile& pe, DataDirectory dir, ExportDirectory& out,
                            const ExportTables& t, const std::vector<bool>& named,
                            ByteBudget& budget) {
  for (uint32_t index = 0; index < out.number_of_functions; ++index) {
    if (named[index] || t.functions.u32(uint64_t{index} * 4).value_or(0) == 0) continue;
    auto symbol = read_function(pe, dir, out, t, index, budget);
    if (!symbol) return symbol.error();
    out.symbols.push_back(std::move(symbol).value());
  }
  return ok_status();
}

}  // namespace

const ExportedSymbol* ExportDirectory::find(std::string_view name) const {
  for (const ExportedSymbol& s : symbols) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Result<ExportDirectory> read_exports(const PeFile& pe) {
  ExportDirectory out;
  DataDirectory dir = pe.data_directory(DataDirectoryIndex::kExport);
  if (!dir.present()) return out;
  out.present = true;
  ExportTables tables;
  ByteBudget budget(pe.file().size());
  if (Status s = read_export_header(pe, dir, out, tables); !s) return s.error();
  if (Status s = read_export_tables(pe, out, tables); !s) return s.error();
  auto dll_name = read_name(pe, tables.name_rva, budget, "export directory dll name");
  if (!dll_name) return dll_name.error();
  out.dll_name = std::move(dll_name).value();
  std::vector<bool> named(out.number_of_functions, false);
  if (Status s = read_named_exports(pe, dir, out, tables, named, budget); !s) return s.error();
  if (Status s = read_unnamed_exports(pe, dir, out, tables, named, budget); !s) {
    return s.error();
  }
  return out;
}

}  // namespace pp

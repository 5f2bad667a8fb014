#include "host/readers/pe_imports.h"

#include "host/readers/limits.h"
#include "host/base/message.h"

namespace pp {
namespace {

constexpr uint64_t kDescriptorSize = 20;
constexpr uint32_t kOrdinalFlag = 0x80000000;

struct Descriptor {
  uint32_t lookup_table_rva = 0;
  uint32_t time_date_stamp = 0;
  uint32_t forwarder_chain = 0;
  uint32_t name_rva = 0;
  uint32_t address_table_rva = 0;
  bool null() const {
    return lookup_table_rva == 0 && time_date_stamp == 0 && forwarder_chain == 0 && name_rva == 0 &&
           address_table_rva == 0;
  }
};

struct Budgets {
  ByteBudget names;
  ByteBudget entries;
};

Result<Descriptor> read_descriptor(const ByteReader& descriptors, uint64_t index) {
  auto record = descriptors.sub(index * kDescriptorSize, kDescriptorSize);
  if (!record) {
    return fail("import descriptor ", index, " runs past the file-backed data (",
                Hex{descriptors.size()}, " bytes) before a null descriptor ends the list");
  }
  ByteCursor c(*record);
  Descriptor d;
  d.lookup_table_rva = c.u32();
  d.time_date_stamp = c.u32();
  d.forwarder_chain = c.u32();
  d.name_rva = c.u32();
  d.address_table_rva = c.u32();
  if (!c.ok()) return fail("import descriptor ", index, " could not be read");
  return d;
}

Result<std::string> read_name(const PeFile& pe, uint32_t rva, Budgets& budgets,
                              const std::string& what) {
  auto name = pe.read_c_string(rva, kMaxPeNameLength);
  if (!name) return context(what, name.error());
  if (!budgets.names.spend(name.value().size() + 1)) {
    return fail(what, ": import names add up to more bytes than the file holds");
  }
  return name;
}

Result<ImportedFunction> read_thunk(const PeFile& pe, uint32_t thunk, Budgets& budgets,
                                    const std::string& what) {
  ImportedFunction f;
  if ((thunk & kOrdinalFlag) != 0) {
    f.by_ordinal = true;
    f.ordinal = static_cast<uint16_t>(thunk & 0xFFFF);
    return f;
  }
  auto hint = pe.read_rva(thunk, 2);
  if (!hint) return context(what, hint.error());
  f.hint = hint.value().u16(0).value_or(0);
  auto name = read_name(pe, thunk + 2, budgets, what);
  if (!name) return name.error();
  f.name = std::move(name).value();
  return f;
}

// Walks one DLL's lookup table (or its address table when it has none) to the 0 that ends it.
Status read_functions(const PeFile& pe, ImportedDll& dll, Budgets& budgets) {
  uint32_t table_rva = dll.lookup_table_rva != 0 ? dll.lookup_table_rva : dll.address_table_rva;
  auto table = pe.read_rva_to_end(table_rva);
  if (!table) return context(concat("import table of ", Quoted{dll.dll_name}), table.error());
  for (uint64_t i = 0;; ++i) {
    auto thunk = table.value().u32(i * 4);
    if (!thunk) {
      return fail("import table of ", Quoted{dll.dll_name}, " runs past the file-backed data (",
                  Hex{table.value().size()}, " bytes) before its terminating 0");
    }
    if (*thunk == 0) return ok_status();
    if (!budgets.entries.spend(1)) {
      return fail("import table of ", Quoted{dll.dll_name},
                  ": imported functions add up to more than the file can hold");
    }
    auto f = read_thunk(pe, *thunk, budgets, concat("import ", i, " of ", Quoted{dll.dll_name}));
    if (!f) return f.error();
    f.value().iat_rva = dll.address_table_rva + static_cast<uint32_t>(i * 4);
    dll.functions.push_back(std::move(f).value());
  }
}

}  // namespace

Result<std::vector<ImportedDll>> read_imports(const PeFile& pe) {
  std::vector<ImportedDll> dlls;
  DataDirectory dir = pe.data_directory(DataDirectoryIndex::kImport);
  if (!dir.present()) return dlls;
  auto descriptors = pe.read_rva_to_end(dir.rva);
  if (!descriptors) return context("import directory", descriptors.error());
  // Each function needs its own 4-byte thunk somewhere in the file.
  Budgets budgets{ByteBudget(pe.file().size()), ByteBudget(pe.file().size() / 4)};
  for (uint64_t index = 0;; ++index) {
    auto d = read_descriptor(descriptors.value(), index);
    if (!d) return d.error();
    if (d.value().null()) return dlls;
    ImportedDll dll;
    dll.lookup_table_rva = d.value().lookup_table_rva;
    dll.address_table_rva = d.value().address_table_rva;
    auto name = read_name(pe, d.value().name_rva, budgets, concat("import descriptor ", index));
    if (!name) return name.error();
    dll.dll_name = std::move(name).value();
    if (Status s = read_functions(pe, dll, budgets); !s) return s.error();
    dlls.push_back(std::move(dll));
  }
}

}  // namespace pp

// Reading a module: the file checked as a 32-bit DLL, then the reading steps in the order they
// depend on each other (the first failure is the answer), then the notes that need them all.
#include "host/inspection/gau_inspection.h"

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <utility>

#include "host/inspection/module_reading.h"
#include "host/base/message.h"
#include "host/readers/pe_file.h"

namespace pp::inspection {
namespace {

// The steps communicate through `m`: the export step stores the RVAs that read_linkage and
// read_import_table use, and read_linkage stores the header list for read_gauges. Moving a step
// ahead of one it draws on would make it work on default values.
Status read_module(ModuleReading& m) {
  m.out.image_base = m.image.base();
  for (Status (*step)(ModuleReading&) : {read_exported_records, read_linkage, read_import_table, read_gauges,
                                         find_mouse_lists, read_bitmaps, read_version}) {
    // Stops at the first failing step, so neither the later steps nor the notes below run on a
    // partly read module.
    if (Status s = step(m); !s) return s;
  }
  note_names(m);
  note_missing_bitmaps(m);
  write_panel_lines(m);
  return ok_status();
}

// Why bytes that do not start with "MZ" are no module, naming what they look like where that is
// plain from their first bytes.
std::string not_a_dll(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return "the file is empty";
  // The ELF signature is written as two literals because a hex escape takes in every hex digit
  // after it, and the E would become part of the number.
  static constexpr std::pair<std::string_view, const char*> kKinds[] = {
      {"\x89PNG\r\n\x1a\n", "a PNG image"},
      {"\x7f" "ELF", "an ELF file, a Linux program or library"},
      {"GIF8", "a GIF image"},
      {"PK\x03\x04", "a zip archive"},
      {"BM", "a BMP image"},
  };
  std::string why = "no MZ signature at the start of the file";
  // Eight bytes suffice for the longest signature, the PNG one. A shorter file gives a shorter
  // view, which cannot match a signature longer than itself.
  const std::string_view start(reinterpret_cast<const char*>(bytes.data()),
                               std::min<size_t>(bytes.size(), 8));
  for (const auto& [magic, kind] : kKinds) {
    if (start.starts_with(magic)) return concat(why, " (it starts like ", kind, ")");
  }
  return why;
}

// Splits at the last '/' and at no other separator: "panels/sarn.gau" gives "sarn.gau", and a path
// without a slash comes back whole.
std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A null address is passed over without a word. Where null matters, as for the start, stop and
// gauge routines, the caller writes its own note; an element's null callback gets none.
void ModuleReading::note_unless_code(uint32_t va, const std::string& what, const char* refusal) {
  if (va != 0 && !image.in_code(va)) {
    note(concat(what, " at ", Hex{va}, " lies outside the module's executable sections; ", refusal));
  }
}

// The size test stands first so that the two signature bytes exist before they are looked at. On
// an error the partly filled result is dropped and the caller gets just the message.
Result<Inspection> inspect_module(std::span<const uint8_t> bytes, const std::string& file_name) {
  constexpr std::string_view kNotAModule = "not a gauge module (a 32-bit Windows DLL)";
  if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
    return fail(kNotAModule, ": ", not_a_dll(bytes));
  }
  auto pe = PeFile::parse(bytes);
  // Folds a parse failure and a wrong file type into one status, so both get the same "not a gauge
  // module" prefix.
  Status dll = pe ? pe.value().check_i386_dll() : Status(pe.error());
  if (!dll) return context(kNotAModule, dll.error());
  Inspection out;
  out.file_name = file_name;
  ModuleReading reading(pe.value(), out);
  if (Status s = read_module(reading); !s) return s.error();
  return out;
}

Result<Inspection> inspect_file(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A path that does not exist passes both tests here and fails at the open below, where errno
  // supplies the reason.
  if (std::filesystem::is_directory(status)) return Error{"is a directory, not a gauge module"};
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return Error{"is not a regular file"};
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Error{std::string("cannot open the file: ") + std::strerror(errno)};
  // The stream was opened at its end, so its position is the file's size.
  const std::streamoff size = in.tellg();
  if (size < 0) return Error{std::string("cannot read the file: ") + std::strerror(errno)};
  // Must precede the buffer's allocation, which takes its size from the file. The shift by 20
  // turns bytes into MiB for the message.
  if (static_cast<uint64_t>(size) > contract::kMaxModuleBytes) {
    return fail("the file is larger than ", contract::kMaxModuleBytes >> 20, " MiB: no gauge module is");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // Without going back to the start, the read would begin at the end of the file and fail. An
  // empty file reads zero bytes successfully and is answered by inspect_module as empty.
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Error{std::string("cannot read the file: ") + std::strerror(errno)};
  return inspect_module(bytes, base_name(path));
}

}  // namespace pp::inspection

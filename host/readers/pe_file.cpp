#include "host/readers/pe_file.h"

#include <algorithm>

#include "host/base/message.h"

namespace pp {
namespace {

constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kElfanewOffset = 0x3C;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kPe32FixedFieldsSize = 96;  // the optional header before its directories
constexpr uint64_t kDataDirectorySize = 8;
constexpr uint64_t kSectionHeaderSize = 40;

std::string section_label(size_t index, const Section& s) {
  return concat("section ", index, " (", Quoted{s.name}, ")");
}

}  // namespace

Result<PeFile> PeFile::parse(std::span<const uint8_t> bytes) {
  PeFile pe;
  pe.file_ = ByteReader(bytes);
  for (Status (PeFile::*step)() : {&PeFile::read_dos_header, &PeFile::read_nt_signature,
                                   &PeFile::read_coff_header, &PeFile::read_optional_header,
                                   &PeFile::read_data_directories, &PeFile::read_section_table}) {
    Status status = (pe.*step)();
    if (!status) return status.error();
  }
  Status raw = pe.check_section_raw_data();
  if (!raw) return raw.error();
  return pe;
}

Status PeFile::read_dos_header() {
  if (!file_.contains(0, kDosHeaderSize)) {
    return fail("file is too small for a DOS header (", file_.size(), " bytes, need ",
                kDosHeaderSize, ")");
  }
  dos_.magic = *file_.u16(0);
  if (dos_.magic != kDosMagic) return fail("no MZ signature at the start of the file");
  dos_.e_lfanew = *file_.u32(kElfanewOffset);
  return ok_status();
}

Status PeFile::read_nt_signature() {
  auto signature = file_.u32(dos_.e_lfanew);
  if (!signature) {
    return fail("e_lfanew (", Hex{dos_.e_lfanew}, ") points past the end of the file (",
                Hex{file_.size()}, " bytes)");
  }
  if (*signature != kNtSignature) {
    return fail("no PE signature at e_lfanew (", Hex{dos_.e_lfanew}, ")");
  }
  return ok_status();
}

Status PeFile::read_coff_header() {
  uint64_t at = uint64_t{dos_.e_lfanew} + 4;
  auto header = file_.sub(at, kCoffHeaderSize);
  if (!header) {
    return fail("file ends inside the COFF header (offset ", Hex{at}, "; file is ",
                Hex{file_.size()}, " bytes)");
  }
  ByteCursor c(*header);
  coff_.machine = c.u16();
  coff_.number_of_sections = c.u16();
  coff_.time_date_stamp = c.u32();
  coff_.pointer_to_symbol_table = c.u32();
  coff_.number_of_symbols = c.u32();
  coff_.size_of_optional_header = c.u16();
  coff_.characteristics = c.u16();
  if (!c.ok()) return fail("the COFF header could not be read");
  optional_header_offset_ = at + kCoffHeaderSize;
  return ok_status();
}

Status PeFile::read_optional_header() {
  auto magic = file_.u16(optional_header_offset_);
  if (!magic) {
    return fail("optional header (offset ", Hex{optional_header_offset_},
                ") runs past the end of the file (", Hex{file_.size()}, " bytes)");
  }
  optional_.magic = *magic;
  if (optional_.magic == kPe32PlusMagic) {
    return fail("image is PE32+ (64-bit), which is not supported");
  }
  if (optional_.magic != kPe32Magic) {
    return fail("unknown optional header magic ", Hex{optional_.magic}, " (expected PE32, 0x10b)");
  }
  if (coff_.size_of_optional_header < kPe32FixedFieldsSize) {
    return fail("optional header size is ", coff_.size_of_optional_header,
                " bytes (PE32 needs at least ", kPe32FixedFieldsSize, ")");
  }
  auto header = file_.sub(optional_header_offset_, kPe32FixedFieldsSize);
  if (!header) {
    return fail("optional header (offset ", Hex{optional_header_offset_},
                ") runs past the end of the file (", Hex{file_.size()}, " bytes)");
  }
  ByteCursor c(*header, 2);
  OptionalHeader& o = optional_;
  o.major_linker_version = c.u8();
  o.minor_linker_version = c.u8();
  o.size_of_code = c.u32();
  o.size_of_initialized_data = c.u32();
  o.size_of_uninitialized_data = c.u32();
  o.address_of_entry_point = c.u32();
  o.base_of_code = c.u32();
  o.base_of_data = c.u32();
  o.image_base = c.u32();
  o.section_alignment = c.u32();
  o.file_alignment = c.u32();
  o.major_os_version = c.u16();
  o.minor_os_version = c.u16();
  o.major_image_version = c.u16();
  o.minor_image_version = c.u16();
  o.major_subsystem_version = c.u16();
  o.minor_subsystem_version = c.u16();
  o.win32_version_value = c.u32();
  o.size_of_image = c.u32();
  o.size_of_headers = c.u32();
  o.checksum = c.u32();
  o.subsystem = c.u16();
  o.dll_characteristics = c.u16();
  o.size_of_stack_reserve = c.u32();
  o.size_of_stack_commit = c.u32();
  o.size_of_heap_reserve = c.u32();
  o.size_of_heap_commit = c.u32();
  o.loader_flags = c.u32();
  o.number_of_rva_and_sizes = c.u32();
  if (!c.ok()) return fail("optional header could not be read");
  return ok_status();
}

// Reads as many directories as the file states, but never more than 16 and never past the
// end of the optional header: the section table starts right after it.
Status PeFile::read_data_directories() {
  uint64_t room = (coff_.size_of_optional_header - kPe32FixedFieldsSize) / kDataDirectorySize;
  uint64_t count =
      std::min<uint64_t>({optional_.number_of_rva_and_sizes, kMaxDataDirectories, room});
  uint64_t at = optional_header_offset_ + kPe32FixedFieldsSize;
  auto table = file_.sub(at, count * kDataDirectorySize);
  if (!table) {
    return fail("data directories (", count, " at offset ", Hex{at},
                ") run past the end of the file (", Hex{file_.size()}, " bytes)");
  }
  ByteCursor c(*table);
  optional_.data_directories.resize(static_cast<size_t>(count));
  for (DataDirectory& d : optional_.data_directories) {
    d.rva = c.u32();
    d.size = c.u32();
  }
  if (!c.ok()) return fail("data directories could not be read");
  return ok_status();
}

// The table may declare up to 65535 sections; it is read only once the file is known to hold
// all of it, so the vector never outgrows the file.
Status PeFile::read_section_table() {
  section_table_offset_ = optional_header_offset_ + coff_.size_of_optional_header;
  uint64_t count = coff_.number_of_sections;
  if (count == 0) return ok_status();
  auto table = file_.sub(section_table_offset_, count * kSectionHeaderSize);
  if (!table) {
    return fail("section table (", count, " entries at offset ", Hex{section_table_offset_},
                ") runs past the end of the file (", Hex{file_.size()}, " bytes)");
  }
  sections_.resize(static_cast<size_t>(count));
  ByteCursor c(*table);
  for (Section& s : sections_) {
    for (uint64_t i = 0; i < 8; ++i) {
      char ch = static_cast<char>(c.u8());
      if (ch == '\0') {
        c.skip(7 - i);
        break;
      }
      s.name += ch;
    }
    s.virtual_size = c.u32();
    s.virtual_address = c.u32();
    s.size_of_raw_data = c.u32();
    s.pointer_to_raw_data = c.u32();
    c.skip(12);  // relocations and line numbers: object files only
    s.characteristics = c.u32();
  }
  if (!c.ok()) return fail("section table could not be read");
  return ok_status();
}

Status PeFile::check_section_raw_data() const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (s.size_of_raw_data == 0) continue;
    if (!file_.contains(s.pointer_to_raw_data, s.size_of_raw_data)) {
      return fail(section_label(i, s), " raw data (offset ", Hex{s.pointer_to_raw_data}, ", size ",
                  Hex{s.size_of_raw_data}, ") runs past the end of the file (", Hex{file_.size()},
                  " bytes)");
    }
  }
  return ok_status();
}

DataDirectory PeFile::data_directory(DataDirectoryIndex index) const {
  auto i = static_cast<size_t>(index);
  if (i >= optional_.data_directories.size()) return {};
  return optional_.data_directories[i];
}

Status PeFile::check_i386_dll() const {
  if (!is_i386()) {
    return fail("machine is ", Hex{coff_.machine}, ", not i386 (0x14c)");
  }
  if (!is_dll()) {
    return fail("not a DLL (characteristics ", Hex{coff_.characteristics},
                " lack the DLL bit 0x2000)");
  }
  return ok_status();
}

std::optional<size_t> PeFile::section_index_of(uint32_t rva) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (rva >= s.virtual_address && uint64_t{rva} - s.virtual_address < s.mapped_size()) {
      return i;
    }
  }
  return std::nullopt;
}

Result<FileLocation> PeFile::locate(uint32_t rva) const {
  if (auto index = section_index_of(rva)) {
    const Section& s = sections_[*index];
    uint64_t delta = uint64_t{rva} - s.virtual_address;
    if (delta >= s.file_backed_size()) {
      return fail("rva ", Hex{rva}, " lies in the zero-filled part of ", section_label(*index, s));
    }
    // check_section_raw_data() made sure the file holds the whole raw data.
    return FileLocation{s.pointer_to_raw_data + delta, s.file_backed_size() - delta};
  }
  uint64_t headers_end = std::min<uint64_t>(optional_.size_of_headers, file_.size());
  if (rva < headers_end) return FileLocation{rva, headers_end - rva};
  return fail("rva ", Hex{rva}, " is outside every section and the headers");
}

Result<uint64_t> PeFile::rva_to_offset(uint32_t rva, uint32_t length) const {
  auto bytes = read_rva(rva, length);
  if (!bytes) return bytes.error();
  return bytes.value().origin();
}

Result<ByteReader> PeFile::view_of(uint64_t offset, uint64_t length) const {
  auto view = file_.sub(offset, length);
  if (!view) {
    return fail("file range ", Hex{offset}, "+", Hex{length}, " runs past the end of the file (",
                Hex{file_.size()}, " bytes)");
  }
  return *view;
}

Result<ByteReader> PeFile::read_rva(uint32_t rva, uint32_t length) const {
  auto where = locate(rva);
  if (!where) return where.error();
  if (length > where.value().available) {
    return fail("rva range ", Hex{rva}, "+", Hex{length}, " runs past the ",
                Hex{where.value().available}, " file-backed bytes at that rva");
  }
  return view_of(where.value().offset, length);
}

Result<ByteReader> PeFile::read_rva_to_end(uint32_t rva) const {
  auto where = locate(rva);
  if (!where) return where.error();
  return view_of(where.value().offset, where.value().available);
}

Result<ByteReader> PeFile::section_bytes(size_t index) const {
  if (index >= sections_.size()) {
    return fail("section ", index, " does not exist (the image has ", sections_.size(), ")");
  }
  const Section& s = sections_[index];
  if (s.file_backed_size() == 0) return ByteReader();
  return view_of(s.pointer_to_raw_data, s.file_backed_size());
}

Result<std::string> PeFile::read_c_string(uint32_t rva, uint64_t max_length) const {
  auto bytes = read_rva_to_end(rva);
  if (!bytes) return bytes.error();
  auto text = bytes.value().c_string(0, max_length);
  if (!text) {
    return fail("string at rva ", Hex{rva}, " has no terminating NUL within ",
                std::min<uint64_t>(max_length, bytes.value().size()), " bytes");
  }
  return *text;
}

}  // namespace pp

// PeFile: the headers and section table of a 32-bit PE image, read from untrusted bytes, and
// translation of relative virtual addresses (RVAs) to the file bytes behind them.
//
// parse() runs the steps in the order a loader needs them: DOS header, NT signature, COFF
// header, PE32 optional header, data directories, section table, section raw data. Each step
// checks every offset and size against the file before it reads; the first failure is the
// answer. PeFile keeps a view of the bytes, not a copy: the caller keeps them alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/readers/byte_reader.h"
#include "host/base/result.h"

namespace pp {

inline constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kPe32Magic = 0x010B;
inline constexpr uint16_t kPe32PlusMagic = 0x020B;

// COFF header characteristics.
inline constexpr uint16_t kFileExecutableImage = 0x0002;
inline constexpr uint16_t kFileDll = 0x2000;

// Section characteristics.
inline constexpr uint32_t kSectionCode = 0x00000020;
inline constexpr uint32_t kSectionInitializedData = 0x00000040;
inline constexpr uint32_t kSectionUninitializedData = 0x00000080;
inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

// Positions in the data directory table.
enum class DataDirectoryIndex : uint32_t {
  kExport = 0,
  kImport = 1,
  kResource = 2,
  kException = 3,
  kSecurity = 4,
  kBaseRelocation = 5,
  kDebug = 6,
  kTls = 9,
  kLoadConfig = 10,
  kBoundImport = 11,
  kImportAddressTable = 12,
  kDelayImport = 13,
  kClrRuntime = 14,
};
inline constexpr uint32_t kMaxDataDirectories = 16;

struct DosHeader {
  uint16_t magic = 0;
  uint32_t e_lfanew = 0;  // file offset of the NT signature
};

struct CoffHeader {
  uint16_t machine = 0;
  uint16_t number_of_sections = 0;
  uint32_t time_date_stamp = 0;
  uint32_t pointer_to_symbol_table = 0;
  uint32_t number_of_symbols = 0;
  uint16_t size_of_optional_header = 0;
  uint16_t characteristics = 0;
};

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
  // Loaders find the export, import and resource tables by their RVA alone and do not trust
  // the size (linkers and packers leave it 0), so neither do the readers, except where the
  // size is what delimits the table (base relocations).
  bool present() const { return rva != 0; }
};

struct OptionalHeader {
  uint16_t magic = 0;
  uint8_t major_linker_version = 0;
  uint8_t minor_linker_version = 0;
  uint32_t size_of_code = 0;
  uint32_t size_of_initialized_data = 0;
  uint32_t size_of_uninitialized_data = 0;
  uint32_t address_of_entry_point = 0;
  uint32_t base_of_code = 0;
  uint32_t base_of_data = 0;
  uint32_t image_base = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint16_t major_os_version = 0;
  uint16_t minor_os_version = 0;
  uint16_t major_image_version = 0;
  uint16_t minor_image_version = 0;
  uint16_t major_subsystem_version = 0;
  uint16_t minor_subsystem_version = 0;
  uint32_t win32_version_value = 0;
  uint32_t size_of_image = 0;
  uint32_t size_of_headers = 0;
  uint32_t checksum = 0;
  uint16_t subsystem = 0;
  uint16_t dll_characteristics = 0;
  uint32_t size_of_stack_reserve = 0;
  uint32_t size_of_stack_commit = 0;
  uint32_t size_of_heap_reserve = 0;
  uint32_t size_of_heap_commit = 0;
  uint32_t loader_flags = 0;
  uint32_t number_of_rva_and_sizes = 0;  // as the file states it
  // The directories actually read: at most 16, and only those the optional header holds.
  std::vector<DataDirectory> data_directories;
};

struct Section {
  std::string name;  // up to 8 characters, NUL padding removed
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t size_of_raw_data = 0;
  uint32_t pointer_to_raw_data = 0;
  uint32_t characteristics = 0;

  // Bytes the section occupies in memory: its virtual size, or its raw size when that is 0.
  uint32_t mapped_size() const { return virtual_size != 0 ? virtual_size : size_of_raw_data; }
  // Bytes of the mapped section that come from the file; the rest is zero-filled.
  uint32_t file_backed_size() const {
    return size_of_raw_data < mapped_size() ? size_of_raw_data : mapped_size();
  }
};

// Where an RVA's bytes are in the file, and how many file-backed bytes follow it in the same
// section (or in the headers).
struct FileLocation {
  uint64_t offset = 0;
  uint64_t available = 0;
};

class PeFile {
 public:
  static Result<PeFile> parse(std::span<const uint8_t> file);

  const DosHeader& dos_header() const { return dos_; }
  const CoffHeader& coff_header() const { return coff_; }
  const OptionalHeader& optional_header() const { return optional_; }
  const std::vector<Section>& sections() const { return sections_; }
  const ByteReader& file() const { return file_; }
  // File offset of the section table.
  uint64_t section_table_offset() const { return section_table_offset_; }

  // The directory at `index`, or an empty one when the file has fewer directories.
  DataDirectory data_directory(DataDirectoryIndex index) const;

  bool is_i386() const { return coff_.machine == kMachineI386; }
  bool is_dll() const { return (coff_.characteristics & kFileDll) != 0; }
  bool is_i386_dll() const { return is_i386() && is_dll(); }  // parse() accepts only PE32
  // Why the file is not a 32-bit i386 DLL, or success when it is one.
  Status check_i386_dll() const;

  // Index of the first section whose mapped extent holds `rva`.
  std::optional<size_t> section_index_of(uint32_t rva) const;
  // The file bytes behind `rva`: inside a section's file-backed part, or inside the headers.
  Result<FileLocation> locate(uint32_t rva) const;
  Result<uint64_t> rva_to_offset(uint32_t rva, uint32_t length = 1) const;
  // The `length` file-backed bytes at `rva`; all of them must come from one section (or the
  // headers).
  Result<ByteReader> read_rva(uint32_t rva, uint32_t length) const;
  // The file-backed bytes from `rva` to the end of its section (or of the headers).
  Result<ByteReader> read_rva_to_end(uint32_t rva) const;
  // The file-backed bytes of section `index`: the part of the mapped section that comes from
  // the file (the rest of its mapped size is zero-filled).
  Result<ByteReader> section_bytes(size_t index) const;
  // A NUL-terminated string at `rva`, at most `max_length` bytes before the NUL.
  Result<std::string> read_c_string(uint32_t rva, uint64_t max_length) const;

 private:
  ByteReader file_;
  DosHeader dos_;
  CoffHeader coff_;
  OptionalHeader optional_;
  std::vector<Section> sections_;
  uint64_t optional_header_offset_ = 0;
  uint64_t section_table_offset_ = 0;

  Status read_dos_header();
  Status read_nt_signature();
  Status read_coff_header();
  Status read_optional_header();
  Status read_data_directories();
  Status read_section_table();
  Status check_section_raw_data() const;
  Result<ByteReader> view_of(uint64_t offset, uint64_t length) const;
};

}  // namespace pp

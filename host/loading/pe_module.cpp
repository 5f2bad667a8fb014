// The PE loader of the 32-bit stand-in. load_pe_image() runs the steps below in this order; the
// first step that fails is the answer, and whatever was mapped so far is released with it.
//
//   check_module_kind        i386, DLL, executable image (PeFile::parse accepts only PE32)
//   check_image_layout       SizeOfImage, headers, sections and entry point fit together
//   refuse_imports           nothing imported, nothing delay-loaded
//   refuse_tls               no thread-local storage
//   map_image                SizeOfImage bytes of fresh zeroed memory
//   copy_headers_and_sections
//   apply_relocations        HIGHLOW and ABSOLUTE only, every target inside the image
//   resolve_exports          Linkage and ImportTable by name
//   protect_sections         each page as its sections ask (read, write, execute)
//   ModuleResources          the bitmaps, read from the same file bytes
#include "host/loading/pe_module.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "host/loading/image_regions.h"
#include "host/loading/module_resources.h"
#include "host/module_contract.h"
#include "host/base/message.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"
#include "host/readers/pe_relocations.h"

static_assert(sizeof(void*) == 4, "the PE loader maps 32-bit images and runs their code: build it for i386 only");

namespace pp {

namespace {

constexpr uint32_t kMaxImageSize = contract::kMaxImageBytes;
constexpr uint16_t kFileRelocationsStripped = 0x0001;

using EntryRoutine = int32_t(GAUGE_CALL*)(void* instance, uint32_t reason, void* reserved);

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The memory an image is mapped into; unmapped when it goes.
class ImageMapping {
 public:
  ImageMapping() = default;
  ImageMapping(void* address, size_t length) : address_(static_cast<uint8_t*>(address)), length_(length) {}
  ImageMapping(ImageMapping&& other) noexcept
      : address_(std::exchange(other.address_, nullptr)), length_(std::exchange(other.length_, 0)) {}
  ImageMapping& operator=(ImageMapping&& other) noexcept {
    std::swap(address_, other.address_);
    std::swap(length_, other.length_);
    return *this;
  }
  ~ImageMapping() {
    if (address_) munmap(address_, length_);
  }

  uint8_t* at(uint32_t rva) const { return address_ + rva; }
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(address_); }
  size_t length() const { return length_; }

 private:
  uint8_t* address_ = nullptr;
  size_t length_ = 0;
};

// Whether `length` bytes at `rva` lie inside an image of `image_size` bytes.
bool inside_image(uint64_t rva, uint64_t length, uint32_t image_size) {
  return rva <= image_size && length <= image_size - rva;
}

std::string section_label(size_t index, const Section& s) { return concat("section ", index, " (", Quoted{s.name}, ")"); }

Status check_module_kind(const PeFile& pe) {
  if (Status s = pe.check_i386_dll(); !s) return s;
  if ((pe.coff_header().characteristics & kFileExecutableImage) == 0) {
    return fail("not an executable image (characteristics ", Hex{pe.coff_header().characteristics},
                " lack the executable bit 0x2)");
  }
  return ok_status();
}

Status check_image_layout(const PeFile& pe) {
  const OptionalHeader& o = pe.optional_header();
  if (o.size_of_image == 0 || o.size_of_image > kMaxImageSize) {
    return fail("SizeOfImage ", Hex{o.size_of_image}, " is not between 1 byte and 64 MiB");
  }
  if (o.size_of_headers > o.size_of_image) {
    return fail("SizeOfHeaders ", Hex{o.size_of_headers}, " exceeds SizeOfImage ", Hex{o.size_of_image});
  }
  const auto& sections = pe.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (!inside_image(s.virtual_address, s.mapped_size(), o.size_of_image)) {
      return fail(section_label(i, s), " (rva ", Hex{s.virtual_address}, ", ", Hex{s.mapped_size()},
                  " bytes) does not fit in SizeOfImage ", Hex{o.size_of_image});
    }
  }
  if (o.address_of_entry_point != 0) {
    auto index = pe.section_index_of(o.address_of_entry_point);
    if (!index || (sections[*index].characteristics & kSectionExecute) == 0) {
      return fail("the entry point (rva ", Hex{o.address_of_entry_point}, ") is not in an executable section");
    }
  }
  return ok_status();
}

// A name from the file as it goes into the one-line list of imports: control characters become
// '?' and a long name is cut, as the readers do with the text they quote.
std::string printable(std::string_view name) {
  constexpr size_t kMaxShown = 64;
  std::string out;
  for (size_t i = 0; i < name.size() && i < kMaxShown; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    out += (c < 0x20 || c == 0x7F) ? '?' : name[i];
  }
  if (name.size() > kMaxShown) out += "...";
  return out;
}

std::string imported_name(const ImportedDll& dll, const ImportedFunction& f) {
  const std::string from = printable(dll.dll_name);
  return f.by_ordinal ? concat(from, "!#", f.ordinal) : concat(from, "!", printable(f.name));
}

// A module that needs another DLL cannot be served here, and a gauge never needs one. An import
// directory holding only the descriptor that ends the list imports nothing.
Status refuse_imports(const PeFile& pe) {
  auto dlls = read_imports(pe);
  if (!dlls) return context("import directory", dlls.error());
  std::string names;
  for (const ImportedDll& dll : dlls.value()) {
    if (dll.functions.empty()) names += (names.empty() ? "" : ", ") + printable(dll.dll_name);
    for (const ImportedFunction& f : dll.functions) names += (names.empty() ? "" : ", ") + imported_name(dll, f);
  }
  if (!names.empty()) return fail("imports ", names, " (a gauge module must import nothing)");
  if (DataDirectory delay = pe.data_directory(DataDirectoryIndex::kDelayImport); delay.present()) {
    return fail("has delay-load imports (directory at rva ", Hex{delay.rva}, "); a gauge module must import nothing");
  }
  return ok_status();
}

Status refuse_tls(const PeFile& pe) {
  if (DataDirectory tls = pe.data_directory(DataDirectoryIndex::kTls); tls.present()) {
    return fail("has a TLS directory (rva ", Hex{tls.rva}, "); a gauge module must not use thread-local storage");
  }
  return ok_status();
}

Result<ImageMapping> map_image(const PeFile& pe, const PeLoadOptions& options) {
  const size_t page = page_size();
  const size_t length = (size_t{pe.optional_header().size_of_image} + page - 1) / page * page;
  if (options.base && *options.base % page != 0) {
    return fail("cannot map the image at ", Hex{*options.base}, ": not a page boundary");
  }
  void* hint = options.base ? reinterpret_cast<void*>(*options.base) : nullptr;
  void* address = mmap(hint, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address == MAP_FAILED) return fail("cannot map ", Hex{length}, " bytes for the image: ", std::strerror(errno));
  ImageMapping image(address, length);
  if (options.base && image.address() != *options.base) {
    return fail("cannot map the image at ", Hex{*options.base}, ": that memory is in use");
  }
  return image;
}

// The mapping starts zeroed, so each section's tail beyond its file data stays zero.
// check_image_layout() made sure every section fits in the image.
Status copy_headers_and_sections(const PeFile& pe, ImageMapping& image) {
  const ByteReader& file = pe.file();
  auto copy = [&](uint64_t offset, uint64_t length, uint32_t rva, const std::string& what) -> Status {
    auto bytes = file.sub(offset, length);
    if (!bytes) return fail(what, " (offset ", Hex{offset}, ", ", Hex{length}, " bytes) is not all in the file");
    const std::vector<uint8_t> data = bytes->copy();
    std::memcpy(image.at(rva), data.data(), data.size());
    return ok_status();
  };
  const uint64_t headers = std::min<uint64_t>(pe.optional_header().size_of_headers, file.size());
  if (Status s = copy(0, headers, 0, "the headers"); !s) return s;
  const auto& sections = pe.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (s.file_backed_size() == 0) continue;  // all zero-filled; its file offset means nothing
    if (Status copied = copy(s.pointer_to_raw_data, s.file_backed_size(), s.virtual_address, section_label(i, s));
        !copied) {
      return copied;
    }
  }
  return ok_status();
}

// Adds the distance between where the image is and where it was linked for to every 32-bit word
// the relocation directory names.
Status apply_relocations(const PeFile& pe, ImageMapping& image) {
  const OptionalHeader& o = pe.optional_header();
  auto blocks = read_base_relocations(pe);
  if (!blocks) return context("base relocations", blocks.error());
  const uint32_t delta = static_cast<uint32_t>(image.address()) - o.image_base;
  if (delta != 0 && (blocks.value().empty() || (pe.coff_header().characteristics & kFileRelocationsStripped))) {
    return fail("has no base relocations, so it cannot be moved from its preferred base ", Hex{o.image_base},
                " to ", Hex{image.address()});
  }
  for (const RelocationBlock& block : blocks.value()) {
    for (size_t i = 0; i < block.entries.size(); ++i) {
      const Relocation& r = block.entries[i];
      if (r.type == kRelocationAbsolute) continue;
      const uint64_t target = uint64_t{block.page_rva} + r.offset;
      if (r.type != kRelocationHighLow) {
        return fail("relocation ", i, " of the block for page ", Hex{block.page_rva}, " (rva ", Hex{target},
                    ") has type ", r.type, "; only HIGHLOW (3) and ABSOLUTE (0) are supported");
      }
      if (!inside_image(target, 4, o.size_of_image)) {
        return fail("relocation ", i, " of the block for page ", Hex{block.page_rva}, " patches rva ", Hex{target},
                    ", outside the image (", Hex{o.size_of_image}, " bytes)");
      }
      uint32_t word;
      std::memcpy(&word, image.at(static_cast<uint32_t>(target)), 4);
      word += delta;
      std::memcpy(image.at(static_cast<uint32_t>(target)), &word, 4);
    }
  }
  return ok_status();
}

struct ExportedRecords {
  LinkageRecord* linkage = nullptr;
  ImportTableRecord* import_table = nullptr;
};

// A record the module exports, or null when it does not export the name (the host reports that).
template <class Record>
Result<Record*> exported_record(const ExportDirectory& exports, const char* name, const PeFile& pe,
                                const ImageMapping& image) {
  const ExportedSymbol* symbol = exports.find(name);
  if (!symbol) return static_cast<Record*>(nullptr);
  if (symbol->forwarded) return fail("export ", name, " is forwarded to ", Quoted{symbol->forwarder});
  if (!inside_image(symbol->rva, sizeof(Record), pe.optional_header().size_of_image)) {
    return fail("export ", name, " (rva ", Hex{symbol->rva}, ") leaves no room inside the image for its ",
                sizeof(Record), " bytes");
  }
  return reinterpret_cast<Record*>(image.at(symbol->rva));
}

Result<ExportedRecords> resolve_exports(const PeFile& pe, const ImageMapping& image) {
  auto exports = read_exports(pe);
  if (!exports) return context("export directory", exports.error());
  auto linkage = exported_record<LinkageRecord>(exports.value(), "Linkage", pe, image);
  if (!linkage) return linkage.error();
  auto import_table = exported_record<ImportTableRecord>(exports.value(), "ImportTable", pe, image);
  if (!import_table) return import_table.error();
  return ExportedRecords{linkage.value(), import_table.value()};
}

int section_protection(const Section& s) {
  return ((s.characteristics & kSectionRead) ? PROT_READ : 0) | ((s.characteristics & kSectionWrite) ? PROT_WRITE : 0) |
         ((s.characteristics & kSectionExecute) ? PROT_EXEC : 0);
}

// The headers are read-only, each section gets what it asks for, and a page two sections share
// (possible when SectionAlignment is below the page size) gets both; pages no section covers
// cannot be touched at all.
Status protect_sections(const PeFile& pe, ImageMapping& image) {
  const size_t page = page_size();
  std::vector<int> protection(image.length() / page, PROT_NONE);
  auto grant = [&](uint64_t rva, uint64_t length, int prot) {
    if (length == 0) return;
    for (uint64_t p = rva / page; p <= (rva + length - 1) / page; ++p) protection[p] |= prot;
  };
  grant(0, pe.optional_header().size_of_headers, PROT_READ);
  for (const Section& s : pe.sections()) grant(s.virtual_address, s.mapped_size(), section_protection(s));
  for (size_t first = 0; first < protection.size();) {
    size_t end = first;
    while (end < protection.size() && protection[end] == protection[first]) ++end;
    if (mprotect(image.at(static_cast<uint32_t>(first * page)), (end - first) * page, protection[first]) != 0) {
      return fail("cannot set the protection of image pages ", first, " to ", end - 1, ": ", std::strerror(errno));
    }
    first = end;
  }
  return ok_status();
}

class PeImageModule final : public PeModule {
 public:
  PeImageModule(std::string path, ImageMapping image, ModuleResources resources, ExportedRecords records,
                EntryRoutine entry, uint32_t image_size, uint32_t preferred_base, std::vector<MemoryRegion> regions)
      : path_(std::move(path)),
        image_(std::move(image)),
        resources_(std::move(resources)),
        records_(records),
        entry_(entry),
        image_size_(image_size),
        preferred_base_(preferred_base),
        regions_(std::move(regions)) {}

  const std::string& path() const override { return path_; }
  LinkageRecord* linkage() override { return records_.linkage; }
  ImportTableRecord* import_table() override { return records_.import_table; }
  Result<Image> bitmap(uint32_t resource) override { return resources_.image(resource); }

  const void* entry_routine() const override { return reinterpret_cast<const void*>(entry_); }
  void* instance() const override { return reinterpret_cast<void*>(base()); }
  const std::vector<MemoryRegion>& regions() const override { return regions_; }
  std::optional<uintptr_t> image_offset(const void* p) const override { return offset_in_image(base(), image_size_, p); }
  // The first byte must be in the image even when the range is empty, as for the native loader.
  bool owns(const void* p, size_t size) const override { return lies_in_image(base(), image_size_, p, size); }

  uintptr_t base() const override { return image_.address(); }
  uint32_t image_size() const override { return image_size_; }
  uint32_t preferred_base() const override { return preferred_base_; }

 private:
  std::string path_;
  ImageMapping image_;
  ModuleResources resources_;
  ExportedRecords records_;
  EntryRoutine entry_;
  uint32_t image_size_;
  uint32_t preferred_base_;
  std::vector<MemoryRegion> regions_;
};

}  // namespace

Result<std::unique_ptr<PeModule>> load_pe_image(const std::string& path, std::vector<uint8_t> bytes,
                                                const PeLoadOptions& options) {
  auto failed = [&](const Error& e) { return Error{path + ": " + e.message}; };
  ImageMapping image;
  ExportedRecords records;
  EntryRoutine entry = nullptr;
  uint32_t image_size = 0;
  uint32_t preferred_base = 0;
  std::vector<MemoryRegion> regions;
  {
    auto parsed = PeFile::parse(std::span<const uint8_t>(bytes));
    if (!parsed) return failed(parsed.error());
    const PeFile& pe = parsed.value();
    for (Status (*check)(const PeFile&) : {check_module_kind, check_image_layout, refuse_imports, refuse_tls}) {
      if (Status s = check(pe); !s) return failed(s.error());
    }
    auto mapped = map_image(pe, options);
    if (!mapped) return failed(mapped.error());
    image = std::move(mapped).value();
    if (Status s = copy_headers_and_sections(pe, image); !s) return failed(s.error());
    if (Status s = apply_relocations(pe, image); !s) return failed(s.error());
    auto exported = resolve_exports(pe, image);
    if (!exported) return failed(exported.error());
    records = exported.value();
    if (Status s = protect_sections(pe, image); !s) return failed(s.error());
    const OptionalHeader& o = pe.optional_header();
    if (o.address_of_entry_point != 0) entry = reinterpret_cast<EntryRoutine>(image.at(o.address_of_entry_point));
    image_size = o.size_of_image;
    preferred_base = o.image_base;
    regions = image_regions(pe, image.address());
  }
  // The headers and sections are copied out, so the bytes can go to the resource reader.
  auto resources = ModuleResources::from_bytes(std::move(bytes));
  if (!resources) return failed(resources.error());
  return std::unique_ptr<PeModule>(new PeImageModule(path, std::move(image), std::move(resources).value(), records,
                                                     entry, image_size, preferred_base, std::move(regions)));
}

Result<std::unique_ptr<LoadedModule>> load_pe_module(const std::string& gau_path) {
  auto bytes = read_file(gau_path);
  if (!bytes) return Error{gau_path + ": " + bytes.error().message};
  auto loaded = load_pe_image(gau_path, std::move(bytes).value());
  if (!loaded) return loaded.error();
  return std::unique_ptr<LoadedModule>(std::move(loaded).value());
}

}  // namespace pp

// The bytes of a shipped module, with the means to corrupt its records where they lie: virtual
// addresses (as the records store them) are turned into file offsets, and a scratch area inside
// the file (the background bitmap's pixels) takes records a test makes up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/inspection/gau_inspection.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_resources.h"

namespace pp::test {

inline std::filesystem::path dist_module(const std::string& name) {
  return std::filesystem::path(PP_DIST_DIR) / name;
}

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModuleImage {
 public:
  explicit ModuleImage(const std::string& dist_name)
      : name_(dist_name), bytes_(file_bytes(dist_module(dist_name))) {
    if (bytes_.empty()) {
      ADD_FAILURE() << dist_module(dist_name) << " is missing or empty: build the modules first";
      return;
    }
    auto pe = PeFile::parse(bytes_);
    if (!pe) {
      ADD_FAILURE() << dist_name << ": " << pe.error().message;
      return;
    }
    base_ = pe.value().optional_header().image_base;
    auto resources = read_resources(pe.value());
    const Resource* face = resources ? find_resource(resources.value(), kResourceTypeBitmap, 0x1000) : nullptr;
    if (!face) {
      ADD_FAILURE() << dist_name << " has no background bitmap to use as scratch space";
      return;
    }
    // Past the bitmap header and palette: pixels only.
    scratch_ = base_ + face->data_rva + 2048;
    scratch_end_ = base_ + face->data_rva + face->size;
    auto declared = inspection::inspect_module(bytes_, dist_name);
    if (!declared) {
      ADD_FAILURE() << dist_name << ": " << declared.error().message;
      return;
    }
    declared_ = std::move(declared).value();
  }

  // The module as it was read before any change.
  const inspection::Inspection& declared() const { return declared_; }
  const inspection::Gauge& gauge() const { return declared_.gauges.at(0); }
  const inspection::Element& element(size_t index) const { return gauge().elements.at(index); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t base() const { return base_; }

  size_t offset_of(uint32_t va) const {
    auto pe = PeFile::parse(bytes_);
    auto offset = pe.value().rva_to_offset(va - base_, 4);
    if (!offset) {
      ADD_FAILURE() << "test bug: " << std::hex << va << " is not in the file";
      return 0;
    }
    return static_cast<size_t>(offset.value());
  }

  void put_u32(uint32_t va, uint32_t value) { std::memcpy(&bytes_[offset_of(va)], &value, 4); }
  uint32_t get_u32(uint32_t va) const {
    uint32_t value = 0;
    std::memcpy(&value, &bytes_[offset_of(va)], 4);
    return value;
  }
  // Copies `size` bytes of the image from `from` to `to`.
  void copy(uint32_t to, uint32_t from, uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; i += 4) {
      const uint32_t word = get_u32(from + i);
      std::memcpy(&data[i], &word, std::min<uint32_t>(4, size - i));
    }
    put_bytes(to, data);
  }
  void put_bytes(uint32_t va, const std::vector<uint8_t>& data) {
    std::memcpy(&bytes_[offset_of(va)], data.data(), data.size());
  }

  // Replaces the first occurrence of `from` in the file by `to` (of the same length).
  void replace_text(const std::string& from, const std::string& to) {
    auto at = std::search(bytes_.begin(), bytes_.end(), from.begin(), from.end());
    if (at == bytes_.end() || from.size() != to.size()) {
      ADD_FAILURE() << "test bug: cannot replace " << from;
      return;
    }
    std::copy(to.begin(), to.end(), at);
  }

  // Room for made-up records: `size` bytes of the scratch area, 4-byte aligned.
  uint32_t allocate(uint32_t size) {
    const uint32_t at = scratch_;
    scratch_ += (size + 3) & ~3u;
    if (scratch_ > scratch_end_) ADD_FAILURE() << "test bug: scratch area exhausted";
    return at;
  }

  // A NUL-terminated text of the test's choosing (a gauge name, say); returns its address.
  uint32_t add_text(const std::string& text) {
    const uint32_t at = allocate(static_cast<uint32_t>(text.size() + 1));
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    put_bytes(at, bytes);
    return at;
  }

  // A static image element with the given child list (0 for none), owned by the gauge.
  uint32_t add_element(uint32_t child_list) {
    const uint32_t at = allocate(60);
    put_bytes(at, std::vector<uint8_t>(60, 0));
    put_u32(at + 4, 0x1000);
    put_u32(at + 32, gauge().address);
    put_u32(at + 40, child_list);
    return at;
  }

  // A null-terminated list of element addresses.
  uint32_t add_list(const std::vector<uint32_t>& entries) {
    const uint32_t at = allocate(static_cast<uint32_t>(4 * (entries.size() + 1)));
    for (size_t i = 0; i < entries.size(); ++i) put_u32(at + static_cast<uint32_t>(4 * i), entries[i]);
    put_u32(at + static_cast<uint32_t>(4 * entries.size()), 0);
    return at;
  }

  // Appends a section of `size` zero bytes (a multiple of 4) with the given characteristics and
  // returns its address: a place for records where the test decides what the loader allows. A
  // `mapped` size beyond `size` is zero-filled in memory.
  uint32_t add_section(uint32_t characteristics, uint32_t size = 0x400, uint32_t mapped = 0) {
    make_room_for_a_section_header();
    auto pe = PeFile::parse(bytes_);
    const OptionalHeader o = pe.value().optional_header();
    const std::vector<Section> sections = pe.value().sections();
    const uint64_t entry = pe.value().section_table_offset() + 40 * sections.size();
    uint32_t end = 0;
    for (const Section& s : sections) end = std::max(end, s.virtual_address + s.mapped_size());
    auto align = [](uint64_t value, uint32_t to) { return static_cast<uint32_t>((value + to - 1) / to * to); };
    const uint32_t rva = align(end, o.section_alignment);
    const uint32_t raw = align(bytes_.size(), o.file_alignment);
    if (entry + 40 > o.size_of_headers) ADD_FAILURE() << "test bug: no room for another section header";
    bytes_.resize(raw + align(size, o.file_alignment), 0);
    mapped = std::max(mapped, size);
    const uint32_t fields[] = {mapped, rva, align(size, o.file_alignment), raw, 0, 0, 0, characteristics};
    std::memcpy(&bytes_[entry], ".test\0\0\0", 8);
    std::memcpy(&bytes_[entry + 8], fields, sizeof fields);
    const uint16_t count = static_cast<uint16_t>(sections.size() + 1);
    const uint64_t coff = pe.value().dos_header().e_lfanew + 4;
    std::memcpy(&bytes_[coff + 2], &count, 2);
    const uint32_t image_size = align(uint64_t{rva} + mapped, o.section_alignment);
    std::memcpy(&bytes_[coff + 20 + 56], &image_size, 4);  // SizeOfImage in the optional header
    return base_ + rva;
  }

  // Lean modules fill their headers' file block: grow the headers by one block, moving every
  // section's bytes along, when the section table has no room for one more entry.
  void make_room_for_a_section_header() {
    auto pe = PeFile::parse(bytes_);
    const OptionalHeader o = pe.value().optional_header();
    const std::vector<Section> sections = pe.value().sections();
    const uint64_t entry = pe.value().section_table_offset() + 40 * sections.size();
    if (entry + 40 <= o.size_of_headers) return;
    const uint32_t grown = o.size_of_headers + o.file_alignment;
    for (const Section& s : sections) {
      if (s.virtual_address < grown) ADD_FAILURE() << "test bug: the headers cannot grow below " << s.name;
    }
    bytes_.insert(bytes_.begin() + o.size_of_headers, o.file_alignment, 0);
    const uint64_t coff = pe.value().dos_header().e_lfanew + 4;
    std::memcpy(&bytes_[coff + 20 + 60], &grown, 4);  // SizeOfHeaders in the optional header
    for (size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].pointer_to_raw_data == 0) continue;
      const uint32_t moved = sections[i].pointer_to_raw_data + o.file_alignment;
      std::memcpy(&bytes_[pe.value().section_table_offset() + 40 * i + 20], &moved, 4);
    }
  }

  // Sets the characteristics of the section holding `va` to `characteristics`.
  void set_section_characteristics(uint32_t va, uint32_t characteristics) {
    auto pe = PeFile::parse(bytes_);
    auto index = pe.value().section_index_of(va - base_);
    if (!index) {
      ADD_FAILURE() << "test bug: " << std::hex << va << " is in no section";
      return;
    }
    const uint64_t entry = pe.value().section_table_offset() + 40 * *index;
    std::memcpy(&bytes_[entry + 36], &characteristics, 4);
  }

  // The name of the section holding `va`.
  std::string section_name(uint32_t va) const {
    auto pe = PeFile::parse(bytes_);
    auto index = pe.value().section_index_of(va - base_);
    return index ? pe.value().sections()[*index].name : std::string();
  }

  Result<inspection::Inspection> inspect() const { return inspection::inspect_module(bytes_, name_); }

 private:
  std::string name_;
  std::vector<uint8_t> bytes_;
  uint32_t base_ = 0;
  uint32_t scratch_ = 0;
  uint32_t scratch_end_ = 0;
  inspection::Inspection declared_;
};

// Byte positions and sizes in the 32-bit records, as the gauges declare them.
inline constexpr uint32_t kLinkageModuleId = 0, kLinkageHeaders = 24;
inline constexpr uint32_t kImportTableId = 0;
inline constexpr uint32_t kHeaderName = 4, kHeaderElementList = 8, kHeaderRoutines = 12, kGaugeHeaderSize = 88;
inline constexpr uint32_t kElementKind = 0, kElementImage = 4, kElementChildList = 40, kElementFailureList = 44;
inline constexpr uint32_t kStaticImageSize = 80, kIconStateCount = 112;
inline constexpr uint32_t kNeedleTable = 112, kNeedleTableRows = 116, kNeedleHostOwned = 124, kNeedleSize = 224;
inline constexpr uint32_t kTableRowSize = 24;
inline constexpr uint32_t kMouseRectSize = 44, kMouseHandler = 36;

// Where the records of the module's one gauge lie as it was read.
inline uint32_t linkage(const ModuleImage& m) { return m.base() + m.declared().linkage.rva; }
inline uint32_t header(const ModuleImage& m) { return m.gauge().address; }
inline uint32_t background(const ModuleImage& m) { return m.element(0).address; }
inline uint32_t needle(const ModuleImage& m) { return m.element(1).address; }

}  // namespace pp::test

// The module's bytes as the loader would map them at the preferred base: records are read at
// the virtual addresses the file stores (no relocation applied), every read bounds-checked, and
// each record must lie where the loader lets the host use it: in a section the host can read
// (the file's headers count as read-only), a writable one where the host writes into the record,
// and code addresses in an executable section.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "host/inspection/gau_inspection.h"
#include "host/readers/byte_reader.h"
#include "host/readers/pe_file.h"
#include "host/base/result.h"

namespace pp::inspection {

// Fields of a record already known to hold them (a short read gives 0).
inline double f64(const ByteReader& r, uint64_t offset) {
  return std::bit_cast<double>(r.u64(offset).value_or(0));
}
inline uint32_t u32(const ByteReader& r, uint64_t offset) { return r.u32(offset).value_or(0); }
inline int32_t i32(const ByteReader& r, uint64_t offset) { return r.i32(offset).value_or(0); }
inline Point point(const ByteReader& r, uint64_t offset) { return {i32(r, offset), i32(r, offset + 4)}; }

// What the host does with a record.
enum class Use { kRead, kWrite };

class ImageView {
 public:
  explicit ImageView(const PeFile& pe) : pe_(pe), base_(pe.optional_header().image_base) {}

  uint32_t base() const { return base_; }
  uint32_t address_of(uint32_t rva) const { return base_ + rva; }

  // The `size` bytes of the record at virtual address `va`, all of them from the file. The host
  // uses the record as `use` says, over `extent` bytes when that is more than `size` (the fields
  // it owns, which are not read here).
  Result<ByteReader> record(uint32_t va, uint32_t size, const std::string& what, Use use = Use::kRead,
                            uint32_t extent = 0) const;
  // Everything from `va` to the end of the file-backed part of its section, which the host reads.
  Result<ByteReader> rest_of_section(uint32_t va, const std::string& what) const;
  // True when the section holding `va` goes on in memory, zero-filled, after `length` bytes.
  bool zero_filled_after(uint32_t va, uint64_t length) const;
  // True when `va` lies in a section the loader maps executable.
  bool in_code(uint32_t va) const;

 private:
  Result<uint32_t> rva_of(uint32_t va, const std::string& what) const;
  // Why the host cannot use `extent` bytes at `rva` as `use` says, or success.
  Status check_use(uint32_t rva, uint32_t extent, Use use, const std::string& what) const;

  const PeFile& pe_;
  uint32_t base_;
};

}  // namespace pp::inspection

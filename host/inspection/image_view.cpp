/*
 * Turns the virtual addresses stored in a PE file into bounds-checked byte readers. An address
 * first passes rva_of, which rejects null and anything outside the image; then the bytes are found
 * in the file, and check_use compares the section's flags and mapped size with what the host does
 * there. Failures come back as messages that start with the caller's label for the record.
 */
#include "host/inspection/image_view.h"

#include <algorithm>

#include "host/base/message.h"

namespace pp::inspection {

Result<ByteReader> ImageView::record(uint32_t va, uint32_t size, const std::string& what, Use use,
                                     uint32_t extent) const {
  auto rva = rva_of(va, what);
  if (!rva) return rva.error();
  auto where = pe_.locate(rva.value());
  if (!where) return fail(what, " at ", Hex{va}, ": ", where.error().message);
  if (where.value().available < size) {
    return fail(what, " at ", Hex{va}, " (", size, " bytes) runs past the end of its section");
  }
  // The file must hold `size` bytes, but memory must hold the larger of the two: size 16 with
  // extent 24 needs 16 bytes in the file and 24 in the mapped section.
  if (Status s = check_use(rva.value(), std::max(size, extent), use, what); !s) return s.error();
  return pe_.read_rva(rva.value(), size);
}

Result<ByteReader> ImageView::rest_of_section(uint32_t va, const std::string& what) const {
  auto rva = rva_of(va, what);
  if (!rva) return rva.error();
  auto bytes = pe_.read_rva_to_end(rva.value());
  if (!bytes) return fail(what, " at ", Hex{va}, ": ", bytes.error().message);
  if (Status s = check_use(rva.value(), 1, Use::kRead, what); !s) return s.error();
  return bytes;
}

bool ImageView::in_code(uint32_t va) const {
  if (va < base_) return false;
  auto index = pe_.section_index_of(va - base_);
  return index && (pe_.sections()[*index].characteristics & kSectionExecute) != 0;
}

Status ImageView::check_use(uint32_t rva, uint32_t extent, Use use, const std::string& what) const {
  const uint32_t va = address_of(rva);
  const auto index = pe_.section_index_of(rva);
  if (!index) {
    // The headers: mapped read-only.
    if (use == Use::kRead) return ok_status();
    return fail(what, " at ", Hex{va}, " lies in memory the host cannot write (the file's headers)");
  }
  const Section& section = pe_.sections()[*index];
  const bool readable = (section.characteristics & kSectionRead) != 0;
  const bool writable = (section.characteristics & kSectionWrite) != 0;
  if (!readable || (use == Use::kWrite && !writable)) {
    return fail(what, " at ", Hex{va}, " lies in memory the host cannot ", readable ? "write" : "read",
                " (section ", Quoted{section.name}, ")");
  }
  // Added in 64 bits, because a 32-bit sum near the top of the address space would wrap and pass.
  if (uint64_t{rva} + extent > uint64_t{section.virtual_address} + section.mapped_size()) {
    return fail(what, " at ", Hex{va}, " (", extent,
                " bytes with the fields the host owns) runs past the end of its section");
  }
  return ok_status();
}

bool ImageView::zero_filled_after(uint32_t va, uint64_t length) const {
  const uint32_t rva = va - base_;
  const auto index = pe_.section_index_of(rva);
  if (va < base_ || !index) return false;
  const Section& section = pe_.sections()[*index];
  // Strictly less: in a section of 0x200 mapped bytes, from its start, length 0x100 gives true and
  // 0x200 gives false.
  return uint64_t{rva} + length < uint64_t{section.virtual_address} + section.mapped_size();
}

Result<uint32_t> ImageView::rva_of(uint32_t va, const std::string& what) const {
  if (va == 0) return fail(what, " is null");
  // Wraps when va is below the base; the va < base_ test below rejects that case.
  const uint32_t rva = va - base_;
  const bool in_headers = rva < pe_.optional_header().size_of_headers;
  if (va < base_ || (!pe_.section_index_of(rva) && !in_headers)) {
    return fail(what, " at ", Hex{va}, " lies outside the image");
  }
  return rva;
}

}  // namespace pp::inspection

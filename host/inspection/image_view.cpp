#include "host/inspection/image_view.h"

#include "host/readers/message.h"

namespace pp::inspection {

Result<ByteReader> ImageView::record(uint32_t va, uint32_t size, const std::string& what) const {
  auto rva = rva_of(va, what);
  if (!rva) return rva.error();
  auto where = pe_.locate(rva.value());
  if (!where) return fail(what, " at ", Hex{va}, ": ", where.error().message);
  if (where.value().available < size) {
    return fail(what, " at ", Hex{va}, " (", size, " bytes) runs past the end of its section");
  }
  return pe_.read_rva(rva.value(), size);
}

Result<ByteReader> ImageView::rest_of_section(uint32_t va, const std::string& what) const {
  auto rva = rva_of(va, what);
  if (!rva) return rva.error();
  auto bytes = pe_.read_rva_to_end(rva.value());
  if (!bytes) return fail(what, " at ", Hex{va}, ": ", bytes.error().message);
  return bytes;
}

bool ImageView::in_code(uint32_t va) const {
  if (va < base_) return false;
  auto index = pe_.section_index_of(va - base_);
  return index && (pe_.sections()[*index].characteristics & kSectionExecute) != 0;
}

Result<uint32_t> ImageView::rva_of(uint32_t va, const std::string& what) const {
  if (va == 0) return fail(what, " is null");
  const uint32_t rva = va - base_;
  const bool in_headers = rva < pe_.optional_header().size_of_headers;
  if (va < base_ || (!pe_.section_index_of(rva) && !in_headers)) {
    return fail(what, " at ", Hex{va}, " lies outside the image");
  }
  return rva;
}

}  // namespace pp::inspection

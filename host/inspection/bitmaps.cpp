// The module's bitmaps: each one's header shown as the file states it, and each decoded (within
// a budget of pixels) to tell whether the host can load it.
#include <algorithm>

#include "host/inspection/module_reading.h"
#include "host/readers/bmp_reader.h"
#include "host/base/message.h"

namespace pp::inspection {
namespace {

// The fields shown for a bitmap, from its header alone: they are worth showing even when the
// bitmap cannot be decoded.
void read_bitmap_header(const ByteReader& dib, BitmapInfo& b) {
  b.header_size = u32(dib, 0);
  if (b.header_size == 12 && dib.contains(0, 12)) {
    b.width = u32(dib, 4) & 0xFFFF;
    b.height = u32(dib, 4) >> 16;
    b.bits_per_pixel = u32(dib, 8) >> 16;
  } else if (b.header_size >= 40 && dib.contains(0, 20)) {
    const int64_t width = i32(dib, 4);
    const int64_t height = i32(dib, 8);
    b.width = static_cast<uint32_t>(width < 0 ? -width : width);
    b.height = static_cast<uint32_t>(height < 0 ? -height : height);
    b.top_down = height < 0;
    b.bits_per_pixel = u32(dib, 12) >> 16;
    b.compression = u32(dib, 16);
  } else {
    b.problem = concat("its header (", b.header_size, " bytes stated, ", dib.size(),
                       " present) is not one of the bitmap headers");
  }
}

}  // namespace

Status read_bitmaps(ModuleReading& m) {
  auto resources = read_resources(m.pe);
  if (!resources) return context("resources", resources.error());
  uint64_t budget = kMaxDecodedPixels;
  uint64_t unlisted = 0;
  for (const Resource& res : resources.value()) {
    if (res.type.is(kResourceTypeVersion)) m.versions.push_back(res);
    if (!res.type.is(kResourceTypeBitmap)) continue;
    if (!res.name.is_name && res.language.is(kLanguageEnglishUs)) m.loadable_bitmaps.push_back(res.name.id);
    if (m.out.bitmaps.size() == kMaxListed) {
      ++unlisted;
      continue;
    }
    BitmapInfo b;
    b.resource = res.name.is_name ? 0 : res.name.id;
    if (res.name.is_name) b.resource_name = res.name.name;
    b.language = res.language.is_name ? 0 : res.language.id;
    auto bytes = resource_bytes(m.pe, res);
    if (!bytes) return bytes.error();
    read_bitmap_header(bytes.value(), b);
    const uint64_t pixels = uint64_t{b.width} * b.height;
    if (b.problem.empty() && pixels <= budget) {
      budget -= pixels;
      auto decoded = decode_dib(bytes.value());
      b.decoded = true;
      if (!decoded) b.problem = decoded.error().message;
    }
    m.out.bitmaps.push_back(std::move(b));
  }
  if (unlisted != 0) {
    m.note(concat("the module holds ", kMaxListed + unlisted, " bitmaps; the first ", kMaxListed,
                  " are listed"));
  }
  std::sort(m.loadable_bitmaps.begin(), m.loadable_bitmaps.end());
  return ok_status();
}

}  // namespace pp::inspection

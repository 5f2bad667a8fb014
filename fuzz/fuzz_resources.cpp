// Fuzz target: the resource tree of a PE image, every VERSIONINFO and every bitmap in it. An
// input that is not a PE image is read as the bytes of a VERSIONINFO resource, so the version
// reader is reached directly too.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "host/readers/bmp_reader.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_resources.h"
#include "host/readers/version_info.h"

namespace {

void check_version_info(const pp::ByteReader& bytes) {
  auto info = pp::parse_version_info(bytes);
  if (!pp::fuzz::succeeded(info)) return;
  if (info.value().fixed) {
    PP_FUZZ_CHECK(info.value().fixed->signature == pp::kFixedFileInfoSignature);
  }
}

void check_bitmap(const pp::ByteReader& bytes) {
  auto bitmap = pp::decode_dib(bytes);
  if (!pp::fuzz::succeeded(bitmap)) return;
  const pp::Bitmap& b = bitmap.value();
  PP_FUZZ_CHECK(b.width > 0 && b.width <= pp::kMaxBitmapSide);
  PP_FUZZ_CHECK(b.height > 0 && b.height <= pp::kMaxBitmapSide);
  PP_FUZZ_CHECK(b.pixels.size() == static_cast<size_t>(b.width) * static_cast<size_t>(b.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  auto parsed = pp::PeFile::parse(input);
  if (!pp::fuzz::succeeded(parsed)) {
    check_version_info(pp::ByteReader(input));
    return 0;
  }
  const pp::PeFile& pe = parsed.value();
  auto resources = pp::read_resources(pe);
  if (!pp::fuzz::succeeded(resources)) return 0;
  PP_FUZZ_CHECK(resources.value().size() <= size / 8);
  for (const pp::Resource& r : resources.value()) {
    auto bytes = pp::resource_bytes(pe, r);
    if (!pp::fuzz::succeeded(bytes)) continue;
    PP_FUZZ_CHECK(bytes.value().size() == r.size);
    if (r.type.is(pp::kResourceTypeVersion)) check_version_info(bytes.value());
    if (r.type.is(pp::kResourceTypeBitmap)) check_bitmap(bytes.value());
  }
  return 0;
}

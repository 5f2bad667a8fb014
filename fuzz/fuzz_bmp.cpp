// Fuzz target: BMP files and packed DIBs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "host/readers/bmp_reader.h"

// Decodes the input as a bitmap and checks that the dimensions, pixels, indices and palette of an
// accepted one agree; for a rejected input only the error message is checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bitmap = pp::decode_bmp(pp::ByteReader(std::span<const uint8_t>(data, size)));
  if (!pp::fuzz::succeeded(bitmap)) return 0;
  const pp::Bitmap& b = bitmap.value();
  // Both sides are widened before multiplying, and the product is used only after each side has
  // passed its range check.
  const size_t count = static_cast<size_t>(b.width) * static_cast<size_t>(b.height);
  PP_FUZZ_CHECK(b.width > 0 && b.width <= pp::kMaxBitmapSide);
  PP_FUZZ_CHECK(b.height > 0 && b.height <= pp::kMaxBitmapSide);
  PP_FUZZ_CHECK(count <= pp::kMaxBitmapPixels);
  PP_FUZZ_CHECK(b.pixels.size() == count);
  if (b.bits_per_pixel <= 8) {
    PP_FUZZ_CHECK(b.indices.size() == count);
    PP_FUZZ_CHECK(!b.palette.empty() && b.palette.size() <= (size_t{1} << b.bits_per_pixel));
    for (size_t i = 0; i < count; ++i) {
      // Must come before the next check, which uses this index to subscript the palette.
      PP_FUZZ_CHECK(b.indices[i] < b.palette.size());
      PP_FUZZ_CHECK(b.pixels[i] == b.palette[b.indices[i]]);
    }
  } else {
    PP_FUZZ_CHECK(b.indices.empty() && b.palette.empty());
  }
  return 0;
}

// The BMP Suite against its reference PNGs (decoded with cairo): built natively only.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "host/readers/bmp_reader.h"
#include "tests/readers/test_support.h"
#include "tests/support/testdata.h"

namespace pp {
namespace {

namespace fs = std::filesystem;

fs::path suite_dir() { return testing::testdata_dir() / "bmpsuite"; }

// A reference image: colour per pixel, and whether the pixel is fully opaque (only opaque
// pixels are compared; the reader has no alpha). Cairo reduces 16-bit samples to 8 bits by
// dropping the low byte, where the reader rounds, so those references may differ by one.
struct Reference {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  std::vector<bool> opaque;
  int tolerance = 0;
};

// The sample depth recorded in a PNG's header (byte 24, inside IHDR).
int png_bit_depth(const fs::path& path) {
  const std::vector<uint8_t> bytes = test::read_file(path);
  return bytes.size() > 24 ? bytes[24] : 0;
}

std::optional<Reference> load_png(const fs::path& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  Reference r;
  r.tolerance = png_bit_depth(path) == 16 ? 1 : 0;
  r.width = cairo_image_surface_get_width(surface);
  r.height = cairo_image_surface_get_height(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < r.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < r.width; ++x) {
      const uint32_t p = row[x];
      const bool opaque = format != CAIRO_FORMAT_ARGB32 || (p >> 24) == 0xFF;
      r.pixels.push_back(
          {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
      r.opaque.push_back(opaque);
    }
  }
  cairo_surface_destroy(surface);
  return r;
}

// Which reference rendering shows each suite file: the suite names references after the
// plainest file of each picture. Pixels an RLE stream leaves undefined take palette index 0,
// as in the "-0" references. Files with no entry have no reference (rgb24prof2.bmp carries a
// colour profile that swaps red and green; the reader does not apply profiles).
const std::map<std::string, std::string> kReferenceFor = {
    {"g/pal1.bmp", "pal1"},
    {"g/pal1bg.bmp", "pal1bg"},
    {"g/pal1wb.bmp", "pal1"},
    {"g/pal4.bmp", "pal4"},
    {"g/pal4gs.bmp", "pal4gs"},
    {"g/pal4rle.bmp", "pal4"},
    {"g/pal8-0.bmp", "pal8"},
    {"g/pal8.bmp", "pal8"},
    {"g/pal8gs.bmp", "pal8gs"},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e"},
    {"g/pal8os2.bmp", "pal8"},
    {"g/pal8rle.bmp", "pal8"},
    {"g/pal8topdown.bmp", "pal8"},
    {"g/pal8v4.bmp", "pal8"},
    {"g/pal8v5.bmp", "pal8"},
    {"g/pal8w124.bmp", "pal8w124"},
    {"g/pal8w125.bmp", "pal8w125"},
    {"g/pal8w126.bmp", "pal8w126"},
    {"g/rgb16-565.bmp", "rgb16-565"},
    {"g/rgb16-565pal.bmp", "rgb16-565"},
    {"g/rgb16.bmp", "rgb16"},
    {"g/rgb16bfdef.bmp", "rgb16"},
    {"g/rgb24.bmp", "rgb24"},
    {"g/rgb24pal.bmp", "rgb24"},
    {"g/rgb32.bmp", "rgb24"},
    {"g/rgb32bf.bmp", "rgb24"},
    {"g/rgb32bfdef.bmp", "rgb24"},
    {"q/pal1p1.bmp", "pal1p1"},
    {"q/pal2.bmp", "pal2"},
    {"q/pal2color.bmp", "pal2color"},
    {"q/pal4rlecut.bmp", "pal4rlecut-0"},
    {"q/pal4rletrns.bmp", "pal4rletrns-0"},
    {"q/pal8offs.bmp", "pal8"},
    {"q/pal8os2-hs.bmp", "pal8"},
    {"q/pal8os2-sz.bmp", "pal8"},
    {"q/pal8os2sp.bmp", "pal8"},
    {"q/pal8os2v2.bmp", "pal8"},
    {"q/pal8os2v2-16.bmp", "pal8"},
    {"q/pal8os2v2-40sz.bmp", "pal8"},
    {"q/pal8os2v2-sz.bmp", "pal8"},
    {"q/pal8oversizepal.bmp", "pal8"},
    {"q/pal8rlecut.bmp", "pal8rlecut-0"},
    {"q/pal8rletrns.bmp", "pal8rletrns-0"},
    {"q/rgb16-231.bmp", "rgb16-231"},
    {"q/rgb16-3103.bmp", "rgb16-3103"},
    {"q/rgb16faketrns.bmp", "rgb16faketrns"},
    {"q/rgb24largepal.bmp", "rgb24"},
    {"q/rgb24lprof.bmp", "rgb24"},
    {"q/rgb24prof.bmp", "rgb24"},
    {"q/rgb32-7187.bmp", "rgb32-7187"},
    {"q/rgb32-xbgr.bmp", "rgb24"},
    {"q/rgb32fakealpha.bmp", "rgb24"},
    {"q/rgb32h52.bmp", "rgb24"},
    {"q/rgba16-1924.bmp", "rgba16-1924"},
    {"q/rgba16-4444.bmp", "rgba16-4444"},
    {"q/rgba16-5551.bmp", "rgba16-5551"},
    {"q/rgba32-1.bmp", "rgba32"},
    {"q/rgba32-1010102.bmp", "rgba32-1010102"},
    {"q/rgba32-2.bmp", "rgba32"},
    {"q/rgba32-61754.bmp", "rgba32-61754"},
    {"q/rgba32-81284.bmp", "rgba32-81284"},
    {"q/rgba32abf.bmp", "rgba32"},
    {"q/rgba32h56.bmp", "rgba32"},
};

// Compares a decoded bitmap with its reference: same size, same colour at every opaque pixel.
::testing::AssertionResult matches(const Bitmap& b, const Reference& r) {
  if (b.width != r.width || b.height != r.height) {
    return ::testing::AssertionFailure()
           << "size " << b.width << "x" << b.height << ", reference " << r.width << "x" << r.height;
  }
  int compared = 0;
  for (size_t i = 0; i < r.pixels.size(); ++i) {
    if (!r.opaque[i]) continue;
    ++compared;
    const Rgb& got = b.pixels[i];
    const Rgb& want = r.pixels[i];
    auto near = [&](uint8_t a, uint8_t b) { return std::abs(int{a} - int{b}) <= r.tolerance; };
    if (!near(got.r, want.r) || !near(got.g, want.g) || !near(got.b, want.b)) {
      return ::testing::AssertionFailure()
             << "pixel (" << i % static_cast<size_t>(r.width) << ", "
             << i / static_cast<size_t>(r.width) << ") is " << int{got.r} << "," << int{got.g}
             << "," << int{got.b} << ", reference " << int{want.r} << "," << int{want.g} << ","
             << int{want.b};
    }
  }
  if (compared == 0) return ::testing::AssertionFailure() << "no opaque reference pixel";
  return ::testing::AssertionSuccess();
}

Reference reference_for(const std::string& name) {
  auto png = load_png(suite_dir() / "reference" / (kReferenceFor.at(name) + ".png"));
  EXPECT_TRUE(png.has_value()) << "reference for " << name << " does not load";
  return png.value_or(Reference{});
}

TEST(BmpSuiteReference, EveryGoodFileDecodesToItsReferenceOrIsUnsupported) {
  PP_SKIP_WITHOUT_TESTDATA(suite_dir() / "g");
  const auto files = test::files_in(suite_dir() / "g");
  ASSERT_FALSE(files.empty()) << "no files at " << suite_dir() / "g";
  for (const fs::path& file : files) {
    const std::string name = "g/" + file.filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(kReferenceFor.count(name)) << "no reference listed";
    auto bitmap = decode_bmp_file(ByteReader(test::read_file(file)));
    const bool required = name.starts_with("g/pal8") || name.starts_with("g/rgb24");
    if (!bitmap) {
      EXPECT_FALSE(required) << bitmap.error().message;
      EXPECT_TRUE(bitmap.error().message.starts_with("unsupported")) << bitmap.error().message;
      continue;
    }
    EXPECT_TRUE(matches(bitmap.value(), reference_for(name)));
  }
}

TEST(BmpSuiteReference, QuestionableFilesMatchTheirReferenceWhenDecoded) {
  PP_SKIP_WITHOUT_TESTDATA(suite_dir() / "q");
  const auto files = test::files_in(suite_dir() / "q");
  ASSERT_FALSE(files.empty()) << "no files at " << suite_dir() / "q";
  for (const fs::path& file : files) {
    const std::string name = "q/" + file.filename().string();
    SCOPED_TRACE(name);
    auto bitmap = decode_bmp_file(ByteReader(test::read_file(file)));
    if (!bitmap) {
      EXPECT_TRUE(test::well_formed_message(bitmap.error().message));
      continue;
    }
    if (kReferenceFor.count(name)) {
      EXPECT_TRUE(matches(bitmap.value(), reference_for(name)));
    }
  }
}

}  // namespace
}  // namespace pp

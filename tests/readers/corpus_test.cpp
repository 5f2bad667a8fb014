// The readers over files nobody here wrote: the PE proof-of-concept corpus and the BMP Suite
// (shared test data, never copied into the project), and our own regression files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/readers/bmp_reader.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"
#include "host/readers/pe_relocations.h"
#include "host/readers/pe_resources.h"
#include "host/readers/version_info.h"
#include "tests/readers/allocation_counter.h"
#include "tests/readers/test_support.h"
#include "tests/support/testdata.h"

namespace pp {
namespace {

namespace fs = std::filesystem;

const fs::path kOwnData = PP_READERS_DATA_DIR;

// What a reader may allocate for one input, all readers together.
uint64_t allocation_bound(size_t input_size) { return 64 * uint64_t{input_size} + (1u << 20); }

// Collects the error messages every reader gives for one PE file.
struct PeReport {
  std::vector<std::string> errors;
  bool gauge_like = false;  // an i386 DLL exporting Linkage and ImportTable

  template <class T>
  bool note(const Result<T>& r) {
    if (!r) errors.push_back(r.error().message);
    return r.ok();
  }
};

PeReport read_everything(const std::vector<uint8_t>& bytes) {
  PeReport report;
  auto pe = PeFile::parse(bytes);
  if (!report.note(pe)) return report;
  const PeFile& p = pe.value();
  auto exports = read_exports(p);
  report.note(exports);
  report.note(read_imports(p));
  report.note(read_base_relocations(p));
  auto resources = read_resources(p);
  if (report.note(resources)) {
    for (const Resource& r : resources.value()) {
      auto data = resource_bytes(p, r);
      if (!report.note(data)) continue;
      if (r.type.is(kResourceTypeVersion)) report.note(parse_version_info(data.value()));
      if (r.type.is(kResourceTypeBitmap)) report.note(decode_dib(data.value()));
    }
  }
  report.gauge_like = p.is_i386_dll() && exports.ok() && exports.value().find("Linkage") &&
                      exports.value().find("ImportTable");
  return report;
}

TEST(PeCorpus, EveryFileIsReadOrRefusedClearlyInBoundedMemory) {
  const fs::path corpus = testing::testdata_dir() / "pe-corpus";
  PP_SKIP_WITHOUT_TESTDATA(corpus);
  const auto files = test::files_in(corpus);
  ASSERT_FALSE(files.empty()) << "no PE corpus at " << corpus;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = test::read_file(file);
    const uint64_t before = test::bytes_allocated();
    PeReport report = read_everything(bytes);
    EXPECT_LE(test::bytes_allocated() - before, allocation_bound(bytes.size()));
    for (const std::string& message : report.errors) {
      EXPECT_TRUE(test::well_formed_message(message));
    }
    EXPECT_FALSE(report.gauge_like) << "accepted as a gauge module";
  }
}

bool is_unsupported(const Result<Bitmap>& r) {
  return !r && r.error().message.starts_with("unsupported");
}

TEST(BmpSuite, BadFilesAreRefusedWithAReason) {
  const fs::path suite = testing::testdata_dir() / "bmpsuite/b";
  PP_SKIP_WITHOUT_TESTDATA(suite);
  const auto files = test::files_in(suite);
  ASSERT_FALSE(files.empty()) << "no files at " << suite;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = test::read_file(file);
    auto bitmap = decode_bmp_file(ByteReader(bytes));
    ASSERT_FALSE(bitmap.ok());
    EXPECT_TRUE(test::well_formed_message(bitmap.error().message));
  }
}

TEST(BmpSuite, GoodFilesDecodeAndOnlyUnusualDepthsAreUnsupported) {
  const fs::path suite = testing::testdata_dir() / "bmpsuite/g";
  PP_SKIP_WITHOUT_TESTDATA(suite);
  const auto files = test::files_in(suite);
  ASSERT_FALSE(files.empty()) << "no files at " << suite;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = test::read_file(file);
    const uint64_t before = test::bytes_allocated();
    auto bitmap = decode_bmp_file(ByteReader(bytes));
    EXPECT_LE(test::bytes_allocated() - before, allocation_bound(bytes.size()));
    const std::string name = file.filename().string();
    if (name.starts_with("pal8") || name.starts_with("rgb24")) {
      ASSERT_TRUE(test::succeeded(bitmap));
    }
    if (!bitmap) {
      EXPECT_TRUE(is_unsupported(bitmap)) << bitmap.error().message;
      continue;
    }
    const Bitmap& b = bitmap.value();
    const size_t count = static_cast<size_t>(b.width) * static_cast<size_t>(b.height);
    EXPECT_EQ(b.pixels.size(), count);
    EXPECT_EQ(b.indices.size(), b.bits_per_pixel <= 8 ? count : 0u);
  }
}

TEST(BmpSuite, QuestionableFilesDecodeOrAreRefusedWithAReason) {
  const fs::path suite = testing::testdata_dir() / "bmpsuite/q";
  PP_SKIP_WITHOUT_TESTDATA(suite);
  const auto files = test::files_in(suite);
  ASSERT_FALSE(files.empty()) << "no files at " << suite;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<uint8_t> bytes = test::read_file(file);
    auto bitmap = decode_bmp_file(ByteReader(bytes));
    if (!bitmap) {
      EXPECT_TRUE(test::well_formed_message(bitmap.error().message));
    }
  }
}

// Files that once broke a reader (found by fuzzing or by hand), with what the reader must
// now say about them. Each runs through every reader its kind has.
TEST(Regressions, EachFileGetsItsExpectedAnswer) {
  struct Case {
    const char* file;
    const char* expected;  // a substring of the first error, or "" when it must be accepted
  };
  const std::vector<Case> cases = {
#include "tests/readers/data/regressions.inc"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = kOwnData / "regress" / c.file;
    ASSERT_TRUE(fs::exists(path));
    const std::vector<uint8_t> bytes = test::read_file(path);
    std::vector<std::string> errors;
    if (path.extension() == ".bmp" || path.extension() == ".dib") {
      auto bitmap = decode_bmp(ByteReader(bytes));
      if (!bitmap) errors.push_back(bitmap.error().message);
    } else if (path.extension() == ".ver") {  // the bytes of a VERSIONINFO resource
      auto info = parse_version_info(ByteReader(bytes));
      if (!info) errors.push_back(info.error().message);
    } else {
      errors = read_everything(bytes).errors;
    }
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      ASSERT_FALSE(errors.empty());
      EXPECT_NE(errors.front().find(c.expected), std::string::npos) << errors.front();
    }
  }
}

}  // namespace
}  // namespace pp

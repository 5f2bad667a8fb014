// Which code runs a module: the native build only for the exact bytes our build produced, as the
// build's facts file records them, else the 32-bit stand-in; --engine native refuses, saying why.
#include "tools/engine/engine_choice.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/command_run.h"

namespace pp::test {
namespace {

// Five bytes are enough for a module here, because the tests look only at the engine chosen and
// the reason given and run nothing.
const std::vector<uint8_t> kModuleBytes = {'M', 'Z', 1, 2, 3};

// The table below fills this by position, so the order of the fields matters. Although library has
// a default, each row must still spell it out, since the fields after it have none.
struct FactsCase {
  const char* name;
  const char* facts;      // modules.json as written; null: no file
  bool library = true;    // whether <dir>/SARN.RPM.so exists
  const char* file_name;  // the module file as the user names it
  bool native;            // under --engine auto
  const char* why;        // part of the reason
};

// Builds a facts file with a single module entry. Passing "DIGEST" leaves a marker that the test
// body later swaps for the digest of kModuleBytes.
std::string facts_with(const std::string& file, const std::string& digest) {
  return R"({"modules": [{"module": "SARN.RPM", "file": ")" + file +
         R"(", "gauge": "sarn.rpm", "sha256": ")" + digest + R"(", "bitmaps": ["0x1000"]}]})";
}

void PrintTo(const FactsCase& c, std::ostream* os) { *os << c.name; }

class FactsTable : public ::testing::TestWithParam<FactsCase> {};

// Each case gets its own scratch directory, then asks all three engine settings about the same
// path and bytes. The reason that auto gives for falling back must also appear in the error from
// native.
TEST_P(FactsTable, AutoRunsNativeOnlyOurOwnBytesAndNativeRefusesTheRest) {
  const FactsCase& c = GetParam();
  Scratch scratch;
  if (c.facts) {
    std::string facts = c.facts;
    // The loop ends because a hex digest can never contain "DIGEST"; facts without the marker pass
    // through unchanged.
    for (size_t at; (at = facts.find("DIGEST")) != std::string::npos;)
      facts.replace(at, 6, sha256_hex(kModuleBytes));
    std::ofstream(scratch / "modules.json") << facts;
  }
  if (c.library) std::ofstream(scratch / "SARN.RPM.so") << "library";
  // The facts hold bare file names, so a native result also shows that the directory part plays no
  // role in the match.
  const std::string path = "some/dir/" + std::string(c.file_name);

  auto chosen = choose_engine(Engine::kAuto, path, kModuleBytes, scratch.dir().string());
  ASSERT_TRUE(chosen.ok()) << chosen.error().message;
  EXPECT_EQ(chosen.value().native, c.native);
  EXPECT_NE(chosen.value().why.find(c.why), std::string::npos) << chosen.value().why;
  if (c.native) {
    EXPECT_EQ(chosen.value().library, (scratch / "SARN.RPM.so").string());
  }

  auto forced = choose_engine(Engine::kNative, path, kModuleBytes, scratch.dir().string());
  EXPECT_EQ(forced.ok(), c.native);
  if (!forced.ok()) {
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the path and the option.
    EXPECT_EQ(forced.error().message.rfind(path + ": --engine native: ", 0), 0u) << forced.error().message;
    EXPECT_NE(forced.error().message.find(c.why), std::string::npos) << forced.error().message;
  }
  auto standin = choose_engine(Engine::kStandin, path, kModuleBytes, scratch.dir().string());
  ASSERT_TRUE(standin.ok());
  // An explicit standin wins even in the cases where auto picks the native build.
  EXPECT_FALSE(standin.value().native);
}

// FactsCase keeps only pointers into these strings, so they need namespace scope to outlive the
// parameterised tests.
const std::string kOurs = facts_with("SARN.RPM.gau", "DIGEST");
// Sixty-four hex digits have the shape of a SHA-256 digest, so this case turns on the comparison
// and not on a malformed entry.
const std::string kOtherDigest = facts_with("SARN.RPM.gau", std::string(64, '0'));

INSTANTIATE_TEST_SUITE_P(
    Engine, FactsTable,
    ::testing::Values(
        FactsCase{"OurBytes", kOurs.c_str(), true, "SARN.RPM.gau", true, "digest matches our build"},
        // The simulator's file system ignores case: a copy named in lower case is still ours.
        FactsCase{"OurBytesOtherCase", kOurs.c_str(), true, "sarn.rpm.gau", true, "digest matches"},
        FactsCase{"OtherBytes", kOtherDigest.c_str(), true, "SARN.RPM.gau", false,
                  "not the bytes of our build of SARN.RPM.gau"},
        FactsCase{"OtherName", kOurs.c_str(), true, "Sarn.Oil.gau", false, "no module of this file name"},
        FactsCase{"LibraryMissing", kOurs.c_str(), false, "SARN.RPM.gau", false, "SARN.RPM.so is missing"},
        FactsCase{"NoFacts", nullptr, true, "SARN.RPM.gau", false, "modules.json: no such file"},
        FactsCase{"FactsNotJson", "{\"modules\": [", true, "SARN.RPM.gau", false, "not JSON"},
        FactsCase{"FactsWithoutList", "{\"gauges\": []}", true, "SARN.RPM.gau", false, "no \"modules\" list"},
        FactsCase{"EntryWithoutDigest", R"({"modules": [{"module": "SARN.RPM", "file": "SARN.RPM.gau"}]})",
                  true, "SARN.RPM.gau", false, "module 1 has no \"sha256\""}),
    [](const ::testing::TestParamInfo<FactsCase>& info) { return info.param.name; });

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string abc = "abc";
  EXPECT_EQ(sha256_hex(std::vector<uint8_t>(abc.begin(), abc.end())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Unlike module file names, engine names are case-sensitive, and an empty name is an error instead
// of meaning auto.
TEST(EngineOption, AcceptsTheThreeNamesOnly) {
  EXPECT_TRUE(parse_engine("auto").ok());
  EXPECT_EQ(parse_engine("native").value(), Engine::kNative);
  EXPECT_EQ(parse_engine("standin").value(), Engine::kStandin);
  EXPECT_FALSE(parse_engine("Native").ok());
  EXPECT_FALSE(parse_engine("").ok());
}

}  // namespace
}  // namespace pp::test

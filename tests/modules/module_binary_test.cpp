// What the shipped .gau files must be for the simulator's loader and the machines it ran on,
// checked on the bytes in dist/: exports, imports, target Windows version, relocations, no TLS,
// x87-only code, the bitmap and version resources, and a build that gives the same bytes twice.
// What each module should hold (gauge name, version strings, bitmaps) comes from the facts the
// build writes (modules.json), which these tests also hold to the files they describe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/inspection/gau_inspection.h"
#include "host/loading/module_resources.h"
#include "host/readers/bmp_reader.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "host/readers/pe_imports.h"
#include "host/readers/pe_relocations.h"
#include "host/readers/pe_resources.h"
#include "host/readers/version_info.h"
#include "tests/support/module_facts.h"

extern char** environ;

namespace pp::testing {
namespace {

std::vector<std::string> built_modules() {
  std::vector<std::string> names;
  std::stringstream list(PP_GAUGE_MODULES);
  for (std::string name; std::getline(list, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The facts of every module, or none when they cannot be read (ModuleFacts.DescribeEveryGauge says
// why).
const std::vector<ModuleFacts>& facts_of_every_module() {
  static const std::vector<ModuleFacts> facts = [] {
    auto read = read_module_facts(module_facts_path());
    return read.ok() ? read.value() : std::vector<ModuleFacts>{};
  }();
  return facts;
}

std::string gau_path(const std::string& dir, const std::string& module) { return dir + "/" + module + ".gau"; }

// ---- Instructions the simulator's CPUs lack --------------------------------------------------

// Why one line of `objdump -d` output (AT&T syntax) needs more than an i686 with x87, or empty.
std::string beyond_i686(const std::string& line) {
  // "  63501000:\tmnemonic operands": instruction lines have a tab after the address.
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || line.find(':') > tab) return {};
  std::istringstream text(line.substr(tab + 1));
  std::string mnemonic, operands;
  text >> mnemonic;
  std::getline(text, operands);
  for (const char* reg : {"%xmm", "%ymm", "%zmm", "%mm"}) {
    if (operands.find(reg) != std::string::npos) return std::string("uses an SSE/MMX register (") + reg + ")";
  }
  // SSE-era and later instructions that name no vector register.
  static const std::set<std::string> kNewer = {
      "ldmxcsr", "stmxcsr", "sfence", "lfence", "mfence", "clflush", "movnti", "emms", "femms",
      "fisttp",  "fisttps", "fisttpl", "fisttpll", "popcnt", "lzcnt", "tzcnt", "movbe", "crc32",
      "crc32b", "crc32w",  "crc32l"};
  if (kNewer.count(mnemonic) != 0 || mnemonic.rfind("prefetch", 0) == 0) return "is newer than i686: " + mnemonic;
  return {};
}

TEST(InstructionScan, FlagsVectorAndNewerInstructionsOnly) {
  struct Case {
    const char* line;
    bool flagged;
  };
  const Case cases[] = {
      {"  63501010:\tfldl   0x63502008", false},
      {"  63501016:\tfcomip %st(1),%st", false},
      {"  6350101a:\tcmovae %edx,%eax", false},
      {"  6350101d:\tmovsl  %ds:(%esi),%es:(%edi)", false},
      {"  63501020:\tret    $0xc", false},
      {"  63501023:\tmovsd  0x63502010,%xmm0", true},
      {"  6350102b:\tmovss  %xmm1,(%eax)", true},
      {"  63501030:\tpxor   %mm0,%mm0", true},
      {"  63501033:\tcvttsd2si %xmm0,%eax", true},
      {"  63501037:\temms", true},
      {"  63501039:\tfisttpl (%esp)", true},
      {"  6350103c:\tprefetchnta (%eax)", true},
      {"  6350103f:\tldmxcsr (%esp)", true},
      {"Disassembly of section .text:", false},
      {"63501000 <_DllEntry@12>:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!beyond_i686(c.line).empty(), c.flagged) << c.line;
}

// Runs a program without a shell (the path is one argument, whatever it contains) and returns
// what it wrote to standard output, or why it could not.
Result<std::string> program_output(const std::vector<std::string>& args) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return Error{"cannot create a pipe"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[65536];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_ends[0]);
  if (spawned != 0) return Error{"cannot start " + args[0]};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{args[0] + " failed on " + args.back()};
  return output;
}

// ---- The facts file -------------------------------------------------------------------------

TEST(ModuleFacts, DescribeEveryGaugeOfTheBuildInBuildOrder) {
  auto facts = read_module_facts(module_facts_path());
  ASSERT_TRUE(facts.ok()) << facts.error().message;
  std::vector<std::string> modules;
  for (const ModuleFacts& f : facts.value()) {
    modules.push_back(f.module);
    EXPECT_EQ(f.file, f.module + ".gau");
    const std::filesystem::path directory = std::filesystem::path(PP_SOURCE_DIR) / "gauges" / f.directory;
    EXPECT_TRUE(std::filesystem::is_regular_file(directory / "CMakeLists.txt")) << f.module << ": no " << directory;
  }
  EXPECT_EQ(modules, built_modules());
}

TEST(ModuleFacts, ParsingRefusesWhatTheTestsCouldNotUse) {
  const std::string good_entry = R"({"module": "M", "file": "M.gau", "gauge": "m", "directory": "d", "sha256": ")" +
                                 std::string(64, 'a') +
                                 R"(", "file_description": "D", "file_version": "1.0.0", "product_name": "P",)"
                                 R"( "product_version": "1.0.0",)";
  struct Case {
    std::string json;
    const char* fault;  // a part of the message, or "" for none
  };
  const Case cases[] = {
      {R"({"modules": [)" + good_entry + R"( "bitmaps": ["0x1000", "0x2003"]}]})", ""},
      {R"({"modules": []})", ""},
      {"{\"modules\": [", "not valid JSON"},
      {R"({"gauges": []})", "no \"modules\" list"},
      {R"({"modules": [7]})", "module 1 is not an object"},
      {R"({"modules": [{"module": "M"}]})", "has no \"file\" text"},
      {R"({"modules": [)" + good_entry + R"( "bitmaps": "0x1000"}]})", "M has no \"bitmaps\" list"},
      {R"({"modules": [)" + good_entry + R"( "bitmaps": ["4096"]}]})", "bitmap \"4096\" is not"},
      {R"({"modules": [)" + good_entry + R"( "bitmaps": ["0x10000"]}]})", "bitmap \"0x10000\" is not"},
      {R"({"modules": [)" + good_entry + R"( "bitmaps": [4096]}]})", "bitmap 4096 is not"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_module_facts(c.json);
    if (*c.fault == '\0') {
      EXPECT_TRUE(parsed.ok()) << c.json << ": " << parsed.error().message;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.json;
      EXPECT_THAT(parsed.error().message, ::testing::HasSubstr(c.fault)) << c.json;
    }
  }
  std::string upper_digest = R"({"modules": [)" + good_entry + R"( "bitmaps": []}]})";
  upper_digest.replace(upper_digest.find(std::string(64, 'a')), 64, std::string(64, 'A'));
  auto parsed = parse_module_facts(upper_digest);
  ASSERT_FALSE(parsed.ok());
  EXPECT_THAT(parsed.error().message, ::testing::HasSubstr("64 lower-case hex digits"));
}

// "1.0.0" as the fixed record's four numbers.
std::array<uint16_t, 4> version_numbers(const std::string& text) {
  std::array<uint16_t, 4> numbers{};
  std::istringstream parts(text);
  std::string part;
  for (size_t i = 0; i < numbers.size() && std::getline(parts, part, '.'); ++i) {
    numbers[i] = static_cast<uint16_t>(std::stoi(part));
  }
  return numbers;
}

// The bitmap numbering: 0x1000, then two series from 0x2000 and 0x3000 in steps of 3 without gaps.
std::string numbering_fault(const std::set<uint32_t>& numbers) {
  if (numbers.count(0x1000) == 0) return "no background bitmap 0x1000";
  std::map<uint32_t, std::set<uint32_t>> series;
  for (uint32_t n : numbers) {
    if (n == 0x1000) continue;
    const uint32_t base = n & 0xF000;
    if ((base != 0x2000 && base != 0x3000) || (n - base) % 3 != 0) {
      std::ostringstream fault;
      fault << "bitmap 0x" << std::hex << n << " is not 0x1000, 0x2000 + 3k or 0x3000 + 3k";
      return fault.str();
    }
    series[base].insert(n);
  }
  for (const auto& [base, members] : series) {
    uint32_t expected = base;
    for (uint32_t n : members) {
      if (n != expected) {
        std::ostringstream fault;
        fault << "bitmap 0x" << std::hex << n << " follows a gap: 0x" << expected << " is missing";
        return fault.str();
      }
      expected += 3;
    }
  }
  return {};
}

TEST(BitmapNumbering, AcceptsTheSchemeAndNamesWhatBreaksIt) {
  struct Case {
    std::set<uint32_t> numbers;
    const char* fault;  // a part of the message, or "" for none
  };
  const Case cases[] = {
      {{0x1000}, ""},
      {{0x1000, 0x2000, 0x3000}, ""},
      {{0x1000, 0x2000, 0x2003, 0x3000, 0x3003, 0x3006, 0x3009}, ""},
      {{0x2000}, "no background bitmap 0x1000"},
      {{0x1000, 0x2001}, "bitmap 0x2001 is not"},
      {{0x1000, 0x4000}, "bitmap 0x4000 is not"},
      {{0x1000, 0x1003}, "bitmap 0x1003 is not"},
      {{0x1000, 0x2000, 0x2006}, "0x2003 is missing"},
      {{0x1000, 0x3003}, "0x3000 is missing"},
  };
  for (const Case& c : cases) {
    const std::string fault = numbering_fault(c.numbers);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_THAT(fault, ::testing::HasSubstr(c.fault));
    }
  }
}

// ---- Every module in dist/ ------------------------------------------------------------------

class ShippedModule : public ::testing::TestWithParam<ModuleFacts> {
 protected:
  void SetUp() override {
    path_ = gau_path(PP_DIST_DIR, GetParam().module);
    auto bytes = read_file(path_);
    ASSERT_TRUE(bytes.ok()) << path_ << ": " << bytes.error().message;
    bytes_ = std::move(bytes).value();
    auto parsed = PeFile::parse(bytes_);
    ASSERT_TRUE(parsed.ok()) << path_ << ": " << parsed.error().message;
    pe_.emplace(std::move(parsed).value());
    auto resources = read_resources(pe());
    ASSERT_TRUE(resources.ok()) << path_ << ": " << resources.error().message;
    resources_ = std::move(resources).value();
  }

  const PeFile& pe() const { return *pe_; }
  std::vector<const Resource*> resources_of_type(uint32_t type) const {
    std::vector<const Resource*> found;
    for (const Resource& r : resources_) {
      if (r.type.is(type)) found.push_back(&r);
    }
    return found;
  }

  std::string path_;
  std::vector<uint8_t> bytes_;
  std::optional<PeFile> pe_;
  std::vector<Resource> resources_;
};

TEST_P(ShippedModule, IsA32BitWindowsDllForWindows4) {
  const OptionalHeader& o = pe().optional_header();
  EXPECT_TRUE(pe().check_i386_dll().ok()) << pe().check_i386_dll().error().message;
  EXPECT_EQ(o.magic, kPe32Magic);
  EXPECT_EQ(o.major_subsystem_version, 4);
  EXPECT_EQ(o.minor_subsystem_version, 0);
  EXPECT_EQ(o.major_os_version, 4);
  EXPECT_EQ(o.minor_os_version, 0);
}

TEST_P(ShippedModule, ExportsExactlyLinkageAndImportTable) {
  auto exports = read_exports(pe());
  ASSERT_TRUE(exports.ok()) << exports.error().message;
  std::vector<std::string> names;
  for (const ExportedSymbol& s : exports.value().symbols) {
    names.push_back(s.name.empty() ? "#" + std::to_string(s.ordinal) : s.name);
    EXPECT_FALSE(s.forwarded) << s.name << " is forwarded to " << s.forwarder;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ImportTable", "Linkage"}));
}

TEST_P(ShippedModule, ImportsNothing) {
  auto imports = read_imports(pe());
  ASSERT_TRUE(imports.ok()) << imports.error().message;
  for (const ImportedDll& dll : imports.value()) {
    ADD_FAILURE() << "imports from " << dll.dll_name << " (" << dll.functions.size() << " functions)";
  }
  EXPECT_FALSE(pe().data_directory(DataDirectoryIndex::kDelayImport).present());
  EXPECT_FALSE(pe().data_directory(DataDirectoryIndex::kBoundImport).present());
}

TEST_P(ShippedModule, KeepsItsRelocationsAndHasNoTls) {
  EXPECT_TRUE(pe().data_directory(DataDirectoryIndex::kBaseRelocation).present());
  EXPECT_EQ(pe().coff_header().characteristics & 0x0001, 0) << "marked as having its relocations stripped";
  auto blocks = read_base_relocations(pe());
  ASSERT_TRUE(blocks.ok()) << blocks.error().message;
  size_t patched = 0;
  for (const RelocationBlock& block : blocks.value()) {
    for (const Relocation& r : block.entries) {
      EXPECT_TRUE(r.type == kRelocationHighLow || r.type == kRelocationAbsolute)
          << "relocation type " << int{r.type} << " in the block for page " << block.page_rva;
      patched += r.type == kRelocationHighLow;
    }
  }
  EXPECT_GT(patched, 0u) << "a module with records linked by pointers has words to relocate";
  EXPECT_FALSE(pe().data_directory(DataDirectoryIndex::kTls).present());
}

// Code and data apart (code executable and never writable, the records writable and never
// executable), resources on their own, no COFF symbol table, and little beyond the resources.
TEST_P(ShippedModule, IsLeanWithCodeAndDataApart) {
  EXPECT_EQ(pe().coff_header().pointer_to_symbol_table, 0u);
  EXPECT_EQ(pe().coff_header().number_of_symbols, 0u);
  EXPECT_LE(pe().sections().size(), 3u) << "code, data and resources need three sections";
  for (const Section& s : pe().sections()) {
    EXPECT_FALSE((s.characteristics & kSectionWrite) && (s.characteristics & kSectionExecute))
        << s.name << " is both writable and executable";
  }
  auto section_of = [&](uint32_t rva) -> const Section* {
    const auto index = pe().section_index_of(rva);
    return index ? &pe().sections()[*index] : nullptr;
  };
  const Section* code = section_of(pe().optional_header().address_of_entry_point);
  ASSERT_NE(code, nullptr) << "the entry point lies outside every section";
  EXPECT_TRUE(code->characteristics & kSectionExecute) << code->name;
  auto exports = read_exports(pe());
  ASSERT_TRUE(exports.ok()) << exports.error().message;
  for (const ExportedSymbol& symbol : exports.value().symbols) {
    const Section* data = section_of(symbol.rva);
    ASSERT_NE(data, nullptr) << symbol.name << " lies outside every section";
    EXPECT_TRUE(data->characteristics & kSectionWrite) << symbol.name << " in " << data->name;
    EXPECT_FALSE(data->characteristics & kSectionExecute) << symbol.name << " in " << data->name;
  }

  // What the file holds beyond its bitmaps and version record: headers, code, data, the export
  // and relocation tables, and the padding of each section to the 512-byte file alignment.
  const DataDirectory resources = pe().data_directory(DataDirectoryIndex::kResource);
  ASSERT_TRUE(resources.present());
  ASSERT_LE(resources.size, bytes_.size());
  EXPECT_LE(bytes_.size() - resources.size, 4096u)
      << bytes_.size() << " bytes of which " << resources.size << " are resources";
}

TEST_P(ShippedModule, UsesOnlyI686AndX87Instructions) {
  auto listing = program_output({PP_MINGW_OBJDUMP, "-d", "--no-show-raw-insn", path_});
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  std::istringstream lines(listing.value());
  size_t instructions = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(":\t") != std::string::npos) ++instructions;
    const std::string why = beyond_i686(line);
    EXPECT_EQ(why, "") << line;
  }
  EXPECT_GT(instructions, 0u) << "the disassembly holds no instructions at all";
}

TEST_P(ShippedModule, HasOnlyBitmapsAndOneVersionRecordInUsEnglish) {
  for (const Resource& r : resources_) {
    EXPECT_TRUE(r.type.is(kResourceTypeBitmap) || r.type.is(kResourceTypeVersion))
        << "resource of type " << r.type.to_string() << ", name " << r.name.to_string();
    EXPECT_TRUE(r.language.is(kLanguageEnglishUs))
        << "resource " << r.type.to_string() << "/" << r.name.to_string() << " in language " << r.language.to_string();
  }
  EXPECT_EQ(resources_of_type(kResourceTypeVersion).size(), 1u);
}

TEST_P(ShippedModule, BitmapsAreNumberedByTheSchemeAndAre8BitPaletteImages) {
  std::set<uint32_t> numbers;
  for (const Resource* r : resources_of_type(kResourceTypeBitmap)) {
    const std::string label = "bitmap " + r->name.to_string();
    ASSERT_FALSE(r->name.is_name) << label << " has a name, not a number";
    EXPECT_TRUE(numbers.insert(r->name.id).second) << label << " appears twice";
    auto bytes = resource_bytes(pe(), *r);
    ASSERT_TRUE(bytes.ok()) << label << ": " << bytes.error().message;
    auto bitmap = decode_dib(bytes.value());
    ASSERT_TRUE(bitmap.ok()) << label << ": " << bitmap.error().message;
    EXPECT_EQ(bitmap.value().bits_per_pixel, 8) << label;
    EXPECT_FALSE(bitmap.value().compressed) << label;
    EXPECT_FALSE(bitmap.value().palette.empty()) << label;
  }
  EXPECT_EQ(numbering_fault(numbers), "");
  const std::set<uint32_t> declared(GetParam().bitmaps.begin(), GetParam().bitmaps.end());
  EXPECT_EQ(declared.size(), GetParam().bitmaps.size()) << "the build declares a bitmap twice";
  EXPECT_EQ(numbers, declared) << "the bitmaps differ from those the build declares";
}

TEST_P(ShippedModule, DeclaresTheGaugeNameOfItsFacts) {
  auto inspection = inspection::inspect_module(bytes_, GetParam().file);
  ASSERT_TRUE(inspection.ok()) << inspection.error().message;
  std::vector<std::string> names;
  for (const inspection::Gauge& g : inspection.value().gauges) names.push_back(g.name);
  EXPECT_EQ(names, std::vector<std::string>{GetParam().gauge});
}

// panelhost takes a file with this digest for our own build: it must be that of the shipped bytes.
TEST_P(ShippedModule, DigestInItsFactsIsThatOfTheShippedBytes) {
  auto listing = program_output({"sha256sum", "--", path_});
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  EXPECT_EQ(listing.value().substr(0, listing.value().find(' ')), GetParam().sha256);
}

TEST_P(ShippedModule, VersionRecordNamesTheModule) {
  const ModuleFacts& expected = GetParam();
  const auto records = resources_of_type(kResourceTypeVersion);
  ASSERT_EQ(records.size(), 1u);
  auto bytes = resource_bytes(pe(), *records[0]);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  auto version = parse_version_info(bytes.value());
  ASSERT_TRUE(version.ok()) << version.error().message;
  const VersionInfo& info = version.value();

  const std::pair<const char*, const char*> strings[] = {
      {"FileDescription", expected.file_description.c_str()},
      {"FileVersion", expected.file_version.c_str()},
      {"ProductName", expected.product_name.c_str()},
      {"ProductVersion", expected.product_version.c_str()},
  };
  for (const auto& [key, value] : strings) {
    const std::string* actual = info.find_string(key);
    ASSERT_NE(actual, nullptr) << "no " << key;
    EXPECT_EQ(*actual, value) << key;
  }
  ASSERT_FALSE(info.string_tables.empty());
  EXPECT_EQ(info.string_tables[0].key.substr(0, 4), "0409") << "the strings are US English";
  ASSERT_TRUE(info.fixed.has_value());
  EXPECT_EQ(info.fixed->file_version(), version_numbers(expected.file_version));
  EXPECT_EQ(info.fixed->product_version(), version_numbers(expected.product_version));
}

// A second build of the same sources, in another build directory, gives the same bytes.
TEST_P(ShippedModule, BuildsToTheSameBytesTwice) {
  const std::string second_path = gau_path(PP_SECOND_DIST_DIR, GetParam().module);
  auto second = read_file(second_path);
  ASSERT_TRUE(second.ok()) << second_path << ": " << second.error().message;
  ASSERT_EQ(second.value().size(), bytes_.size());
  const auto difference = std::mismatch(bytes_.begin(), bytes_.end(), second.value().begin()).first;
  EXPECT_TRUE(difference == bytes_.end()) << "the builds differ first at file offset 0x" << std::hex
                                          << (difference - bytes_.begin());
}

INSTANTIATE_TEST_SUITE_P(Dist, ShippedModule, ::testing::ValuesIn(facts_of_every_module()),
                         [](const auto& info) {
                           std::string name = info.param.module;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace pp::testing

// The PE loader of the 32-bit stand-in: the shipped tachometer mapped at its preferred base and
// elsewhere, and hand-made DLLs, each broken in one way, refused with a message that says how.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <csetjmp>
#include <csignal>

#include <cstring>
#include <string>
#include <vector>

#include "host/loading/module_call.h"
#include "host/loading/module_resources.h"
#include "host/services/panel_host.h"
#include "host/loading/pe_module.h"
#include "host/readers/pe_exports.h"
#include "host/readers/pe_file.h"
#include "tests/loading/hand_made_dll.h"

namespace pp::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kTachometer = std::string(PP_DIST_DIR) + "/SARN.RPM.gau";

// An address where `length` bytes can be mapped right now: the test forces a load there.
uintptr_t free_address(size_t length) {
  // Lets the kernel choose the place by mapping it and releasing it again. Nothing holds the range
  // afterwards, so the caller has to load there before other memory is mapped. 0 stands for
  // failure.
  void* p = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 0;
  munmap(p, length);
  return reinterpret_cast<uintptr_t>(p);
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) ADD_FAILURE() << path << ": " << bytes.error().message;
  return bytes ? bytes.value() : std::vector<uint8_t>{};
}

// What the entry routine answers, or -1 when the call into it failed.
int32_t entry_answer(const LoadedModule& module, EntryReason reason) {
  auto answer = call_entry_routine(module, reason);
  return answer ? answer.value() : -1;
}

// Global because a signal handler receives only the signal number, so one probe at a time can use
// it.
sigjmp_buf g_probe_escape;
void escape_probe(int) { siglongjmp(g_probe_escape, 1); }

// Whether writing the byte at `p` (its own value, so nothing changes) faults.
bool write_faults(uintptr_t address) {
  // volatile keeps the compiler from dropping a store that changes nothing.
  auto* p = reinterpret_cast<volatile uint8_t*>(address);
  struct sigaction escape {}, saved_segv {}, saved_bus {};
  escape.sa_handler = escape_probe;
  sigemptyset(&escape.sa_mask);
  sigaction(SIGSEGV, &escape, &saved_segv);
  sigaction(SIGBUS, &escape, &saved_bus);
  // Starts as true and is cleared only once the store went through: a fault jumps back to
  // sigsetjmp, which then returns 1, and the block is skipped. volatile keeps the value defined
  // across that jump.
  volatile bool faulted = true;
  // The 1 saves the signal mask. The signal is blocked while its handler runs, and siglongjmp has
  // to unblock it, or the fault of the next probe would end the process.
  if (sigsetjmp(g_probe_escape, 1) == 0) {
    *p = *p;
    faulted = false;
  }
  // Both paths reach these lines, so a real crash later on does not land in the probe's handler.
  sigaction(SIGSEGV, &saved_segv, nullptr);
  sigaction(SIGBUS, &saved_bus, nullptr);
  return faulted;
}

// ---- The shipped tachometer -------------------------------------------------------------------

// What the file says before any loading: where Linkage lies and the header address it holds.
struct LinkedAddresses {
  uint32_t image_base = 0;
  uint32_t linkage_rva = 0;
  uint32_t header_as_linked = 0;  // Linkage's first gauge header pointer, for image_base
};

// Reads the file through PeFile and the export reader, without loading it, so the numbers can be
// held against what the loader did. A failure is recorded and leaves zeros in the result; SetUp
// stops on the zero where image_base is to be the load address.
LinkedAddresses linked_addresses(const std::vector<uint8_t>& bytes) {
  LinkedAddresses out;
  auto pe = PeFile::parse(bytes);
  // A failed parse is turned into a failed export read, so value() is not called on a failed
  // result, and the one null check below covers a bad file, bad exports and a missing Linkage.
  auto exports = pe ? read_exports(pe.value()) : Result<ExportDirectory>(Error{"not parsed"});
  const ExportedSymbol* linkage = exports ? exports.value().find("Linkage") : nullptr;
  if (!linkage) {
    ADD_FAILURE() << "the tachometer file has no readable Linkage export";
    return out;
  }
  auto word = pe.value().read_rva(linkage->rva + offsetof(LinkageRecord, gauges), 4);
  if (!word) {
    ADD_FAILURE() << word.error().message;
    return out;
  }
  out.image_base = pe.value().optional_header().image_base;
  out.linkage_rva = linkage->rva;
  out.header_as_linked = *word.value().u32(0);
  return out;
}

enum class Placement { kPreferredBase, kElsewhere };

class TachometerLoadedAt : public ::testing::TestWithParam<Placement> {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use module_ without a
  // null check.
  void SetUp() override {
    bytes_ = file_bytes(kTachometer);
    linked_ = linked_addresses(bytes_);
    // The free range asked for is 1 MiB, which has to be at least the size of the image.
    base_ = GetParam() == Placement::kPreferredBase ? linked_.image_base : free_address(1 << 20);
    ASSERT_NE(base_, 0u);
    if (GetParam() == Placement::kElsewhere) {
      // A free range that happened to be the preferred base would leave nothing to relocate, and
      // the Elsewhere run would prove nothing.
      ASSERT_NE(base_, linked_.image_base);
    }
    auto loaded = load_pe_image(kTachometer, bytes_, {.base = base_});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    module_ = std::move(loaded).value();
  }

  std::vector<uint8_t> bytes_;
  LinkedAddresses linked_;
  uintptr_t base_ = 0;
  std::unique_ptr<PeModule> module_;
};

// Compares the pointers in memory with the file's numbers. If an image linked for 0x10000000 held
// the header pointer 0x10002040, a load at 0x50000000 would have to turn it into 0x50002040.
TEST_P(TachometerLoadedAt, PointersInItsRecordsFollowTheImage) {
  EXPECT_EQ(module_->base(), base_);
  EXPECT_EQ(module_->preferred_base(), linked_.image_base);
  LinkageRecord* linkage = module_->linkage();
  ASSERT_EQ(reinterpret_cast<uintptr_t>(linkage), base_ + linked_.linkage_rva);
  GaugeHeader* header = linkage->gauges[0];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(header), base_ + (linked_.header_as_linked - linked_.image_base));
  // Ownership is asserted before the header is read, since a pointer left unrelocated could crash
  // the test instead of failing it.
  ASSERT_TRUE(module_->owns(header, sizeof(GaugeHeader)));
  EXPECT_EQ(header->version, 610u);
  ASSERT_TRUE(module_->owns(header->name, 9));
  EXPECT_STREQ(header->name, "sarn.rpm");
  EXPECT_TRUE(module_->owns(header->element_list, sizeof(void*)));
  EXPECT_TRUE(module_->owns(reinterpret_cast<const void*>(header->update), 1));
}

// The gauge's code names its records by absolute address: it only gets through a frame when those
// addresses were relocated too.
TEST_P(TachometerLoadedAt, RunsThroughAHostFrame) {
  PanelHost host;
  // The host takes the module over, so module_ is empty from here on and gauge.value() stands for
  // it in the calls that follow. The gauge is started before its first frame.
  auto gauge = host.load(std::move(module_));
  ASSERT_TRUE(gauge.ok()) << gauge.error().message;
  ASSERT_TRUE(host.start(gauge.value()).ok());
  Status frame = host.frame(gauge.value());
  ASSERT_TRUE(frame.ok()) << frame.error().message;
  std::vector<int> element_slots;
  // Keeps only slots 24 to 29 and compares the sequence, so a missing, repeated or reordered call
  // fails, while calls to other slots do not matter.
  for (const ServiceCall& call : host.calls()) {
    if (call.slot >= 24 && call.slot <= 29) element_slots.push_back(call.slot);
  }
  EXPECT_EQ(element_slots, (std::vector<int>{24, 25, 26, 27, 28, 29}));
}

// A gauge that wrote into its code, its constants or its headers would crash under Windows too.
TEST_P(TachometerLoadedAt, OnlyWritableSectionsTakeWrites) {
  auto pe = PeFile::parse(bytes_);
  ASSERT_TRUE(pe.ok());
  EXPECT_TRUE(write_faults(base_)) << "headers";
  // The expected access comes from the section flags in the file and is checked both ways: a
  // writable section must take the write, another must fault. Only the first byte of each section
  // is probed.
  for (const Section& s : pe.value().sections()) {
    const bool writable = (s.characteristics & kSectionWrite) != 0;
    EXPECT_EQ(write_faults(base_ + s.virtual_address), !writable) << s.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Placements, TachometerLoadedAt,
                         ::testing::Values(Placement::kPreferredBase, Placement::kElsewhere),
                         [](const auto& info) {
                           return info.param == Placement::kPreferredBase ? "PreferredBase" : "Elsewhere";
                         });

TEST(Tachometer, EntryRoutineReportsSuccessForEveryNotification) {
  auto loaded = load_pe_module(kTachometer);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // The four notifications go to one loaded image, in an order that does not follow the life of a
  // process.
  for (EntryReason reason : {kProcessDetach, kProcessAttach, kThreadAttach, kThreadDetach}) {
    EXPECT_EQ(entry_answer(*loaded.value(), reason), 1) << "reason " << reason;
  }
}

TEST(Tachometer, ExportsBothRecordsInsideTheImage) {
  auto loaded = load_pe_module(kTachometer);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  LoadedModule& module = *loaded.value();
  ASSERT_NE(module.linkage(), nullptr);
  ASSERT_NE(module.import_table(), nullptr);
  EXPECT_TRUE(module.owns(module.linkage(), sizeof(LinkageRecord)));
  EXPECT_TRUE(module.owns(module.import_table(), sizeof(ImportTableRecord)));
  EXPECT_EQ(module.linkage()->module_id, 0x13u);
  EXPECT_EQ(module.import_table()->entries[0].id, 0x0Fu);
  EXPECT_EQ(module.import_table()->entries[0].services, nullptr) << "nobody has filled it yet";
}

TEST(Tachometer, OwnsExactlyItsImage) {
  auto loaded = load_pe_image(kTachometer, file_bytes(kTachometer));
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const PeModule& module = *loaded.value();
  // The image is the range from first up to, but not including, first + size. The last byte
  // belongs to it, but two bytes from there run over the end. The address just past the end is
  // refused even for a length of 0.
  const auto* first = reinterpret_cast<const uint8_t*>(module.base());
  const uint32_t size = module.image_size();
  EXPECT_TRUE(module.owns(first, size));
  EXPECT_TRUE(module.owns(first + size - 1, 1));
  EXPECT_FALSE(module.owns(first + size - 1, 2));
  EXPECT_FALSE(module.owns(first - 1, 1));
  EXPECT_FALSE(module.owns(first + size, 0));
  EXPECT_FALSE(module.owns(nullptr, 1));
}

TEST(Tachometer, BitmapsComeFromItsResources) {
  auto loaded = load_pe_module(kTachometer);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  auto face = loaded.value()->bitmap(0x1000);
  ASSERT_TRUE(face.ok()) << face.error().message;
  EXPECT_EQ(face.value().width, 302);
  EXPECT_EQ(face.value().height, 302);
  // An id the file does not hold must give an error, not a blank bitmap, and the message shows the
  // id in hex.
  auto missing = loaded.value()->bitmap(0x1001);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, HasSubstr("no bitmap 0x1001"));
}

TEST(PeLoader, NamesAFileItCannotRead) {
  auto loaded = load_pe_module("/nonexistent/NOPE.gau");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "/nonexistent/NOPE.gau: cannot open the file: No such file or directory");
}

// ---- Hand-made DLLs -------------------------------------------------------------------------

Result<std::unique_ptr<PeModule>> load_elsewhere(const HandMadeDll& dll) {
  const uintptr_t base = free_address(kHandMadeImageSize);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has a
  // Result to return. At equal bases an image that was not relocated would pass unnoticed.
  EXPECT_NE(base, dll.image_base);
  return load_pe_image("handmade.dll", dll.bytes(), {.base = base});
}

uint32_t word_at(const PeModule& module, uint32_t rva) {
  uint32_t word;
  std::memcpy(&word, reinterpret_cast<const void*>(module.base() + rva), 4);
  return word;
}

struct AcceptedCase {
  const char* name;
  void (*change)(HandMadeDll&);
};

class HandMadeDllAccepted : public ::testing::TestWithParam<AcceptedCase> {};

// The entry routine reads its result through a relocated address: 1 means the code was relocated.
TEST_P(HandMadeDllAccepted, LoadsRelocatedAndItsEntryRoutineRuns) {
  HandMadeDll dll;
  GetParam().change(dll);
  auto loaded = load_elsewhere(dll);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  const PeModule& module = *loaded.value();
  // In the file this word is 0x10002000; at base B it must read B + 0x2000. The entry routine then
  // shows the same for the address inside the code.
  EXPECT_EQ(word_at(module, kHandMadeSelfPointerRva), module.base() + kHandMadeDataRva);
  EXPECT_EQ(entry_answer(*loaded.value(), kProcessAttach), 1);
}

// Type 0 entries only pad a block: they must be skipped, not patched, even at offset 0xFFF, where
// a 4-byte patch would cross the end of the page.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandMadeDllAccepted,
    ::testing::Values(AcceptedCase{"Plain", [](HandMadeDll&) {}},
                      AcceptedCase{"ImportDirectoryWithOnlyItsEnd", [](HandMadeDll& d) { d.empty_import_directory = true; }},
                      AcceptedCase{"PaddingRelocations",
                                   [](HandMadeDll& d) { d.extra_relocations = {{kHandMadeCodeRva, {{0, 0}, {0, 0xFFF}}}}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows puts the stack pointer back after the entry routine, whatever the routine did with it.
TEST(HandMadeDll, EntryRoutineThatLeavesItsArgumentsBehindIsSurvived) {
  HandMadeDll dll;
  dll.entry_pops_arguments = false;
  auto loaded = load_elsewhere(dll);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  // Each call would leave 12 bytes of arguments behind if the stack pointer were not put back, so
  // four in a row would drift by 48 bytes.
  for (EntryReason reason : {kProcessAttach, kThreadAttach, kThreadDetach, kProcessDetach}) {
    EXPECT_EQ(entry_answer(*loaded.value(), reason), 1) << "reason " << reason;
  }
}

TEST(HandMadeDll, WithoutRelocationsLoadsOnlyAtItsPreferredBase) {
  HandMadeDll dll;
  dll.relocations = false;
  // The addresses in the file already fit this base, so the missing relocations do no harm. The
  // case needs 0x10000000 to be free in the test process.
  auto at_preferred = load_pe_image("handmade.dll", dll.bytes(), {.base = dll.image_base});
  ASSERT_TRUE(at_preferred.ok()) << at_preferred.error().message;
  EXPECT_EQ(entry_answer(*at_preferred.value(), kProcessAttach), 1);
  at_preferred.value().reset();

  auto elsewhere = load_elsewhere(dll);
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_THAT(elsewhere.error().message,
              HasSubstr("has no base relocations, so it cannot be moved from its preferred base 0x10000000"));
}

TEST(HandMadeDll, ExportsAreFoundByNameAndMissingOnesAreNull) {
  HandMadeDll dll;
  dll.exports = {{"ImportTable", kHandMadeDataRva + 0x40}, {"Linkage", kHandMadeDataRva + 0x10}};
  auto both = load_elsewhere(dll);
  ASSERT_TRUE(both.ok()) << both.error().message;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(both.value()->linkage()), both.value()->base() + kHandMadeDataRva + 0x10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(both.value()->import_table()), both.value()->base() + kHandMadeDataRva + 0x40);

  dll.exports = {{"Linkage", kHandMadeDataRva + 0x10}};
  auto linkage_only = load_elsewhere(dll);
  ASSERT_TRUE(linkage_only.ok()) << linkage_only.error().message;
  EXPECT_NE(linkage_only.value()->linkage(), nullptr);
  EXPECT_EQ(linkage_only.value()->import_table(), nullptr);

  // Without exports the file has no export directory at all, which must load and answer null just
  // as a missing name does.
  dll.exports = {};
  auto none = load_elsewhere(dll);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_EQ(none.value()->linkage(), nullptr);
}

TEST(HandMadeDll, RefusesAnAddressInUse) {
  HandMadeDll dll;
  auto first = load_elsewhere(dll);
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The first module is still alive and holds its mapping, so the loader must refuse instead of
  // mapping over it.
  auto second = load_pe_image("handmade.dll", dll.bytes(), {.base = first.value()->base()});
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error().message, HasSubstr("that memory is in use"));
}

struct RefusedCase {
  const char* name;
  void (*change)(HandMadeDll&);
  const char* message;
};

class HandMadeDllRefused : public ::testing::TestWithParam<RefusedCase> {};

// The message must begin with the file's name, while the case's own text need only occur somewhere
// in it, so the wording around it may change.
TEST_P(HandMadeDllRefused, WithAMessageSayingWhy) {
  HandMadeDll dll;
  GetParam().change(dll);
  auto loaded = load_elsewhere(dll);
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error().message, StartsWith("handmade.dll: "));
  EXPECT_THAT(loaded.error().message, HasSubstr(GetParam().message));
}

// The numbers follow from the layout. A 4-byte patch at 0x3000 + 0xFFE = 0x3FFE would end at
// 0x4002, past the image's 0x4000. Section .rdata ends at 0x3200, beyond a SizeOfImage of 0x3100.
// A record exported at 0x3FF8 has only 8 bytes left. 0x0102 lacks the DLL bit 0x2000, and 0x2100
// lacks the executable bit 0x0002. Control characters in import names come out as '?', so they
// cannot break up the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandMadeDllRefused,
    ::testing::Values(
        RefusedCase{"Imports",
                    [](HandMadeDll& d) {
                      // Two DLLs with three functions between them, to see that the message lists
                      // them all, in file order.
                      d.imports = {{"KERNEL32.dll", {"GetTickCount", "Sleep"}}, {"USER32.dll", {"MessageBoxA"}}};
                    },
                    "imports KERNEL32.dll!GetTickCount, KERNEL32.dll!Sleep, USER32.dll!MessageBoxA"},
        RefusedCase{"ImportNamesWithControlCharacters",
                    [](HandMadeDll& d) { d.imports = {{"EVIL\n.dll", {"Get\tTickCount"}}}; },
                    "imports EVIL?.dll!Get?TickCount (a gauge module must import nothing)"},
        RefusedCase{"NotADll", [](HandMadeDll& d) { d.characteristics = 0x0102; }, "not a DLL"},
        RefusedCase{"NotAnExecutableImage", [](HandMadeDll& d) { d.characteristics = 0x2100; },
                    "not an executable image"},
        RefusedCase{"WrongMachine", [](HandMadeDll& d) { d.machine = 0x8664; }, "machine is 0x8664, not i386"},
        RefusedCase{"Pe32Plus", [](HandMadeDll& d) { d.magic = 0x020B; }, "PE32+"},
        RefusedCase{"ThreadLocalStorage", [](HandMadeDll& d) { d.tls = true; }, "has a TLS directory"},
        RefusedCase{"RelocationAtTheEndOfTheImage",
                    [](HandMadeDll& d) { d.extra_relocations = {{kHandMadeRdataRva, {{3, 0xFFE}}}}; },
                    "patches rva 0x3ffe, outside the image (0x4000 bytes)"},
        RefusedCase{"RelocationFarOutside",
                    [](HandMadeDll& d) { d.extra_relocations = {{0x7FFFF000, {{3, 0x10}}}}; },
                    "patches rva 0x7ffff010, outside the image"},
        RefusedCase{"RelocationOfAnotherType",
                    [](HandMadeDll& d) { d.extra_relocations = {{kHandMadeCodeRva, {{10, 8}}}}; },
                    "(rva 0x1008) has type 10; only HIGHLOW (3) and ABSOLUTE (0) are supported"},
        RefusedCase{"EntryPointInData", [](HandMadeDll& d) { d.entry_point = kHandMadeDataRva; },
                    "the entry point (rva 0x2000) is not in an executable section"},
        RefusedCase{"SectionBeyondSizeOfImage", [](HandMadeDll& d) { d.size_of_image = 0x3100; },
                    "section 2 (\".rdata\") (rva 0x3000, 0x200 bytes) does not fit in SizeOfImage 0x3100"},
        RefusedCase{"ExportedRecordAtTheEndOfTheImage",
                    [](HandMadeDll& d) { d.exports = {{"Linkage", kHandMadeImageSize - 8}}; },
                    "export Linkage (rva 0x3ff8) leaves no room inside the image"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pp::testing

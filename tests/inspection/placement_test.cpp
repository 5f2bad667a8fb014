// Records where the host cannot use them: in a section it cannot read, or cannot write where it
// writes into the record (ImportTable, the gauge header, elements, needle tables); a gauge name
// running off the readable image; code addresses outside the executable sections. The records
// are moved into sections the test adds with the access it chooses, so each case holds whatever
// sections the build gives the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "host/base/message.h"
#include "host/readers/pe_file.h"
#include "tests/inspection/module_image.h"

namespace pp::test {
namespace {

constexpr uint32_t kReadOnly = kSectionInitializedData | kSectionRead;
constexpr uint32_t kReadWrite = kSectionInitializedData | kSectionRead | kSectionWrite;
constexpr uint32_t kNoAccess = kSectionInitializedData;

uint32_t import_table(const ModuleImage& m) { return m.base() + m.declared().import_table.rva; }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }
std::string cannot(const std::string& what, uint32_t va, const std::string& section, const char* use) {
  return concat(what, " at ", Hex{va}, " lies in memory the host cannot ", use, " (section ", quoted(section), ")");
}

// The gauge header moved to a new section with the given access; returns its new address.
uint32_t move_header(ModuleImage& m, uint32_t access) {
  const uint32_t moved = m.add_section(access);
  m.copy(moved, header(m), kGaugeHeaderSize);
  m.put_u32(linkage(m) + kLinkageHeaders, moved);
  return moved;
}

// The needle (the background's first child) moved likewise.
uint32_t move_needle(ModuleImage& m, uint32_t access) {
  const uint32_t moved = m.add_section(access);
  m.copy(moved, needle(m), kNeedleSize);
  m.put_u32(m.element(0).child_list, moved);
  return moved;
}

struct Placement {
  const char* what;
  // Moves or re-protects a record and returns the error the module must be answered with.
  std::function<std::string(ModuleImage&)> apply;
};

const Placement kRefused[] = {
    {"Linkage in a section the host cannot read",
     [](ModuleImage& m) {
       m.set_section_characteristics(linkage(m), kNoAccess);
       return cannot("Linkage", linkage(m), m.section_name(linkage(m)), "read");
     }},
    {"ImportTable in a read-only section",
     [](ModuleImage& m) {
       m.set_section_characteristics(import_table(m), kReadOnly);
       return cannot("ImportTable", import_table(m), m.section_name(import_table(m)), "write");
     }},
    {"gauge header in a read-only section",
     [](ModuleImage& m) { return cannot("the gauge header", move_header(m, kReadOnly), ".test", "write"); }},
    {"gauge header in the file's headers",
     [](ModuleImage& m) {
       m.put_u32(linkage(m) + kLinkageHeaders, m.base() + 0x40);
       return concat("the gauge header at ", Hex{m.base() + 0x40},
                     " lies in memory the host cannot write (the file's headers)");
     }},
    {"gauge name in a section the host cannot read",
     [](ModuleImage& m) {
       const uint32_t name = m.add_section(kNoAccess);
       m.put_bytes(name, {'s', 'a', 'r', 'n', 0});
       m.put_u32(header(m) + kHeaderName, name);
       return cannot("the gauge header's name", name, ".test", "read");
     }},
    {"gauge name running off the end of the image",
     [](ModuleImage& m) {
       const uint32_t name = m.add_section(kReadOnly, 0x40);
       m.put_bytes(name, std::vector<uint8_t>(0x40, 'A'));
       m.put_u32(header(m) + kHeaderName, name);
       return concat("the gauge header's name at ", Hex{name},
                     " runs off the readable image (its section ends before a terminating NUL)");
     }},
    {"background in a read-only section",
     [](ModuleImage& m) {
       const uint32_t moved = m.add_section(kReadOnly);
       m.copy(moved, background(m), kStaticImageSize);
       m.put_u32(m.gauge().element_list, moved);
       return cannot("element 0", moved, ".test", "write");
     }},
    {"needle in a read-only section",
     [](ModuleImage& m) {
       return cannot("element 1 (a needle)", move_needle(m, kReadOnly), ".test", "write");
     }},
    {"needle whose host-owned fields run past its section",
     [](ModuleImage& m) {
       const uint32_t moved = m.add_section(kReadWrite, kNeedleHostOwned + 4);
       m.copy(moved, needle(m), kNeedleHostOwned);
       m.put_u32(m.element(0).child_list, moved);
       return concat("element 1 (a needle) at ", Hex{moved}, " (", kNeedleSize,
                     " bytes with the fields the host owns) runs past the end of its section");
     }},
    {"needle table in a read-only section",
     [](ModuleImage& m) {
       const auto& n = *m.element(1).needle;
       const uint32_t moved = m.add_section(kReadOnly);
       m.copy(moved, n.table_address, n.table_rows * kTableRowSize);
       m.put_u32(needle(m) + kNeedleTable, moved);
       return cannot(concat("element 1's nonlinearity table (", n.table_rows, " rows)"), moved, ".test",
                     "write");
     }},
    {"child list in a section the host cannot read",
     [](ModuleImage& m) {
       const uint32_t moved = m.add_section(kNoAccess);
       m.copy(moved, m.element(0).child_list, 4 * static_cast<uint32_t>(m.element(0).children.size() + 1));
       m.put_u32(background(m) + kElementChildList, moved);
       return cannot("element 0's child list", moved, ".test", "read");
     }},
    {"failure list in a section the host cannot read",
     [](ModuleImage& m) {
       const uint32_t list = m.add_section(kNoAccess);  // all zero: just the ending record
       m.put_u32(needle(m) + kElementFailureList, list);
       return cannot("element 1's failure list", list, ".test", "read");
     }},
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.what; }

class RecordPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(RecordPlacement, IsRefusedWithTheErrorNamingIt) {
  ModuleImage module("SARN.RPM.gau");
  const std::string expected = GetParam().apply(module);
  auto result = module.inspect();
  ASSERT_FALSE(result.ok()) << "read without error; expected: " << expected;
  EXPECT_EQ(result.error().message, expected);
}

INSTANTIATE_TEST_SUITE_P(Sections, RecordPlacement, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                           std::string name;
                           for (char c : std::string(info.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The same moves into sections that grant what the host needs are read as before: what is
// refused above is the access, not the move.
TEST(RecordPlacement, IsAcceptedWhereTheHostCanUseTheRecord) {
  ModuleImage module("SARN.RPM.gau");
  const uint32_t moved_header = move_header(module, kReadWrite);
  const uint32_t moved_needle = move_needle(module, kReadWrite);
  // The name's last bytes are the last of its section in the file; the zero fill ends it.
  const uint32_t name = module.add_section(kReadOnly, 0x200, 0x1000) + 0x200 - 4;
  module.put_bytes(name, {'s', 'a', 'r', 'n'});
  module.put_u32(moved_header + kHeaderName, name);
  auto result = module.inspect();
  ASSERT_TRUE(result.ok()) << result.error().message;
  const inspection::Gauge& g = result.value().gauges.at(0);
  EXPECT_EQ(g.address, moved_header);
  EXPECT_EQ(g.name, "sarn");
  ASSERT_GE(g.elements.size(), 2u);
  EXPECT_EQ(g.elements[1].address, moved_needle);
  EXPECT_EQ(g.elements[1].needle->table.size(), module.element(1).needle->table.size());
}

bool has_note(const inspection::Inspection& in, const std::string& note) {
  return std::find(in.notes.begin(), in.notes.end(), note) != in.notes.end();
}

std::string outside_code(const std::string& what, uint32_t va, const char* refusal) {
  return concat(what, " at ", Hex{va}, " lies outside the module's executable sections; ", refusal);
}

// A routine, a value callback or a mouse handler the host would call in data is named with
// what the host does about it; the module is still described.
TEST(CodeAddresses, OutsideTheExecutableSectionsAreNamed) {
  const char* before_running = "the host refuses the module before running it";
  {
    ModuleImage module("SARN.RPM.gau");
    const uint32_t data = header(module);
    module.put_u32(header(module) + kHeaderRoutines + 4 * 3, data);  // update
    module.put_u32(needle(module) + 88, data);                       // the needle's callback
    auto result = module.inspect();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(has_note(result.value(), outside_code("the update routine", data, before_running)));
    EXPECT_TRUE(has_note(result.value(), outside_code("element 1's callback", data, before_running)));
  }
  {
    // Code moved out of the executable sections as a whole: every routine is named.
    ModuleImage module("SARN.RPM.gau");
    const uint32_t start = module.declared().linkage.module_init;
    module.set_section_characteristics(start, kReadOnly);
    auto result = module.inspect();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(has_note(result.value(), outside_code("the module start routine", start, before_running)));
    for (const inspection::Routine& r : result.value().gauges[0].routines) {
      EXPECT_TRUE(has_note(result.value(),
                           outside_code(concat("the ", r.name, " routine"), r.address, before_running)))
          << r.name;
    }
  }
  {
    ModuleImage module("Pake_Carb_Heat.gau");
    ASSERT_FALSE(module.declared().mouse_lists.empty());
    const inspection::MouseList& list = module.declared().mouse_lists[0];
    const auto area = std::find_if(list.entries.begin(), list.entries.end(),
                                   [](const inspection::MouseEntry& e) { return e.handler != 0; });
    ASSERT_NE(area, list.entries.end()) << "the carburettor heat lever has no area with a handler";
    const uint32_t entry = list.address + static_cast<uint32_t>(area - list.entries.begin()) * kMouseRectSize;
    const uint32_t data = module.gauge().address;
    module.put_u32(entry + kMouseHandler, data);
    auto result = module.inspect();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(has_note(
        result.value(),
        outside_code(concat("mouse area ", area - list.entries.begin(), " at ", Hex{entry}, "'s handler"),
                     data, "the host refuses the list when the gauge installs it")))
        << ::testing::PrintToString(result.value().notes);
  }
}

}  // namespace
}  // namespace pp::test

// Broken modules made from the tachometer's bytes: one record field corrupted at its 32-bit byte
// position at a time, or records made up in a scratch area of the file. Each must be answered
// with the one error that names what is wrong and where; limits hold exactly at their bounds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "host/base/message.h"
#include "tests/inspection/module_image.h"

namespace pp::test {
namespace {

// A chain of `length` elements, each the only child of the one before, hung under the
// background. Returns the deepest element's address.
uint32_t hang_chain(ModuleImage& m, int length) {
  // Builds from the bottom up, because an element must exist before a list can name it. The first
  // element gets child list 0 and is therefore the deepest; each later one gets a list naming the
  // element made just before it.
  uint32_t list = 0, deepest = 0;
  for (int i = 0; i < length; ++i) {
    const uint32_t element = m.add_element(list);
    if (i == 0) deepest = element;
    list = m.add_list({element});
  }
  // Replaces the background's own children, so the tree becomes the background plus the chain: a
  // length of 16 gives 17 elements, the last at depth 16.
  m.put_u32(background(m) + kElementChildList, list);
  return deepest;
}

// A list of `count` distinct childless elements.
uint32_t distinct_children(ModuleImage& m, int count) {
  // Each child is a separate record at its own address, so a long list meets the limit on entries
  // and not the rule against naming one element twice.
  std::vector<uint32_t> children;
  for (int i = 0; i < count; ++i) children.push_back(m.add_element(0));
  return m.add_list(children);
}

// `count` failure records of key 1, then (if `ended`) the all-zero ending record.
uint32_t failure_list(ModuleImage& m, int count, bool ended) {
  // One record more than `count`, since the ending record takes 12 bytes too.
  const uint32_t at = m.allocate(12 * static_cast<uint32_t>(count + 1));
  for (int i = 0; i < count; ++i) {
    m.put_u32(at + 12 * i, 1);
    // This word is read back as the record's action; the limits test looks for the 2 in record 31
    // to know that the last record before the ending was read.
    m.put_u32(at + 12 * i + 4, 2);
    m.put_u32(at + 12 * i + 8, 0);
  }
  const uint32_t end = at + 12 * static_cast<uint32_t>(count);
  // The scratch area still holds pixels, so the ending has to be written either way: zeros to end
  // the list, or nonzero words that cannot pass for an ending.
  for (uint32_t k = 0; k < 12; k += 4) m.put_u32(end + k, ended ? 0 : 0x01010101);
  return at;
}

// `count` rows of 24 zero bytes each. `allocate` hands out space without clearing it, so the rows
// are zeroed here to keep leftover pixels from being read as table values.
uint32_t table_rows(ModuleImage& m, int count) {
  const uint32_t at = m.allocate(24 * static_cast<uint32_t>(count));
  m.put_bytes(at, std::vector<uint8_t>(24 * static_cast<size_t>(count), 0));
  return at;
}

// One way to break a module. `apply` returns the expected message itself because many messages
// quote an address that is known only once the image is loaded or the scratch record allocated.
struct Corruption {
  const char* what;
  // Breaks the module and returns the error it must be answered with.
  std::function<std::string(ModuleImage&)> apply;
};

// In the messages, element 0 is the background and element 1 is normally the needle, its first
// child. Each `what` also becomes a test name, so two entries must still differ after their
// punctuation has been turned into underscores.
const Corruption kCorruptions[] = {
    {"header name pointer below the image",
     [](ModuleImage& m) {
       // Records store virtual addresses with the image base included, so a small number like 0x10
       // lies before the image and is not an offset into it.
       m.put_u32(header(m) + kHeaderName, 0x10);
       return std::string("the gauge header's name at 0x10 lies outside the image");
     }},
    {"header name pointer past the image",
     [](ModuleImage& m) {
       m.put_u32(header(m) + kHeaderName, m.base() + 0x01000000);
       return concat("the gauge header's name at ", Hex{m.base() + 0x01000000}, " lies outside the image");
     }},
    {"null header name",
     [](ModuleImage& m) {
       m.put_u32(header(m) + kHeaderName, 0);
       return std::string("the gauge header's name is null");
     }},
    {"name without its NUL within 256 bytes",
     [](ModuleImage& m) {
       // 300 bytes without a NUL exceed the 256 that are searched, so the result does not depend
       // on the pixels that follow the text.
       const uint32_t name = m.allocate(300);
       m.put_bytes(name, std::vector<uint8_t>(300, 'A'));
       m.put_u32(header(m) + kHeaderName, name);
       return concat("the gauge header's name at ", Hex{name}, " has no terminating NUL within 256 bytes");
     }},
    {"null element list",
     [](ModuleImage& m) {
       m.put_u32(header(m) + kHeaderElementList, 0);
       return std::string("the gauge header's element list is null");
     }},
    {"element list without a background",
     [](ModuleImage& m) {
       // Clears the first entry of the list and leaves the header's pointer to it intact; the case
       // before this one covers the null pointer.
       m.put_u32(m.gauge().element_list, 0);
       return concat("the gauge header's element list at ", Hex{m.gauge().element_list},
                     " names no background (its first entry is null)");
     }},
    {"child list pointer 0xFFFFFFF0",
     [](ModuleImage& m) {
       // So close to the top of the address space that adding a record's size in 32 bits would
       // wrap: 0xFFFFFFF0 + 60 gives 0x2C, which looks like a small address.
       m.put_u32(background(m) + kElementChildList, 0xFFFFFFF0);
       return std::string("element 0's child list at 0xfffffff0 lies outside the image");
     }},
    {"child outside the image",
     [](ModuleImage& m) {
       m.put_u32(background(m) + kElementChildList, m.add_list({0xFFFFFFF0}));
       return std::string("element 1 at 0xfffffff0 lies outside the image");
     }},
    {"needle's child list pointing back at the element list",
     [](ModuleImage& m) {
       // The first entry of the element list is the background, so the needle gains its own
       // ancestor as a child.
       m.put_u32(needle(m) + kElementChildList, m.gauge().element_list);
       return concat("element 1's child list leads back to element 0 at ", Hex{background(m)},
                     ": the element tree has a cycle");
     }},
    {"background's child list pointing at the element list",
     [](ModuleImage& m) {
       m.put_u32(background(m) + kElementChildList, m.gauge().element_list);
       return concat("element 0's child list leads back to element 0 at ", Hex{background(m)},
                     ": the element tree has a cycle");
     }},
    {"one element twice in a child list",
     [](ModuleImage& m) {
       // Both entries are siblings, so this is a repeat and not a cycle: the first is read as
       // element 1 and the second is refused.
       m.put_u32(background(m) + kElementChildList, m.add_list({needle(m), needle(m)}));
       return concat("element 0's child list names element 1 at ", Hex{needle(m)},
                     " a second time: an element may appear only once in the tree");
     }},
    {"tree deeper than 16 levels",
     [](ModuleImage& m) {
       // The background is level 0, so a chain of 17 puts its last element on level 17, one too
       // many. It is also element 17, as the elements are numbered on the way down.
       const uint32_t deepest = hang_chain(m, 17);
       return concat("the element tree is deeper than 16 levels (element 17 at ", Hex{deepest}, ")");
     }},
    {"more than 256 elements",
     [](ModuleImage& m) {
       // Only the total is over its limit: 64 middle elements with 4 children each make 64 + 256 +
       // 1 = 321 elements, while each list has at most 64 entries and the tree is only two levels
       // deep.
       std::vector<uint32_t> middle;
       for (int i = 0; i < 64; ++i) middle.push_back(m.add_element(distinct_children(m, 4)));
       m.put_u32(background(m) + kElementChildList, m.add_list(middle));
       return std::string("the element tree has more than 256 elements");
     }},
    {"child list without its terminator within 64 entries",
     [](ModuleImage& m) {
       // With 65 children the terminating null comes only after the 65th entry, beyond the 64 that
       // may be used; the limits test shows that 64 are still accepted.
       const uint32_t list = distinct_children(m, 65);
       m.put_u32(background(m) + kElementChildList, list);
       return concat("element 0's child list at ", Hex{list}, " has no terminating null within 64 entries");
     }},
    {"table rows 100000",
     [](ModuleImage& m) {
       m.put_u32(needle(m) + kNeedleTableRows, 100000);
       return std::string("element 1 declares 100000 table rows (more than 64)");
     }},
    {"null table with rows",
     [](ModuleImage& m) {
       // The row count keeps the shipped value of 8, which is why the message speaks of 8 rows.
       m.put_u32(needle(m) + kNeedleTable, 0);
       return std::string("element 1's nonlinearity table is null but it declares 8 rows");
     }},
    {"table running past its section",
     [](ModuleImage& m) {
       const uint32_t table = m.gauge().name_address;  // the gauge name's section is short
       m.put_u32(needle(m) + kNeedleTable, table);
       // 64 rows is the largest count allowed, so the count passes and only the extent, 64 * 24 =
       // 1536 bytes, can be refused.
       m.put_u32(needle(m) + kNeedleTableRows, 64);
       return concat("element 1's nonlinearity table (64 rows) at ", Hex{table},
                     " (1536 bytes) runs past the end of its section");
     }},
    {"failure list without its end within 32 records",
     [](ModuleImage& m) {
       // The list does have an ending, but it follows the 33rd record and so lies outside the 32
       // that may come before it.
       const uint32_t list = failure_list(m, 33, true);
       m.put_u32(needle(m) + kElementFailureList, list);
       return concat("element 1's failure list at ", Hex{list}, " has no ending record within 32 records");
     }},
    {"icon with 100 states",
     [](ModuleImage& m) {
       // Kind 4 makes the needle's record read as an icon. Byte 112, a needle's table pointer,
       // then holds the state count, so the count must be written as well or the old address would
       // be taken for it.
       m.put_u32(needle(m) + kElementKind, 4);
       m.put_u32(needle(m) + kIconStateCount, 100);
       return concat("element 1 declares 100 icon states (more than ", contract::kMaxIconStates, ")");
     }},
    {"icon with one state more than the contract allows",
     [](ModuleImage& m) {
       m.put_u32(needle(m) + kElementKind, 4);
       m.put_u32(needle(m) + kIconStateCount, contract::kMaxIconStates + 1);
       return concat("element 1 declares ", contract::kMaxIconStates + 1, " icon states (more than ",
                     contract::kMaxIconStates, ")");
     }},
    {"icon without states",
     [](ModuleImage& m) {
       m.put_u32(needle(m) + kElementKind, 4);
       m.put_u32(needle(m) + kIconStateCount, 0);
       return concat("element 1 is an icon without states (it needs 1 to ", contract::kMaxIconStates, ")");
     }},
    {"table with one row more than the contract allows",
     [](ModuleImage& m) {
       // The rows really exist in the scratch area, so the count alone is at fault and not the
       // table's extent.
       m.put_u32(needle(m) + kNeedleTable, table_rows(m, static_cast<int>(contract::kMaxTableRows) + 1));
       m.put_u32(needle(m) + kNeedleTableRows, contract::kMaxTableRows + 1);
       return concat("element 1 declares ", contract::kMaxTableRows + 1, " table rows (more than ",
                     contract::kMaxTableRows, ")");
     }},
    {"needle without table rows",
     [](ModuleImage& m) {
       m.put_u32(needle(m) + kNeedleTableRows, 0);
       return concat("element 1 is a needle without table rows (it needs 1 to ", contract::kMaxTableRows, ")");
     }},
    {"Linkage module identifier 0x14",
     [](ModuleImage& m) {
       m.put_u32(linkage(m) + kLinkageModuleId, 0x14);
       return std::string("module identifier in Linkage is 0x14, not 0x13");
     }},
    {"Linkage without a gauge header",
     [](ModuleImage& m) {
       m.put_u32(linkage(m) + kLinkageHeaders, 0);
       return std::string("Linkage lists no gauge header");
     }},
    {"gauge header outside the image",
     [](ModuleImage& m) {
       m.put_u32(linkage(m) + kLinkageHeaders, 0xFFFFFFF0);
       return std::string("the gauge header at 0xfffffff0 lies outside the image");
     }},
    {"ImportTable asking for another table",
     [](ModuleImage& m) {
       m.put_u32(m.base() + m.declared().import_table.rva + kImportTableId, 0x10);
       return std::string("ImportTable's first entry asks for table 0x10, not the panel services (0xf)");
     }},
    {"Linkage not exported",
     [](ModuleImage& m) {
       // The length of 8 takes in the terminating NUL, so a longer name that merely begins with
       // Linkage is not matched. Both texts have the same length, as `replace_text` requires.
       m.replace_text(std::string("Linkage", 8), std::string("Linkagx", 8));
       return std::string("does not export Linkage");
     }},
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.what; }

class CorruptedModule : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptedModule, IsAnsweredWithTheErrorNamingIt) {
  ModuleImage module("SARN.RPM.gau");
  // `apply` has to run before `inspect`: it changes the bytes that are then read, and yields the
  // message to compare.
  const std::string expected = GetParam().apply(module);
  auto result = module.inspect();
  ASSERT_FALSE(result.ok()) << "read without error; expected: " << expected;
  EXPECT_EQ(result.error().message, expected);
}

INSTANTIATE_TEST_SUITE_P(Records, CorruptedModule, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores: "needle's
                           // child" becomes "needle_s_child". The cast is needed because `isalnum`
                           // is undefined for negative `char` values.
                           for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Each limit admits exactly its bound: 16 levels below the background, 64 children, 32 failure
// records, 64 table rows, and as many icon states as the module contract allows.
TEST(InspectionLimits, AdmitExactlyTheirBound) {
  struct Case {
    const char* what;
    std::function<void(ModuleImage&)> apply;
    std::function<void(const inspection::Inspection&)> check;
  };
  const Case cases[] = {
      {"chain 16 deep", [](ModuleImage& m) { (void)hang_chain(m, 16); },
       [](const inspection::Inspection& in) {
         EXPECT_EQ(in.gauges[0].elements.size(), 17u);
         EXPECT_EQ(in.gauges[0].elements.back().depth, 16);
       }},
      {"64 children",
       [](ModuleImage& m) { m.put_u32(background(m) + kElementChildList, distinct_children(m, 64)); },
       [](const inspection::Inspection& in) { EXPECT_EQ(in.gauges[0].elements[0].children.size(), 64u); }},
      {"32 failure records",
       [](ModuleImage& m) { m.put_u32(needle(m) + kElementFailureList, failure_list(m, 32, true)); },
       [](const inspection::Inspection& in) {
         // Asserted rather than expected, because the next line indexes record 31 and must not run
         // on a shorter list.
         ASSERT_EQ(in.gauges[0].elements[1].failures.size(), 32u);
         EXPECT_EQ(in.gauges[0].elements[1].failures[31].action, 2u);
       }},
      {"64 table rows",
       [](ModuleImage& m) {
         m.put_u32(needle(m) + kNeedleTable, table_rows(m, 64));
         m.put_u32(needle(m) + kNeedleTableRows, 64);
       },
       [](const inspection::Inspection& in) { EXPECT_EQ(in.gauges[0].elements[1].needle->table.size(), 64u); }},
      {"one table row",
       [](ModuleImage& m) { m.put_u32(needle(m) + kNeedleTableRows, 1); },
       [](const inspection::Inspection& in) { EXPECT_EQ(in.gauges[0].elements[1].needle->table.size(), 1u); }},
      {"as many icon states as the contract allows",
       [](ModuleImage& m) {
         m.put_u32(needle(m) + kElementKind, 4);
         m.put_u32(needle(m) + kIconStateCount, contract::kMaxIconStates);
       },
       [](const inspection::Inspection& in) {
         ASSERT_TRUE(in.gauges[0].elements[1].icon.has_value());
         EXPECT_EQ(in.gauges[0].elements[1].icon->state_images.size(), contract::kMaxIconStates);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh image for each case, so that neither changed fields nor used scratch space carry
    // over to the next.
    ModuleImage module("SARN.RPM.gau");
    c.apply(module);
    auto result = module.inspect();
    ASSERT_TRUE(result.ok()) << result.error().message;
    c.check(result.value());
  }
}

// What the host would refuse but the file still describes is shown, with a note saying so.
TEST(InspectionNotes, TellWhatTheHostWouldRefuse) {
  struct Case {
    const char* what;
    std::function<void(ModuleImage&)> apply;
    // Only the beginning of the note, so that a case can leave out an address that varies, as the
    // callback case does.
    const char* note;
  };
  // The bare offsets are fields of the records: `needle + 4` is the image number, `header + 12 + 4
  // * 3` the fourth routine pointer, at byte 24, and `needle + 88` the callback, which is pointed
  // at the gauge header, an address holding data.
  const Case cases[] = {
      {"unknown element kind", [](ModuleImage& m) { m.put_u32(needle(m) + kElementKind, 7); },
       "element 1 has kind 7, which the host does not know"},
      {"missing bitmap", [](ModuleImage& m) { m.put_u32(needle(m) + 4, 0x2003); },
       "element 1's image 0x2003 is not among the module's bitmaps in language 1033"},
      {"null routine", [](ModuleImage& m) { m.put_u32(header(m) + 12 + 4 * 3, 0); },
       "the update routine is null; the host refuses the gauge"},
      {"callback into data", [](ModuleImage& m) { m.put_u32(needle(m) + 88, header(m)); },
       "element 1's callback at "},
      {"name ending in a space", [](ModuleImage& m) { m.put_u32(header(m) + kHeaderName, m.add_text("sarn.rpm ")); },
       "the gauge name \"sarn.rpm \" starts or ends with a space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleImage module("SARN.RPM.gau");
    c.apply(module);
    auto result = module.inspect();
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto& notes = result.value().notes;
    // `rfind` with position 0 matches only at the start of the note. Other notes may be present as
    // well.
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                            [&](const std::string& n) { return n.rfind(c.note, 0) == 0; }))
        << "no note starting \"" << c.note << "\"";
  }
}

// Names come from the file: control bytes reach neither the terminal nor broken JSON.
TEST(InspectionText, EscapesWhatTheFileHolds) {
  ModuleImage module("SARN.RPM.gau");
  // Three kinds of trouble in one name: an escape sequence that would clear a terminal, a quote
  // that would end a JSON string early, and the byte 0xff, which never occurs in valid UTF-8.
  module.put_u32(header(module) + kHeaderName, module.add_text("sarn\x1b[2Jrpm\"\xff"));
  auto result = module.inspect();
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::string text = inspection::inspection_text(result.value());
  // The text output spells out the escape byte and puts a backslash before the quote, but passes
  // 0xff through unchanged.
  EXPECT_NE(text.find("Gauge name: \"sarn\\x1b[2Jrpm\\\"\xff\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // With exceptions turned off, broken JSON gives a discarded value, which the next line reports
  // as an ordinary test failure.
  const auto doc = nlohmann::json::parse(inspection::inspection_json(result.value()), nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  // Parsing undoes the JSON escapes, so the control byte and the quote come back as they were;
  // only 0xff is lost, replaced by U+FFFD (the bytes ef bf bd).
  EXPECT_EQ(doc["gauges"][0]["name"], "sarn\x1b[2Jrpm\"\xef\xbf\xbd");  // the stray byte replaced
}

}  // namespace
}  // namespace pp::test

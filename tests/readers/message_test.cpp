#include "host/readers/message.h"

#include <gtest/gtest.h>

#include <string>

namespace pp {
namespace {

TEST(Message, WritesNumbersInDecimalAndHex) {
  EXPECT_EQ(concat("a ", 42, " b ", Hex{0x1F}, " c ", Hex{0}, " d ", Hex{~uint64_t{0}}),
            "a 42 b 0x1f c 0x0 d 0xffffffffffffffff");
  EXPECT_EQ(concat(int8_t{-3}, ' ', uint16_t{65535}), "-3 65535");
}

TEST(Message, QuotesTextFromTheInputOnOneLine) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"KERNEL32.dll", "\"KERNEL32.dll\""},
      {std::string("a\nb\rc\0d\x7f\"e", 10), "\"a?b?c?d??e\""},
      {std::string(70, 'x'), "\"" + std::string(64, 'x') + "...\""},
      {"", "\"\""},
      {"caf\xc3\xa9", "\"caf??\""},  // only printable ASCII, so no UTF-8 is ever cut
  };
  for (const Case& c : cases) EXPECT_EQ(concat(Quoted{c.text}), c.shown);
}

TEST(Message, PrefixesNestedErrorsWithContext) {
  EXPECT_EQ(context("export name 3", fail("rva ", Hex{0x10}, " is outside")).message,
            "export name 3: rva 0x10 is outside");
}

}  // namespace
}  // namespace pp

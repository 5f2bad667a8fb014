#include "host/base/message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace pp {
namespace {

TEST(Message, WritesNumbersInDecimalAndHex) {
  EXPECT_EQ(concat("a ", 42, " b ", Hex{0x1F}, " c ", Hex{0}, " d ", Hex{~uint64_t{0}}),
            "a 42 b 0x1f c 0x0 d 0xffffffffffffffff");
  EXPECT_EQ(concat(int8_t{-3}, ' ', uint16_t{65535}), "-3 65535");
}

TEST(Message, WritesNumbersShortForPeopleAndExactForFiles) {
  struct Case {
    double value;
    const char* shown;  // six significant digits
    const char* exact;  // reads back as the same double
  };
  const Case cases[] = {
      {2.5, "2.5", "2.5"},
      {0.1 + 0.2, "0.3", "0.30000000000000004"},
      {2400.123456789, "2400.12", "2400.123456789"},
      {1e7, "1e+07", "1e+07"},
      {123456789.0, "1.23457e+08", "123456789"},
      {-0.0, "-0", "-0"},
      {1e-7, "1e-07", "1e-07"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_text(c.value), c.shown) << c.exact;
    EXPECT_EQ(exact_number_text(c.value), c.exact);
    EXPECT_EQ(std::strtod(exact_number_text(c.value).c_str(), nullptr), c.value) << c.exact;
  }
  EXPECT_EQ(exact_number_text(std::nan("")), "nan");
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

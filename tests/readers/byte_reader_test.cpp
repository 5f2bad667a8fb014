#include "host/readers/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "host/readers/utf16.h"

namespace pp {
namespace {

const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                     0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x42, 0x00};

TEST(ByteReader, ReadsLittleEndianValuesInsideTheView) {
  ByteReader r(kBytes);
  EXPECT_EQ(r.u8(0), 0x01);
  EXPECT_EQ(r.u16(1), 0x0302);
  EXPECT_EQ(r.u32(4), 0x08070605u);
  EXPECT_EQ(r.u64(0), 0x0807060504030201ull);
  EXPECT_EQ(r.i32(0), 0x04030201);
  EXPECT_EQ(r.u16(14), 0x0042);
}

TEST(ByteReader, RefusesEveryReadThatLeavesTheView) {
  ByteReader r(kBytes);
  const uint64_t huge = std::numeric_limits<uint64_t>::max();
  EXPECT_FALSE(r.u8(16));
  EXPECT_FALSE(r.u16(15));
  EXPECT_FALSE(r.u32(13));
  EXPECT_FALSE(r.u64(9));
  EXPECT_FALSE(r.u32(huge));
  EXPECT_FALSE(r.u32(huge - 1));
  // Offset + size would wrap around to a small number.
  EXPECT_FALSE(r.contains(8, huge - 4));
  EXPECT_FALSE(r.sub(huge, 2));
  EXPECT_FALSE(r.sub(4, huge));
  EXPECT_TRUE(r.contains(16, 0));
  EXPECT_FALSE(r.contains(17, 0));
}

TEST(ByteReader, SubViewsAreBoundedAndRememberTheirOrigin) {
  ByteReader r(kBytes);
  auto sub = r.sub(4, 4);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->size(), 4u);
  EXPECT_EQ(sub->origin(), 4u);
  EXPECT_EQ(sub->u32(0), 0x08070605u);
  EXPECT_FALSE(sub->u8(4));  // the byte after the sub-view exists in the parent, not here
  auto nested = sub->sub(2, 2);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->origin(), 6u);
  auto tail = r.from(12);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->size(), 4u);
  EXPECT_FALSE(r.from(17));
}

TEST(ByteReader, ReadsStringsOnlyWhenTheyEndInTime) {
  const std::vector<uint8_t> text = {'a', 'b', 0x00, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 'x'};
  ByteReader r(text);
  EXPECT_EQ(r.c_string(0, 16), "ab");
  EXPECT_EQ(r.c_string(0, 2), "ab");  // exactly the limit, then the NUL
  EXPECT_FALSE(r.c_string(0, 1));     // longer than allowed
  EXPECT_FALSE(r.c_string(9, 100));   // runs off the end without a NUL
  EXPECT_EQ(r.utf16_string(3, 8), u"AB");
  EXPECT_FALSE(r.utf16_string(3, 1));
  EXPECT_EQ(r.utf16_string(5, 8), u"B");
  EXPECT_FALSE(r.utf16_string(8, 8));  // one non-NUL unit, then the view ends
  EXPECT_EQ(r.utf16_units(3, 2), u"AB");
  EXPECT_FALSE(r.utf16_units(3, 4));
  EXPECT_FALSE(r.utf16_units(0, std::numeric_limits<uint64_t>::max() / 2));
}

TEST(ByteCursor, StaysFailedOnceAReadRanPastTheEnd) {
  ByteReader r(std::span<const uint8_t>(kBytes).first(6));
  ByteCursor c(r);
  EXPECT_EQ(c.u32(), 0x04030201u);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.u32(), 0u);  // only two bytes left
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.u8(), 0);  // later reads that would fit still report the failure
  EXPECT_FALSE(c.ok());

  ByteCursor skipper(r);
  skipper.skip(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(skipper.u8(), 0);
  EXPECT_FALSE(skipper.ok());
}

TEST(Utf16, ConvertsToUtf8AndReplacesUnpairedSurrogates) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"Linkage", "Linkage"},
      {u"\u00e9\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},
      {std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

}  // namespace
}  // namespace pp

#include "runtime/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace quelvo::runtime {
namespace {

using namespace std::string_literals;

TEST(CodePage, ConvertsExactlyTheBytesGiven) {
  struct Case {
    unsigned codePage;
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {936, "\xB7\xBF\xBC\xE4", u"\u623F\u95F4"},           // 房间 in GBK
      {65001, "\xE6\x88\xBF"s, u"\u623F"},                     // in UTF-8
      {936, "a\0b"s, u"a\0b"s},                                 // a zero byte is converted, not an end
      {1200, "\x3F\x62\x00\x00\x41\x00"s, u"\u623F\0A"s},       // UTF-16 little endian
      {1201, "\x62\x3F\x00\x41"s, u"\u623F\u0041"},             // big endian
      {1200, "A\0B"s, u"A"},                                    // an odd last byte is dropped
      {936, "", u""},
  };
  for (const Case& c : cases) {
    std::u16string units;
    EXPECT_TRUE(MultiByteToWide(c.codePage, c.bytes, units)) << c.codePage;
    EXPECT_EQ(units, c.units) << c.codePage;
    std::string back;
    EXPECT_TRUE(WideToMultiByte(c.codePage, units, back)) << c.codePage;
    // Back to the same bytes (but for the dropped odd byte).
    EXPECT_EQ(back, c.bytes.substr(0, c.codePage == 1200 || c.codePage == 1201 ? c.bytes.size() & ~1u : c.bytes.size()));
  }
}

TEST(CodePage, UnknownCodePageFailsAndLeavesNothing) {
  std::u16string units = u"old";
  EXPECT_FALSE(MultiByteToWide(12345, "abc", units));
  EXPECT_TRUE(units.empty());
  std::string bytes = "old";
  EXPECT_FALSE(WideToMultiByte(12345, u"abc", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(MultiByteToWide(12345, "", units));
}

TEST(CodePage, UnmappableUnitsBecomeTheDefaultCharacter) {
  std::string bytes;
  EXPECT_TRUE(WideToMultiByte(936, u"a\u0E01b", bytes));  // a Thai letter has no GBK form
  EXPECT_EQ(bytes, "a?b");
}

}  // namespace
}  // namespace quelvo::runtime

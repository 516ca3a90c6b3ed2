#include <gtest/gtest.h>

#include <random>

#include <ostream>
#include <string>

#include "text/Encoding.h"

namespace quelvo {
namespace {

Text Utf8(const char8_t* s) { return Text(reinterpret_cast<const char*>(s)); }

// Table rows print as their names in failure messages.
template <class Row>
  requires requires(const Row& r) { r.name; }
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

TEST(AnsiToWide, EmptyAndAsciiSizes) {
  std::u16string empty = AnsiToWide("");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ((empty.size() + 1) * 2, 2u);  // one zero unit
  std::u16string ab = AnsiToWide("ab");
  EXPECT_EQ(ab, u"ab");
  EXPECT_EQ((ab.size() + 1) * 2, 6u);
  EXPECT_EQ(ab.c_str()[2], u'\0');
}

struct CodePageCase {
  const char* name;
  unsigned codePage;
  Text bytes;
  std::u16string wide;
};

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTest, ConvertsBothWays) {
  const CodePageCase& c = GetParam();
  EXPECT_EQ(AnsiToWide(c.bytes, c.codePage), c.wide);
  EXPECT_EQ(WideToAnsi(c.wide, c.codePage), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodePageTest,
    ::testing::Values(CodePageCase{"gbk", 936, "房间号", u"房间号"},
                      CodePageCase{"gbkMixed", 936, "a房b", u"a房b"},
                      CodePageCase{"gbkFullWidth", 936, "\xA3\xB1\xA1\xA1", u"\uFF11\u3000"},
                      CodePageCase{"utf8", 65001, Utf8(u8"房间€"), u"房间€"},
                      CodePageCase{"utf8Astral", 65001, Utf8(u8"\U0001F600"), u"\U0001F600"},
                      CodePageCase{"utf16le", 1200, Text("a\0\x3F\x62", 4), u"a\u623F"},
                      CodePageCase{"utf16be", 1201, Text("\0a\x62\x3F", 4), u"a\u623F"},
                      CodePageCase{"western", 1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
                      CodePageCase{"cyrillic", 1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
                      CodePageCase{"big5", 950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},
                      CodePageCase{"shiftJis", 932, "\x82\xA0\x82\xA2", u"\u3042\u3044"},
                      CodePageCase{"korean", 949, "\xB0\xA1", u"\uAC00"},
                      CodePageCase{"latin1", 28591, "\xE9", u"\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiToWide, TextEndsAtItsZero) {
  EXPECT_EQ(AnsiToWide(TextView("ab\0cd", 5)), u"ab");
  EXPECT_EQ(AnsiToWide(TextView("a\0b\0\0\0c\0", 8), 1200), u"ab");
}

TEST(Conversions, AnsiCodePageMeansGbk) {
  EXPECT_EQ(AnsiToWide("房间", 0), u"房间");
  EXPECT_EQ(WideToAnsi(u"房间", 0), "房间");
  EXPECT_EQ(AnsiToWide("房间", 3), u"房间");
}

TEST(Conversions, UnknownCodePageFails) {
  EXPECT_EQ(AnsiToWide("abc", 12345), u"");
  EXPECT_EQ(WideToAnsi(u"abc", 12345), "");
  EXPECT_EQ(Utf8ToAnsi("abc", 12345), "");
}

TEST(WideToAnsi, CutsAtTheFirstZeroAndReplacesWhatGbkLacks) {
  EXPECT_EQ(WideToAnsi(std::u16string_view(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(WideToAnsi(u""), "");
  EXPECT_EQ(WideToAnsi(u"a\u0E01b"), "a?b");  // a Thai letter has no GBK form
}

TEST(Conversions, LoneLeadByteStaysInside) {
  // How the platform renders the broken byte is its business; the text before it stays
  // and nothing is read past the end.
  std::u16string w = AnsiToWide(Text("a\xB0"));
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w[0], u'a');
  EXPECT_LE(w.size(), 2u);
  Text back = Utf8ToAnsi(Text("x\xE6"));  // a cut UTF-8 sequence
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0], 'x');
}

TEST(AnsiToWide, BrokenBytesBecomeTheDefaultCharacter) {
  struct Case {
    unsigned codePage;
    Text bytes;
    std::u16string wide;
  };
  const Case cases[] = {{936, "a\xB0", u"a?"},          {936, "\xB0\x20z", u"?z"},
                        {936, "\xFF", u"\uF8F5"},       {936, "\x80", u"\u20AC"},
                        {65001, "x\xE6", u"x\uFFFD"},   {65001, "\xC0\x80z", u"\uFFFD\uFFFDz"},
                        {950, "\xA4", u"?"},             {932, "\x82", u"\u30FB"}};
  for (const Case& c : cases) EXPECT_EQ(AnsiToWide(c.bytes, c.codePage), c.wide) << c.codePage << " " << c.bytes;
  const char16_t lone[] = {0xD800, u'a'};  // a lone surrogate
  EXPECT_EQ(WideToAnsi(std::u16string_view(lone, 2)), "?a");
  EXPECT_EQ(WideToAnsi(std::u16string_view(lone, 2), 65001), "\xEF\xBF\xBD" "a");
}

// Code page 936 on broken and unassigned bytes, as the Windows converter reads them (these
// rows were taken from MultiByteToWideChar under Wine; the same table runs in both builds).
TEST(AnsiToWide, GbkReadsBrokenAndUnassignedBytesAsWindowsDoes) {
  struct Case {
    Text bytes;
    std::u16string wide;
  };
  const Case cases[] = {
      {"\x81\x20\x7A", u"?z"},       // a lead byte takes an unusable trail with it
      {"\x81\x7F", u"?"},             {"\x81\x3F", u"?"},         {"\x81\x30", u"?"},
      {"\x81\x0A", u"?"},             {"\x81\xFF", u"?"},         {"\xA1\x7F", u"?"},
      {"\x81", u"?"},                  {"a\x81", u"a?"},            // a lead byte at the end
      {"\x80", u"\u20AC"},             {"\xFF\x41", u"\uF8F5A"},    // single bytes
      {"\x81\x40", u"\u4E02"},         {"\x81\x80z", u"\u4E90z"},   {"\x81\xFE", u"\u4FA2"},
      {"\xAA\xA1", u"\uE000"},         {"\xF8\xA1", u"\uE234"},     {"\xFE\xFE", u"\uE4C5"},  // user-defined
      {"\xA1\x40", u"\uE4C6"},         {"\xA2\xA0", u"\uE585"},                              // areas
      {"\xA2\xAB", u"\uE766"},         {"\xA8\xBF", u"\uE7C8"},     {"\xD7\xFA", u"\uE810"},  // other unassigned
      {"\xFE\x50", u"\uE815"},         {"\xA6\xE0", u"\uFE35"},     {"\xA1\xA1", u"\u3000"},
  };
  for (const Case& c : cases) {
    std::u16string got = AnsiToWide(c.bytes, 936);
    EXPECT_EQ(got, c.wide) << TextView(c.bytes).size() << " bytes, first " << std::hex
                           << static_cast<unsigned>(static_cast<unsigned char>(c.bytes[0]));
  }
  // Every pair reads as one unit: a real character for trail bytes 0x40..0x7E and
  // 0x80..0xFE, the default character for the others.
  int wrong = 0;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 1; trail <= 0xFF; ++trail) {
      const char pair[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
      std::u16string got = AnsiToWide(pair, 936);
      bool valid = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
      if (got.size() != 1 || (got[0] == u'?') == valid) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// UTF-8 of every plane, written by the platform's encoder, reads back unit for unit; texts
// with a broken sequence somewhere keep their replacement characters (table above).
TEST(AnsiToWide, Utf8ReadsBackWhatWasWritten) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 2000; ++round) {
    std::u16string w;
    std::size_t n = rng() % 40;
    for (std::size_t k = 0; k < n; ++k) {
      switch (rng() % 4) {
        case 0: w += static_cast<char16_t>(1 + rng() % 0x7F); break;
        case 1: w += static_cast<char16_t>(0x80 + rng() % (0x800 - 0x80)); break;
        case 2: {
          char16_t u = static_cast<char16_t>(0x800 + rng() % (0x10000 - 0x800));
          w += (u >= 0xD800 && u < 0xE000) ? u'\u4E2D' : u;
          break;
        }
        default: {
          unsigned cp = 0x10000 + rng() % 0x100000;
          w += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
          w += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
      }
    }
    Text bytes = WideToAnsi(w, 65001);
    ASSERT_EQ(AnsiToWide(bytes, 65001), w) << round;
    ASSERT_EQ(AnsiToWide(bytes + "\xE6", 65001), w + u"\uFFFD") << round;
  }
}

TEST(Utf8ToAnsi, GivesGbk) {
  EXPECT_EQ(Utf8ToAnsi(Utf8(u8"房间")), "房间");
  EXPECT_EQ(Utf8ToAnsi(Utf8(u8"abc")), "abc");
  EXPECT_EQ(Utf8ToAnsi(""), "");
  EXPECT_EQ(Utf8ToAnsi("\xA4\xA4", 950), "中");
}

}  // namespace
}  // namespace quelvo

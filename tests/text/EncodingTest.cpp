/*
 * Checks the conversions between code-page bytes, UTF-16 and GBK. A table of code pages is run in
 * both directions, and separate tests cover embedded zeros, unknown pages and broken input. Plain
 * narrow literals such as "房间" serve as the GBK bytes, so the expectations hold only if the
 * compiler's narrow character set is GBK; UTF-8 bytes come from the Utf8 helper instead.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/Encoding.h"

namespace quelvo {
namespace {

// In C++20 a u8 literal consists of char8_t, which needs the cast to become ordinary bytes.
Text Utf8(const char8_t* s) { return Text(reinterpret_cast<const char*>(s)); }

// Table rows print as their names in failure messages.
template <class Row>
  requires requires(const Row& r) { r.name; }
// GoogleTest finds this overload through the row type's namespace; the constraint limits it to
// types with a name member.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

TEST(AnsiToWide, EmptyAndAsciiSizes) {
  std::u16string empty = AnsiToWide("");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ((empty.size() + 1) * 2, 2u);  // one zero unit
  std::u16string ab = AnsiToWide("ab");
  EXPECT_EQ(ab, u"ab");
  // Two letters and the closing zero make three units of two bytes.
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
  // A row has to convert without loss both ways; input that gets replaced belongs in the tests of
  // broken bytes below.
  EXPECT_EQ(AnsiToWide(c.bytes, c.codePage), c.wide);
  EXPECT_EQ(WideToAnsi(c.wide, c.codePage), c.bytes);
}

// The UTF-16 rows give their length because their bytes contain zeros. 房 is U+623F, stored as 3F
// 62 in page 1200 and as 62 3F in page 1201.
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
  // In UTF-16 the end is a whole zero unit: the single zero bytes after 'a' and 'b' don't count,
  // the pair at bytes 4 and 5 does.
  EXPECT_EQ(AnsiToWide(TextView("a\0b\0\0\0c\0", 8), 1200), u"ab");
}

TEST(Conversions, AnsiCodePageMeansGbk) {
  // 0 and 3 are CP_ACP and CP_THREAD_ACP on Windows. The result must be GBK whatever the machine's
  // own setting is.
  EXPECT_EQ(AnsiToWide("房间", 0), u"房间");
  EXPECT_EQ(WideToAnsi(u"房间", 0), "房间");
  EXPECT_EQ(AnsiToWide("房间", 3), u"房间");
}

TEST(Conversions, UnknownCodePageFails) {
  // An unknown page shows as an empty result, not as an exception.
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
  // E6 opens a three-byte sequence whose other two bytes are absent.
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
  // The substitute depends on the page: '?' for 936 and 950, U+FFFD for UTF-8, U+30FB for 932. B0
  // with an invalid second byte takes the space with it, so "\xB0\x20z" leaves "?z", while C0 80
  // gives one U+FFFD for each byte.
  const Case cases[] = {{936, "a\xB0", u"a?"},          {936, "\xB0\x20z", u"?z"},
                        {936, "\xFF", u"\uF8F5"},       {936, "\x80", u"\u20AC"},
                        {65001, "x\xE6", u"x\uFFFD"},   {65001, "\xC0\x80z", u"\uFFFD\uFFFDz"},
                        {950, "\xA4", u"?"},             {932, "\x82", u"\u30FB"}};
  for (const Case& c : cases) EXPECT_EQ(AnsiToWide(c.bytes, c.codePage), c.wide) << c.codePage << " " << c.bytes;
  const char16_t lone[] = {0xD800, u'a'};  // a lone surrogate
  EXPECT_EQ(WideToAnsi(std::u16string_view(lone, 2)), "?a");
  // EF BF BD is U+FFFD in UTF-8. The literal is split because an 'a' directly after \xBD would be
  // read as another hex digit.
  EXPECT_EQ(WideToAnsi(std::u16string_view(lone, 2), 65001), "\xEF\xBF\xBD" "a");
}

TEST(Utf8ToAnsi, GivesGbk) {
  EXPECT_EQ(Utf8ToAnsi(Utf8(u8"房间")), "房间");
  EXPECT_EQ(Utf8ToAnsi(Utf8(u8"abc")), "abc");
  EXPECT_EQ(Utf8ToAnsi(""), "");
  // The second argument names the page of the input: A4 A4 is 中 in Big5, and the result is its GBK
  // form.
  EXPECT_EQ(Utf8ToAnsi("\xA4\xA4", 950), "中");
}

}  // namespace
}  // namespace quelvo

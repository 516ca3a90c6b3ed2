// GBK text operations. Literals here are GBK bytes (the tests are compiled with
// -fexec-charset=GBK); hex escapes spell out lead and trail bytes where they matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "tests/text/Stopwatch.h"
#include "text/Text.h"
#include "text/TextPlatform.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quelvo {
namespace {

using Texts = std::vector<Text>;

// Table rows print as their names in failure messages.
template <class Row>
  requires requires(const Row& r) { r.name; }
// The constraint limits this printer to row types with a name member, so gtest keeps its own
// printing for other types in this namespace.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// \xB0\x41 is one two-byte character whose trail byte is the letter A.
constexpr const char kLeadA[] = "\xB0\x41";

// Positions are byte positions counted from 1, and -1 means not found. An empty start searches
// from the beginning, as do zero and negative starts.
struct FindCase {
  const char* name;
  Text text;
  Text sought;
  std::optional<int> start;
  bool ignoreCase;
  int expected;
};

class TextFindTest : public ::testing::TestWithParam<FindCase> {};

// Each row is one call, so a new boundary rule needs only a new row. The row's name becomes part
// of the test name and must be unique within the table.
TEST_P(TextFindTest, FindsAtCharacterBoundaries) {
  const FindCase& c = GetParam();
  EXPECT_EQ(TextFind(c.text, c.sought, c.start, c.ignoreCase), c.expected);
}

// A byte of 0x80 or more takes the next byte with it, so matches may begin only where a character
// begins. B0 B0 B0 41 reads as B0B0, B041 and holds no letter A, while B0 B0 41 reads as B0B0, A
// and has it at 3. A start that falls on a trail byte moves on to the next character: in 你A你A,
// start 2 is the second half of 你, so the first A at 3 is found. A lead byte that ends the text is
// a character by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, TextFindTest,
    ::testing::Values(
        FindCase{"plain", "ab", "b", {}, false, 2}, FindCase{"folded", "ab", "B", {}, true, 2},
        FindCase{"caseMatters", "ab", "B", {}, false, -1}, FindCase{"emptySought", "ab", "", {}, false, -1},
        FindCase{"emptyText", "", "a", {}, false, -1}, FindCase{"startPastMatch", "ab", "b", 3, false, -1},
        FindCase{"startOnMatch", "abab", "a", 3, false, 3}, FindCase{"startZero", "ab", "a", 0, false, 1},
        FindCase{"startNegative", "ab", "a", -5, false, 1}, FindCase{"startBeyond", "ab", "a", 99, false, -1},
        FindCase{"soughtLonger", "ab", "abc", {}, false, -1},
        FindCase{"trailIsNoStart", kLeadA, "A", {}, false, -1},
        FindCase{"trailIsNoStartFolded", kLeadA, "a", {}, true, -1},
        FindCase{"afterPair", "\xB0\x41\x41", "A", {}, false, 3},
        FindCase{"oddRunOfLeads", "\xB0\xB0\xB0\x41", "A", {}, false, -1},
        FindCase{"evenRunOfLeads", "\xB0\xB0\x41", "A", {}, false, 3},
        FindCase{"acrossCharacters", "房间", "\xBF\xBC", {}, false, -1},  // trail of 房 + lead of 间
        FindCase{"chinese", "进入房间", "房间", {}, false, 5},
        FindCase{"chineseFoldedAscii", "房间Ab", "aB", {}, true, 5},
        FindCase{"startInsidePair", "你A你A", "A", 2, false, 3},
        FindCase{"startInsidePairSkipsIt", "\xB0\x41\x41", "\x41", 2, false, 3},
        FindCase{"loneLeadAtEnd", "ab\xB0", "\xB0", {}, false, 3},
        FindCase{"loneLeadAtEndNotPassed", "a\xB0", "\xB0x", {}, false, -1},
        FindCase{"loneLeadStart", "a\xB0", "a", 3, false, -1},
        FindCase{"foldOnlyAscii", "\xC1", "\xE1", {}, true, -1},
        // Folded search with sought texts that overlap themselves.
        FindCase{"foldedRepeatedPrefix", "aaaAAb", "AAAB", {}, true, 3},
        FindCase{"foldedPeriodic", "ABABABAC", "abac", {}, true, 5},
        FindCase{"foldedBorderAfterMismatch", "abcabdabcabc", "ABCABC", {}, true, 7},
        FindCase{"foldedFirstMatchOnTrail", "\xB0\x41\x41\x41", "aA", {}, true, 3},
        FindCase{"foldedOverlapAcrossPair", "\xB0\x41\x41\x42", "AaB", {}, true, -1},
        FindCase{"foldedStartInsideOccurrence", "aAaAa", "aaa", 2, true, 2},
        FindCase{"foldedStartCutsOccurrence", "aaaab", "AAB", 3, true, 3},
        FindCase{"foldedNoMatch", "abababab", "ABABC", {}, true, -1},
        FindCase{"foldedWholeText", "AbC", "aBc", {}, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty replacement deletes the matches. An empty start means the beginning and an empty
// maxCount means no limit, but a maxCount of zero or less replaces nothing.
struct ReplaceCase {
  const char* name;
  Text text;
  Text sought;
  std::optional<Text> replacement;
  std::optional<int> start;
  std::optional<int> maxCount;
  bool caseSensitive;
  Text expected;
};

class TextReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(TextReplaceTest, Replaces) {
  const ReplaceCase& c = GetParam();
  std::optional<TextView> with;
  // The view points into the row, which outlives the call, so no copy of the replacement is
  // needed.
  if (c.replacement) with = *c.replacement;
  EXPECT_EQ(TextReplace(c.text, c.sought, with, c.start, c.maxCount, c.caseSensitive), c.expected);
}

// Matches are taken from left to right and do not overlap: in aaa the sought aa is replaced once,
// and the single a left over stays, giving ba. Text before the start is kept, not dropped, so
// aXaXa from 2 becomes aXbXb. The rows also cover results that grow, shrink and end up empty,
// since each needs a different output size.
INSTANTIATE_TEST_SUITE_P(
    Table, TextReplaceTest,
    ::testing::Values(
        ReplaceCase{"streamSuffix", "x_2000_2000.flv", "_2000", {}, {}, {}, true, "x.flv"},
        ReplaceCase{"maxOne", "x_2000_2000.flv", "_2000", {}, {}, 1, true, "x_2000.flv"},
        ReplaceCase{"maxZero", "aaa", "a", Text("b"), {}, 0, true, "aaa"},
        ReplaceCase{"maxNegative", "aaa", "a", Text("b"), {}, -1, true, "aaa"},
        ReplaceCase{"emptyText", "", "a", Text("b"), {}, {}, true, ""},
        ReplaceCase{"emptySought", "abc", "", Text("b"), {}, {}, true, "abc"},
        ReplaceCase{"noOverlap", "aaa", "aa", Text("b"), {}, {}, true, "ba"},
        ReplaceCase{"growing", "a.b.c", ".", Text("::"), {}, {}, true, "a::b::c"},
        ReplaceCase{"fromStart", "aXaXa", "a", Text("b"), 2, {}, true, "aXbXb"},
        ReplaceCase{"startBeyond", "aXa", "a", Text("b"), 9, {}, true, "aXa"},
        ReplaceCase{"folded", "AbaBx", "ab", Text("-"), {}, {}, false, "--x"},
        ReplaceCase{"caseSensitive", "AbaBx", "ab", Text("-"), {}, {}, true, "AbaBx"},
        ReplaceCase{"trailUntouched", "\xB0\x41\x41", "A", Text("z"), {}, {}, true, "\xB0\x41z"},
        ReplaceCase{"chinese", "房间号房间", "房间", Text("room"), {}, {}, true, "room号room"},
        ReplaceCase{"loneLead", "a\xB0", "\xB0", Text("z"), {}, {}, true, "az"},
        ReplaceCase{"wholeText", "abc", "abc", {}, {}, {}, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextBetween, CutsThePageValueAndReportsItsLength) {
  const Text page = "var a = 1; liveRoomName = 'abc'; x = 'y';";
  // Neither output can come out as -7, so a value still at -7 shows that the call did not write
  // it.
  int length = -7, after = -7;
  BetweenOptions o;
  o.outLength = &length;
  o.outPosAfterLeft = &after;
  EXPECT_EQ(TextBetween(page, "liveRoomName = '", "'", o), "abc");
  EXPECT_EQ(length, 3);
  // The position after the left marker counts from 1 like a TextFind result, so it can be passed
  // on as the start of a later search.
  EXPECT_EQ(after, TextFind(page, "abc"));
}

// The reported length is that of the whole value between the markers, even when maxLength cuts the
// returned text or refuseLonger empties it. A caller can tell from it that something was left out.
struct BetweenCase {
  const char* name;
  Text text;
  Text left;
  Text right;
  std::optional<int> start;
  std::optional<int> maxLength;
  bool refuseLonger;
  Text expected;
  int expectedLength;  // -7: not written
  int expectedAfter;   // -7: not written
};

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

// Both outputs start at -7 so that rows can also state which of them a failed cut leaves alone.
TEST_P(TextBetweenTest, Cuts) {
  const BetweenCase& c = GetParam();
  int length = -7, after = -7;
  BetweenOptions o;
  o.start = c.start;
  o.maxLength = c.maxLength;
  o.refuseLonger = c.refuseLonger;
  o.outLength = &length;
  o.outPosAfterLeft = &after;
  EXPECT_EQ(TextBetween(c.text, c.left, c.right, o), c.expected);
  EXPECT_EQ(length, c.expectedLength);
  EXPECT_EQ(after, c.expectedAfter);
}

// The two outputs are written at different steps. With the left marker found but no right one, the
// position is set and the length is not; without the left marker neither is set. In k='a' k='b' a
// start of 2 passes the first marker, the second begins at 7 and is 3 bytes long, so the value
// begins at 10. Refusing without a maximum returns an empty text for a 3-byte value. In [ B0 ] x ]
// the first bracket is the trail byte of a pair, so the value runs on for 3 bytes to the last one.
INSTANTIATE_TEST_SUITE_P(
    Table, TextBetweenTest,
    ::testing::Values(BetweenCase{"found", "k='abc'", "k='", "'", {}, {}, false, "abc", 3, 4},
                      BetweenCase{"noRight", "k='abc", "k='", "'", {}, {}, false, "", -7, 4},
                      BetweenCase{"noLeft", "abc'", "k='", "'", {}, {}, false, "", -7, -7},
                      BetweenCase{"emptyBetween", "k=''", "k='", "'", {}, {}, false, "", 0, 4},
                      BetweenCase{"cutToMax", "k='abc'", "k='", "'", {}, 2, false, "ab", 3, 4},
                      BetweenCase{"refused", "k='abc'", "k='", "'", {}, 2, true, "", 3, 4},
                      BetweenCase{"refusedWithoutMax", "k='abc'", "k='", "'", {}, {}, true, "", 3, 4},
                      BetweenCase{"notRefused", "k='abc'", "k='", "'", {}, 3, true, "abc", 3, 4},
                      BetweenCase{"fromStart", "k='a' k='b'", "k='", "'", 2, {}, false, "b", 1, 10},
                      BetweenCase{"chinese", "名称:房间;", ":", ";", {}, {}, false, "房间", 4, 6},
                      BetweenCase{"trailIsNoMarker", "[\xB0]x]", "[", "]", {}, {}, false, "\xB0]x", 3, 2},
                      BetweenCase{"loneLeadBeforeEnd", "[a\xB0", "[", "\xB0", {}, {}, false, "a", 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty separator option stands for the comma, which is different from a separator that is
// present but has no bytes. An empty maxCount puts no limit on the number of pieces.
struct SplitCase {
  const char* name;
  Text text;
  std::optional<Text> separator;
  std::optional<int> maxCount;
  Texts expected;
};

class TextSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TextSplitTest, Splits) {
  const SplitCase& c = GetParam();
  std::optional<TextView> sep;
  if (c.separator) sep = *c.separator;
  EXPECT_EQ(TextSplit(c.text, sep, c.maxCount), c.expected);
}

// Empty pieces are kept at the front and between adjacent separators, but a separator at the very
// end adds none, so a,b, gives two pieces. Reaching maxCount drops the rest of the text instead of
// leaving it in the last piece: a,b,c with 2 gives a and b. A separator without bytes returns the
// text as one piece. The literal with the trail byte is written in parts because a hex escape
// would otherwise take the following A and b as more digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TextSplitTest,
    ::testing::Values(SplitCase{"trailingSeparator", "a,b,", {}, {}, Texts{"a", "b"}},
                      SplitCase{"maxOne", "a,b,", {}, 1, Texts{"a"}},
                      SplitCase{"maxTwo", "a,b,c", {}, 2, Texts{"a", "b"}},
                      SplitCase{"adjacent", "a,,b", {}, {}, Texts{"a", "", "b"}},
                      SplitCase{"leading", ",a", {}, {}, Texts{"", "a"}},
                      SplitCase{"none", "abc", {}, {}, Texts{"abc"}}, SplitCase{"empty", "", {}, {}, Texts{}},
                      SplitCase{"maxZero", "a,b", {}, 0, Texts{}},
                      SplitCase{"emptySeparator", "a,b", Text(""), {}, Texts{"a,b"}},
                      SplitCase{"longSeparator", "a::b::", Text("::"), {}, Texts{"a", "b"}},
                      SplitCase{"chinese", "房间;主播", Text(";"), {}, Texts{"房间", "主播"}},
                      SplitCase{"chineseSeparator", "a，b", Text("，"), {}, Texts{"a", "b"}},
                      SplitCase{"trailIsNoSeparator", "\xB0\x41" "A" "b", Text("A"), {}, Texts{kLeadA, "b"}},
                      SplitCase{"loneLeadLast", "a;\xB0", Text(";"), {}, Texts{"a", "\xB0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared by the trimming and stripping tables, whose operations both take one text and return
// another.
struct UnaryCase {
  const char* name;
  Text input;
  Text expected;
};

class TextTrimTest : public ::testing::TestWithParam<UnaryCase> {};
TEST_P(TextTrimTest, Trims) { EXPECT_EQ(TextTrim(GetParam().input), GetParam().expected); }
// Only the space 0x20 and the full-width space A1 A1 count as spaces here. Tabs and line ends do
// not, so the space before \r\n is not at the end and stays. The right end cannot be judged from
// its last bytes alone: B0 A1 A1 ends in what looks like a full-width space, but read from the
// front it is the pair B0A1 followed by a lone A1.
INSTANTIATE_TEST_SUITE_P(
    Table, TextTrimTest,
    ::testing::Values(UnaryCase{"lineEndsAreNoSpaces", "\xA1\xA1x \r\n", "x \r\n"},
                      UnaryCase{"bothEnds", "  a b \xA1\xA1 ", "a b"}, UnaryCase{"onlySpaces", " \xA1\xA1 ", ""},
                      UnaryCase{"empty", "", ""}, UnaryCase{"tabs", "\ta\t", "\ta\t"},
                      UnaryCase{"pairEndingInA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},  // B0A1 then a lone A1
                      UnaryCase{"trailSpace", "\xB0\x20", "\xB0\x20"},
                      UnaryCase{"loneLead", " a\xB0", "a\xB0"}, UnaryCase{"chinese", "\xA1\xA1房间\xA1\xA1", "房间"}),
    [](const auto& info) { return std::string(info.param.name); });

class TextStripSpacesTest : public ::testing::TestWithParam<UnaryCase> {};
TEST_P(TextStripSpacesTest, Strips) { EXPECT_EQ(TextStripSpaces(GetParam().input), GetParam().expected); }
// Unlike trimming, stripping also removes spaces inside the text. The same pairing rule holds, so
// a 0x20 that is the trail byte of a character is kept, and a lone A1 at the end is half of a
// full-width space and stays.
INSTANTIATE_TEST_SUITE_P(Table, TextStripSpacesTest,
                         ::testing::Values(UnaryCase{"both", " a \xA1\xA1 b ", "ab"},
                                           UnaryCase{"keepsTabs", "a\tb", "a\tb"},
                                           UnaryCase{"trailSpaceKept", "\xB0\x20x", "\xB0\x20x"},
                                           UnaryCase{"halfFullSpace", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
                                           UnaryCase{"loneLead", "a \xA1", "a\xA1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextCompare, OrdersBytesUnsignedAndFoldsOnlyAscii) {
  struct Case {
    Text a, b;
    bool caseSensitive;
    int sign;
  };
  // The row with the bracket fixes the direction of folding: [ is 0x5B, below a (0x61) but above A
  // (0x41), so only folding to lower case gives -1. C1 and E1 differ by 0x20 just as letters do,
  // yet must stay different. 0x80 against a gives 1 only if bytes compare unsigned, 128 against
  // 97.
  const Case cases[] = {{"abc", "abc", true, 0},   {"abc", "ABC", true, 1},  {"abc", "ABC", false, 0},
                        {"abc", "abd", false, -1}, {"ab", "abc", true, -1},  {"", "", false, 0},
                        {"\xC1", "\xE1", false, -1}, {"\x80", "a", true, 1}, {"[", "a", false, -1}};
  for (const Case& c : cases) {
    int r = TextCompare(c.a, c.b, c.caseSensitive);
    // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1 before
    // comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  EXPECT_GT(TextOrder("\x80", "a"), 0);
  EXPECT_LT(TextOrder("", "a"), 0);
  EXPECT_EQ(TextOrder("房间", "房间"), 0);
  EXPECT_TRUE(TextEquals("房间", "房间"));
  EXPECT_FALSE(TextEquals("a", "A"));
  EXPECT_FALSE(TextEquals("a", "a "));
}

TEST(TextCut, LeftRightMidCountBytes) {
  // Lengths are bytes, not characters: two Chinese characters and a letter make 2 + 2 + 1 = 5.
  EXPECT_EQ(TextLength("房间a"), 5);
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLeft("abc", 2), "ab");
  EXPECT_EQ(TextLeft("abc", 9), "abc");
  EXPECT_EQ(TextLeft("abc", 0), "");
  EXPECT_EQ(TextLeft("abc", -1), "");
  EXPECT_EQ(TextRight("abc", 2), "bc");
  EXPECT_EQ(TextRight("abc", 9), "abc");
  EXPECT_EQ(TextRight("abc", -2), "");
  // TextMid counts its start from 1. A start of 0 or one past the end returns an empty text, and a
  // count beyond the end is cut to what is there.
  EXPECT_EQ(TextMid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(TextMid("abcdef", 5, 9), "ef");
  EXPECT_EQ(TextMid("abcdef", 6, 1), "f");
  EXPECT_EQ(TextMid("abcdef", 7, 1), "");
  EXPECT_EQ(TextMid("abcdef", 0, 2), "");
  EXPECT_EQ(TextMid("abcdef", 2, 0), "");
  // Start and count added together as int would overflow here, so the end has to be worked out
  // without that sum.
  EXPECT_EQ(TextMid("abcdef", INT_MAX, INT_MAX), "");
  EXPECT_EQ(TextMid("abcdef", 3, INT_MAX), "cdef");
  EXPECT_EQ(TextSpaces(3), "   ");
  EXPECT_EQ(TextSpaces(0), "");
  EXPECT_EQ(TextSpaces(-3), "");
  EXPECT_EQ(TextConcat({"房", "", "间", "1"}), "房间1");
  EXPECT_EQ(TextConcat({}), "");
}

TEST(Bytes, ArraysAndTexts) {
  const Bytes ab{'a', 'b'}, zero{'x', 0, 'y'}, none;
  // Null pointers are accepted and add nothing, just like empty arrays, while a zero byte inside
  // an array is copied as data.
  EXPECT_EQ(BytesConcat({&ab, nullptr, &none, &zero}), (Bytes{'a', 'b', 'x', 0, 'y'}));
  EXPECT_TRUE(BytesConcat({nullptr, &none}).empty());
  EXPECT_EQ(BytesLength(&zero), 3);
  EXPECT_EQ(BytesLength(nullptr), 0);
  EXPECT_EQ(BytesLeft(zero, 2), (Bytes{'x', 0}));
  EXPECT_EQ(BytesLeft(zero, 9), zero);
  EXPECT_TRUE(BytesLeft(zero, 0).empty());
  EXPECT_EQ(BytesNew(3), (Bytes{0, 0, 0}));
  EXPECT_TRUE(BytesNew(-1).empty());
  const char raw[] = "q\0r";
  // The length of 3 is given because the zero in the middle would end the data for anything that
  // reads it as a C string.
  EXPECT_EQ(BytesFromMemory(raw, 3), (Bytes{'q', 0, 'r'}));
  EXPECT_TRUE(BytesFromMemory(raw, 0).empty());
  EXPECT_EQ(TextToBytes("房"), (Bytes{0xB7, 0xBF}));
  // Turning bytes into text stops at the first zero, so x, 0, y becomes x and the y is lost. An
  // array without a zero is taken whole.
  EXPECT_EQ(BytesToText(zero), "x");
  EXPECT_EQ(BytesToText(ab), "ab");
  EXPECT_EQ(BytesToText(none), "");
  EXPECT_EQ(ValueToText(zero), "x");
}

// Both expectations are long long so that one row can hold the 32-bit and the 64-bit answer for
// the same text.
struct IntCase {
  const char* name;
  Text text;
  long long expected32;
  long long expected64;
};

class TextToIntTest : public ::testing::TestWithParam<IntCase> {};

// Full-width digits, signs and spaces are turned into their half-width forms before the number is
// read, so they count like ASCII ones.
TEST_P(TextToIntTest, ReadsLikeAtoiAfterTheHalfWidthStep) {
  EXPECT_EQ(TextToInt(GetParam().text), GetParam().expected32);
  EXPECT_EQ(TextToInt64(GetParam().text), GetParam().expected64);
}

// A number outside the range stops at the nearest limit instead of wrapping: 99999999999 is above
// 2147483647, so the 32-bit result is INT_MAX while the 64-bit one is exact. Reading ends at the
// first character that cannot belong to the number, and a text with no digits before that point
// gives 0, as with a lone minus sign or a Chinese character in front.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToIntTest,
    ::testing::Values(IntCase{"fullWidthDigits", "１２", 12, 12}, IntCase{"trailingLetters", "12abc", 12, 12},
                      IntCase{"noDigits", "abc", 0, 0}, IntCase{"empty", "", 0, 0},
                      IntCase{"spacesAndSign", " \t-5x", -5, -5}, IntCase{"plus", "+7", 7, 7},
                      IntCase{"fullWidthMinus", "－３４", -34, -34},
                      IntCase{"fullWidthSpace", "\xA1\xA1" "8", 8, 8},
                      IntCase{"min32", "-2147483648", INT_MIN, -2147483648LL},
                      IntCase{"over32", "99999999999", INT_MAX, 99999999999LL},
                      IntCase{"under32", "-99999999999", INT_MIN, -99999999999LL},
                      IntCase{"max64", "9223372036854775807", INT_MAX, LLONG_MAX},
                      IntCase{"over64", "99999999999999999999", INT_MAX, LLONG_MAX},
                      IntCase{"under64", "-99999999999999999999", INT_MIN, LLONG_MIN},
                      IntCase{"chineseFirst", "房12", 0, 0}, IntCase{"loneLead", "5\xB0", 5, 5},
                      IntCase{"signOnly", "-", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextToDouble, ReadsLikeStrtod) {
  struct Case {
    Text text;
    double expected;
  };
  // The full-width point is converted as well as the digits. Reading stops at the x after -2e3,
  // giving -2000, and at a lone lead byte after 1.5.
  const Case cases[] = {{"3.25", 3.25},   {"１．５", 1.5}, {"-2e3x", -2000.0}, {"abc", 0.0},
                        {"", 0.0},        {" .5", 0.5},  {"１２３", 123.0},   {"1.5\xB0", 1.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.expected) << c.text;
}

TEST(ValueToText, FormatsEveryKind) {
  // Numbers come out in fixed form, with no exponent and without trailing zeros. 0.0000001 gives
  // 0, so fewer than seven decimals are kept, while 1234567.125 needs at least three.
  EXPECT_EQ(ValueToText(1.5), "1.5");
  EXPECT_EQ(ValueToText(100.0), "100");
  EXPECT_EQ(ValueToText(2.0), "2");
  EXPECT_EQ(ValueToText(3.25), "3.25");
  EXPECT_EQ(ValueToText(0.0000001), "0");
  EXPECT_EQ(ValueToText(-0.5), "-0.5");
  EXPECT_EQ(ValueToText(1234567.125), "1234567.125");
  EXPECT_EQ(ValueToText(1e20), "100000000000000000000");
  EXPECT_EQ(ValueToText(2.5f), "2.5");
  // 0.1f widened to double is about 0.1000000015, so the extra digits must be rounded away for
  // this to print as 0.1.
  EXPECT_EQ(ValueToText(0.1f), "0.1");
  EXPECT_EQ(ValueToText(true), "真");
  EXPECT_EQ(ValueToText(false), "假");
  EXPECT_EQ(ValueToText(-7), "-7");
  EXPECT_EQ(ValueToText(INT_MIN), "-2147483648");
  EXPECT_EQ(ValueToText(std::int64_t{LLONG_MIN}), "-9223372036854775808");
  // The view is spelled out because overload resolution ranks a char pointer's conversion to bool
  // above its conversion to a class type.
  EXPECT_EQ(ValueToText(TextView("房间")), "房间");
}

// Plain character-by-character forms of the scanning rules, to check the fast ones
// against on random texts full of lead bytes, trail bytes that look like ASCII, and
// lone lead bytes at the end.
namespace reference {

// Needs i below t.size(). A high byte with nothing after it counts as one byte, so adding the
// result to i cannot pass the end.
size_t Step(TextView t, size_t i) { return (static_cast<unsigned char>(t[i]) >= 0x80 && i + 1 < t.size()) ? 2 : 1; }

// Compares bytes only and does not check that i is a character boundary; the callers walk with
// Step for that. The length test comes first so that no byte past the end is read. An empty sought
// text matches everywhere, which the callers have to allow for.
bool MatchAt(TextView t, size_t i, TextView s, bool fold) {
  if (i + s.size() > t.size()) return false;
  for (size_t k = 0; k < s.size(); ++k) {
    unsigned char a = static_cast<unsigned char>(t[i + k]), b = static_cast<unsigned char>(s[k]);
    // Folding also reaches trail bytes in the range A to Z, so the pairs B0 41 and B0 61 count as
    // equal. High bytes are left as they are.
    if (fold) {
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    }
    if (a != b) return false;
  }
  return true;
}

// Returns a position counted from 1, or -1. The empty check is needed because MatchAt would accept
// an empty sought text at once.
int Find(TextView t, TextView s, int start, bool fold) {
  if (t.empty() || s.empty()) return -1;
  size_t i = 0;
  // The walk starts at the front even for a late start, because only the bytes before it tell
  // whether it falls inside a pair. For B0 41 41 and start 2, i goes from 0 to 2, past the wanted
  // index 1, and the A there is reported as 3.
  if (start > 1) {
    while (i < t.size() && i < static_cast<size_t>(start - 1)) i += Step(t, i);
  }
  for (; i < t.size(); i += Step(t, i)) {
    if (MatchAt(t, i, s, fold)) return static_cast<int>(i + 1);
  }
  return -1;
}

// Needs a sought text that is not empty; otherwise i would not advance and the output would grow
// without end.
Text Replace(TextView t, TextView s, TextView r, bool fold = false) {
  Text out;
  size_t i = 0;
  while (i < t.size()) {
    // After a match the walk goes on right behind the matched bytes. If the sought text ends in a
    // lone lead byte, that can be a trail byte, which is then read as the start of a character.
    // The fast versions have to agree on this too.
    if (MatchAt(t, i, s, fold)) {
      out.append(r);
      i += s.size();
    } else {
      size_t n = Step(t, i);
      out.append(t.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Here too the separator must not be empty, or the loop would not advance.
Texts Split(TextView t, TextView s) {
  Texts out;
  size_t i = 0, piece = 0;
  while (i < t.size()) {
    if (MatchAt(t, i, s, false)) {
      out.emplace_back(t.substr(piece, i - piece));
      i = piece = i + s.size();
    } else {
      i += Step(t, i);
    }
  }
  // A separator at the end leaves piece equal to the size, so no empty last piece is added. For
  // a,b, the pieces are cut at 1 and 3, and piece ends at 4, the size of the text.
  if (piece < t.size()) out.emplace_back(t.substr(piece));
  return out;
}

}  // namespace reference

// Folded search and replace over texts made of few letters, so that sought texts overlap
// themselves and partial matches fail late, and two-byte characters cut across them.
TEST(TextScanning, FoldedSearchAgreesWithCharacterByCharacterScan) {
  // The fixed seed makes the same build repeat the same texts, so the round number in a failure is
  // enough to find the case again.
  std::mt19937 rng(20261223);
  const char alphabet[] = {'a', 'A', 'b', 'B', '\xB0', '\x41'};
  auto randomText = [&](size_t minLength, size_t maxLength) {
    Text t;
    size_t n = minLength + rng() % (maxLength - minLength + 1);
    // About two picks in three come from the four letters only, which keeps repeats long; the
    // others may also bring in a lead byte or one more A.
    for (size_t i = 0; i < n; ++i) t.push_back(alphabet[rng() % (rng() % 3 ? 4 : sizeof alphabet)]);
    return t;
  };
  for (int round = 0; round < 20000; ++round) {
    // The sought text has at least one byte because the plain Replace does not end on an empty
    // one.
    Text t = randomText(0, 60), s = randomText(1, 8);
    // The range is -2 to 61 and the text has at most 60 bytes, so starts before the first byte and
    // past the last are both covered.
    int start = static_cast<int>(rng() % 64) - 2;
    ASSERT_EQ(TextFind(t, s, start, true), reference::Find(t, s, start, true)) << round << " " << t << " " << s;
    // The last argument asks for case sensitivity, so false here goes with fold set to true in the
    // reference.
    ASSERT_EQ(TextReplace(t, s, TextView("#"), std::nullopt, std::nullopt, false),
              reference::Replace(t, s, "#", true))
        << round << " " << t << " " << s;
  }
}

TEST(TextScanning, AgreesWithCharacterByCharacterScanOnRandomTexts) {
  std::mt19937 rng(20261222);
  // The mix holds a separator, both halves of the full-width space, a letter that also serves as a
  // trail byte, and the ends of the high range, so pairs and lone leads are frequent.
  const char alphabet[] = {'a', 'A', ',', ' ', '\xB0', '\xA1', '\x41', '\x80', '\xFE'};
  auto randomText = [&](size_t maxLength) {
    Text t;
    size_t n = rng() % (maxLength + 1);
    for (size_t i = 0; i < n; ++i) t.push_back(alphabet[rng() % sizeof alphabet]);
    return t;
  };
  for (int round = 0; round < 20000; ++round) {
    Text t = randomText(40), s = randomText(3);
    int start = static_cast<int>(rng() % 45) - 2;
    bool fold = rng() % 2;
    ASSERT_EQ(TextFind(t, s, start, fold), reference::Find(t, s, start, fold)) << round;
    // The find above is also compared for an empty sought text, but the plain Replace and Split
    // would loop forever on one.
    if (s.empty()) continue;
    // Leaving out the later arguments gives an unlimited, case-sensitive replace from the front,
    // which is what the reference does with fold off.
    ASSERT_EQ(TextReplace(t, s, TextView("#")), reference::Replace(t, s, "#")) << round;
    ASSERT_EQ(TextSplit(t, TextView(s)), reference::Split(t, s)) << round;
  }
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// A folded search reads the text once whatever the sought text is: a 10,000-byte sought
// text that fails only at its last byte costs about what a 10-byte one costs, compared in
// this run (a search that compares the whole sought text at every position takes a
// thousand times longer).
TEST(TextScanning, FoldedSearchTimeDoesNotGrowWithTheSoughtText) {
  Text text;
  text.reserve(1 << 20);
  while (text.size() < (1u << 20)) text += "aA";
  // The text holds no b, so each comparison can match a long run of letters and still fail at the
  // last byte, the worst case for a search that starts over.
  auto sought = [](std::size_t length) { return Text(length - 1, 'A') + "b"; };
  const Text longSought = sought(10000), shortSought = sought(10);
  auto seconds = [&](const Text& s) {
    // The shortest of three runs is kept, because other load on the machine can only add time.
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      double t0 = testsupport::MonotonicSeconds();
      EXPECT_EQ(TextFind(text, s, std::nullopt, true), -1);
      best = std::min(best, testsupport::MonotonicSeconds() - t0);
    }
    return best;
  };
  double tLong = seconds(longSought), tShort = seconds(shortSought);
  // The factor of 5 leaves room for timing noise and is still far below the 1000 that separates
  // the two lengths.
  EXPECT_LT(tLong, 5.0 * tShort) << "10,000 bytes " << tLong << " s, 10 bytes " << tShort << " s";
  // The same shapes where they do occur, at the end of the text.
  Text withEnd = text + "b";
  // The text has 1048577 bytes with the b, so the match begins at index 1038577, which is position
  // 1038578.
  EXPECT_EQ(TextFind(withEnd, longSought, std::nullopt, true), static_cast<int>(withEnd.size() - 10000 + 1));
  // Of the 10000 matched bytes 9999 lie in the original text and the last is the added b, so that
  // many are cut from the text's end.
  EXPECT_EQ(TextReplace(withEnd, longSought, TextView("#"), std::nullopt, std::nullopt, false),
            text.substr(0, text.size() - 9999) + "#");
}

#ifndef _WIN32
// The arenas ask for the part ahead of their bump pointer, which starts past a chunk header
// and so is not page aligned: that part must be resident afterwards, and nothing far
// beyond it.
TEST(LargeBlocks, PrefaultBacksThePartAskedForFromAnyStart) {
  // Three large pages leave a whole one that lies well beyond the part asked for, to be checked at
  // the end.
  const std::size_t bytes = 3 * textplatform::kLargePage;
  auto* block = static_cast<unsigned char*>(textplatform::MapLargeBlock(bytes));
  ASSERT_NE(block, nullptr);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Counts the pages in memory in a range. The start must be page aligned, as mincore requires;
  // the length is rounded up to whole pages, and the low bit of each returned byte tells whether
  // that page is resident.
  auto resident = [&](std::size_t from, std::size_t length) {
    std::vector<unsigned char> pages((length + page - 1) / page);
    EXPECT_EQ(mincore(block + from, length, pages.data()), 0);
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
  };
  // Nothing may be resident yet, or the count after prefaulting would prove nothing.
  ASSERT_EQ(resident(0, bytes), 0u);
  const std::size_t at = 16, length = 1 << 20;
  textplatform::PrefaultBlock(block + at, length);
  // The offset counts too, since the part ends 16 bytes into one more page. With 4096-byte pages
  // this is (16 + 1048576 + 4095) / 4096 = 257, not 256.
  const std::size_t asked = (at + length + page - 1) / page;
  EXPECT_EQ(resident(0, asked * page), asked);
  // A huge page granted for the part may back the rest of its 2 MB, never the next one.
  EXPECT_EQ(resident(2 * textplatform::kLargePage, textplatform::kLargePage), 0u);
  // A null block and a zero length must both be accepted and do nothing.
  textplatform::PrefaultBlock(nullptr, length);
  textplatform::PrefaultBlock(block, 0);
  textplatform::UnmapLargeBlock(block, bytes);
}
#endif

}  // namespace
}  // namespace quelvo

/*
 * Runs WideText, a UTF-16 text whose copies share one counted GpHolder buffer, through appending,
 * cutting, searching, replacing, converting and splitting. Most tests build a text with Make,
 * change it and read it back with GetWide, while ExpectTerminated looks at the raw buffer, where a
 * missing end zero would not show in the value. The fixture compares the number of live holders
 * before and after a test, so a lost reference fails the test that lost it. Positions count units
 * from 0, and capacities are in bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/GpHolder.h"
#include "text/WideText.h"

namespace quelvo {
namespace {

using Pieces = std::vector<std::u16string>;

WideText Make(std::u16string_view s) { return WideText::FromWide(s); }

// The invariant every operation keeps: the unit at index length is zero.
void ExpectTerminated(const WideText& w) {
  // The assertion leaves only this helper, which is enough to keep the null pointer from being
  // read; the calling test goes on.
  ASSERT_NE(w.GetPointer(), nullptr);
  EXPECT_EQ(w.GetPointer()[w.GetLength()], u'\0');
  // Two bytes for each unit and two for the end zero: 5 units need at least 12.
  EXPECT_GE(w.GetCapacity(), 2 * w.GetLength() + 2);
}

class WideTextTest : public ::testing::Test {
 protected:
  // The count is compared with its value at the start, not with zero, so holders that live outside
  // the test do not matter. TearDown runs once the test's local texts are gone.
  void SetUp() override { live_ = GpHolder::LiveCount(); }
  void TearDown() override { EXPECT_EQ(GpHolder::LiveCount(), live_) << "a holder leaked"; }
  long live_ = 0;
};

TEST_F(WideTextTest, CopiesShareCloneIsIndependent) {
  WideText a = Make(u"ab");
  WideText b = a;
  EXPECT_EQ(a.GetHolder(), b.GetHolder());
  EXPECT_EQ(a.GetHolder()->RefCount(), 2);
  // Both objects use the same holder, so appending through b also changes what a reads. Clone is
  // the way to get a text that can be edited alone.
  EXPECT_TRUE(b.AppendWide(u"cd"));
  EXPECT_EQ(a.GetWide(), u"abcd");
  WideText c = a.Clone();
  EXPECT_NE(c.GetHolder(), a.GetHolder());
  EXPECT_EQ(c.GetCapacity(), a.GetCapacity());
  c.AppendWide(u"!");
  EXPECT_EQ(a.GetWide(), u"abcd");
  EXPECT_EQ(c.GetWide(), u"abcd!");
  // Free gives up only b's reference; the buffer lives on for a, whose count drops back to 1.
  b.Free();
  EXPECT_EQ(a.GetHolder()->RefCount(), 1);
  EXPECT_FALSE(b.HasHolder());
}

TEST_F(WideTextTest, AttachHolderSharesAndIgnoresNull) {
  WideText a = Make(u"x");
  WideText b = Make(u"y");
  b.AttachHolder(nullptr);
  EXPECT_EQ(b.GetWide(), u"y");
  b.AttachHolder(a.GetHolder());
  EXPECT_EQ(b.GetHolder(), a.GetHolder());
  EXPECT_EQ(a.GetHolder()->RefCount(), 2);
  // A holder made elsewhere without a buffer reads as empty and gets one when appended to.
  WideText bare;
  // Create hands the caller one reference and AttachHolder adds its own. Releasing the caller's
  // leaves bare as the only owner, so the holder goes away with it.
  GpHolder* fresh = GpHolder::Create();
  bare.AttachHolder(fresh);
  fresh->Release();
  EXPECT_EQ(bare.GetLength(), 0);
  // A holder without a buffer compares as an empty text and so sorts before a. An object with no
  // holder at all answers 0 instead.
  EXPECT_EQ(bare.CompareNoCase(u"a"), -1);
  EXPECT_EQ(bare.IndexOf(u"a"), -1);
  EXPECT_TRUE(bare.AppendWide(u"abc"));
  EXPECT_EQ(bare.GetWide(), u"abc");
}

TEST_F(WideTextTest, CapacityRule) {
  // When the room is too small, the new capacity is twice the old one plus the bytes of the added
  // units plus 2. Here 20 units need 42 bytes and 11 are there, so it becomes 22 + 40 + 2 = 64.
  WideText w;
  EXPECT_TRUE(w.Create());
  EXPECT_EQ(w.GetCapacity(), 11);
  EXPECT_TRUE(w.AppendWide(u"abcdefghijklmnopqrst"));  // 20 units
  EXPECT_EQ(w.GetCapacity(), 2 * 11 + 40 + 2);
  ExpectTerminated(w);
  WideText z;
  z.Create(0);
  EXPECT_EQ(z.GetCapacity(), 12);
  // Room is kept while the check holds: 5 units need 12 bytes.
  EXPECT_TRUE(z.AppendWide(u"abcde"));
  EXPECT_EQ(z.GetCapacity(), 12);
  // The units really need only 2 * 6 + 2 = 14 bytes, but the check asks for 16. Either is more
  // than 12, and the growth also counts two units: 24 + 4 + 2 = 30.
  EXPECT_TRUE(z.AppendUnit('f'));  // one unit is counted as two: 2 * (5 + 2) + 2 > 12
  EXPECT_EQ(z.GetCapacity(), 2 * 12 + 4 + 2);
  WideText line;
  line.Create(12);
  EXPECT_TRUE(line.AppendLine(u"ab"));  // 2 * 2 + 8 = 12 fits
  EXPECT_EQ(line.GetCapacity(), 12);
  EXPECT_EQ(line.GetWide(), u"ab\r\n");
  // The growth counts the added c but not its line end. The result still fits: 7 units and the
  // zero take 16 of the 28 bytes.
  EXPECT_TRUE(line.AppendLine(u"c"));  // 2 * 5 + 8 > 12: 2 * 12 + 2 + 2
  EXPECT_EQ(line.GetCapacity(), 28);
  EXPECT_EQ(line.GetWide(), u"ab\r\nc\r\n");
  ExpectTerminated(line);
}

TEST_F(WideTextTest, AppendsEveryForm) {
  WideText w;  // no holder: appending creates one
  EXPECT_TRUE(w.AppendText("房间"));
  EXPECT_TRUE(w.AppendWide(u"号"));
  // The count limits the copy to the first two units; without one, as in the next call, the text
  // runs up to its zero.
  EXPECT_TRUE(w.AppendPointer(u"12345", 2));
  EXPECT_TRUE(w.AppendPointer(u"ab"));
  EXPECT_FALSE(w.AppendPointer(nullptr));
  EXPECT_TRUE(w.AppendMultiByte("\xE4\xB8\xAD!", {}, 65001u));  // 中
  EXPECT_TRUE(w.AppendMultiByte("xy\0z", 4));                    // the converted zero ends the piece
  EXPECT_FALSE(w.AppendMultiByte(nullptr));
  EXPECT_TRUE(w.AppendInt(-42));
  // 0x10E01 keeps only 0x0E01, a Thai letter. GBK has no such character, so GetText shows a
  // question mark in its place while GetWide keeps it.
  EXPECT_TRUE(w.AppendUnit(0x10E01));  // low 16 bits
  EXPECT_EQ(w.GetWide(), u"房间号12ab中!xy-42\u0E01");
  EXPECT_EQ(w.GetText(), "房间号12ab中!xy-42?");
  EXPECT_FALSE(w.AppendMultiByte("a", 1, 12345u));  // unknown code page
  WideText other = Make(u"+");
  EXPECT_TRUE(w.AppendWideText(other));
  // The source is the buffer that may have to grow, so its length and content must survive the
  // move. 15 units and the plus make 16, doubled to 32.
  EXPECT_TRUE(w.AppendWideText(w));  // itself
  EXPECT_EQ(w.GetLength(), 2 * 16);
  WideText none;
  // A source without a holder is refused, and so is a target without one, which stays that way.
  // The forms that take plain text create the holder instead.
  EXPECT_FALSE(w.AppendWideText(none));
  EXPECT_FALSE(none.AppendWideText(w));
  EXPECT_FALSE(none.HasHolder());
  ExpectTerminated(w);
  WideText lines;
  lines.AppendLine("a");
  lines.AppendLine(u"b");
  lines.AppendLine(other);
  EXPECT_EQ(lines.GetWide(), u"a\r\nb\r\n+\r\n");
}

TEST_F(WideTextTest, EmptyObjectAnswers) {
  WideText w;
  EXPECT_EQ(w.GetLength(), 0);
  EXPECT_EQ(w.GetText(), "");
  EXPECT_TRUE(w.GetWideBytes().empty());
  EXPECT_EQ(w.GetPointer(), nullptr);
  EXPECT_EQ(w.GetUnit(0), 0);
  EXPECT_FALSE(w.SetUnit(0, 'a'));
  // With no holder there is nothing to compare and the answer is 0, which therefore does not prove
  // that the texts are equal.
  EXPECT_EQ(w.CompareNoCase(u"a"), 0);
  EXPECT_EQ(w.IndexOf(u"a"), -1);
  EXPECT_EQ(w.LastIndexOf(u"a"), -1);
  EXPECT_FALSE(w.ReplaceRange(0, 1, u"a"));
  EXPECT_FALSE(w.ReplaceAll(u"a", u"b"));
  EXPECT_FALSE(w.TrimSpaces());
  EXPECT_EQ(w.ToInt(), 0);
  EXPECT_FALSE(w.Mid(0, 1).HasHolder());
  EXPECT_FALSE(w.Clone().HasHolder());
  // The output vector is emptied even though there is nothing to split, so old entries cannot be
  // taken for results.
  std::vector<WideText> texts{Make(u"old")};
  EXPECT_EQ(w.SplitToWideTexts(Make(u","), texts), 0);
  EXPECT_TRUE(texts.empty());
  w.Clear();
  EXPECT_FALSE(w.HasHolder());
}

TEST_F(WideTextTest, UnitsBytesAndClear) {
  WideText w = Make(u"ab");
  EXPECT_EQ(w.GetUnit(1), 'b');
  EXPECT_EQ(w.GetUnit(2), 0);
  EXPECT_EQ(w.GetUnit(-1), 0);
  // Only the low 16 bits are stored: 0x10041 becomes 0x41, the letter A.
  EXPECT_TRUE(w.SetUnit(0, 0x10041));
  // Index 2 holds the end zero. Writing there is refused, since it would leave the text without an
  // end.
  EXPECT_FALSE(w.SetUnit(2, 'x'));
  EXPECT_EQ(w.GetWide(), u"Ab");
  // Each unit gives its low byte first, and the end zero is included as two more bytes.
  EXPECT_EQ(w.GetWideBytes(), (Bytes{'A', 0, 'b', 0, 0, 0}));
  int capacity = w.GetCapacity();
  // Clear keeps the holder and its room for reuse, and it wipes the old units as well, not just
  // the first one.
  w.Clear();
  EXPECT_EQ(w.GetLength(), 0);
  EXPECT_EQ(w.GetCapacity(), capacity);
  EXPECT_EQ(w.GetWideBytes(), (Bytes{0, 0}));
  EXPECT_EQ(w.GetPointer()[1], 0);
}

TEST_F(WideTextTest, Insert) {
  struct Case {
    std::u16string text;
    std::u16string piece;
    int position;
    std::u16string expected;
  };
  // A position outside the text, either negative or past the end, appends the piece instead of
  // failing.
  const Case cases[] = {{u"hello", u"XY", 99, u"helloXY"}, {u"hello", u"XY", -1, u"helloXY"},
                        {u"hello", u"XY", 0, u"XYhello"},  {u"hello", u"XY", 2, u"heXYllo"},
                        {u"hello", u"", 2, u"hello"},      {u"", u"a", 0, u"a"}};
  for (const Case& c : cases) {
    WideText w = Make(c.text);
    EXPECT_TRUE(w.Insert(std::u16string_view(c.piece), c.position));
    EXPECT_EQ(w.GetWide(), c.expected) << c.position;
    ExpectTerminated(w);
  }
  WideText w = Make(u"ab");
  EXPECT_TRUE(w.Insert("房", 1));
  // The piece lies in the same buffer whose units are being moved, so it must not be read after
  // they have shifted.
  EXPECT_TRUE(w.Insert(w, 0));
  EXPECT_EQ(w.GetWide(), u"a房ba房b");
  WideText none;
  EXPECT_TRUE(none.Insert(u"x", 5));
  EXPECT_EQ(none.GetWide(), u"x");
}

TEST_F(WideTextTest, CompareNoCase) {
  WideText w = Make(u"Abc");
  EXPECT_EQ(w.CompareNoCase(u"aBC"), 0);
  EXPECT_EQ(w.CompareNoCase("ABC"), 0);
  EXPECT_EQ(w.CompareNoCase(Make(u"abc")), 0);
  EXPECT_LT(w.CompareNoCase(u"abd"), 0);
  EXPECT_GT(w.CompareNoCase(u"ab"), 0);
}

TEST_F(WideTextTest, CaseAndWidthCopies) {
  WideText w = Make(u"Abc");
  EXPECT_EQ(w.ToUpper().GetWide(), u"ABC");
  EXPECT_EQ(w.ToLower().GetWide(), u"abc");
  // The conversions return new texts and leave the source as it was, unlike the editing
  // operations.
  EXPECT_EQ(w.GetWide(), u"Abc");
  WideText full = Make(u"ＡＢＣ１２３");
  WideText half = full.ToHalfWidth();
  EXPECT_EQ(half.GetWide(), u"ABC123");
  EXPECT_EQ(half.GetLength(), 6);
  EXPECT_EQ(half.GetCapacity(), full.GetCapacity());
  EXPECT_EQ(half.ToFullWidth().GetWide(), u"ＡＢＣ１２３");
  EXPECT_EQ(Make(u"").ToHalfWidth().GetLength(), 0);
}

TEST_F(WideTextTest, AppendResource) {
  WideText w = Make(u"[");
#ifdef _WIN32
  // The text comes from the string table of the running program, so this part depends on string
  // 101 being linked into it on Windows.
  EXPECT_TRUE(w.AppendResource(101, 100));
  EXPECT_EQ(w.GetWide(), u"[房间 room");
  EXPECT_TRUE(w.AppendResource(101, 2));  // cut to the maximum
  EXPECT_EQ(w.GetWide(), u"[房间 room房间");
#endif
  EXPECT_FALSE(w.AppendResource(999, 100));  // no such string
  EXPECT_FALSE(w.AppendResource(101, -1));
}

TEST_F(WideTextTest, ZeroUnitInsideEndsTheTextForTheSearches) {
  WideText w;
  // The explicit count lets a zero get inside the text. GetLength then reports 5 while GetText and
  // the searches stop after ab.
  EXPECT_TRUE(w.AppendPointer(u"ab\0ab", 5));
  EXPECT_EQ(w.GetLength(), 5);
  EXPECT_EQ(w.GetText(), "ab");
  EXPECT_EQ(w.IndexOf(u"ab", 1), -1);
  // The replacement rebuilds the text from the part before the zero, so the length falls from 5 to
  // 2 and the units behind it are lost.
  EXPECT_TRUE(w.ReplaceAll(u"a", u"x"));
  EXPECT_EQ(w.GetLength(), 2);
  EXPECT_EQ(w.GetWide(), u"xb");
  // Index 5 is the old end zero, so the loop covers the whole part that was given up.
  for (int i = 2; i < 6; ++i) EXPECT_EQ(w.GetPointer()[i], 0) << i;
}

#ifdef _WIN32
// The platform's own tables decide these.
TEST_F(WideTextTest, PlatformCaseAndWidth) {
  // The first three letters have capitals, while the sharp s has no single-unit one in these
  // tables and stays as it is.
  EXPECT_EQ(Make(u"\u00E4\u00F6\u00FC\u00DF").ToUpper().GetWide(), u"\u00C4\u00D6\u00DC\u00DF");
  EXPECT_EQ(Make(u"a b").ToFullWidth().GetWide(), u"ａ\u3000ｂ");
  EXPECT_LT(Make(u"a").CompareNoCase(u"B"), 0);
  EXPECT_LT(Make(u"_").CompareNoCase(u"a"), 0);  // lstrcmpi sorts punctuation before letters
}
#endif

// One start serves both searches with different meanings. IndexOf looks at matches that begin at
// start or later, LastIndexOf at those that begin before it. In abcabc with bc and start 2 the
// first finds 4 and the second finds 1. A start below 0 or past the length finds nothing.
struct IndexCase {
  std::u16string text;
  std::u16string sought;
  std::optional<int> start;
  bool ignoreCase;
  int first;
  int last;
};

TEST_F(WideTextTest, IndexOfAndLastIndexOf) {
  const IndexCase cases[] = {
      {u"abcabc", u"bc", {}, false, 1, 4},  {u"abcabc", u"BC", {}, false, -1, -1},
      {u"abcabc", u"BC", {}, true, 1, 4},   {u"abcabc", u"bc", 2, false, 4, 1},
      {u"abcabc", u"bc", 5, false, -1, 4},  {u"abcabc", u"bc", 6, false, -1, 4},
      {u"abcabc", u"bc", 7, false, -1, -1}, {u"abcabc", u"bc", -1, false, -1, -1},
      {u"abcabc", u"", {}, false, -1, -1},  {u"房间房间", u"间", {}, false, 1, 3},
      {u"aaa", u"aa", {}, false, 0, 1}};
  for (const IndexCase& c : cases) {
    WideText w = Make(c.text);
    // IndexOf has no notion of an absent start here, so a missing one becomes 0; LastIndexOf gets
    // the empty option and searches the whole text.
    EXPECT_EQ(w.IndexOf(std::u16string_view(c.sought), c.start.value_or(0), c.ignoreCase), c.first)
        << std::string(c.text.begin(), c.text.end()) << " start " << c.start.value_or(-99);
    EXPECT_EQ(w.LastIndexOf(std::u16string_view(c.sought), c.start, c.ignoreCase), c.last)
        << std::string(c.text.begin(), c.text.end()) << " start " << c.start.value_or(-99);
  }
  WideText w = Make(u"房间号");
  EXPECT_EQ(w.IndexOf("号"), 2);
  EXPECT_EQ(w.LastIndexOf(Make(u"间")), 1);
  EXPECT_EQ(w.LastIndexOf("房", 1), 0);
  // A match must begin before start, so nothing can qualify for 0, even though the sought
  // character is at index 0.
  EXPECT_EQ(w.LastIndexOf("房", 0), -1);
}

TEST_F(WideTextTest, ReplaceRange) {
  struct Case {
    std::u16string text;
    int start, count;
    std::optional<std::u16string> with;
    bool ok;
    std::u16string expected;
  };
  // A count that is negative or too large reaches to the end of the text. A start equal to the
  // length appends, while one beyond it or below 0 is refused and changes nothing. Without a
  // replacement the range is deleted.
  const Case cases[] = {
      {u"abcdef", 1, 3, u"x", true, u"axef"},         {u"abcdef", 1, 3, {}, true, u"aef"},
      {u"abcdef", 0, 0, u"XY", true, u"XYabcdef"},    {u"abcdef", 6, 2, u"!", true, u"abcdef!"},
      {u"abcdef", 2, -1, u"Z", true, u"abZ"},         {u"abcdef", 4, 99, u"long text", true, u"abcdlong text"},
      {u"abcdef", 7, 1, u"x", false, u"abcdef"},      {u"abcdef", -1, 1, u"x", false, u"abcdef"},
      {u"abcdef", 0, 6, u"", true, u""}};
  for (const Case& c : cases) {
    WideText w = Make(c.text);
    bool ok = c.with ? w.ReplaceRange(c.start, c.count, std::u16string_view(*c.with))
                     : w.ReplaceRange(c.start, c.count);
    EXPECT_EQ(ok, c.ok) << c.start << "," << c.count;
    EXPECT_EQ(w.GetWide(), c.expected) << c.start << "," << c.count;
    ExpectTerminated(w);
    // Every unit given up is cleared.
    for (int i = w.GetLength(); i <= static_cast<int>(c.text.size()); ++i) EXPECT_EQ(w.GetPointer()[i], 0);
  }
  WideText w = Make(u"ab");
  EXPECT_TRUE(w.ReplaceRange(1, 1, "房"));
  // The replacement is the text being changed. Unit 0 of a房 gives way to the whole a房, and the old
  // second unit follows.
  EXPECT_TRUE(w.ReplaceRange(0, 1, w));
  EXPECT_EQ(w.GetWide(), u"a房房");
}

TEST_F(WideTextTest, ReplaceAll) {
  struct Case {
    std::u16string text, find, with;
    int start, max;
    bool ignoreCase;
    bool ok;
    std::u16string expected;
  };
  // A maximum of 0 means no limit, unlike in TextReplace, where 0 replaces nothing. The result is
  // false when nothing was replaced, whether for lack of a match, an empty sought text, a start
  // past the end or a negative maximum.
  const Case cases[] = {
      {u"aaaa", u"aa", u"b", 0, 0, true, true, u"bb"},
      {u"aXa", u"a", u"xyz", 0, 0, true, true, u"xyzXxyz"},
      {u"aXa", u"a", u"xyz", 0, 1, true, true, u"xyzXa"},
      {u"AxA", u"a", u"b", 0, 0, true, true, u"bxb"},
      {u"AxA", u"a", u"b", 0, 0, false, false, u"AxA"},
      {u"axa", u"a", u"b", 1, 0, true, true, u"axb"},
      {u"axa", u"a", u"", 0, 0, true, true, u"x"},
      {u"axa", u"q", u"b", 0, 0, true, false, u"axa"},
      {u"axa", u"", u"b", 0, 0, true, false, u"axa"},
      {u"axa", u"a", u"b", 4, 0, true, false, u"axa"},
      {u"axa", u"a", u"b", 0, -1, true, false, u"axa"},
      {u"房间房", u"房", u"屋子", 0, 0, true, true, u"屋子间屋子"}};
  for (const Case& c : cases) {
    WideText w = Make(c.text);
    EXPECT_EQ(w.ReplaceAll(std::u16string_view(c.find), std::u16string_view(c.with), c.start, c.max, c.ignoreCase),
              c.ok);
    EXPECT_EQ(w.GetWide(), c.expected);
    ExpectTerminated(w);
  }
  WideText w = Make(u"aXa");
  EXPECT_TRUE(w.ReplaceAll(u"a", u"xyz"));  // ignore case is the default
  // The new buffer fits the result exactly: two matches each grow by 2 units, so 3 + 4 = 7 units
  // and the zero take 16 bytes.
  EXPECT_EQ(w.GetCapacity(), 2 * (3 + 2 * 2) + 2);
  WideText g = Make(u"A房a");
  EXPECT_TRUE(g.ReplaceAll("a", "间"));
  EXPECT_EQ(g.GetText(), "间房间");
  EXPECT_TRUE(g.ReplaceAll(Make(u"房"), Make(u"-")));
  EXPECT_EQ(g.GetWide(), u"间-间");
}

TEST_F(WideTextTest, MidLeftRight) {
  WideText w = Make(u"hello");
  EXPECT_EQ(w.Mid(2, 10).GetWide(), u"llo");
  EXPECT_EQ(w.Mid(1, 2).GetWide(), u"el");
  // A start equal to the length is valid and gives an empty text that has a holder; a start
  // outside the text gives an object without one.
  EXPECT_EQ(w.Mid(5, 1).GetWide(), u"");
  EXPECT_TRUE(w.Mid(5, 1).HasHolder());
  EXPECT_FALSE(w.Mid(6, 1).HasHolder());
  EXPECT_FALSE(w.Mid(-1, 1).HasHolder());
  // A negative count gives an empty text here, not the rest of the text as in ReplaceRange.
  EXPECT_TRUE(w.Mid(1, -1).HasHolder());
  EXPECT_EQ(w.Mid(1, -1).GetLength(), 0);
  EXPECT_EQ(w.Right(10).GetWide(), u"hello");
  EXPECT_EQ(w.Right(2).GetWide(), u"lo");
  EXPECT_EQ(w.Left(2).GetWide(), u"he");
  EXPECT_EQ(w.Left(0).GetWide(), u"");
}

TEST_F(WideTextTest, Trim) {
  WideText w = Make(u"  ab c  ");
  EXPECT_TRUE(w.TrimSpaces());
  EXPECT_EQ(w.GetWide(), u"ab c");
  ExpectTerminated(w);
  // Before the trim this index held the c, so a zero here shows that the units left behind are
  // wiped.
  EXPECT_EQ(w.GetPointer()[5], 0);
  WideText x = Make(u"-=a-b=-");
  // The argument is a set of characters, not a sequence, so their order does not matter and only
  // the two ends are trimmed.
  EXPECT_TRUE(x.TrimChars(u"=-"));
  EXPECT_EQ(x.GetWide(), u"a-b");
  // An empty wide set is reported as a failure, while the empty GBK set below is accepted; neither
  // changes the text.
  EXPECT_FALSE(x.TrimChars(u""));
  EXPECT_EQ(x.GetWide(), u"a-b");
  EXPECT_TRUE(x.TrimChars(""));
  EXPECT_TRUE(x.TrimChars(Make(u"ab")));
  EXPECT_EQ(x.GetWide(), u"-");
  WideText y = Make(u"\u3000房\u3000");
  EXPECT_TRUE(y.TrimChars("\xA1\xA1"));  // the full-width space in GBK
  EXPECT_EQ(y.GetWide(), u"房");
  WideText all = Make(u"   ");
  EXPECT_TRUE(all.TrimSpaces());
  EXPECT_EQ(all.GetLength(), 0);
}

TEST_F(WideTextTest, ToInt) {
  // The prefix is read as hexadecimal only when asked for: 0x1F is 16 + 15 = 31. Otherwise reading
  // stops at the x and leaves 0.
  EXPECT_EQ(Make(u"0x1F").ToInt(true), 31);
  EXPECT_EQ(Make(u"0x1F").ToInt(), 0);
  EXPECT_EQ(Make(u"123abc").ToInt(), 123);
  EXPECT_EQ(Make(u"-45").ToInt(), -45);
  EXPECT_EQ(Make(u"abc").ToInt(), 0);
  EXPECT_EQ(Make(u"").ToInt(), 0);
}

struct SplitCase {
  std::u16string text;
  std::u16string separator;
  bool skipEmpty;
  Pieces expected;
};

TEST_F(WideTextTest, Split) {
  // Without skipping, a separator at the end does give an empty last piece, unlike TextSplit. An
  // empty text gives one empty piece even when empty ones are skipped, while a text that is only a
  // separator gives none.
  const SplitCase cases[] = {{u"a,,b,", u",", true, {u"a", u"b"}},
                             {u"a,,b,", u",", false, {u"a", u"", u"b", u""}},
                             {u",,ab", u",,", true, {u"ab"}},
                             {u",,ab", u",,", false, {u"", u"ab"}},
                             {u"", u",", true, {u""}},
                             {u"abc", u",", true, {u"abc"}},
                             {u",", u",", true, {}},
                             {u"房,间", u",", true, {u"房", u"间"}}};
  for (const SplitCase& c : cases) {
    WideText w = Make(c.text);
    // SplitToWide adds to what the vector already holds and returns its whole size, so kept counts
    // too. SplitToWideTexts empties its vector first and returns just the number of pieces.
    Pieces pieces{u"kept"};
    int n = w.SplitToWide(c.separator, pieces, c.skipEmpty);
    Pieces expected{u"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(n, static_cast<int>(expected.size()));
    std::vector<WideText> texts{Make(u"old")};
    EXPECT_EQ(w.SplitToWideTexts(Make(c.separator), texts, c.skipEmpty), static_cast<int>(c.expected.size()));
    ASSERT_EQ(texts.size(), c.expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(texts[i].GetWide(), c.expected[i]);
      // Each piece needs a holder of its own, or editing it would change the text it was cut from.
      EXPECT_NE(texts[i].GetHolder(), w.GetHolder());
    }
  }
  WideText w = Make(u"房间，主播");
  Pieces pieces;
  EXPECT_EQ(w.SplitToWideByText("，", pieces), 2);
  EXPECT_EQ(pieces, (Pieces{u"房间", u"主播"}));
  Pieces untouched{u"x"};
  // An empty separator returns 0 and leaves the vector alone, so here the result is not the
  // vector's size.
  EXPECT_EQ(w.SplitToWide(u"", untouched), 0);
  EXPECT_EQ(untouched, Pieces{u"x"});
}

}  // namespace
}  // namespace quelvo

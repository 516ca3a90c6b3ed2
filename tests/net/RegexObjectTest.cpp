/*
 * Runs searches on short literal subjects and checks what a RegexObject reports afterwards:
 * counts, texts, positions and replacements. The readers and Replace work on the result, subject
 * and pattern the last Search left behind, so order matters within a test. Search returns whether
 * the pattern was accepted, not whether it matched; a search without a hit is true with a count of
 * zero. Matches and groups are numbered from 1, positions are zero-based byte offsets.
 */
#include "net/RegexObject.h"

#include <gtest/gtest.h>

namespace quelvo {
namespace {

// The subject below spells META in capitals, so the match also relies on case being ignored by
// default. The group stops at the closing quote, which leaves utf-8.
const char* kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

TEST(RegexObject, FindsTheDeclaredCharset) {
  RegexObject re;
  ASSERT_TRUE(re.Search(kCharsetPattern,
                        "<html><head><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
  EXPECT_EQ(re.MatchCount(), 1);
  EXPECT_EQ(re.SubMatchCount(), 1);
  EXPECT_EQ(re.SubMatchText(1, 1), "utf-8");
  EXPECT_EQ(re.Pattern(), kCharsetPattern);
}

TEST(RegexObject, NoMatchIsStillASearch) {
  RegexObject re;
  ASSERT_TRUE(re.Search("xyz", "abc"));
  EXPECT_EQ(re.MatchCount(), 0);
  // Starts at 99 so that the -2 for a missing match can only come from the call.
  int pos = 99;
  EXPECT_EQ(re.SubMatchText(1, 1, &pos), "");
  EXPECT_EQ(pos, -2);
  EXPECT_EQ(re.MatchText(1, &pos), "");
  EXPECT_EQ(re.SubMatchCount(), 0);
}

TEST(RegexObject, RejectedPatternFailsAndReadsEmpty) {
  RegexObject re;
  EXPECT_FALSE(re.Search("(ab", "ab"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_FALSE(re.Search("[", "ab"));
}

TEST(RegexObject, Options) {
  // An unset optional selects the default. The count of 3 for "a" in "aAa" needs two defaults at
  // once, ignored case and global search.
  struct Case {
    const char* pattern;
    const char* subject;
    std::optional<bool> caseSensitive, multiLine, global;
    int count;
  } cases[] = {
      {"abc", "xABCx", {}, {}, {}, 1},              // case ignored by default
      {"abc", "xABCx", true, {}, {}, 0},
      {"a", "aAa", {}, {}, {}, 3},                   // global by default
      {"a", "aAa", {}, {}, false, 1},
      {"^b", "a\r\nb", {}, {}, {}, 1},               // multi-line by default
      {"^b", "a\r\nb", {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    RegexObject re;
    ASSERT_TRUE(re.Search(c.pattern, c.subject, c.caseSensitive, c.multiLine, c.global)) << c.pattern;
    EXPECT_EQ(re.MatchCount(), c.count) << c.pattern << " in " << c.subject;
  }
}

TEST(RegexObject, QuoteToken) {
  RegexObject re;
  // The last argument turns the #引号 tokens into double quotes before matching, and Pattern() then
  // returns the expanded text.
  ASSERT_TRUE(re.Search("#引号a#引号", "x\"a\"y", {}, {}, {}, true));
  ASSERT_EQ(re.MatchCount(), 1);
  EXPECT_EQ(re.MatchText(1), "\"a\"");
  EXPECT_EQ(re.Pattern(), "\"a\"");
  // Without the flag the token is literal text.
  ASSERT_TRUE(re.Search("#引号a#引号", "x\"a\"y"));
  EXPECT_EQ(re.MatchCount(), 0);
  ASSERT_TRUE(re.Search("#引号a#引号", "#引号a#引号"));
  EXPECT_EQ(re.MatchCount(), 1);
}

TEST(RegexObject, PositionsAreGbkBytes) {
  RegexObject re;
  ASSERT_TRUE(re.Search("a", "aa"));
  int pos = -9;
  EXPECT_EQ(re.MatchText(2, &pos), "a");
  EXPECT_EQ(pos, 1);

  // Two-byte characters before the match count two bytes each.
  ASSERT_TRUE(re.Search("(间)(b+)", "房间abb房间bb"));
  ASSERT_EQ(re.MatchCount(), 1);
  // In bytes the subject is 房 0-1, 间 2-3, abb 4-6, 房 7-8, 间 9-10, bb 11-12, hence the 9 and 11
  // below.
  ASSERT_TRUE(re.Search("间(b*)", "房间abb房间bb"));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.MatchText(2, &pos), "间bb");
  EXPECT_EQ(pos, 9);
  EXPECT_EQ(re.SubMatchText(2, 1, &pos), "bb");
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(re.MatchText(1, &pos), "间");
  EXPECT_EQ(pos, 2);
  // An empty capture is searched from its match on like any other text.
  EXPECT_EQ(re.SubMatchText(1, 1), "");
  EXPECT_EQ(re.SubMatchText(1, 2, &pos), "");
  EXPECT_EQ(pos, -2);
  EXPECT_EQ(re.MatchText(3, &pos), "");
}

TEST(RegexObject, SubMatchPositionIsFirstOccurrenceFromItsMatch) {
  RegexObject re;
  // The group's text "x" occurs at the match start, before the group's own place.
  ASSERT_TRUE(re.Search("x.(x)", "abx-x"));
  // The group captures the x at 4, but looking for its text from the match start finds the x at 2.
  int pos = 0;
  EXPECT_EQ(re.SubMatchText(1, 1, &pos), "x");
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(re.SubMatchCount(), 1);
}

TEST(RegexObject, ReplaceUsesTheLastSubjectAndPattern) {
  RegexObject re;
  EXPECT_EQ(re.Replace("z"), "");
  ASSERT_TRUE(re.Search("(b+)", "房abb间b"));
  EXPECT_EQ(re.Replace("[$1]"), "房a[bb]间[b]");
  ASSERT_TRUE(re.Search("b", "房abb间b", {}, {}, false));
  EXPECT_EQ(re.Replace("中"), "房a中b间b");
}

TEST(RegexObject, CopiesShareTheResult) {
  RegexObject re;
  ASSERT_TRUE(re.Search("(\\d+)", "a12b345"));
  RegexObject copy(re);
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.SubMatchText(2, 1), "345");
  // A new search on the original leaves the copy's result alone.
  ASSERT_TRUE(re.Search("q", "a"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(copy.MatchText(1), "12");
  RegexObject assigned;
  assigned = copy;
  int pos = 0;
  EXPECT_EQ(assigned.MatchText(2, &pos), "345");
  EXPECT_EQ(pos, 4);
  // The result shows that copies carry the subject and pattern too, not just the matches.
  EXPECT_EQ(assigned.Replace("#"), "a#b#");
}

TEST(RegexObject, EmptyObjectReadsEmpty) {
  RegexObject re;
  EXPECT_EQ(re.Pattern(), "");
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
  EXPECT_EQ(re.SubMatchText(1, 1), "");
  EXPECT_EQ(re.MatchText(0), "");
  EXPECT_EQ(re.MatchText(-5), "");
}

}  // namespace
}  // namespace quelvo

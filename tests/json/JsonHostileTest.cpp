// Hostile input: deep nesting, truncated and corrupted documents, huge strings and objects,
// absurd paths. Everything must parse or fail with a code, never crash or leave half a tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "json/JsonDocument.h"
#include "tests/json/MemberNames.h"
#include "tests/text/Stopwatch.h"
#include "text/Encoding.h"

namespace quelvo {
namespace {

constexpr int kDeep = 1000000;

void ExpectEmptyAfterFailure(const JsonDocument& doc, const std::string& text) {
  EXPECT_EQ(doc.Count(), 0) << text;
  EXPECT_EQ(doc.GetText(), "") << text;
}

// Seconds of the quickest of three parses (the wide or the GBK form of the text).
double ParseSeconds(const std::u16string& wide, const Text& gbk, bool useGbk, int expectMembers) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    JsonDocument doc;
    double t0 = testsupport::MonotonicSeconds();
    bool ok = useGbk ? doc.Parse(TextView(gbk)) : doc.ParseWide(WideView(wide));
    double s = testsupport::MonotonicSeconds() - t0;
    EXPECT_TRUE(ok);
    EXPECT_EQ(doc.Count(), expectMembers);
    best = std::min(best, s);
  }
  return best;
}

// Parses small (10,000 names), big (80,000) and reference (what big should cost about), in
// the wide or the GBK form: big may cost at most 3x reference and grow at most 2.5x its
// linear share of small. Times are compared with each other within this run, never with a
// fixed figure.
void ExpectLinear(const char* what, bool useGbk, const std::u16string& small, const std::u16string& big,
                  int bigMembers, const std::u16string& reference, int referenceMembers) {
  Text smallGbk = WideToAnsi(small), bigGbk = WideToAnsi(big), referenceGbk = WideToAnsi(reference);
  double tSmall = ParseSeconds(small, smallGbk, useGbk, bigMembers / 8);
  double tBig = ParseSeconds(big, bigGbk, useGbk, bigMembers);
  double tReference = ParseSeconds(reference, referenceGbk, useGbk, referenceMembers);
  const char* form = useGbk ? "Parse" : "ParseWide";
  EXPECT_LT(tBig, 3.0 * tReference) << form << ": " << what << " " << tBig << " s, reference " << tReference << " s";
  EXPECT_LT(tBig, 8.0 * 2.5 * tSmall) << form << ": 80,000 names " << tBig << " s, 10,000 names " << tSmall << " s";
}

// Colliding member names must cost about what ordinary names cost, and grow linearly. (With
// a member table that chains colliding names, 80,000 of them cost a thousand times more.)
TEST(JsonHostile, CollidingMemberNamesParseInLinearTime) {
  for (bool useGbk : {false, true})
    ExpectLinear("colliding", useGbk, testsupport::ObjectOfNames(10000, u'\u4E61', u'\u4F42'),
                 testsupport::ObjectOfNames(80000, u'\u4E61', u'\u4F42'), 80000,
                 testsupport::ObjectOfNames(80000, u'\u4E61', u'\u4E62'), 80000);
}

// Repeated names in a large object must cost about what new names cost and grow linearly
// (finding the first one's place by a walk through the member order made each repeat cost
// time in proportion to the object's size).
TEST(JsonHostile, RepeatedMemberNamesParseInLinearTime) {
  for (bool useGbk : {false, true})
    ExpectLinear("repeated", useGbk, testsupport::ObjectOfRepeats(10000, false),
                 testsupport::ObjectOfRepeats(80000, false), 80000, testsupport::ObjectOfRepeats(80000, true),
                 160000);
  // The last value wins at the place of the first, for scalars and containers alike.
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseWide(testsupport::ObjectOfRepeats(40, false)));
  ASSERT_EQ(doc.Count(), 40);
  EXPECT_EQ(doc.Key("[0]"), "n0");
  EXPECT_EQ(doc.Key("[39]"), "n39");
  EXPECT_EQ(doc.GetInt("n17"), 2);
  ASSERT_TRUE(doc.Parse(TextView(R"({"a":[1,{"x":1}],"b":1,"a":{"c":[2]},"b":[3],"a":"s"})")));
  EXPECT_EQ(doc.ToJson(), R"({"a":"s","b":[3]})");
}

// The same names keep every lookup, the member order and the last-one-wins rule.
TEST(JsonHostile, CollidingMemberNamesKeepOrderLookupsAndDuplicates) {
  std::u16string text = testsupport::ObjectOfNames(5000, u'\u4E61', u'\u4F42');
  text.pop_back();
  std::u16string second = text.substr(23, 19);  // member 1 is "name":1 from unit 23 on
  text += u"," + second + u":7}";
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseWide(WideView(text)));
  EXPECT_EQ(doc.Count(), 5000);
  std::vector<WideString> names;
  ASSERT_EQ(doc.MemberNamesWide(u"", names), 5000);
  for (int i : {0, 1, 2, 4095, 4999}) {
    std::u16string name;
    for (int b = 16; b >= 0; --b) name += ((i >> b) & 1) ? u'\u4F42' : u'\u4E61';
    EXPECT_EQ(names[static_cast<std::size_t>(i)], name) << i;
    EXPECT_EQ(doc.ElementWide(u"", i).KeyWide(), name) << i;
    JsonDocument member = doc.MemberWide(u"", name);
    EXPECT_EQ(member.GetInt(), i == 1 ? 7 : 1) << i;
  }
  EXPECT_TRUE(doc.RemoveMemberWide(u"", names[2]));
  EXPECT_FALSE(doc.ExistsWide(names[2]));
  EXPECT_EQ(doc.Count(), 4999);
}

TEST(JsonHostile, DeepArrays) {
  long before = JsonLiveNodeCount();
  {
    std::string open(kDeep, '[');
    JsonDocument doc;
    int code = 0, position = 0;
    EXPECT_FALSE(doc.Parse(TextView(open), false, &code, &position));
    EXPECT_EQ(code, kJsonUnclosed);
    EXPECT_EQ(position, kDeep + 1);
    EXPECT_EQ(doc.ToJson(), "[]");

    std::string closed = open + std::string(kDeep, ']');
    ASSERT_TRUE(doc.Parse(TextView(closed), false, &code));
    EXPECT_EQ(doc.ToJson(), closed);
    EXPECT_EQ(doc.ToJson("", true), closed);  // arrays get no layout
    JsonDocument copy = doc.CopyValue();
    EXPECT_EQ(copy.ToJsonWide().size(), closed.size());
    JsonDocument inner = doc.Element("", 0);
    doc.Close();  // the handle keeps the inner part alive
    EXPECT_EQ(inner.ToJson().size(), closed.size() - 2);
  }
  EXPECT_EQ(JsonLiveNodeCount(), before);
}

TEST(JsonHostile, DeepObjects) {
  long before = JsonLiveNodeCount();
  {
    std::string text;
    text.reserve(kDeep * 6 + 2);
    for (int i = 0; i < kDeep; ++i) text += "{\"a\":";
    JsonDocument doc;
    int code = 0;
    EXPECT_FALSE(doc.Parse(TextView(text), false, &code));
    EXPECT_EQ(code, kJsonUnclosed);
    EXPECT_EQ(doc.ToJson(), "{}");

    text += "1";
    text.append(kDeep, '}');
    ASSERT_TRUE(doc.Parse(TextView(text), false, &code)) << code;
    EXPECT_EQ(doc.ToJson(), text);
    JsonDocument again = doc.CopyValue();
    EXPECT_EQ(again.ToJson(), text);
    // A path that long resolves without recursion too.
    std::string path = "a";
    for (int i = 1; i < kDeep; ++i) path += ".a";
    EXPECT_EQ(doc.GetInt(path), 1);
    EXPECT_TRUE(doc.SetString(path + ".b", "x"));
    EXPECT_TRUE(doc.MergeText("", text));
  }
  EXPECT_EQ(JsonLiveNodeCount(), before);
}

TEST(JsonHostile, EveryPrefixAndCorruption) {
  const std::string valid =
      R"({"a":[1,-2.5e3,"x\"y\\z",{'b':true,c:null}],"d":{"e":[],"f":{}},"g":"\u4e2d"})";
  long before = JsonLiveNodeCount();
  JsonDocument doc;
  for (std::size_t len = 0; len < valid.size(); ++len) {
    std::string prefix = valid.substr(0, len);
    int code = 0;
    if (!doc.Parse(TextView(prefix), true, &code)) {
      EXPECT_TRUE(code <= -2 && code >= -6) << prefix;
      ExpectEmptyAfterFailure(doc, prefix);
    }
  }
  const unsigned char bytes[] = {0, '{', '}', '[', ']', '"', '\'', ':', ',', '\\', 'u', 'x', '1', '.', 'e',
                                 '-', ' ', 0x80, 0xFF, 0xD6};
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (unsigned char b : bytes) {
      std::string bad = valid;
      bad[at] = static_cast<char>(b);
      for (bool decode : {false, true}) {
        int code = 0;
        if (doc.Parse(TextView(bad), decode, &code)) {
          JsonDocument back;  // what was read writes out as readable text
          EXPECT_TRUE(back.ParseWide(doc.ToJsonWide())) << bad;
        } else {
          EXPECT_TRUE(code <= -2 && code >= -6) << bad;
          ExpectEmptyAfterFailure(doc, bad);
        }
      }
    }
  }
  doc.Close();
  EXPECT_EQ(JsonLiveNodeCount(), before);
}

TEST(JsonHostile, HugeStringAndManyMembers) {
  {
    std::string text = "[\"";
    text.append(50u << 20, 'x');
    text += "\"]";
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(text)));
    EXPECT_EQ(doc.GetTextWide(u"[0]").size(), 50u << 20);
    text.pop_back();  // unterminated array
    EXPECT_FALSE(doc.Parse(TextView(text)));
    text.pop_back();  // unterminated string
    int code = 0;
    EXPECT_FALSE(doc.Parse(TextView(text), false, &code));
    EXPECT_EQ(code, kJsonValueSyntax);
  }
  {
    std::string text = "{";
    for (int i = 0; i < 1000000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k5\":\"last\"}";
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(text)));
    EXPECT_EQ(doc.Count(), 1000000);
    EXPECT_EQ(doc.GetInt("k999999"), 999999);
    EXPECT_EQ(doc.GetText("k5"), "last");
    EXPECT_EQ(doc.Key("[5]"), "k5");  // replaced in place
    EXPECT_TRUE(doc.RemoveMember("", "k0"));
    EXPECT_EQ(doc.Count(), 999999);
    EXPECT_TRUE(doc.SortMembers("", true));
    EXPECT_EQ(doc.Key("[0]"), "k999999");
    EXPECT_EQ(doc.GetInt("k123456"), 123456);
  }
}

TEST(JsonHostile, AbsurdPaths) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"a":[1,2],"b":{"c":1}})")));
  const std::string before = doc.ToJson();
  long nodes = JsonLiveNodeCount();
  const char* paths[] = {"a[99999999999]", "a[-1]", "a[-99999999999]", "a[2147483647]", "x[1048577]",
                         "a[1", "a[", "[", "a[0][", "b.c[", "q.r[-5]", "b[0].x[", "b[300000000].c"};
  for (const char* p : paths) {
    EXPECT_FALSE(doc.SetInt(p, 1)) << p;
    EXPECT_FALSE(doc.Value(p).HasRoot()) << p;
    EXPECT_FALSE(doc.Append(p, JsonDocument::NewNull())) << p;
    EXPECT_FALSE(doc.MakeObject(p)) << p;
    EXPECT_FALSE(doc.Exists(p)) << p;
    EXPECT_EQ(doc.ToJson(p), "") << p;
    EXPECT_EQ(doc.ToJson(), before) << p;
    EXPECT_EQ(JsonLiveNodeCount(), nodes) << p;
  }
  EXPECT_FALSE(doc.SetElement("a", 2000000000, JsonDocument::NewNull()));
  EXPECT_FALSE(doc.SetElement("a", -1, JsonDocument::NewNull()));
  EXPECT_EQ(doc.ToJson(), before);
  // Backslashes at the end name members whose names end in a backslash.
  EXPECT_TRUE(doc.SetInt("z\\", 1));
  EXPECT_TRUE(doc.SetInt("z\\\\", 2));  // the same member, escaped
  EXPECT_EQ(doc.GetInt("z\\"), 2);
  EXPECT_TRUE(doc.SetInt("w\\\\\\", 3));
  EXPECT_EQ(doc.Key("w\\\\\\"), "w\\\\");
}

TEST(JsonHostile, ConcurrentHandlesAndNodes) {
  // Reference counts are the only shared state: handles on one tree are copied and dropped
  // from several threads while each thread also builds and frees trees of its own.
  long before = JsonLiveNodeCount();
  {
    JsonDocument shared;
    ASSERT_TRUE(shared.Parse(TextView(R"({"a":[1,2,3],"b":{"c":"d"}})")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([shared, t] {
        for (int i = 0; i < 20000; ++i) {
          JsonDocument a = shared;
          JsonDocument b = a.Member("", "b");
          JsonDocument c = b.Copy();
          JsonDocument own = JsonDocument::NewObject();
          own.SetInt("x[3]", i + t);
          own.SetMember("", "y", own);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(shared.ToJson(), R"({"a":[1,2,3],"b":{"c":"d"}})");
    JsonDocument moved = std::move(shared);
    EXPECT_FALSE(shared.HasRoot());  // NOLINT: a moved-from handle is empty
    EXPECT_TRUE(moved.HasRoot());
  }
  EXPECT_EQ(JsonLiveNodeCount(), before);
}

}  // namespace
}  // namespace quelvo

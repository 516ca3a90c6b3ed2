// Reading JSON text: the accepted syntax, kinds and literals, error codes and positions.
#include <gtest/gtest.h>

#include <string>

#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace quelvo {
namespace {

struct ParseCase {
  const char* text;
  int code;
  int position;        // -1: not checked
  const char* json;    // compact text of the root afterwards
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, CodePositionAndResult) {
  const ParseCase& c = GetParam();
  JsonDocument doc;
  int code = 99, position = 99;
  bool ok = doc.Parse(TextView(c.text), false, &code, &position);
  EXPECT_EQ(code, c.code) << c.text;
  EXPECT_EQ(ok, c.code == 0);
  if (c.position >= 0) {
    EXPECT_EQ(position, c.position) << c.text;
  }
  EXPECT_EQ(doc.ToJson(), c.json) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Json, ParseTable,
    ::testing::Values(
        ParseCase{R"({ "a" : 1 , "b" : [ true , null ] })", 0, 0, R"({"a":1,"b":[true,null]})"},
        ParseCase{"{'a':'x'}", 0, 0, R"({"a":"x"})"},
        ParseCase{R"({a:"x"})", 0, 0, R"({"a":"x"})"},
        ParseCase{R"({ spaced name :1})", 0, 0, R"({"spaced name":1})"},
        ParseCase{"[1,,2,]", 0, 0, "[1,2]"},
        ParseCase{"[,]", 0, 0, "[]"},
        ParseCase{R"({"a":1,"a":2})", 0, 0, R"({"a":2})"},
        ParseCase{R"({"a":1,"b":2,"a":3})", 0, 0, R"({"a":3,"b":2})"},
        ParseCase{R"({"a":[1,2],"b":{"c":null},})", 0, 0, R"({"a":[1,2],"b":{"c":null}})"},
        ParseCase{R"({,"a":1})", 0, 0, R"({"a":1})"},
        ParseCase{"[1.50,1e3,-7,+5,.5,5.,00012,1 2]", 0, 0, "[1.50,1e3,-7,+5,.5,5.,00012,12]"},
        ParseCase{"[[1],[2,[3]],{}]", 0, 0, "[[1],[2,[3]],{}]"},
        ParseCase{"123", 0, 0, "123"},
        ParseCase{" \"top\" ", 0, 0, "\"top\""},
        ParseCase{"{}[]", 0, 0, "[]"},
        ParseCase{R"({"a":1}{"b":2})", 0, 0, R"({"a":1,"b":2})"},
        ParseCase{R"({"a":1} 5)", 0, 0, "5"},
        ParseCase{" \t\r\n", 0, 0, "{}"},
        ParseCase{"", -2, 0, "{}"},
        ParseCase{"tru", -6, 0, "{}"},
        ParseCase{"TRUE", -6, 0, "{}"},
        ParseCase{"[Null]", -6, 1, "[]"},
        ParseCase{R"({"a":tru})", -6, 5, "{}"},
        ParseCase{R"({"a":1)", -5, 7, "{}"},
        ParseCase{"[1,2", -5, 5, "[]"},
        ParseCase{"[[[", -5, 4, "[]"},
        ParseCase{R"({"a":})", -6, 5, "{}"},
        ParseCase{R"({"a":,"b":1})", -6, 5, "{}"},
        ParseCase{"{:1}", -4, 1, "{}"},
        ParseCase{R"({"":1})", -4, 3, "{}"},
        ParseCase{R"({"a" x:1})", -4, 5, "{}"},
        ParseCase{R"({a,b:1})", -4, 2, "{}"},
        ParseCase{R"({"a"})", -4, 4, "{}"},
        ParseCase{"{a}", -6, 2, "{}"},
        ParseCase{"[[1][2]]", -4, 4, "[]"},
        ParseCase{"[{]", -4, 2, "[]"},
        ParseCase{"[1 {2}]", -6, 3, "[]"},
        ParseCase{"\"abc", -6, 0, "{}"},
        ParseCase{"[\"abc]", -6, 6, "[]"},
        ParseCase{"[\"a\" \"b\"]", -6, 1, "[]"},
        ParseCase{"[\"a\"x]", -6, 1, "[]"},
        ParseCase{R"({"a":1}x)", -6, 7, "{}"},
        ParseCase{"[1]]", -6, 3, "[]"},
        ParseCase{"[/*c*/1]", -6, 1, "[]"},
        ParseCase{"[1.2.3]", -6, 1, "[]"},
        ParseCase{"[1e2e3]", -6, 1, "[]"},
        ParseCase{"[1+2-3]", -6, 1, "[]"},
        ParseCase{"[-x]", -6, 1, "[]"}));

TEST(JsonParse, KindsAndLiterals) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView("{\"w\":1.50,\"e\":1e3,\"n\":-7,\"t\":true,\"f\":false,\"z\":null,"
                                 "\"s\":\"x\",\"big\":99999999999999999999,\"p\":+5}")));
  struct Expect {
    const char* path;
    int kind;
    const char* literal;
  };
  const Expect table[] = {{"w", kJsonDouble, "1.50"}, {"e", kJsonDouble, "1e3"},  {"n", kJsonInteger, "-7"},
                          {"t", kJsonLogical, "true"}, {"f", kJsonLogical, "false"}, {"z", kJsonNull, "null"},
                          {"s", kJsonString, ""},     {"big", kJsonInteger, "99999999999999999999"},
                          {"p", kJsonInteger, "+5"}};
  for (const Expect& e : table) {
    EXPECT_EQ(doc.TypeOf(e.path), e.kind) << e.path;
    EXPECT_EQ(doc.GetLiteral(e.path), e.literal) << e.path;
  }
  EXPECT_DOUBLE_EQ(doc.GetDouble("w"), 1.5);
  EXPECT_DOUBLE_EQ(doc.GetDouble("e"), 1000.0);
  EXPECT_EQ(doc.GetInt64("n"), -7);
  EXPECT_EQ(doc.GetInt64("big"), INT64_MAX);  // saturates instead of wrapping
  EXPECT_EQ(doc.GetInt64("p"), 5);
}

TEST(JsonParse, StringValuesReadAsIntegersSaturate) {
  // 64-bit reads skip leading white space like _wtoi64; 32-bit reads take none, like StrToIntW.
  struct Case {
    const char* path;
    std::int64_t as64;
    int as32;
  };
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(R"({"sp":" 12","neg":"-2147483649","pos":"2147483648","min":"-9223372036854775809",)"
                        R"("max":"99999999999999999999","plus":"+7x","none":"x1"})"));
  const Case table[] = {{"sp", 12, 0},
                        {"neg", -2147483649LL, INT32_MIN},
                        {"pos", 2147483648LL, INT32_MAX},
                        {"min", INT64_MIN, INT32_MIN},
                        {"max", INT64_MAX, INT32_MAX},
                        {"plus", 7, 7},
                        {"none", 0, 0}};
  for (const Case& c : table) {
    EXPECT_EQ(doc.GetInt64(c.path), c.as64) << c.path;
    EXPECT_EQ(doc.GetInt(c.path), c.as32) << c.path;
  }
}

TEST(JsonParse, StringEscapes) {
  struct Case {
    const char16_t* text;
    bool decode;
    const char16_t* value;
  };
  const Case table[] = {
      {uR"(["a\nb"])", false, u"a\r\nb"},
      {uR"(["a\r\nb"])", false, u"a\r\nb"},
      {uR"(["\\ \/ \" \b\t\f"])", false, u"\\ / \" \b\t\f"},
      {uR"(["\u4E2D"])", false, uR"(\u4E2D)"},
      {uR"(["\u4E2D"])", true, u"\u4E2D"},
      {uR"(["\u4e2d\u0026"])", true, u"\u4E2D&"},
      {uR"(["\uD83D\uDE00"])", true, u"\U0001F600"},
      {uR"(["\u12G4"])", true, uR"(\u12G4)"},
      {uR"(["a\u0000b"])", true, uR"(a\u0000b)"},
      {uR"(["\'x\q"])", false, uR"(\'x\q)"},
      {uR"(['it"s'])", false, uR"(it"s)"},
      {uR"(["it's"])", false, u"it's"},
  };
  for (const Case& c : table) {
    JsonDocument doc;
    int code = 1;
    ASSERT_TRUE(doc.ParseWide(WideView(c.text), c.decode, &code)) << code;
    EXPECT_EQ(doc.GetTextWide(u"[0]"), c.value);
  }
  // Lone surrogates stay single code units.
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseWide(WideView(uR"(["\uD800x","\uDC00"])"), true));
  EXPECT_EQ(doc.GetTextWide(u"[0]"), std::u16string(u"\xD800x", 2));
  EXPECT_EQ(doc.GetTextWide(u"[1]").size(), 1u);
  EXPECT_FALSE(doc.ToJson().empty());
}

TEST(JsonParse, EscapedMemberNames) {
  JsonDocument doc;
  ASSERT_TRUE(doc.ParseWide(WideView(uR"({"a\"b":1,"\u0041":2,'c\\d':3})"), true));
  std::vector<std::u16string> names;
  ASSERT_EQ(doc.MemberNamesWide(u"", names), 3);
  EXPECT_EQ(names[0], u"a\"b");
  EXPECT_EQ(names[1], u"A");
  EXPECT_EQ(names[2], u"c\\d");
}

TEST(JsonParse, GbkTextIsConvertedBothWays) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView("{\"名字\":\"房间\"}")));
  EXPECT_EQ(doc.GetText("名字"), "房间");
  EXPECT_EQ(doc.GetTextWide(u"名字"), u"房间");
  EXPECT_EQ(doc.ToJson(), "{\"名字\":\"房间\"}");
}

TEST(JsonParse, LongGbkTextsMatchTheTextLayer) {
  // Long texts convert through tables filled from the text layer; odd bytes fall back to it.
  std::string base = "{\"k\":\"";
  for (int i = 0; i < 200; ++i) base += "房间主播abc英雄联盟";
  const std::string tails[] = {"", "\x80", "\xFF", "\x81", "\xA1\x40", "\xFE\xFE", "\xAA\xA1"};
  for (const std::string& tail : tails) {
    std::string text = base + tail + "\"}";
    JsonDocument gbk, wide;
    // A lead byte before the quote may swallow it, depending on the platform's table.
    bool ok = wide.ParseWide(AnsiToWide(text));
    ASSERT_EQ(gbk.Parse(TextView(text)), ok);
    if (tail.empty()) {
      EXPECT_TRUE(ok);
    }
    EXPECT_EQ(gbk.GetTextWide(u"k"), wide.GetTextWide(u"k"));
    EXPECT_EQ(gbk.GetText("k"), WideToAnsi(wide.GetTextWide(u"k")));
    EXPECT_EQ(gbk.ToJson(), WideToAnsi(gbk.ToJsonWide()));
  }
}

TEST(JsonParse, RootHandling) {
  JsonDocument doc;
  int code = 0, position = 5;
  // No text: a fresh empty object, nothing parsed.
  EXPECT_FALSE(doc.Parse(std::nullopt, false, &code, &position));
  EXPECT_EQ(code, -2);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(doc.TypeOf(), kJsonObject);

  ASSERT_TRUE(doc.Parse(TextView(R"({"a":1})")));
  JsonDocument shared = doc.Copy();
  // Parse gives a new root; the old tree lives on in the other handle.
  ASSERT_TRUE(doc.Parse(TextView(R"({"b":2})")));
  EXPECT_EQ(shared.ToJson(), R"({"a":1})");
  EXPECT_EQ(doc.ToJson(), R"({"b":2})");

  // ParseInto keeps the root and replaces its content; the shared handle sees it.
  JsonDocument same = doc;
  ASSERT_TRUE(doc.ParseInto(R"({"c":3})"));
  EXPECT_EQ(same.ToJson(), R"({"c":3})");
  // A failed ParseInto leaves the root empty, not half built.
  EXPECT_FALSE(doc.ParseInto(R"({"d":4,"e":)", false, &code, &position));
  EXPECT_EQ(code, -5);
  EXPECT_EQ(same.ToJson(), "{}");

  // Into a document without root: an empty object is created first.
  JsonDocument empty;
  ASSERT_TRUE(empty.ParseWideInto(u"[1]"));
  EXPECT_EQ(empty.ToJson(), "[1]");
  JsonDocument closed = JsonDocument::NewNull();
  closed.Close();
  EXPECT_FALSE(closed.HasRoot());
  EXPECT_EQ(closed.TypeOf(), -1);
  EXPECT_EQ(closed.ToJson(), "");
}

TEST(JsonParse, ResolverFlow) {
  // Parse, read, empty the root, parse a second answer into it with \u decoding.
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"code":0,"data":{"room_name":"房间","show_status":1}})")));
  EXPECT_EQ(doc.GetText("code"), "0");
  EXPECT_EQ(doc.GetText("data.show_status"), "1");
  EXPECT_TRUE(doc.ClearValue(""));
  EXPECT_EQ(doc.ToJson(), "{}");
  ASSERT_TRUE(doc.ParseInto(R"({"data":{"live_url":"http://x/y?a=1\u0026b=2"}})", true));
  EXPECT_EQ(doc.GetText("data.live_url"), "http://x/y?a=1&b=2");
}

TEST(JsonParse, NodesAreFreed) {
  long before = JsonLiveNodeCount();
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(R"({"a":[1,{"b":[2,3]}],"c":"d"})")));
    JsonDocument inner = doc.Member("a[1]", "b");
    doc.Close();
    // The handle keeps its subtree alive after the document let go.
    EXPECT_EQ(inner.ToJson(), "[2,3]");
    EXPECT_EQ(inner.Key(), "");  // no longer stored in an object
    EXPECT_FALSE(inner.Parent().HasRoot());
  }
  EXPECT_EQ(JsonLiveNodeCount(), before);
}

}  // namespace
}  // namespace quelvo

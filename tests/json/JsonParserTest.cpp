// Reading JSON text: the accepted syntax, kinds and literals, error codes and positions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
        ParseCase{R"({"a":1,"b":[1]}{"b":2,"a":{"c":3}})", 0, 0, R"({"a":{"c":3},"b":2})"},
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

TEST(JsonParse, NumberFormsKeepKindValueAndLiteral) {
  // Whole numbers of the usual form and decimals with one point (short ones apart) have quick
  // readers: they must give what the general rules give, including the forms just outside.
  struct Case {
    const char* token;
    int kind;
    std::int64_t whole;  // whole numbers
  };
  const Case table[] = {
      {"0", kJsonInteger, 0},
      {"-0", kJsonInteger, 0},
      {"7", kJsonInteger, 7},
      {"-7", kJsonInteger, -7},
      {"007", kJsonInteger, 7},
      {"+5", kJsonInteger, 5},
      {"999999999", kJsonInteger, 999999999},
      {"-4294967296", kJsonInteger, -4294967296LL},
      {"12345678901", kJsonInteger, 12345678901LL},
      {"123456789012345678", kJsonInteger, 123456789012345678LL},
      {"-123456789012345678", kJsonInteger, -123456789012345678LL},
      {"1234567890123456789", kJsonInteger, 1234567890123456789LL},
      {"9223372036854775807", kJsonInteger, INT64_MAX},
      {"9223372036854775808", kJsonInteger, INT64_MAX},
      {"-9223372036854775808", kJsonInteger, INT64_MIN},
      {"-9223372036854775809", kJsonInteger, INT64_MIN},
      {"1.50", kJsonDouble, 0},
      {"-0.0", kJsonDouble, 0},
      {".5", kJsonDouble, 0},
      {"5.", kJsonDouble, 0},
      {"-.25", kJsonDouble, 0},
      {"0.1", kJsonDouble, 0},
      {"123456789012.345", kJsonDouble, 0},
      {"1234567890123456.7", kJsonDouble, 0},
      {"0.0000000000000000000001", kJsonDouble, 0},
      {"0.00000000000000000000001", kJsonDouble, 0},
      {"1e3", kJsonDouble, 0},
      {"1-2", kJsonDouble, 0},
      {"+1.5", kJsonDouble, 0},
      {"-0.", kJsonDouble, 0},
      {"9999.999", kJsonDouble, 0},
      {"-999.999", kJsonDouble, 0},
      {"1234.5678", kJsonDouble, 0},
      {"0.1234567", kJsonDouble, 0},
      {".0000001", kJsonDouble, 0},
      {"12.5e1", kJsonDouble, 0},
  };
  for (const Case& c : table) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(std::string("[") + c.token + "]"))) << c.token;
    EXPECT_EQ(doc.TypeOf("[0]"), c.kind) << c.token;
    EXPECT_EQ(doc.GetLiteral("[0]"), c.token);
    if (c.kind == kJsonInteger) {
      EXPECT_EQ(doc.GetInt64("[0]"), c.whole) << c.token;
    } else if (std::strchr(c.token, '-') == nullptr || c.token[0] == '-') {
      // The C library's reader is the reference, bit for bit.
      double want = std::strtod(c.token, nullptr), got = doc.GetDouble("[0]");
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << c.token << ": " << got;
    }
  }
}

TEST(JsonParse, AZeroUnitEndsAWideTextWhereverItFalls) {
  // The reader is not given the text's end at its first zero: it must notice the zero
  // wherever it falls (in a string, an escape, a name, a number, between values, in trailing
  // text) and give exactly what the text up to the zero gives, code and position included,
  // whatever follows it.
  const char16_t* texts[] = {
      uR"({ "a" : 1 , "b" : [ true , null ], 'c':'x\'y', d:"\u0041\n\\\"", "e":{"f":[1.50,-7,1e3,,]}})",
      uR"([ "ab\u00", {"x":[[]]}, 'q', 12345678901, tru ])",
      uR"({a b:1, "k" x : 2})",
      uR"(  "a \" string \\"  )",
      uR"(-12.5e+3 )",
      uR"({"a":1}  [2] x)",
      uR"({"a":{"b":"c"}, "a":[1,{"z":"\\"}]})",
      uR"({ 'n\\':"v\u4E2D", "m" :"unterminated)",
  };
  const std::u16string tails[] = {u"", u"\"]}'\\:,{", u"}]"};
  for (const char16_t* text : texts) {
    const std::u16string whole(text);
    for (std::size_t z = 0; z <= whole.size(); ++z) {
      for (const std::u16string& tail : tails) {
        for (bool decode : {false, true}) {
          // After the zero: the rest of the text itself (so that a missed zero reads on as if
          // it were not there), then a tail that breaks any structure.
          std::u16string cut = whole.substr(0, z), zeroed = cut + u'\0' + whole.substr(z) + tail;
          JsonDocument want, got;
          int wantCode = 9, wantPosition = -9, gotCode = 8, gotPosition = -8;
          const bool wantOk = want.ParseWide(WideView(cut), decode, &wantCode, &wantPosition);
          const bool gotOk = got.ParseWide(WideView(zeroed), decode, &gotCode, &gotPosition);
          const std::string at = "zero at " + std::to_string(z) + " of " + WideToAnsi(whole, kCodePageUtf8);
          ASSERT_EQ(gotOk, wantOk) << at;
          ASSERT_EQ(gotCode, wantCode) << at;
          ASSERT_EQ(gotPosition, wantPosition) << at;
          ASSERT_EQ(got.ToJsonWide(), want.ToJsonWide()) << at;
          ASSERT_EQ(got.TypeOf(), want.TypeOf()) << at;
          // Read into a root that already holds an array: the second reading starts from it.
          JsonDocument wantInto, gotInto;
          ASSERT_TRUE(wantInto.ParseWide(WideView(u"[1]")));
          ASSERT_TRUE(gotInto.ParseWide(WideView(u"[1]")));
          (void)wantInto.ParseWideInto(WideView(cut), decode, &wantCode, &wantPosition);
          (void)gotInto.ParseWideInto(WideView(zeroed), decode, &gotCode, &gotPosition);
          ASSERT_EQ(gotCode, wantCode) << at;
          ASSERT_EQ(gotPosition, wantPosition) << at;
          ASSERT_EQ(gotInto.ToJsonWide(), wantInto.ToJsonWide()) << at;
          ASSERT_EQ(gotInto.TypeOf(), wantInto.TypeOf()) << at;
        }
      }
    }
  }
}

TEST(JsonParse, QuotesAndBackslashesAtEveryPlaceOfAString) {
  // Strings are searched for their quote several units at a time: a quote, an escaped quote
  // or a backslash pair must be found wherever it falls in the word.
  for (char16_t quote : {u'"', u'\''}) {
    for (std::size_t length = 0; length < 20; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::u16string body(length, u'x'), want(length, u'x');
        for (std::size_t k = 0; k < length; ++k) body[k] = want[k] = static_cast<char16_t>(u'a' + k % 26);
        const char16_t other = quote == u'"' ? u'\'' : u'"';
        std::u16string escapedQuote = quote == u'"' ? u"\\\"" : u"\\'";
        std::u16string wantQuote = quote == u'"' ? u"\"" : u"\\'";  // \' stays as written
        body.insert(at, escapedQuote + u"\\\\" + other + u"中");
        want.insert(at, wantQuote + u"\\" + other + u"中");
        const std::u16string quoted = std::u16string(1, quote) + body + quote;
        JsonDocument array, object;
        int code = 1;
        ASSERT_TRUE(array.ParseWide(std::u16string(u"[") + quoted + u" ,1]", false, &code)) << code;
        EXPECT_EQ(array.GetTextWide(u"[0]"), want);
        EXPECT_EQ(array.Count(), 2);
        ASSERT_TRUE(object.ParseWide(std::u16string(u"{") + quoted + u":" + quoted + u"}", false, &code)) << code;
        std::vector<std::u16string> names;
        ASSERT_EQ(object.MemberNamesWide(u"", names), 1);
        EXPECT_EQ(names[0], want);
        // Without its closing quote the same text is an unterminated string.
        JsonDocument cut;
        EXPECT_FALSE(cut.ParseWide(std::u16string(u"[") + quote + body + u"]", false, &code));
        EXPECT_EQ(code, kJsonValueSyntax);
      }
    }
  }
}

TEST(JsonParse, LongGbkTextsWithAsciiRunsOfEveryLength) {
  // Long GBK texts are read eight ASCII bytes a step: runs of every length between Chinese
  // characters must read as the text layer reads them.
  std::string text = "[";
  for (int run = 0; run < 40; ++run) {
    text += std::string("\"") + std::string(static_cast<std::size_t>(run), 'a') + "房" + std::string(static_cast<std::size_t>(run % 9), 'b') + "\",";
    text += std::string(static_cast<std::size_t>(run % 11), ' ') + std::to_string(run) + ",";
  }
  text += "\"间\"]";
  ASSERT_GE(text.size(), 256u);
  JsonDocument gbk, wide;
  ASSERT_TRUE(wide.ParseWide(AnsiToWide(text)));
  ASSERT_TRUE(gbk.Parse(TextView(text)));
  EXPECT_EQ(gbk.Count(), 81);
  EXPECT_EQ(gbk.ToJsonWide(), wide.ToJsonWide());
  // Error positions count UTF-16 units in both forms.
  std::string broken = text.substr(0, text.size() - 1) + "x";
  int gbkCode = 0, gbkAt = 0, wideCode = 0, wideAt = 0;
  EXPECT_FALSE(gbk.Parse(TextView(broken), false, &gbkCode, &gbkAt));
  EXPECT_FALSE(wide.ParseWide(AnsiToWide(broken), false, &wideCode, &wideAt));
  EXPECT_EQ(gbkCode, wideCode);
  EXPECT_EQ(gbkAt, wideAt);
}

TEST(JsonParse, ContainersOfChangingSizesUnderOneName) {
  // Element lists start at the size of the last container closed under the same name: a
  // list far smaller or larger than the one before must still hold exactly its elements.
  const int sizes[] = {0, 1, 300, 2, 0, 5000, 3, 17, 16, 40};
  std::string text = "[";
  for (int size : sizes) {
    text += "{\"list\":[";
    for (int k = 0; k < size; ++k) text += std::string(k ? "," : "") + std::to_string(k);
    text += "],\"obj\":{";
    for (int k = 0; k < size % 50; ++k) text += std::string(k ? ",\"m" : "\"m") + std::to_string(k) + "\":" + std::to_string(k);
    text += "}},";
  }
  text += "]";
  long before = JsonLiveNodeCount();
  {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(text)));
    ASSERT_EQ(doc.Count(), 10);
    for (int i = 0; i < 10; ++i) {
      std::string at = std::string("[") + std::to_string(i) + "]";
      EXPECT_EQ(doc.Count(at + ".list"), sizes[i]) << i;
      EXPECT_EQ(doc.Count(at + ".obj"), sizes[i] % 50) << i;
      if (sizes[i] > 0) {
        EXPECT_EQ(doc.GetInt(at + ".list[" + std::to_string(sizes[i] - 1) + "]"), sizes[i] - 1);
      }
      if (sizes[i] % 50 > 0) {
        EXPECT_EQ(doc.GetInt(at + ".obj.m" + std::to_string(sizes[i] % 50 - 1)), sizes[i] % 50 - 1);
      }
    }
    // The lists still grow and shrink after the parse.
    EXPECT_TRUE(doc.SetInt("[0].list[3]", 9));
    EXPECT_EQ(doc.Count("[0].list"), 4);
  }
  EXPECT_EQ(JsonLiveNodeCount(), before);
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

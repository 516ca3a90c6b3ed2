// Writing JSON text: layout, pretty mode, escaping, literals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace quelvo {
namespace {

struct WriteCase {
  const char* text;
  bool pretty;
  bool escape;
  const char* json;
};

class WriteTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, Output) {
  const WriteCase& c = GetParam();
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(c.text))) << c.text;
  EXPECT_EQ(doc.ToJson("", c.pretty, c.escape), c.json) << c.text;
  // The last argument only sizes the buffer: zero, negative and tiny values must give the same
  // text as a large one.
  for (int size : {0, 1, -5, 3, 1 << 16})
    EXPECT_EQ(doc.ToJson("", c.pretty, c.escape, size), c.json) << c.text << " buffer " << size;
}

INSTANTIATE_TEST_SUITE_P(
    Json, WriteTable,
    ::testing::Values(
        WriteCase{R"({"b":1,"a":[1,2]})", false, true, R"({"b":1,"a":[1,2]})"},
        WriteCase{R"({"b":1,"a":[1,2]})", true, true, "{\r\n\t\"b\":1,\r\n\t\"a\":[1,2]\r\n}"},
        WriteCase{"{}", true, true, "{\r\n}"},
        WriteCase{"[]", true, true, "[]"},
        WriteCase{R"([{"a":1}])", true, true, "[{\r\n\t\t\"a\":1\r\n\t}]"},
        WriteCase{R"({"a":{"b":1},"c":[{"d":{}}]})", true, true,
                  "{\r\n\t\"a\":{\r\n\t\t\"b\":1\r\n\t},\r\n\t\"c\":[{\r\n\t\t\t\"d\":{\r\n\t\t\t}\r\n\t\t}]\r\n}"},
        WriteCase{" [ 1.50 , -0.0 , 1E+2 , true , false , null ] ", false, true, "[1.50,-0.0,1E+2,true,false,null]"},
        WriteCase{R"(["a/b\"c\nd\te\\f\b\f\r"])", false, true, R"(["a\/b\"c\r\nd\te\\f\b\f\r"])"},
        WriteCase{R"(["a/b\"c"])", false, false, R"(["a/b"c"])"},
        WriteCase{R"({"k/\"":"v"})", false, true, R"({"k\/\"":"v"})"},
        WriteCase{R"({"k/\"":"v"})", false, false, R"({"k/"":"v"})"},
        WriteCase{R"(["\u4E2D"])", false, true, R"(["\\u4E2D"])"},
        WriteCase{"[\"房间\"]", false, true, "[\"房间\"]"},
        WriteCase{"[\"\x01\"]", false, true, "[\"\x01\"]"}));

TEST(JsonWrite, NumbersSetByValue) {
  JsonDocument doc = JsonDocument::NewObject();
  doc.SetDouble("two", 2.0);
  doc.SetDouble("half", 0.5);
  // Too small for the digits the writer gives a double set by value, so it comes out as 0.
  doc.SetDouble("tiny", 0.0000001);
  // The lowest 64-bit value has no positive counterpart, so digits cannot be made by simply
  // negating it.
  doc.SetInt64("min", INT64_MIN);
  EXPECT_EQ(doc.ToJson(), R"({"two":2,"half":0.5,"tiny":0,"min":-9223372036854775808})");
}

TEST(JsonWrite, PathsAndWideForm) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"a":{"b":[1,"中"]}})")));
  EXPECT_EQ(doc.ToJson("a.b"), R"([1,"中"])");
  EXPECT_EQ(doc.ToJsonWide(u"a.b"), uR"([1,"中"])");
  // Arrays add no line breaks, so pretty mode gives the same text here.
  EXPECT_EQ(doc.ToJson("a.b", true), R"([1,"中"])");
  // A missing path gives empty text and not "null", so it can be told from a null value.
  EXPECT_EQ(doc.ToJson("a.c"), "");
  EXPECT_EQ(doc.ToJsonWide(u"a.c"), u"");
  EXPECT_EQ(doc.ToJson("a.b[1]"), "\"中\"");
  // A member name with a non-GBK character comes back as the replacement in GBK only.
  ASSERT_TRUE(doc.SetStringWide(u"e", u"\U0001F600"));
  EXPECT_EQ(doc.ToJsonWide(u"e"), u"\"\U0001F600\"");
  EXPECT_FALSE(doc.ToJson("e").empty());
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// The escaping the writer must produce, one unit at a time.
WideString Escaped(const WideString& s, bool escape) {
  WideString out;
  for (char16_t c : s) {
    // Zero means the unit needs no escape; otherwise it holds the character to put after the
    // backslash. A line feed becomes \n when escaping is on and is copied as it is when off.
    char16_t e = 0;
    switch (c) {
      case u'\\': e = u'\\'; break;
      case u'/': e = u'/'; break;
      case u'"': e = u'"'; break;
      case 8: e = u'b'; break;
      case 9: e = u't'; break;
      case 10: e = u'n'; break;
      case 12: e = u'f'; break;
      case 13: e = u'r'; break;
      default: break;
    }
    if (escape && e) {
      out += u'\\';
      out += e;
    } else {
      out += c;
    }
  }
  return out;
}

// Strings of 1 to 11 units of one filler with one or two marked units at every position, so
// that every unit that needs an escape, and every near miss (neighbours in value, the same
// byte in the other half of the unit), lands at every place of a run of units.
std::vector<WideString> MarkedStrings() {
  // The near misses include 0x21 and 0x23 on either side of the quote 0x22, 0x2200 with that value
  // in the high byte, and 0x622F with the value of a slash in the low byte. None of these may be
  // escaped.
  const char16_t marks[] = {8, 9, 10, 12, 13, u'"', u'/', u'\\', 1, 7, 11, 14, 0x1F, 0x21, 0x23, 0x2E, 0x30,
                            0x5B, 0x5D, 0x7F, 0x80, 0x0D00, 0x2200, 0x2F2F, 0x5C5C, 0xFF0D, 0xDC2F, 0x622F};
  std::vector<WideString> out;
  for (char16_t fill : {u'a', u'\u623F'})
    for (char16_t mark : marks)
      for (std::size_t len = 1; len <= 11; ++len)
        for (std::size_t pos = 0; pos < len; ++pos) {
          WideString s(len, fill);
          s[pos] = mark;
          out.push_back(s);
          // Adds a second unit that needs an escape, five places on and wrapping round: in length
          // 11, position 8 pairs with 2. In lengths 1 and 5 it falls on the mark itself and
          // replaces it.
          s[(pos + 5) % len] = u'/';
          out.push_back(s);
        }
  return out;
}

TEST(JsonWrite, EscapesAtEveryPositionOfStringsAndNames) {
  std::vector<WideString> strings = MarkedStrings();
  JsonDocument arr = JsonDocument::NewArray();
  JsonDocument obj = JsonDocument::NewObject();
  std::set<WideString> names;
  for (const WideString& s : strings) {
    ASSERT_TRUE(arr.AppendWide(u"", JsonDocument::NewStringWide(s)));
    if (names.insert(s).second) {
      ASSERT_TRUE(obj.SetMemberWide(u"", s, JsonDocument::NewInt64(1)));
    }
  }
  ASSERT_EQ(obj.CountWide(u""), static_cast<int>(names.size()));
  for (bool escape : {true, false}) {
    WideString wantArr = u"[", wantObj = u"{";
    for (std::size_t i = 0; i < strings.size(); ++i)
      wantArr += (i ? u",\"" : u"\"") + Escaped(strings[i], escape) + u"\"";
    // Members come out in insertion order: the order of first appearance.
    std::set<WideString> seen;
    for (const WideString& s : strings)
      if (seen.insert(s).second) wantObj += (seen.size() > 1 ? u",\"" : u"\"") + Escaped(s, escape) + u"\":1";
    EXPECT_EQ(arr.ToJsonWide(u"", false, escape), wantArr + u"]") << "escape " << escape;
    EXPECT_EQ(obj.ToJsonWide(u"", false, escape), wantObj + u"}") << "escape " << escape;
    EXPECT_EQ(arr.ToJson("", false, escape), WideToAnsi(wantArr + u"]", kCodePageGbk)) << "escape " << escape;
    EXPECT_EQ(obj.ToJson("", false, escape), WideToAnsi(wantObj + u"}", kCodePageGbk)) << "escape " << escape;
  }
}

// Records that repeat member names of every kind: names that stand for themselves, names
// that need escapes or GBK pairs, and names that do not fit in one piece of the writer.
TEST(JsonWrite, RepeatedNamesOfEveryKind) {
  const WideString names[] = {u"id", u"a/b", u"\u540D\u5B57", u"q\"", u"\t", WideString(40, u'n'), u"\u623Fx\u95F4yz",
                              WideString(5000, u'w') + u"/", WideString(4096, u'v')};
  JsonDocument doc = JsonDocument::NewArray();
  for (int r = 0; r < 300; ++r) {
    JsonDocument record = JsonDocument::NewObject();
    for (const WideString& name : names)
      ASSERT_TRUE(record.SetMemberWide(u"", name, JsonDocument::NewInt64(r)));
    ASSERT_TRUE(doc.AppendWide(u"", record));
  }
  for (bool pretty : {false, true})
    for (bool escape : {true, false}) {
      WideString want = u"[";
      for (int r = 0; r < 300; ++r) {
        const std::string number = std::to_string(r);
        want += r ? u",{" : u"{";
        for (std::size_t k = 0; k < std::size(names); ++k) {
          if (k) want += u",";
          if (pretty) want += u"\r\n\t\t";
          want += u"\"" + Escaped(names[k], escape) + u"\":" + WideString(number.begin(), number.end());
        }
        if (pretty) want += u"\r\n\t";
        want += u"}";
      }
      want += u"]";
      EXPECT_TRUE(doc.ToJsonWide(u"", pretty, escape) == want) << "pretty " << pretty << " escape " << escape;
      EXPECT_TRUE(doc.ToJson("", pretty, escape) == WideToAnsi(want, kCodePageGbk))
          << "pretty " << pretty << " escape " << escape;
    }
}

TEST(JsonWrite, LiteralsOfEveryOriginInDocumentOrder) {
  JsonDocument doc;
  std::string digits(70000, '7');  // a literal longer than any short count
  ASSERT_TRUE(doc.Parse(TextView("[1.50,-7,12345678901234567890123,true,null,\"x\",2E-3,[-0],{\"n\":" + digits +
                                 "},false]")));
  ASSERT_TRUE(doc.Append("", JsonDocument::NewDouble(0.5)));
  ASSERT_TRUE(doc.Append("", JsonDocument::NewInt64(INT64_MIN)));
  ASSERT_TRUE(doc.Append("", JsonDocument::NewDouble(2.0)));
  ASSERT_TRUE(doc.Append("", JsonDocument::NewInt64(42)));
  // Index 6 is the parsed 2E-3. Replacing it puts a number set by value between parsed ones, which
  // must keep their own literals.
  ASSERT_TRUE(doc.SetDouble("[6]", -0.25));
  // Parsed numbers come back exactly as written, even the 23-digit one that fits no 64-bit
  // integer; those set by value get text made from the value.
  std::string want = "[1.50,-7,12345678901234567890123,true,null,\"x\",-0.25,[-0],{\"n\":" + digits +
                     "},false,0.5,-9223372036854775808,2,42]";
  EXPECT_EQ(doc.ToJson(), want);
  EXPECT_EQ(doc.ToJson("", true), "[1.50,-7,12345678901234567890123,true,null,\"x\",-0.25,[-0],{\r\n\t\t\"n\":" +
                                      digits + "\r\n\t},false,0.5,-9223372036854775808,2,42]");
}

TEST(JsonWrite, PrettyNestingDeepAndWide) {
  // {"k0":{"k1":...{"k39":[{},{"x":1}]}...}} laid out with one more tab per level.
  const int levels = 40;
  std::string text, want;
  // Both texts grow together: the compact one is the input and also the expected plain output.
  // Level d puts its name behind d + 1 tabs.
  for (int d = 0; d < levels; ++d) {
    text += "{\"k" + std::to_string(d) + "\":";
    want += "{\r\n" + std::string(d + 1, '\t') + "\"k" + std::to_string(d) + "\":";
  }
  text += "[{},{\"x\":1}]";
  // The array counts as a level of its own, though it has no lines of its own.
  want += "[{\r\n" + std::string(levels + 1, '\t') + "},{\r\n" + std::string(levels + 2, '\t') + "\"x\":1\r\n" +
          std::string(levels + 1, '\t') + "}]";
  // Closes from the innermost level outwards; the brace of level d stands behind d tabs, in line
  // with the start of its object.
  for (int d = levels - 1; d >= 0; --d) {
    text += "}";
    want += "\r\n" + std::string(d, '\t') + "}";
  }
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(text)));
  EXPECT_EQ(doc.ToJson("", true), want);
  EXPECT_EQ(doc.ToJson("", false), text);
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

TEST(JsonWrite, EmptyStringsOfEveryOrigin) {
  JsonDocument doc;
  // Empty strings arise here by parsing, from both New forms, by setting and by clearing a
  // non-empty one. Each must still write its two quotes.
  ASSERT_TRUE(doc.Parse(TextView(R"({"e":"","a":[""]})")));
  ASSERT_TRUE(doc.SetMemberWide(u"", u"b", JsonDocument::NewStringWide(u"")));
  ASSERT_TRUE(doc.SetString("c", ""));
  ASSERT_TRUE(doc.AppendWide(u"a", JsonDocument::NewString("")));
  ASSERT_TRUE(doc.SetStringWide(u"d", u"x"));
  ASSERT_TRUE(doc.ClearValue("d"));
  for (bool escape : {true, false}) {
    EXPECT_EQ(doc.ToJson("", false, escape), R"({"e":"","a":["",""],"b":"","c":"","d":""})");
    EXPECT_EQ(doc.ToJsonWide(u"", true, escape),
              u"{\r\n\t\"e\":\"\",\r\n\t\"a\":[\"\",\"\"],\r\n\t\"b\":\"\",\r\n\t\"c\":\"\",\r\n\t\"d\":\"\"\r\n}");
  }
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

TEST(JsonWrite, WholeNumbersAtEveryDigitCount) {
  // The two limits are listed by hand because the loop below stops at 18 digits and they have 19.
  std::vector<std::int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1, 0, -1};
  // The bound keeps 10 * p - 1 from overflowing. The last p is 10^17; for p = 100 the values are
  // 99, 100, 101 and 999, on both sides of a change in digit count.
  for (std::int64_t p = 1; p <= INT64_MAX / 10; p *= 10)
    for (std::int64_t v : {p - 1, p, p + 1, 10 * p - 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  JsonDocument set = JsonDocument::NewArray();
  JsonDocument parsed;
  std::string want = "[";
  for (std::int64_t v : values) {
    ASSERT_TRUE(set.Append("", JsonDocument::NewInt64(v)));
    // A size above 1 means something already follows the opening bracket, so only the first value
    // goes without a comma.
    if (want.size() > 1) want += ',';
    want += std::to_string(v);
  }
  want += "]";
  EXPECT_EQ(set.ToJson(), want);
  // The same numbers now come from parsed text and not from values, and both origins must write
  // alike.
  ASSERT_TRUE(parsed.Parse(TextView(want)));
  EXPECT_EQ(parsed.ToJson(), want);
  // The text is plain ASCII, so widening it character by character is exact, and pretty mode adds
  // nothing to an array of numbers.
  EXPECT_EQ(parsed.ToJsonWide(u"", true), WideString(want.begin(), want.end()));
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// A large value is written to GBK straight from the tree where every unit has a GBK pair;
// whatever the path, ToJson gives exactly the text layer's GBK form of ToJsonWide, also
// with units that have no pair (the euro sign is one byte in code page 936, a lone
// surrogate none), a zero unit, and in every layout.
TEST(JsonWrite, GbkTextIsTheNarrowedWideText) {
  const WideString extras[] = {u"", u"\u20AC", WideString(1, u'\xD800'), WideString(1, u'\0'), u"\u00B7\u3000",
                               u"\U0001F600", u"\x7F\x01", u"\uFFFD"};
  for (const WideString& extra : extras)
    for (int records : {1, 40}) {
      JsonDocument doc = JsonDocument::NewArray();
      for (int i = 0; i < records; ++i) {
        JsonDocument r = JsonDocument::NewObject();
        ASSERT_TRUE(r.SetStringWide(u"房间名", u"英雄联盟 \"直播\"/\\\t\r\n" + WideString(static_cast<std::size_t>(i % 7), u'a')));
        ASSERT_TRUE(r.SetDouble("score", 12.5 + i));
        ASSERT_TRUE(r.SetInt64("id", 100000 + i));
        ASSERT_TRUE(r.SetStringWide(i == records / 2 ? u"x" + extra : u"x", u"tail" + extra));
        ASSERT_TRUE(doc.Append("", r));
      }
      JsonDocument parsed;
      ASSERT_TRUE(parsed.ParseWide(doc.ToJsonWide()));
      for (const JsonDocument* d : {&doc, &parsed})
        for (bool pretty : {false, true})
          for (bool escape : {false, true})
            EXPECT_EQ(d->ToJson("", pretty, escape), WideToAnsi(d->ToJsonWide(u"", pretty, escape), kCodePageGbk))
                << records << " records, extra unit " << (extra.empty() ? 0 : static_cast<int>(extra[0])) << " pretty "
                << pretty << " escape " << escape;
    }
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// A unit pattern of every kind a writer treats apart (ASCII, escapes, GBK pairs, other
// controls), n units long from offset on.
WideString Mixed(std::size_t n, std::size_t offset) {
  static const char16_t kinds[] = {u'a', u'/', u'\u623F', u'"', u'\n', u'7', u'\u95F4', u'\\', 1, u'\t', u'b', 0x7F, u'\u4E2D'};
  WideString s(n, u'x');
  for (std::size_t i = 0; i < n; ++i) s[i] = kinds[(i + offset) % std::size(kinds)];
  return s;
}

struct Uneven {
  const char* what;
  std::vector<WideString> values;  // array elements, or member values under names
  std::vector<WideString> names;   // empty for an array
};

// Documents whose parts differ so much that no look at some of them tells the size of the
// rest: short values then long ones, one long value at the end, long member names, strings
// of many thousand units with escapes and pairs at every place; and a unit with no GBK pair
// far into the text. The text is exactly the values written one after the other.
std::vector<Uneven> UnevenDocuments() {
  std::vector<Uneven> out;
  Uneven shortThenLong{"short values, then long ones", {}, {}};
  for (std::size_t i = 0; i < 1024; ++i) shortThenLong.values.push_back(i < 700 ? WideString() : Mixed(300, i));
  out.push_back(shortThenLong);
  Uneven longAtEnd{"one long value at the end", std::vector<WideString>(600, u"1"), {}};
  longAtEnd.values.push_back(WideString(100000, u'/'));
  out.push_back(longAtEnd);
  Uneven longFirst{"long values, then short ones", {}, {}};
  for (std::size_t i = 0; i < 1000; ++i) longFirst.values.push_back(i < 8 ? Mixed(5000, i) : WideString(u"k"));
  out.push_back(longFirst);
  Uneven pieces{"strings around every multiple of 4096 units", {}, {}};
  for (std::size_t len : {4095u, 4096u, 4097u, 8191u, 8192u, 8193u, 12289u, 20000u})
    for (std::size_t offset = 0; offset < 13; ++offset) pieces.values.push_back(Mixed(len, offset));
  out.push_back(pieces);
  Uneven names{"long member names", {}, {}};
  for (int i = 0; i < 300; ++i) {
    const std::string number = std::to_string(i);  // keeps the names apart
    names.names.push_back(Mixed(i % 3 ? 5 : 4096 + static_cast<std::size_t>(i), static_cast<std::size_t>(i)) +
                          WideString(number.begin(), number.end()));
    names.values.push_back(i % 50 ? WideString(u"v") : Mixed(9000, static_cast<std::size_t>(i)));
  }
  out.push_back(names);
  Uneven noPair{"a unit with no GBK pair in the last piece of a long value", shortThenLong.values, {}};
  noPair.values.back() = Mixed(9000, 0) + u"\U0001F600" + Mixed(10, 0);
  out.push_back(noPair);
  return out;
}

TEST(JsonWrite, UnevenDocumentsAreWrittenWhole) {
  for (const Uneven& u : UnevenDocuments()) {
    const bool object = !u.names.empty();
    JsonDocument doc = object ? JsonDocument::NewObject() : JsonDocument::NewArray();
    for (std::size_t i = 0; i < u.values.size(); ++i) {
      if (object) ASSERT_TRUE(doc.SetMemberWide(u"", u.names[i], JsonDocument::NewStringWide(u.values[i]))) << u.what;
      else ASSERT_TRUE(doc.AppendWide(u"", JsonDocument::NewStringWide(u.values[i]))) << u.what;
    }
    ASSERT_EQ(doc.CountWide(u""), static_cast<int>(u.values.size())) << u.what;
    for (bool pretty : {false, true})
      for (bool escape : {true, false}) {
        WideString want = object ? (pretty ? u"{\r\n" : u"{") : u"[";
        for (std::size_t i = 0; i < u.values.size(); ++i) {
          if (i) want += object && pretty ? u",\r\n" : u",";
          if (object) want += (pretty ? u"\t\"" : u"\"") + Escaped(u.names[i], escape) + u"\":";
          want += u"\"" + Escaped(u.values[i], escape) + u"\"";
        }
        want += object ? (pretty ? u"\r\n}" : u"}") : u"]";
        EXPECT_TRUE(doc.ToJsonWide(u"", pretty, escape) == want) << u.what << " pretty " << pretty << " escape " << escape;
        EXPECT_TRUE(doc.ToJson("", pretty, escape) == WideToAnsi(want, kCodePageGbk))
            << u.what << " pretty " << pretty << " escape " << escape;
      }
  }
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// The first values of a large array far longer than all the others: a size estimated from
// them is far more than the text needs, more than a 32-bit process can reserve at once.
TEST(JsonWrite, FewLongValuesFirstInALargeArray) {
  const WideString longValue(1 << 20, u'a');
  JsonDocument doc = JsonDocument::NewArray();
  WideString want = u"[";
  for (int i = 0; i < 4096; ++i) {
    const WideString& value = i < 16 ? longValue : WideString();
    ASSERT_TRUE(doc.AppendWide(u"", JsonDocument::NewStringWide(value)));
    want += (i ? u",\"" : u"\"") + value + u"\"";
  }
  want += u"]";
  EXPECT_TRUE(doc.ToJsonWide() == want) << doc.ToJsonWide().size() << " units, want " << want.size();
  EXPECT_TRUE(doc.ToJson() == WideToAnsi(want, kCodePageGbk)) << doc.ToJson().size() << " bytes, want " << want.size();
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// Large arrays nested in the first value of large arrays, the other values null: an
// estimate that scales each level by the one before would take the innermost array for
// billions of values.
TEST(JsonWrite, LargeArraysNestedInTheFirstValue) {
  JsonDocument doc = JsonDocument::NewArray();
  WideString want;
  for (int level = 0; level < 4; ++level) {
    JsonDocument outer = JsonDocument::NewArray();
    if (level > 0) {
      ASSERT_TRUE(outer.AppendWide(u"", doc));
    }
    WideString text = level > 0 ? u"[" + want : u"[null";
    for (int i = 1; i < 8194; ++i) {
      ASSERT_TRUE(outer.AppendWide(u"", JsonDocument::NewNull()));
      text += u",null";
    }
    if (level == 0) {
      ASSERT_TRUE(outer.AppendWide(u"", JsonDocument::NewNull()));
    }
    doc = outer;
    want = text + u"]";
  }
  ASSERT_EQ(doc.CountWide(u""), 8194);
  EXPECT_TRUE(doc.ToJsonWide() == want) << doc.ToJsonWide().size() << " units, want " << want.size();
  EXPECT_TRUE(doc.ToJson() == WideToAnsi(want, kCodePageGbk)) << doc.ToJson().size() << " bytes, want " << want.size();
}

}  // namespace
}  // namespace quelvo

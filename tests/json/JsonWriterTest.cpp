// Writing JSON text: layout, pretty mode, escaping, literals.
#include <gtest/gtest.h>

#include "json/JsonDocument.h"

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
  doc.SetDouble("tiny", 0.0000001);
  doc.SetInt64("min", INT64_MIN);
  EXPECT_EQ(doc.ToJson(), R"({"two":2,"half":0.5,"tiny":0,"min":-9223372036854775808})");
}

TEST(JsonWrite, PathsAndWideForm) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"a":{"b":[1,"中"]}})")));
  EXPECT_EQ(doc.ToJson("a.b"), R"([1,"中"])");
  EXPECT_EQ(doc.ToJsonWide(u"a.b"), uR"([1,"中"])");
  EXPECT_EQ(doc.ToJson("a.b", true), R"([1,"中"])");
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

// Paths into documents: reading and creating resolution, typed getters and setters, edits,
// handles, sorting and merging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/JsonDocument.h"

namespace quelvo {
namespace {

const char* kSample =
    R"({"data":{"room_name":"x","online_num":12345},"a":[10,20,30],"a.b":"dot",)"
    R"("s":"str","f":2.9,"g":-2.9,"t":true,"n":null,"q":"123abc","o\\":"slash","z":"房间"})";

// EXPECT is used because ASSERT returns without a value, which a function returning a document
// cannot do.
JsonDocument Sample() {
  JsonDocument doc;
  EXPECT_TRUE(doc.Parse(TextView(kSample)));
  return doc;
}

TEST(JsonPath, ReadingResolution) {
  JsonDocument doc = Sample();
  struct Case {
    const char* path;
    const char* text;
    int kind;
  };
  // An index reads as a leading number: "a[ 1]", "a[]" and "a[x]" all give element 0, while
  // "a[+2]" gives element 2. Negative, unclosed and too large indexes find nothing. Empty steps
  // are skipped, so ".data..room_name" equals "data.room_name". An index also counts the members
  // of an object, so "data[1]" is online_num. Unescaped, "a.b" looks for b inside the array a. A
  // backslash at the end of a path stands for itself.
  const Case table[] = {
      {"data.room_name", "x", kJsonString},     {"data.online_num", "12345", kJsonInteger},
      {"data.missing", "", -1},                 {"data", "", kJsonObject},
      {"a[1]", "20", kJsonInteger},             {"a[5]", "", -1},
      {"a[-1]", "", -1},                        {"a[ 1]", "10", kJsonInteger},
      {"a[1", "", -1},                          {"a]1", "", -1},
      {"a[99999999999]", "", -1},               {"a[]", "10", kJsonInteger},
      {"a[x]", "10", kJsonInteger},             {"a[+2]", "30", kJsonInteger},
      {"a\\.b", "dot", kJsonString},            {"a.b", "", -1},
      {".data..room_name", "x", kJsonString},   {"data[0]", "x", kJsonString},
      {"data[1]", "12345", kJsonInteger},       {"n", "null", kJsonNull},
      {"t", "true", kJsonLogical},              {"f", "2.9", kJsonDouble},
      {"o\\\\", "slash", kJsonString},          {"o\\", "slash", kJsonString},
      {"s.x", "", -1},                          {"s[0]", "", -1},
      {"z", "房间", kJsonString},               {"", "", kJsonObject},
  };
  for (const Case& c : table) {
    EXPECT_EQ(doc.GetText(c.path), c.text) << c.path;
    EXPECT_EQ(doc.TypeOf(c.path), c.kind) << c.path;
    // The empty path has the kind of the root but is not reported as existing, hence the extra
    // condition.
    EXPECT_EQ(doc.Exists(c.path), c.kind != -1 && *c.path != 0) << c.path;
  }
  EXPECT_EQ(doc.Count(), 11);
  EXPECT_EQ(doc.Count("a"), 3);
  // A string has no children, so its count is 0 rather than its length.
  EXPECT_EQ(doc.Count("s"), 0);
  EXPECT_EQ(doc.GetTextWide(u"data.room_name"), u"x");
  EXPECT_EQ(doc.GetTextWide(u"z"), u"房间");
}

TEST(JsonPath, TypedGetters) {
  JsonDocument doc = Sample();
  struct Case {
    const char* path;
    int asInt;
    std::int64_t asInt64;
    double asDouble;
    bool asLogical;
  };
  // Doubles are cut toward zero, so -2.9 reads as -2. The string "123abc" gives its leading digits
  // as a number yet is false as a logical. Null, containers and missing paths all read as zero.
  const Case table[] = {
      {"f", 2, 2, 2.9, true},           {"g", -2, -2, -2.9, true},
      {"a[2]", 30, 30, 30.0, true},     {"t", 1, 1, 1.0, true},
      {"q", 123, 123, 123.0, false},    {"n", 0, 0, 0.0, false},
      {"data", 0, 0, 0.0, false},       {"missing", 0, 0, 0.0, false},
  };
  for (const Case& c : table) {
    EXPECT_EQ(doc.GetInt(c.path), c.asInt) << c.path;
    EXPECT_EQ(doc.GetInt64(c.path), c.asInt64) << c.path;
    EXPECT_DOUBLE_EQ(doc.GetDouble(c.path), c.asDouble) << c.path;
    EXPECT_EQ(doc.GetLogical(c.path), c.asLogical) << c.path;
  }
  JsonDocument edge;
  ASSERT_TRUE(edge.Parse(TextView(R"({"tiny":0.00000001,"huge":1e300,"wide":4294967297,"neg":"-12x"})")));
  // A double this close to zero reads as false although it is not exactly zero.
  EXPECT_FALSE(edge.GetLogical("tiny"));
  // A double too large for the result stops at the maximum, unlike the integer "wide" below, which
  // wraps.
  EXPECT_EQ(edge.GetInt("huge"), INT32_MAX);
  EXPECT_EQ(edge.GetInt64("huge"), INT64_MAX);
  EXPECT_EQ(edge.GetInt("wide"), 1);  // the low 32 bits
  EXPECT_EQ(edge.GetInt("neg"), -12);
  EXPECT_EQ(edge.GetInt64("neg"), -12);
}

TEST(JsonPath, CreatingResolution) {
  struct Case {
    const char* start;
    const char* path;
    bool ok;
    const char* result;
  };
  // Setting 7 shows what a path builds. "a[5]" on three elements fills 3 and 4 with null first. A
  // value of the wrong kind on the way is replaced: "x.y" turns 1 into an object, and "x[1]" turns
  // an object into an array and loses its member k. The empty path replaces the root itself. A
  // negative, unclosed or too large index fails, even behind steps such as b.c that would have to
  // be created.
  const Case table[] = {
      {R"({"a":[10,20,30]})", "a[5]", true, R"({"a":[10,20,30,null,null,7]})"},
      {R"({"x":1})", "x.y", true, R"({"x":{"y":7}})"},
      {R"({"x":{"k":1}})", "x[1]", true, R"({"x":[null,7]})"},
      {R"({})", "p.q[0].r", true, R"({"p":{"q":[{"r":7}]}})"},
      {R"({})", "", true, "7"},
      {R"({})", "a\\.b", true, R"({"a.b":7})"},
      {R"({"a":[1]})", "a[-1]", false, R"({"a":[1]})"},
      {R"({"a":[1]})", "a[99999999999]", false, R"({"a":[1]})"},
      {R"({"a":[1]})", "b[5000000]", false, R"({"a":[1]})"},
      {R"({"a":[1]})", "a[1", false, R"({"a":[1]})"},
      {R"({"a":[1]})", "b.c[-3].d", false, R"({"a":[1]})"},
      {R"({"a":[1]})", "a\\", true, R"({"a":[1],"a\\":7})"},
  };
  for (const Case& c : table) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(c.start)));
    // Counted after parsing, so that a failed path can be shown to leave no half-built nodes
    // behind.
    long nodes = JsonLiveNodeCount();
    EXPECT_EQ(doc.SetInt(c.path, 7), c.ok) << c.path;
    EXPECT_EQ(doc.ToJson(), c.result) << c.path;
    // A successful set may add nodes, so only failures must keep the count.
    if (!c.ok) {
      EXPECT_EQ(JsonLiveNodeCount(), nodes) << c.path;
    }
  }
}

TEST(JsonPath, Setters) {
  JsonDocument doc = JsonDocument::NewObject();
  EXPECT_TRUE(doc.SetString("s", "房间"));
  EXPECT_TRUE(doc.SetStringWide(u"w", u"\u4E2Dx"));
  EXPECT_TRUE(doc.SetNull("n"));
  EXPECT_TRUE(doc.SetLogical("l", true));
  EXPECT_TRUE(doc.SetDouble("d2", 2.0));
  EXPECT_TRUE(doc.SetDouble("d5", 0.5));
  EXPECT_TRUE(doc.SetInt64("i", -9000000000LL));
  EXPECT_TRUE(doc.SetInt("j", 42));
  EXPECT_EQ(doc.ToJson(), R"({"s":"房间","w":"中x","n":null,"l":true,"d2":2,"d5":0.5,"i":-9000000000,"j":42})");
  // The text shows 2 without a fraction, but the node stays a double; reading the written text
  // back would not tell.
  EXPECT_EQ(doc.TypeOf("d2"), kJsonDouble);
  EXPECT_EQ(doc.GetLiteral("d5"), "0.5");
  EXPECT_EQ(doc.GetLiteral("l"), "true");
  // A string has no literal, so the result is empty even though the member has text.
  EXPECT_EQ(doc.GetLiteral("s"), "");
  EXPECT_EQ(doc.GetLiteralWide(u"n"), u"null");
  // Changing kinds in place.
  EXPECT_TRUE(doc.SetLogical("s", false));
  EXPECT_EQ(doc.GetText("s"), "false");
  EXPECT_TRUE(doc.MakeArray("s"));
  EXPECT_TRUE(doc.MakeArray("s"));  // already an array: kept
  EXPECT_TRUE(doc.Append("s", JsonDocument::NewInt64(1)));
  // Now that an element is present, this shows that a repeated MakeArray keeps the contents and
  // not just the kind. MakeObject below does change the kind, so the element is dropped.
  EXPECT_TRUE(doc.MakeArray("s"));
  EXPECT_EQ(doc.ToJson("s"), "[1]");
  EXPECT_TRUE(doc.MakeObject("s"));
  EXPECT_EQ(doc.ToJson("s"), "{}");
}

TEST(JsonPath, ClearValueKeepsTheKind) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"s":"abc","n":1.5,"i":7,"l":true,"a":[1],"o":{"x":1}})")));
  const char* paths[] = {"s", "n", "i", "l", "a", "o"};
  // Runs parallel to paths: entry k is the kind paths[k] must still have after clearing.
  const int kinds[] = {kJsonString, kJsonDouble, kJsonInteger, kJsonLogical, kJsonArray, kJsonObject};
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(doc.ClearValue(paths[k]));
    EXPECT_EQ(doc.TypeOf(paths[k]), kinds[k]);
    // This holds for the logical too: a cleared one has no text, whereas one set to false reads
    // "false".
    EXPECT_EQ(doc.GetText(paths[k]), "");
    EXPECT_EQ(doc.GetInt(paths[k]), 0);
    EXPECT_EQ(doc.Count(paths[k]), 0);
  }
  // Cleared numbers have no literal; the writer puts their value so the text stays JSON.
  EXPECT_EQ(doc.ToJson(), R"({"s":"","n":0,"i":0,"l":false,"a":[],"o":{}})");
  // Without a path the root is cleared; it keeps its kind and so becomes an empty object.
  EXPECT_TRUE(doc.ClearValue());
  EXPECT_EQ(doc.ToJson(), "{}");
}

TEST(JsonPath, StructuralEdits) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"a":[10,20,30],"o":{"x":1,"y":2}})")));
  EXPECT_TRUE(doc.RemoveElement("a", 0));
  // The first removal left two elements, so index 2 is now out of range.
  EXPECT_FALSE(doc.RemoveElement("a", 2));
  EXPECT_FALSE(doc.RemoveElement("a", -1));
  EXPECT_TRUE(doc.RemoveMember("o", "x"));
  EXPECT_FALSE(doc.RemoveMember("o", "x"));
  EXPECT_EQ(doc.ToJson(), R"({"a":[20,30],"o":{"y":2}})");

  JsonDocument s = JsonDocument::NewString("v");
  EXPECT_TRUE(doc.Insert("a", 0, s));
  // The array is now ["v",20,30], so 3 equals its length and appends. Insert accepts 0 up to the
  // length and, unlike SetElement, does not pad: 9 fails.
  EXPECT_TRUE(doc.Insert("a", 3, JsonDocument::NewNull()));
  EXPECT_FALSE(doc.Insert("a", 9, s));
  EXPECT_FALSE(doc.Insert("a", -1, s));
  // The array has four elements here, so setting index 5 fills index 4 with null before storing
  // true.
  EXPECT_TRUE(doc.SetElement("a", 5, JsonDocument::NewLogical(true)));
  EXPECT_TRUE(doc.SetElement("a", 0, JsonDocument::NewInt64(1)));
  EXPECT_FALSE(doc.SetElement("a", -2, s));
  EXPECT_EQ(doc.ToJson("a"), R"([1,20,30,null,null,true])");

  EXPECT_TRUE(doc.SetMember("o", "z", JsonDocument::NewArray()));
  EXPECT_TRUE(doc.InsertMember("o", 0, "first", JsonDocument::NewInt64(0)));
  EXPECT_TRUE(doc.InsertMember("o", 5, "y", JsonDocument::NewInt64(9)));  // replaced in place
  // The position is checked only for a new name: 9 is past the three members, whereas 5 above did
  // no harm because y already existed.
  EXPECT_FALSE(doc.InsertMember("o", 9, "new", s));
  EXPECT_EQ(doc.ToJson("o"), R"({"first":0,"y":9,"z":[]})");
  EXPECT_TRUE(doc.SetMember("n", "k", s));  // n is made an object first
  EXPECT_EQ(doc.ToJson("n"), R"({"k":"v"})");
  EXPECT_FALSE(doc.SetMember("o", "k", JsonDocument()));  // no source root

  // A document stored into itself is copied first.
  JsonDocument self;
  ASSERT_TRUE(self.Parse(TextView(R"({"a":1})")));
  EXPECT_TRUE(self.SetMember("", "me", self));
  // The copy is taken before "list" is added, so the appended element holds "a" and "me" but no
  // "list" of its own.
  EXPECT_TRUE(self.Append("list", self));
  EXPECT_EQ(self.ToJson(), R"({"a":1,"me":{"a":1},"list":[{"a":1,"me":{"a":1}}]})");
}

// Large objects keep a member table; a long run of random sets, inserts, replacements and
// removals (names sharing table slots, removals in the middle of probe runs) must leave it
// agreeing with a plain model of the member order at every step.
TEST(JsonPath, MemberTableFollowsEditsOfALargeObject) {
  JsonDocument doc = JsonDocument::NewObject();
  std::vector<std::string> order;  // the model: names in member order
  // A fixed seed repeats the same edits in every run, so a failing step can be reproduced.
  // Unsigned arithmetic makes the overflow well defined.
  unsigned seed = 20261222;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    // The lowest bits of such a generator repeat in short cycles, so they are dropped before the
    // remainder is taken.
    return (seed >> 8) % n;
  };
  // Gives the position of a name in the model, or -1 if it is absent; the plain scan keeps the
  // model independent of the member table.
  auto where = [&order](const std::string& name) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == name) return static_cast<int>(i);
    return -1;
  };
  for (int step = 0; step < 20000; ++step) {
    // With only 300 names over 20000 steps, names are removed and added again many times.
    std::string name = "k" + std::to_string(rnd(300));
    const int at = where(name);
    // On average half the steps set, a quarter insert and a quarter remove, so the object stays
    // well filled.
    switch (rnd(4)) {
      case 0:
      case 1:
        ASSERT_TRUE(doc.SetMember("", name, JsonDocument::NewInt64(step)));
        // Setting a name that exists replaces its value in place, so the model changes only for a
        // new one.
        if (at < 0) order.push_back(name);
        break;
      case 2: {
        // The added 1 allows a position equal to the member count, which puts a new member at the
        // end; it also keeps rnd from dividing by zero when the model is empty.
        int position = static_cast<int>(rnd(static_cast<unsigned>(order.size()) + 1));
        ASSERT_TRUE(doc.InsertMember("", position, name, JsonDocument::NewInt64(step)));
        if (at < 0) order.insert(order.begin() + position, name);
        break;
      }
      default:
        // Removal must report whether the name was there, so absent names are tested as well.
        ASSERT_EQ(doc.RemoveMember("", name), at >= 0);
        if (at >= 0) order.erase(order.begin() + at);
        break;
    }
    ASSERT_EQ(doc.Count(), static_cast<int>(order.size()));
    // The full comparison scans the model for each of the 300 names, so it runs only every 97th
    // step. It also looks up absent names, which must not be found.
    if (step % 97 == 0) {
      std::vector<Text> names;
      doc.MemberNames("", names);
      ASSERT_EQ(names, order) << "step " << step;
      for (int k = 0; k < 300; ++k) {
        std::string probe = "k" + std::to_string(k);
        ASSERT_EQ(doc.Exists(probe), where(probe) >= 0) << probe << " at step " << step;
      }
    }
  }
  // Asking for the key shows that each lookup lands on its own member and not merely on some
  // member.
  for (const std::string& name : order) EXPECT_EQ(doc.Key(name), name);
}

TEST(JsonPath, HandlesShareTheTree) {
  JsonDocument doc = Sample();
  JsonDocument data = doc.Member("", "data");
  ASSERT_TRUE(data.HasRoot());
  // Written through the handle and read through doc, which shows that Member returns the same
  // nodes and not a copy.
  EXPECT_TRUE(data.SetString("room_name", "y"));
  EXPECT_EQ(doc.GetText("data.room_name"), "y");
  EXPECT_EQ(doc.Key("data.room_name"), "room_name");
  EXPECT_EQ(doc.Key("a[0]"), "");
  EXPECT_EQ(doc.Key(""), "");
  EXPECT_EQ(doc.KeyWide(u"data"), u"data");
  EXPECT_EQ(doc.Element("a", 1).GetInt(), 20);
  // Element also counts the members of an object, and the handle it returns still knows its member
  // name.
  EXPECT_EQ(doc.Element("data", 1).GetText(), "12345");
  EXPECT_EQ(doc.Element("data", 1).Key(), "online_num");
  EXPECT_FALSE(doc.Element("a", 3).HasRoot());
  EXPECT_EQ(doc.Parent("data.room_name").Count(), 2);
  // The root has no container, so the result has no root. HasRoot is how a failed lookup is told
  // from a value.
  EXPECT_FALSE(doc.Parent("").HasRoot());
  EXPECT_FALSE(doc.Member("data", "nope").HasRoot());

  std::vector<JsonDocument> kids;
  EXPECT_EQ(doc.Children("a", kids), 3);
  EXPECT_EQ(kids[2].GetInt(), 30);
  // The vector still holds three handles from the call above; a value without children must empty
  // it.
  EXPECT_EQ(doc.Children("s", kids), 0);
  EXPECT_TRUE(kids.empty());

  // Value creates the missing steps and leaves null at the end, and the handle can then fill it in
  // place.
  JsonDocument v = doc.Value("made.here");
  EXPECT_EQ(doc.TypeOf("made.here"), kJsonNull);
  EXPECT_TRUE(v.SetInt("", 5));
  EXPECT_EQ(doc.GetInt("made.here"), 5);

  JsonDocument copy = doc.CopyValue("data");
  EXPECT_TRUE(copy.SetString("room_name", "independent"));
  EXPECT_EQ(doc.GetText("data.room_name"), "y");

  // Detach takes the value out of its container; the handle keeps it.
  data.Detach();
  // The path is gone from doc, yet the detached nodes live on through the handle.
  EXPECT_FALSE(doc.Exists("data"));
  EXPECT_EQ(data.GetText("room_name"), "y");

  JsonDocument other;
  // Both documents now use one root, so a member added through one is seen through the other.
  other.AttachRoot(doc.RootNode());
  EXPECT_TRUE(other.SetInt("added", 1));
  EXPECT_EQ(doc.GetInt("added"), 1);
  other.AttachRoot(nullptr);  // changes nothing
  EXPECT_TRUE(other.HasRoot());
}

TEST(JsonPath, MemberNamesAndSorting) {
  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"b":1,"a":2,"c":{"y":1,"x":2}})")));
  std::vector<Text> names;
  EXPECT_EQ(doc.MemberNames("", names), 3);
  EXPECT_EQ(names, (std::vector<Text>{"b", "a", "c"}));
  EXPECT_TRUE(doc.SortMembers(""));
  doc.MemberNames("", names);
  EXPECT_EQ(names, (std::vector<Text>{"a", "b", "c"}));
  EXPECT_TRUE(doc.SortMembers("", true));
  doc.MemberNames("", names);
  EXPECT_EQ(names, (std::vector<Text>{"c", "b", "a"}));
  // Here "a" holds a number, which has no members to sort.
  EXPECT_FALSE(doc.SortMembers("a"));
  EXPECT_EQ(doc.MemberNames("a", names), 0);
  // Lookups still work after reordering.
  EXPECT_EQ(doc.GetInt("b"), 1);
  EXPECT_EQ(doc.GetInt("c.x"), 2);

  JsonDocument arr;
  ASSERT_TRUE(arr.Parse(TextView("[5,3,9,1,7,3,8,2,6,4,0]")));
  auto ascending = [](const JsonNode* x, const JsonNode* y, void*) {
    // Two comparisons are used instead of a subtraction, which could overflow for distant 64-bit
    // values.
    std::int64_t a = JsonNodeInt64(x), b = JsonNodeInt64(y);
    return a < b ? -1 : a > b ? 1 : 0;
  };
  EXPECT_TRUE(arr.SortWith("", ascending));
  EXPECT_EQ(arr.ToJson(), "[0,1,2,3,3,4,5,6,7,8,9]");
  // A comparison that is not consistent must not break the array.
  int calls = 0;
  // The third argument of SortWith reaches the comparison as user, so the lambda needs no capture.
  // Its results run 1, 0, -1 and repeat, whatever the two nodes are.
  auto chaos = [](const JsonNode*, const JsonNode*, void* user) {
    int& n = *static_cast<int*>(user);
    return (++n * 7919) % 3 - 1;
  };
  EXPECT_TRUE(arr.SortWith("", chaos, &calls));
  // With such a comparison no order can be expected, only that no element is lost or added.
  EXPECT_EQ(arr.Count(), 11);
  EXPECT_FALSE(arr.SortWith("[0]", ascending));
  EXPECT_FALSE(arr.SortWith("", nullptr));
}

TEST(JsonPath, Merging) {
  struct Case {
    const char* target;
    const char* path;
    const char* source;
    bool addMissing;
    bool ok;
    const char* result;
  };
  // Without addMissing, z and c are left out, but b is still replaced because it exists. A member
  // that is not an object gives way to the source object, while an array element such as "a[0]"
  // stays as it was. An array as source changes nothing yet succeeds; only text that does not
  // parse fails.
  const Case table[] = {
      {R"({"a":{"x":1,"y":2},"b":1})", "", R"({"a":{"y":3,"z":4},"b":{"c":1},"c":5})", true, true,
       R"({"a":{"x":1,"y":3,"z":4},"b":{"c":1},"c":5})"},
      {R"({"a":{"x":1,"y":2},"b":1})", "", R"({"a":{"y":3,"z":4},"b":{"c":1},"c":5})", false, true,
       R"({"a":{"x":1,"y":3},"b":{"c":1}})"},
      {R"({"a":1})", "a", R"({"k":2})", true, true, R"({"a":{"k":2}})"},
      {R"({"a":[1]})", "a[0]", R"({"k":2})", true, true, R"({"a":[1]})"},
      {R"({"a":1})", "", "[1,2]", true, true, R"({"a":1})"},
      {R"({"a":1})", "", R"({"b":)", true, false, R"({"a":1})"},
  };
  for (const Case& c : table) {
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(TextView(c.target)));
    EXPECT_EQ(doc.MergeText(c.path, c.source, false, c.addMissing), c.ok) << c.source;
    EXPECT_EQ(doc.ToJson(), c.result) << c.source;
  }

  JsonDocument doc;
  ASSERT_TRUE(doc.Parse(TextView(R"({"o":{"a":1},"l":[1]})")));
  JsonDocument src;
  ASSERT_TRUE(src.Parse(TextView(R"({"a":2,"b":3})")));
  EXPECT_TRUE(doc.MergeObject("o", src));
  // Given as a document, an array source is refused, unlike the array text in the table above.
  EXPECT_FALSE(doc.MergeObject("o", JsonDocument::NewArray()));
  ASSERT_TRUE(src.Parse(TextView("[2,3]")));
  EXPECT_TRUE(doc.AppendArray("l", src));
  // Source and target are the same array, so the append must stop after the three elements it
  // began with.
  EXPECT_TRUE(doc.AppendArray("l", doc.Member("", "l")));  // its own elements
  EXPECT_FALSE(doc.AppendArray("l", JsonDocument::NewObject()));
  EXPECT_EQ(doc.ToJson(), R"({"o":{"a":2,"b":3},"l":[1,2,3,1,2,3]})");
  // With the third argument true, the escape in the source text becomes the single character
  // U+4E2D.
  EXPECT_TRUE(doc.MergeTextWide(u"o", u"{\"c\":\"\\u4e2d\"}", true));
  EXPECT_EQ(doc.GetTextWide(u"o.c"), u"\u4E2D");
}

TEST(JsonPath, NewDocuments) {
  EXPECT_EQ(JsonDocument::NewObject().ToJson(), "{}");
  EXPECT_EQ(JsonDocument::NewArray().ToJson(), "[]");
  EXPECT_EQ(JsonDocument::NewNull().ToJson(), "null");
  EXPECT_EQ(JsonDocument::NewLogical(false).GetLiteral(), "false");
  EXPECT_EQ(JsonDocument::NewString("房间").ToJson(), "\"房间\"");
  EXPECT_EQ(JsonDocument::NewStringWide(u"a\"b").ToJsonWide(), u"\"a\\\"b\"");
  EXPECT_EQ(JsonDocument::NewDouble(3.25).GetLiteral(), "3.25");
  EXPECT_EQ(JsonDocument::NewDouble(100.0).ToJson(), "100");
  EXPECT_EQ(JsonDocument::NewInt64(-5).GetText(), "-5");
  EXPECT_EQ(JsonDocument::NewInt64(-5).TypeOf(), kJsonInteger);
}

TEST(JsonPath, WideFormsCutAtZero) {
  JsonDocument doc = Sample();
  std::u16string path = u"data.room_name";
  // The zero is appended on its own because one inside a literal would end the text when a string
  // is built from it. What follows it must not reach the path.
  path.push_back(0);
  path += u"junk";
  EXPECT_EQ(doc.GetTextWide(path), u"x");
  EXPECT_EQ(doc.TypeOfWide(u"a[1]"), kJsonInteger);
  EXPECT_TRUE(doc.SetStringWide(u"n\u4E2D", u"v"));
  EXPECT_EQ(doc.GetText("n中"), "v");
  // The cut is found wherever the zero falls among the units read in one step.
  for (std::size_t at = 0; at < 100; ++at) {
    // Every unit is non-zero except the one at the tested position, so the result must be exactly
    // the units before it; position 0 gives an empty string.
    std::u16string text(100, u'\u4E2D');
    text[at] = 0;
    EXPECT_EQ(JsonDocument::NewStringWide(text).GetTextWide(), text.substr(0, at)) << at;
  }
}

}  // namespace
}  // namespace quelvo

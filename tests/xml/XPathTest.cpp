// The single-node selector: tables of paths over fixed documents.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/XmlTreeCheck.h"
#include "text/Encoding.h"
#include "xml/XmlDocument.h"

namespace quelvo {
namespace {

// A short description of a selected node: element "name@n" (attribute n or 名称 when
// present), "#text:v", "#cdata:v", "#comment:v", "?target", "/" for the document, "" for none.
std::string Describe(XmlNode* n) {
  if (!n) return "";
  std::string label;
  switch (n->kind) {
    case kXmlDocument: return "/";
    case kXmlText: label = "#text:"; break;
    case kXmlCData: label = "#cdata:"; break;
    case kXmlComment: label = "#comment:"; break;
    case kXmlProcessingInstruction: label = "?"; break;
    default: break;
  }
  if (!label.empty()) {
    label += WideToAnsi(n->kind == kXmlProcessingInstruction ? n->name : n->value);
    return label;
  }
  std::string s = WideToAnsi(n->name);
  for (const char* key : {"n", "名称"}) {
    if (const char16_t* v = GetAttribute(n, key)) return s + "@" + WideToAnsi(v);
  }
  return s;
}

const char* const kDocument =
    "<?xml version=\"1.0\" encoding=\"gb2312\"?>"
    "<r>text0"
    "<a n='1' s='x'>A1</a>"
    "<b n='2'>B1<c>C1</c></b>"
    "<a n='3'>A2</a>"
    "<!-- note -->"
    "<x n='1'/><x n='2'/>"
    "<鼠标指针 名称='arrow'><![CDATA[QUJD]]></鼠标指针>"
    "<鼠标指针 名称='ibeam'>text<![CDATA[WFla]]></鼠标指针>"
    "<鼠标指针 名称='size-all'><![CDATA[U0la]]></鼠标指针>"
    "<book><price>12</price><title>T</title></book>"
    "<?pi k='v'?>"
    "</r>";

struct PathCase {
  const char* path;     // GBK
  const char* expected;
};

const PathCase kPathCases[] = {
    // starting points
    {"/r", "r"},
    {"r", "r"},
    {"/", "/"},
    {"//a", "a@1"},
    {"//b/c", "c"},
    {"r/b/c/text()", "#text:C1"},
    // attribute predicates: literal and numeric comparison
    {"//a[@n='3']", "a@3"},
    {"//a[@n=3]", "a@3"},
    {"//x[@n='1']", "x@1"},
    {"//x[@n=1]", "x@1"},
    {"//x[@n=1.0]", "x@1"},
    {"//x[@n='1.0']", ""},
    {"//x[@n>=2]", "x@2"},
    {"//x[@n>1]", "x@2"},
    {"//x[@n<2]", "x@1"},
    {"//x[@n<=1]", "x@1"},
    {"//x[@n!=1]", "x@2"},
    {"//x[ @n = '2' ]", "x@2"},
    {"//a[@s>'w']", "a@1"},
    {"//a[@s<'w']", ""},
    {"//a[@s]", "a@1"},
    {"//a[@N='1']", ""},            // attribute names are case-sensitive here
    {"//x[@missing]", ""},
    {"//x[@missing='1']", ""},
    {"//x[@missing=1]", ""},
    {"//x[@n+1]", ""},
    // the cursor expression of the window layouts
    {"//鼠标指针[@名称='arrow']/cdata()[0]", "#cdata:QUJD"},
    {"//鼠标指针[@名称='ibeam']/cdata()[0]", ""},   // its first child is text
    {"//鼠标指针[@名称='size-all']/cdata()[0]", "#cdata:U0la"},
    {"//鼠标指针[@名称='none']/cdata()[0]", ""},
    {"//鼠标指针[@名称='ibeam']/cdata()[1]", "#cdata:WFla"},
    // axes
    {"//c/parent::b", "b@2"},
    {"//c/parent::r", ""},
    {"//c/ancestor::r", "r"},
    {"//c/ancestor::node()", "b@2"},
    {"//c/ancestor::node()[2]", "/"},
    {"//c/ancestor-or-self::*", "c"},
    {"//c/self::c", "c"},
    {"//c/self::b", ""},
    {"/r/descendant::c", "c"},
    {"/r/descendant-or-self::r", "r"},
    {"r/child::b", "b@2"},
    {"//x/following::y", ""},
    {"//x/preceding::a", ""},
    {"//x/preceding-sibling::a", ""},
    {"//x/following-sibling::x", ""},
    {"//x/@n", ""},
    {"child ::r", ""},
    {"r/..", ""},
    {"r/.", ""},
    // node tests
    {"//comment()", "#comment: note "},
    {"//pi()", "?xml"},
    {"//text()", "#text:text0"},
    {"//cdata()", "#cdata:QUJD"},
    {"r/node()", "#text:text0"},
    {"r/*", "a@1"},
    {"r/X", ""},
    // positions: 0-based, counting every node along the axis
    {"r/*[0]", ""},
    {"r/*[1]", "a@1"},
    {"r/a[1]", "a@1"},
    {"r/a[2]", ""},
    {"r/a[3]", "a@3"},
    {"r/node()[0]", "#text:text0"},
    {"r/node()[last()]", "?pi"},
    {"r/node()[LAST()]", "?pi"},
    {"r/node()[last()-1]", "book"},
    {"r/*[5+1]", "x@2"},
    {"r/*[2*3]", "x@2"},
    {"r/*[13 div 2]", "x@2"},
    {"r/*[1 div 0]", ""},
    {"r/*[99]", ""},
    {"//*[3]", "a@1"},              // pre-order: declaration 0, r 1, text0 2, a 3
    {"//*[2]", ""},                 // index 2 is the text node
    {"//*[1]", "r"},
    {"r[1]", "r"},                  // the declaration is the document's child 0
    {"r[1][2]", "r"},               // a second predicate is not a condition of its own
    // child-element predicates
    {"//book[price=12]", "book"},
    {"//book[price>11]", "book"},
    {"//book[price<11]", ""},
    {"//book[title='T']", "book"},
    {"//book[price]", "book"},
    {"//book[missing]", ""},
    {"//*[price]", "r"},            // r has a descendant price
    {"//*[c]", "r"},
    {"r/*[c]", "b@2"},
    {"//price[price]", "price"},    // its own name counts
    {"//book[price=price]", "book"},
    // malformed: nothing, never a crash
    {"", ""},
    {"//", ""},
    {"r/", ""},
    {"r//", ""},
    {"a[", ""},
    {"r]", ""},
    {"r[", ""},
    {"r[]", ""},
    {"r[ ]", ""},
    {"r[1]x", ""},
    {"//x[@n='1'", ""},
    {"//x[@n=''1']", ""},
    {"foo::r", ""},
    {"::r", ""},
    {"r[@]", ""},
    {"r[=]", ""},
    {"r[-1]", ""},
    {"r[last()+]", ""},
    {"//[1]", ""},
    {"[[[[", ""},
    {"]]]]", ""},
    {"////", ""},
    {"r/*[position()=1]", ""},
    {"r/a[@n='1' and @s='x']", ""},
};

TEST(XPath, PathsSelectTheirNode) {
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(kDocument), 0);
  for (const PathCase& c : kPathCases) {
    EXPECT_EQ(Describe(doc.SelectNode(TextView(c.path))), c.expected) << c.path;
  }
}

TEST(XPath, WidePathsAndTheCursorExpression) {
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(kDocument), 0);
  // As the window layouts build it: in GBK from the cursor name, then in UTF-16.
  for (const char* name : {"arrow", "size-all"}) {
    std::string path = std::string("//鼠标指针[@名称='") + name + "']/cdata()[0]";
    XmlNode* n = doc.SelectNode(std::u16string_view(AnsiToWide(path)));
    ASSERT_NE(n, nullptr) << name;
    EXPECT_EQ(n->kind, kXmlCData);
    EXPECT_EQ(n->parent, doc.SelectNode(TextView(std::string("//鼠标指针[@名称='") + name + "']")));
  }
  EXPECT_EQ(Describe(doc.SelectNode(u"//\u9f20\u6807\u6307\u9488[@\u540d\u79f0='arrow']/cdata()[0]")),
            "#cdata:QUJD");
  std::u16string withZero = u"/r";
  withZero.push_back(0);
  withZero += u"/a";
  EXPECT_EQ(Describe(doc.SelectNode(withZero)), "r");  // the path ends at its zero unit
  EXPECT_EQ(SelectNode(nullptr, u"/r"), nullptr);
}

TEST(XPath, RelativeToAnElement) {
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(kDocument), 0);
  XmlNode* b = doc.SelectNode(u"//b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Describe(SelectNode(b, u"c")), "c");
  EXPECT_EQ(Describe(SelectNode(b, u"/r")), "r");
  EXPECT_EQ(Describe(SelectNode(b, u"//x")), "x@1");   // from the document
  EXPECT_EQ(Describe(SelectNode(b, u"a")), "");
  EXPECT_EQ(Describe(SelectNode(b, u"self::node()")), "b@2");
  EXPECT_EQ(Describe(SelectNode(b, u"parent::node()/a[3]")), "a@3");

  // From an element whose children are a text node, an element a and an element b.
  XmlDocument small;
  ASSERT_EQ(small.LoadText("<e>t<a/><b/></e>"), 0);
  XmlNode* e = small.RootElement();
  EXPECT_EQ(Describe(SelectNode(e, u"*[1]")), "a");
  EXPECT_EQ(Describe(SelectNode(e, u"b[1]")), "");
  EXPECT_EQ(Describe(SelectNode(e, u"b[2]")), "b");
  EXPECT_EQ(Describe(SelectNode(e, u"*[last()]")), "b");
  // The descendant index is the pre-order count, not the position among siblings.
  XmlDocument nested;
  ASSERT_EQ(nested.LoadText("<r><p><q/></p><q/></r>"), 0);
  EXPECT_EQ(Describe(SelectNode(nested.RootElement(), u"descendant::q[1]")), "q");
  EXPECT_EQ(SelectNode(nested.RootElement(), u"descendant::q[1]")->parent->name[0], u'p');
  EXPECT_EQ(SelectNode(nested.RootElement(), u"descendant::q[2]")->parent->name[0], u'r');
  EXPECT_EQ(SelectNode(nested.RootElement(), u"descendant::q[0]"), nullptr);
}

TEST(XPath, LongAndHostilePaths) {
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText("<r><a><a/></a></r>"), 0);
  std::u16string longMiss = u"r";
  std::u16string longHit = u"/r";
  std::u16string brackets, slashes, unbalanced;
  for (int i = 0; i < 100000; ++i) {
    longMiss += u"/a";
    longHit += u"/self::r";
    brackets += u"[";
    slashes += u"/";
    unbalanced += u"a[@x='1'/";
  }
  EXPECT_EQ(doc.SelectNode(longMiss), nullptr);
  EXPECT_EQ(Describe(doc.SelectNode(longHit)), "r");
  EXPECT_EQ(doc.SelectNode(brackets), nullptr);
  EXPECT_EQ(doc.SelectNode(slashes), nullptr);
  EXPECT_EQ(doc.SelectNode(unbalanced), nullptr);
  EXPECT_EQ(doc.SelectNode(u"r[" + std::u16string(100000, u'9') + u"]"), nullptr);
  EXPECT_EQ(doc.SelectNode(u"r/a[" + std::u16string(100000, u'\'') + u"]"), nullptr);
}

}  // namespace
}  // namespace quelvo

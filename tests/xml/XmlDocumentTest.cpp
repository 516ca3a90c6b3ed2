// The reader and the document model: tables of texts and the trees they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xml/XmlTreeCheck.h"
#include "text/Encoding.h"
#include "xml/XmlDocument.h"

namespace quelvo {
namespace {

using xmltest::CheckTree;
using xmltest::Dump;

struct LoadCase {
  const char* text;
  int result;
  const char* tree;
};

const LoadCase kLoadCases[] = {
    // attributes, quotes, text
    {"<a x='1' y='2'>t</a>", 0, "a{x='1';y='2'}(\"t\")"},
    {"<a x=\"1\" y=\"2\">t</a>", 0, "a{x='1';y='2'}(\"t\")"},
    {"<a x='say \"hi\"' y=\"it's\"/>", 0, "a{x='say \"hi\"';y='it's'}"},
    {"<a>  </a>", 0, "a"},
    {"<a>\r\n\t </a>", 0, "a"},
    {"<a> t </a>", 0, "a(\" t \")"},
    {"<A><b/></A>", 0, "A(b)"},
    // end tags
    {"<a></b>", -3, ""},
    {"</a>", -2, ""},
    {"<a></a >", -3, ""},
    {"<a></A>", -3, ""},
    {"<a><b></a></b>", -3, ""},
    {"<a></a></a>", -2, ""},
    {"<a></", -3, ""},
    {"<a></a", -3, ""},
    // comments, CDATA, entities
    {"<r><!-- x --><![CDATA[<b>&amp;</b>]]></r>", 0, "r(<! x !>,<[<b>&amp;</b>]>)"},
    {"<r><!----><![CDATA[]]></r>", 0, "r(<!!>,<[]>)"},
    {"<r><!-- <a> ]]> --></r>", 0, "r(<! <a> ]]> !>)"},
    {"<r><![CDATA[ <!-- --> ]]></r>", 0, "r(<[ <!-- --> ]>)"},
    {"<a>&lt;&lt;</a>", 0, "a(\"<<\")"},
    {"<a>&amp;lt;</a>", 0, "a(\"&lt;\")"},
    {"<a>&amp;apos;</a>", 0, "a(\"&apos;\")"},
    {"<a>&lt;&gt;&amp;&apos;&quot;</a>", 0, "a(\"<>&'\"\")"},
    {"<a>&#65; &foo; & &amp</a>", 0, "a(\"&#65; &foo; & &amp\")"},
    {"<a v='&lt;&quot;x&quot;&gt;'/>", 0, "a{v='<\"x\">'}"},
    // elements left open, character data after the last markup
    {"<a><b>x", 0, "a(b)"},
    {"<a><b>x</b>", 0, "a(b(\"x\"))"},
    {"<a>t<", 0, "a(\"t\")"},
    {"<a>t<b", 0, "a(\"t\")"},
    {"<a><!-- open", 0, "a"},
    {"<a><![CDATA[open", 0, "a"},
    {"<a><?pi open", 0, "a"},
    // names
    {"<>", -9, ""},
    {"< a>", -9, ""},
    {"<a><></a>", -9, ""},
    {"<a/>", 0, "a"},
    {"<a />", 0, "a"},
    {"<a\tb='1'\n/>", 0, "a{b='1'}"},
    // processing instructions and declarations
    {"<?xml version='1.0'?><r/>", 0, "?xml{version='1.0'},r"},
    {"<? pi  a='1' ?><r/>", 0, "?pi{a='1'},r"},
    {"<?\?>", -9, ""},
    {"?>", -2, ""},
    {"<a?>", -2, ""},
    {"<a>x?>y</a>", -2, ""},
    {"<!DOCTYPE r><r/>", 0, "!DOCTYPE(r)"},
    // attribute tokens
    {"<a b = '1'/>", 0, "a{b='1'}"},
    {"<a b c='2' />", 0, "a{b;c='2'}"},
    {"<a y />", 0, "a{y}"},
    {"<a y/>", 0, "a"},
    {"<a x='1'='2'/>", 0, "a{x='2'}"},
    {"<a x='1' x='2'/>", 0, "a{x='1';x='2'}"},
    {"<a x=1 y='2'/>", 0, "a{x;y='2'}"},
    {"<a ='1' y='2'/>", 0, "a{y='2'}"},
    {"<a x='1'y='2'/>", 0, "a{x='1';y='2'}"},
    {"<a x='open/>", 0, "a{x='open'}"},
    {"<a \xC3\xFB\xB3\xC6='\xD6\xB5'/>", 0, "a{\xC3\xFB\xB3\xC6='\xD6\xB5'}"},  // 名称='值'
    // markup characters in character data
    {"<a>1 > 0</a>", 0, "a(\"1 > 0\")"},
    {"<a>x/>y</a>", 0, "a(\"x/>y\")"},
    {"<a>]]> --></a>", 0, "a(\"]]> -->\")"},
    {"<a>1 < 2</a>", 0, "a(\"1 < 2\")"},
    {"<a>1 < 2<b/></a>", 0, "a(\"1 < 2\",b)"},
    {"<a>&</a>", 0, "a(\"&\")"},
    {"<<<<", 0, "\"<<<\""},
    // several top-level nodes
    {"<a/><b/>", 0, "a,b"},
    {"x<a/>y<b/>", 0, "\"x\",a,\"y\",b"},
    {"", 0, ""},
    {"   ", 0, ""},
    {"just text", 0, ""},
};

TEST(XmlLoad, TextsGiveTheirTrees) {
  for (const LoadCase& c : kLoadCases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Valid());
    EXPECT_EQ(doc.LoadText(c.text), c.result) << c.text;
    EXPECT_EQ(Dump(doc.Node()), c.tree) << c.text;
    EXPECT_GE(CheckTree(doc.Node()), 0) << c.text;
    if (c.result != 0) {
      EXPECT_EQ(doc.RootElement(), nullptr) << c.text;
      EXPECT_EQ(doc.Node()->firstChild, nullptr) << c.text;
    }
  }
}

TEST(XmlLoad, NoDocument) {
  EXPECT_EQ(LoadText(nullptr, "<a/>"), -1);
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText("<a><b/></a>"), 0);
  EXPECT_EQ(LoadText(doc.RootElement(), "<a/>"), -1);  // not a document
}

TEST(XmlLoad, ReloadReplacesTheTree) {
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText("<a><b>x</b></a>"), 0);
  ASSERT_EQ(doc.LoadText("<c/>"), 0);
  EXPECT_EQ(Dump(doc.Node()), "c");
  ASSERT_EQ(doc.LoadText("<c></d>"), -3);
  EXPECT_EQ(Dump(doc.Node()), "");
  ASSERT_EQ(doc.LoadText("<e/>"), 0);
  EXPECT_EQ(Dump(doc.Node()), "e");
}

struct CodePageCase {
  std::string text;
  int codePage;
  const char* rootText;  // GBK
};

TEST(XmlLoad, CodePageFromTheDeclaration) {
  const std::string utf8Zhong = "\xE4\xB8\xAD";  // 中 in UTF-8
  const std::string gbkZhong = "中";
  const std::vector<CodePageCase> cases = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>" + utf8Zhong + "</r>", 65001, "中"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>" + utf8Zhong + "</r>", 65001, "中"},
      {"<?xml version='1.0' encoding='utf-8'?><r>" + gbkZhong + "</r>", 936, "中"},
      {"<r>" + gbkZhong + "</r>", 936, "中"},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><r>" + gbkZhong + "</r>", 936, "中"},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><r>" + gbkZhong + "</r>", 936, "中"},
      {"<?xml version=\"1.0\" encoding=\"GB18030\"?><r>" + gbkZhong + "</r>", 54936, "中"},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>\xE9</r>", 28591, "\xA8\xA6"},  // é
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?><r>x</r>", 1200, nullptr},
      {"<?xml version=\"1.0\" encoding=\"unicodeFFFE\"?><r>x</r>", 1201, nullptr},
      {"<?xml version=\"1.0\" encoding=\"x-unknown\"?><r>" + utf8Zhong + "</r>", 65001, "中"},
      {"<?xml version=\"1.0\" encoding=\"\"?><r>" + utf8Zhong + "</r>", 65001, "中"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"<r>" + gbkZhong + "</r>", 936, "中"},  // no "?>"
      {"<?xml version=\"1.0\" encoding=\"utf-8?><r>" + gbkZhong + "</r>", 936, "中"},   // one quote
      {"<?xml version=\"1.0\"?><r a='encoding=\"utf-8\"'>" + utf8Zhong + "</r>", 65001, "中"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xFF\xFE</r>", 65001, nullptr},
  };
  for (const CodePageCase& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.CodePage(), 65001);
    EXPECT_EQ(doc.LoadText(c.text), 0) << c.text;
    EXPECT_EQ(doc.CodePage(), c.codePage) << c.text;
    XmlNode* root = doc.RootElement();
    if (c.codePage == 54936 && AnsiToWide("x", 54936).empty()) {
      EXPECT_EQ(root, nullptr) << "a code page the platform cannot convert gives an empty text";
      continue;
    }
    if (!c.rootText) {
      if (c.codePage == 1200 || c.codePage == 1201) {
        EXPECT_EQ(root, nullptr) << c.text;
      }
      continue;
    }
    ASSERT_NE(root, nullptr) << c.text;
    EXPECT_EQ(WideToAnsi(NodeText(root)), c.rootText) << c.text;
  }
}

TEST(XmlLoad, TextEndsAtItsFirstZeroByte) {
  XmlDocument doc;
  std::string text("<a>x</a>\0<b/>", 13);
  ASSERT_EQ(doc.LoadText(text), 0);
  EXPECT_EQ(Dump(doc.Node()), "a(\"x\")");
}

// Every prefix of a document that has every construct: a failure code with an empty
// document, or a well-formed tree.
TEST(XmlLoad, EveryTruncationIsSound) {
  const std::string full =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
      "<!-- layout --><edit 左边='20' 顶边=\"40\" 名称='room' 鼠标指针='资源名:ibeam'>"
      "a &lt; b &amp; c<![CDATA[QUJD]]><?pi k='v'?><鼠标指针 名称='ibeam'><![CDATA[SUJF]]></鼠标指针>"
      "<empty/><x y = 'z' w/></edit>";
  for (std::size_t n = 0; n <= full.size(); ++n) {
    XmlDocument doc;
    int r = doc.LoadText(full.substr(0, n));
    ASSERT_TRUE(r == 0 || r == -2 || r == -3 || r == -9) << n << ": " << r;
    long count = CheckTree(doc.Node());
    ASSERT_GE(count, 0) << n;
    if (r != 0) {
      EXPECT_EQ(count, 0) << n;
    }
  }
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(full), 0);
  EXPECT_EQ(Dump(doc.Node()),
            "?xml{version='1.0';encoding='gb2312'},<! layout !>,"
            "edit{左边='20';顶边='40';名称='room';鼠标指针='资源名:ibeam'}("
            "\"a < b & c\",<[QUJD]>,?pi{k='v'},鼠标指针{名称='ibeam'}(<[SUJF]>),empty,x{y='z'})");  // w: a last word without white space after it
}

// The scans step over several units at a time: every delimiter, reference and multibyte
// character is found at every position within such a step, and the units around it
// are kept.
TEST(XmlLoad, DelimitersAtEveryOffsetOfAScanStep) {
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string pad(n, 'p');
    const std::u16string wide(n, u'p');
    XmlDocument doc;
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a='" + pad + "\"q' b=\"" + pad +
                             "'q\" c='" + pad + "&amp;" + pad + "'>" + pad + "\xE4\xB8\xAD" + pad + "&lt;" + pad +
                             "<!--" + pad + "-" + pad + "--><![CDATA[" + pad + "]" + pad + "]]></r>";
    ASSERT_EQ(doc.LoadText(text), 0) << n;
    XmlNode* r = doc.RootElement();
    ASSERT_NE(r, nullptr) << n;
    XmlAttribute* a = FirstAttribute(r);
    EXPECT_EQ(std::u16string(AttributeValue(a)), wide + u"\"q") << n;
    EXPECT_EQ(std::u16string(AttributeValue(NextAttribute(a))), wide + u"'q") << n;
    EXPECT_EQ(std::u16string(AttributeValue(NextAttribute(NextAttribute(a)))), wide + u"&" + wide) << n;
    XmlNode* t = FirstChild(r);
    ASSERT_NE(t, nullptr) << n;
    EXPECT_EQ(std::u16string(NodeText(t)), wide + u"\u4e2d" + wide + u"<" + wide) << n;
    ASSERT_NE(NextSibling(t), nullptr) << n;
    EXPECT_EQ(std::u16string(NodeText(NextSibling(t))), wide + u"-" + wide) << n;
    ASSERT_NE(LastChild(r), nullptr) << n;
    EXPECT_EQ(std::u16string(NodeText(LastChild(r))), wide + u"]" + wide) << n;
  }
}

// Well-formed UTF-8 is read by the reader itself; from an ill-formed sequence on, the
// code-page converter reads the rest of that run of non-ASCII bytes. Either way each
// run reads exactly as the converter reads it alone.
TEST(XmlLoad, IllFormedUtf8ReadsAsTheConverterReadsEachRun) {
  const char* const kRuns[] = {
      "\xC3\xA9",                      // two bytes
      "\xE4\xB8\xAD\xE6\x96\x87",          // three bytes, twice
      "\xF0\x9F\x98\x80",                // four bytes: a surrogate pair
      "\xC0\x80",                      // overlong
      "\xE0\x80\x80",                  // overlong
      "\xED\xA0\x80",                  // an encoded surrogate
      "\xF4\x90\x80\x80",              // past U+10FFFF
      "\xF5\x80\x80\x80",              // no such lead
      "\x80",                          // a lone trail byte
      "\xE4\xB8",                      // cut short before ASCII
      "\xE4\xB8\xAD\xFF\xE4\xB8\xAD",      // well-formed, then not, then well-formed
      "\xE4\xB8\xAD\xE4\xB8",              // well-formed, then cut short
  };
  for (const char* run : kRuns) {
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><a v='x") + run + "y'>p" +
                             run + "q" + run + "</a>";
    XmlDocument doc;
    ASSERT_EQ(doc.LoadText(text), 0) << run;
    const std::u16string wide = AnsiToWide(run, 65001);
    ASSERT_FALSE(wide.empty()) << run;
    XmlNode* a = doc.RootElement();
    ASSERT_NE(a, nullptr) << run;
    EXPECT_EQ(std::u16string(AttributeValue(FirstAttribute(a))), u"x" + wide + u"y") << run;
    EXPECT_EQ(std::u16string(NodeText(a)), u"p" + wide + u"q" + wide) << run;
  }
}

// Documents far larger than the reader's conversion window, with markup, multibyte
// characters and long runs placed across every kind of boundary: every value arrives
// whole, in GBK, UTF-8 and GB18030 alike.
TEST(XmlLoad, LargeDocumentsKeepEveryCharacter) {
  struct Encoding {
    const char* declaration;
    unsigned codePage;
  };
  const Encoding encodings[] = {{"", 936}, {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", 65001},
                                {"<?xml version=\"1.0\" encoding=\"gb18030\"?>", 54936}};
  const std::u16string chinese = AnsiToWide("名称值中文");
  int tested = 0;
  for (const Encoding& e : encodings) {
    if (AnsiToWide(WideToAnsi(chinese, e.codePage), e.codePage) != chinese) continue;  // not convertible here
    ++tested;
    for (int shift = 0; shift < 3; ++shift) {
      std::u16string body = AnsiToWide(e.declaration, e.codePage) + u"<root>";
      std::vector<std::u16string> texts;
      for (int k = 0; k < 700; ++k) {
        std::u16string id = AnsiToWide(std::to_string(k));
        std::u16string text = std::u16string(static_cast<std::size_t>(k % 97 + shift), u'x') + chinese + id;
        if (k % 50 == 7) text += std::u16string(40000, u'\u4e2d');  // a run longer than the window
        if (k % 50 == 9) text += std::u16string(40000, u'a');
        texts.push_back(text);
        std::u16string name = u"item" + std::u16string(static_cast<std::size_t>(k % 13), u'n');
        if (k % 100 == 3) name += std::u16string(30000, u'N');        // an end tag longer than the window
        body += u"<" + name + u" " + chinese + u"='" + id + u"&amp;" + chinese + u"'>" + text + u"&lt;" +
                u"<![CDATA[" + chinese + id + u"]]><!--" + id + chinese + u"--></" + name + u">\r\n";
      }
      body += u"</root>";
      XmlDocument doc;
      ASSERT_EQ(doc.LoadText(WideToAnsi(body, e.codePage)), 0) << e.codePage;
      EXPECT_EQ(doc.CodePage(), static_cast<int>(e.codePage));
      XmlNode* item = FirstChild(doc.RootElement());
      for (int k = 0; k < 700; ++k, item = NextSibling(item)) {
        ASSERT_NE(item, nullptr) << k;
        std::u16string id = AnsiToWide(std::to_string(k));
        ASSERT_EQ(item->firstAttribute->value, id + u"&" + chinese) << k;
        ASSERT_EQ(std::u16string(NodeText(item)), texts[static_cast<std::size_t>(k)] + u"<") << k;
        ASSERT_EQ(std::u16string(NodeText(item->firstChild->next)), chinese + id) << k;
        ASSERT_EQ(std::u16string(NodeText(item->firstChild->next->next)), id + chinese) << k;
      }
      EXPECT_EQ(item, nullptr);
    }
  }
  EXPECT_GE(tested, 2);  // GBK and UTF-8 everywhere
}

TEST(XmlModel, ReadingOperations) {
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText("<!-- c --><?p?>t<r Id='7' 名称='值' flag >text<b/></r><s/>"), 0);
  XmlNode* r = doc.RootElement();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(WideToAnsi(r->name), "r");
  EXPECT_EQ(r->kind, kXmlElement);
  EXPECT_EQ(r->parent, doc.Node());
  XmlAttribute* a = FirstAttribute(r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(AttributeName(a), "Id");
  EXPECT_EQ(WideToAnsi(AttributeValue(a)), "7");
  a = NextAttribute(a);
  EXPECT_EQ(AttributeName(a), "名称");
  a = NextAttribute(a);
  EXPECT_EQ(AttributeName(a), "flag");
  EXPECT_EQ(AttributeValue(a), nullptr);
  EXPECT_EQ(NextAttribute(a), FirstAttribute(r));  // the ring closes
  EXPECT_EQ(AttributeName(nullptr), "");
  EXPECT_EQ(AttributeValue(nullptr), nullptr);

  EXPECT_EQ(WideToAnsi(GetAttribute(r, "id")), "7");   // without regard to case
  EXPECT_EQ(WideToAnsi(GetAttribute(r, "ID")), "7");
  EXPECT_EQ(WideToAnsi(GetAttribute(r, "名称")), "值");
  EXPECT_EQ(GetAttribute(r, "flag"), nullptr);         // present without value
  EXPECT_EQ(GetAttribute(r, "missing"), nullptr);
  EXPECT_EQ(GetAttribute(nullptr, "id"), nullptr);

  EXPECT_EQ(WideToAnsi(NodeText(r)), "text");
  EXPECT_EQ(WideToAnsi(NodeText(r->firstChild)), "text");
  EXPECT_EQ(WideToAnsi(NodeText(doc.Node()->firstChild)), " c ");  // comment
  EXPECT_EQ(WideToAnsi(NodeText(LastChild(r))), "");                // empty element b
  EXPECT_EQ(WideToAnsi(NodeText(nullptr)), "");
  EXPECT_EQ(NextSibling(LastChild(doc.Node())), nullptr);
  EXPECT_EQ(WideToAnsi(NextSibling(r)->name), "s");
  EXPECT_EQ(RootElement(nullptr), nullptr);
  EXPECT_EQ(OwnerDocument(LastChild(r)), doc.Node());
}

TEST(XmlModel, BuildingAndReferences) {
  XmlDocument doc;
  XmlDocument other;
  XmlNode* d = doc.Node();
  XmlNode* a = CreateNode(d, kXmlElement, u"a");
  XmlNode* b = CreateNode(d, kXmlElement, u"b");
  XmlNode* t = CreateNode(d, kXmlText, {}, u"t");
  ASSERT_TRUE(a && b && t);
  EXPECT_EQ(CreateNode(d, kXmlDocument), nullptr);
  EXPECT_EQ(CreateNode(d, 9), nullptr);
  EXPECT_TRUE(AppendChild(d, a));
  EXPECT_TRUE(AppendChild(a, b));
  EXPECT_FALSE(AppendChild(a, b));          // already linked
  EXPECT_FALSE(AppendChild(t, b));          // text takes no children
  EXPECT_TRUE(AppendChild(b, t));
  XmlNode* foreign = CreateNode(other.Node(), kXmlElement, u"f");
  EXPECT_FALSE(AppendChild(a, foreign));    // another document's heap
  Release(foreign);
  XmlNode* loose = CreateNode(d, kXmlElement, u"l");
  XmlNode* inner = CreateNode(d, kXmlElement, u"i");
  EXPECT_TRUE(AppendChild(loose, inner));
  EXPECT_FALSE(AppendChild(inner, loose));  // would be its own ancestor
  Release(loose);

  XmlAttribute* x = CreateAttribute(d, u"x", u"1");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(CreateAttribute(d, u"", u"1"), nullptr);
  EXPECT_FALSE(AppendAttribute(t, x));      // text takes no attributes
  EXPECT_TRUE(AppendAttribute(a, x));
  EXPECT_FALSE(AppendAttribute(b, x));      // already owned
  EXPECT_EQ(Dump(d), "a{x='1'}(b(\"t\"))");

  // A node someone else still holds survives the removal of its parent's children,
  // detached, and goes with its last reference.
  EXPECT_EQ(AddRef(b), 2);
  RemoveChildren(a);
  EXPECT_EQ(a->firstChild, nullptr);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->next, b);
  EXPECT_EQ(WideToAnsi(NodeText(b)), "t");
  EXPECT_EQ(Release(b), 0);
  EXPECT_EQ(Dump(d), "a{x='1'}");

  // Releasing a linked node to zero detaches it.
  XmlNode* c = CreateNode(d, kXmlElement, u"c");
  ASSERT_TRUE(AppendChild(a, c));
  XmlNode* e = CreateNode(d, kXmlElement, u"e");
  ASSERT_TRUE(AppendChild(a, e));
  EXPECT_EQ(Release(c), 0);
  EXPECT_EQ(Dump(d), "a{x='1'}(e)");
  EXPECT_EQ(AddRef(x), 2);
  EXPECT_EQ(Release(x), 1);
  EXPECT_EQ(Release(x), 0);                 // detaches it from a's ring
  EXPECT_EQ(Dump(d), "a(e)");

  // Document handles share the document.
  XmlDocument copy = doc;
  EXPECT_EQ(copy.Node(), d);
  EXPECT_EQ(d->references.load(), 2);
  EXPECT_EQ(Release(static_cast<XmlNode*>(nullptr)), 0);
  EXPECT_EQ(d->operations->query(d), 1);
}

}  // namespace
}  // namespace quelvo

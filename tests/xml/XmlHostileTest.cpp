// Hostile documents: a million levels, attributes or siblings, and long runs of stray
// markup. Each gives a failure code or a sound tree, and loads, queries and releases
// without recursion that follows the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/text/Stopwatch.h"
#include "tests/xml/XmlTreeCheck.h"
#include "text/Encoding.h"
#include "xml/XmlDocument.h"

namespace quelvo {
namespace {

constexpr int kMillion = 1000000;

std::string Repeat(const std::string& piece, int count) {
  std::string s;
  s.reserve(piece.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) s += piece;
  return s;
}


long Depth(XmlNode* n) {
  long depth = 0;
  while ((n = n->firstChild)) ++depth;
  return depth;
}

TEST(XmlHostile, AMillionLevels) {
  XmlDocument doc;
  const std::string open = Repeat("<a>", kMillion);
  ASSERT_EQ(doc.LoadText(open + Repeat("</a>", kMillion)), 0);
  EXPECT_EQ(Depth(doc.Node()), kMillion);
  EXPECT_EQ(xmltest::CheckTree(doc.Node()), kMillion);
  EXPECT_EQ(doc.SelectNode(u"//b"), nullptr);
  EXPECT_EQ(doc.SelectNode(u"//a[zz]"), nullptr);        // subtree questions at every level
  EXPECT_NE(doc.SelectNode(u"//a[a]"), nullptr);
  EXPECT_EQ(doc.SelectNode(u"//a[a='x']"), nullptr);

  // Left open: accepted as it is. A node held from outside survives the reload with its
  // subtree, and its release frees half a million levels one by one.
  ASSERT_EQ(doc.LoadText(open), 0);
  EXPECT_EQ(Depth(doc.Node()), kMillion);
  XmlNode* middle = doc.Node();
  for (int i = 0; i < kMillion / 2; ++i) middle = middle->firstChild;
  AddRef(middle);
  XmlNode* deepest = middle;
  while (deepest->firstChild) deepest = deepest->firstChild;
  EXPECT_NE(SelectNode(deepest, u"ancestor::a[zz]"), middle);  // ancestors with a subtree question
  ASSERT_EQ(doc.LoadText("<b/>"), 0);
  EXPECT_EQ(middle->parent, nullptr);
  EXPECT_EQ(Depth(middle), kMillion / 2);
  EXPECT_EQ(Release(middle), 0);

  // A mismatch at the very end empties the whole deep tree.
  ASSERT_EQ(doc.LoadText(open + "</b>"), -3);
  EXPECT_EQ(doc.Node()->firstChild, nullptr);
  // And the last handle releases a deep document in one step.
  XmlDocument other;
  ASSERT_EQ(other.LoadText(open), 0);
}

// Steps that ask about subtrees, one after another on a deep document: each costs what it
// walks, not the size of the tree again. The times of 2 and of 200 such rounds are
// compared with each other in this run; with a table rebuilt at every step, 200 rounds
// cost about a hundred times 2.
TEST(XmlHostile, RepeatedAncestorStepsDoNotRescanTheTree) {
  constexpr int kDepth = 20000;
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(Repeat("<a>", kDepth) + "<z/>" + Repeat("</a>", kDepth)), 0);
  XmlNode* z = doc.SelectNode(u"//z");
  ASSERT_NE(z, nullptr);
  auto path = [](int rounds) {
    std::u16string p = u"//z";
    for (int i = 0; i < rounds; ++i) p += u"/ancestor::a[z]/descendant::z";
    return p;
  };
  auto seconds = [&](const std::u16string& p) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
      double t0 = testsupport::MonotonicSeconds();
      EXPECT_EQ(doc.SelectNode(p), z);
      best = std::min(best, testsupport::MonotonicSeconds() - t0);
    }
    return best;
  };
  double few = seconds(path(2));
  double many = seconds(path(200));
  EXPECT_LT(many, 5.0 * few) << "200 rounds " << many << " s, 2 rounds " << few << " s";
  // The same steps with a child-element value and from the inside of the tree.
  XmlNode* a = doc.SelectNode(u"//z/ancestor::a[z]");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, z->parent);
  EXPECT_EQ(SelectNode(z, u"ancestor::a[z]/ancestor::a[z]/descendant::z"), z);
  EXPECT_EQ(SelectNode(z, u"ancestor-or-self::*[z]"), z);  // its own name counts
  EXPECT_EQ(SelectNode(z, u"ancestor::*[z]"), z->parent);
  EXPECT_EQ(SelectNode(z, u"ancestor::a[y]"), nullptr);
}

TEST(XmlHostile, AMillionAttributes) {
  std::string text = "<a";
  for (int i = 0; i < kMillion; ++i) text += " x" + std::to_string(i) + "='" + std::to_string(i) + "'";
  text += "/>";
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(text), 0);
  XmlNode* a = doc.RootElement();
  ASSERT_NE(a, nullptr);
  long count = 0;
  XmlAttribute* at = FirstAttribute(a);
  do {
    ++count;
    at = NextAttribute(at);
  } while (at != FirstAttribute(a));
  EXPECT_EQ(count, kMillion);
  EXPECT_EQ(WideToAnsi(GetAttribute(a, "X999999")), "999999");
  EXPECT_EQ(doc.SelectNode(u"a[@x999999='999999']"), a);
  EXPECT_EQ(doc.SelectNode(u"a[@x999999=1]"), nullptr);

  // The same name a million times, and a million valueless attributes.
  ASSERT_EQ(doc.LoadText("<a" + Repeat(" x='1'", kMillion) + "/>"), 0);
  EXPECT_EQ(WideToAnsi(GetAttribute(doc.RootElement(), "x")), "1");
  ASSERT_EQ(doc.LoadText("<a" + Repeat(" b", kMillion) + " />"), 0);
  EXPECT_EQ(xmltest::CheckTree(doc.Node()), 1);
}

TEST(XmlHostile, AMillionSiblings) {
  std::string text = "<r>";
  for (int i = 0; i < kMillion; ++i) text += "<b i='" + std::to_string(i) + "'/>";
  text += "</r>";
  XmlDocument doc;
  ASSERT_EQ(doc.LoadText(text), 0);
  EXPECT_EQ(xmltest::CheckTree(doc.Node()), kMillion + 1);
  XmlNode* last = LastChild(doc.RootElement());
  EXPECT_EQ(doc.SelectNode(u"r/b[last()]"), last);
  EXPECT_EQ(doc.SelectNode(u"r/*[999999]"), last);
  EXPECT_EQ(doc.SelectNode(u"//b[@i='999999']"), last);
  EXPECT_EQ(doc.SelectNode(u"//b[@i=999999]"), last);
  EXPECT_EQ(doc.SelectNode(u"//b[last()]"), last->previous);  // pre-order index: r is 0
  EXPECT_EQ(doc.SelectNode(u"r/*[c]"), nullptr);
  EXPECT_EQ(doc.SelectNode(u"//b[c]"), nullptr);
  EXPECT_EQ(doc.SelectNode(u"//b[c=1]"), nullptr);
  EXPECT_EQ(doc.SelectNode(u"r/b[last()-999999]"), doc.RootElement()->firstChild);
}

struct StrayCase {
  std::string text;
  int result;
  long nodes;  // -1: any sound tree
};

TEST(XmlHostile, LongRunsOfStrayMarkup) {
  const StrayCase cases[] = {
      {Repeat("<", kMillion), 0, 1},
      {"<a>" + Repeat("&", kMillion) + "</a>", 0, 2},
      {"<a>" + Repeat("&amp;", kMillion) + "</a>", 0, 2},
      {"<a>" + Repeat("&am", kMillion) + "</a>", 0, 2},
      {"<a>" + Repeat("< ", kMillion) + "</a>", 0, 2},
      {"<a>" + Repeat(">", kMillion) + "</a>", 0, 2},
      {"<a>" + Repeat("<!", kMillion), 0, 2},
      {"<a><!--" + Repeat("-", kMillion), 0, 1},
      {"<a><!--" + Repeat("x", kMillion), 0, 1},
      {"<a><![CDATA[" + Repeat("]", kMillion), 0, 1},
      {"<a><?pi" + Repeat(" k='v'", kMillion), 0, 1},
      {Repeat("<?", kMillion), 0, 1},
      {Repeat("?>", kMillion), -2, 0},
      {Repeat("</", kMillion), -2, 0},
      {"<a>" + Repeat("</", kMillion), -3, 0},
      {Repeat("<>", kMillion), -9, 0},
      {"<" + Repeat("n", kMillion) + ">x</" + Repeat("n", kMillion) + ">", 0, 2},
      {"<a b='" + Repeat("v", kMillion), 0, -1},
      {"<a b=\"" + Repeat("'", kMillion) + "\"/>", 0, 1},
      {"<a" + Repeat("=", kMillion) + "/>", 0, 1},
      {"<a" + Repeat("='", kMillion) + "/>", 0, 1},
  };
  for (const StrayCase& c : cases) {
    XmlDocument doc;
    EXPECT_EQ(doc.LoadText(c.text), c.result) << c.text.substr(0, 16);
    long nodes = xmltest::CheckTree(doc.Node());
    EXPECT_GE(nodes, 0) << c.text.substr(0, 16);
    if (c.nodes >= 0) {
      EXPECT_EQ(nodes, c.nodes) << c.text.substr(0, 16);
    }
  }
}

}  // namespace
}  // namespace quelvo

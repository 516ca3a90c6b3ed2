// The reading rules of window layouts on documents alone: placement records, the edit
// box's style attributes, font and cursor references, numbers and Base64.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>

#include "xml/LayoutReading.h"
#include "xml/XmlDocument.h"

namespace quelvo {
namespace {

using namespace layout;

// The root element of a layout text (GBK literals: the test sources are compiled so).
struct Parsed {
  // Owns the nodes that root points to, so a Parsed object has to outlive each use of its root.
  XmlDocument document;
  XmlNode* root = nullptr;
  // A failed load is recorded with EXPECT because ASSERT returns from the function and cannot be
  // used in a constructor. The test therefore runs on after a parse error, with whatever root the
  // document then gives.
  explicit Parsed(const char* text) {
    EXPECT_EQ(document.LoadText(text), 0) << text;
    root = document.RootElement();
  }
};

// ReadInt takes an optional minus and the digits up to the first other character, and gives 0 when
// there are none: "12px" is 12, "0x10" stops at the x and is 0, and a leading plus is not
// accepted.
TEST(LayoutReading, NumbersReadAsTheShellReadsThem) {
  struct Case {
    const char16_t* text;
    std::int32_t value;
  } cases[] = {
      {u"42", 42},   {u"-7", -7},      {u"12px", 12},   {u"px", 0},  {u"", 0},
      {u"0x10", 0},  {u"16777215", 16777215},           {u"+5", 0},  {u"007", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadInt(c.text), c.value) << "case " << (&c - cases);
  EXPECT_EQ(ReadInt(nullptr), 0);
  // The value "2" separates the two switches: one is true for 1, the other for a number that is
  // not 0. Text without digits reads as 0 and so is off.
  EXPECT_TRUE(ReadOneSwitch(u"1"));
  EXPECT_FALSE(ReadOneSwitch(u"2"));
  EXPECT_TRUE(ReadNonZeroSwitch(u"2"));
  EXPECT_FALSE(ReadNonZeroSwitch(u"x"));
}

// The mask has one bit per attribute found: 0x1 left, 0x2 top, 0x4 width, 0x8 height, 0x10 title,
// 0x20 identifier, with 0x40 and 0x80 for the two styles. A width written without a value still
// sets its bit, hence 0x14 beside the title; the misspelt left sets none.
TEST(LayoutReading, PlacementFieldsAndTheirMask) {
  struct Case {
    const char* layout;
    Placement want;
  } cases[] = {
      {"<a/>", {}},
      {"<a 左边='3' 顶边='4' 宽度='50' 高度='60'/>", {3, 4, 50, 60, 0, 0, u"", 0, 0xF}},
      {"<a 标题='解析' ID='9' 窗口风格='1409363712' 扩展风格='512'/>",
       {0, 0, 0, 0, 0x54012F00, 0x200, u"解析", 9, 0xF0}},
      // A later duplicate wins; "id" ignores case, the Chinese names are exact.
      {"<a 左边='1' 左边='9' Id='2' iD='5'/>", {9, 0, 0, 0, 0, 0, u"", 5, 0x21}},
      {"<a 左边x='1' 宽度 标题='&lt;t&gt;'/>", {0, 0, 0, 0, 0, 0, u"<t>", 0, 0x14}},
      {"<a 顶边='-20px'/>", {0, -20, 0, 0, 0, 0, u"", 0, 0x2}},
  };
  for (const Case& c : cases) {
    Parsed p(c.layout);
    const Placement got = ReadPlacement(p.root);
    EXPECT_EQ(got.x, c.want.x) << c.layout;
    EXPECT_EQ(got.y, c.want.y) << c.layout;
    EXPECT_EQ(got.width, c.want.width) << c.layout;
    EXPECT_EQ(got.height, c.want.height) << c.layout;
    EXPECT_EQ(got.style, c.want.style) << c.layout;
    EXPECT_EQ(got.exStyle, c.want.exStyle) << c.layout;
    EXPECT_EQ(got.title, c.want.title) << c.layout;
    EXPECT_EQ(got.id, c.want.id) << c.layout;
    // Values alone cannot tell a given 0 from a missing attribute; the mask can.
    EXPECT_EQ(got.mask, c.want.mask) << c.layout;
  }
}

TEST(LayoutReading, DefaultsFillOnlyWhatTheLayoutLeftOut) {
  // Title, size, style and extended style. There is no default position, so x stays 0 below.
  const ClassDefaults defaults{u"按钮", {80, 32}, WS_TABSTOP, 0x20};
  Parsed p("<a 宽度='5' 标题=''/>");
  Placement got = ReadPlacement(p.root);
  // Goes by the mask, not by the values: width 5 has its bit and stays, while the missing height
  // takes 32.
  FillDefaults(got, defaults);
  EXPECT_EQ(got.width, 5);
  EXPECT_EQ(got.height, 32);
  EXPECT_EQ(got.title, u"");  // given as empty, so it stays empty
  EXPECT_EQ(got.style, WS_TABSTOP);
  EXPECT_EQ(got.exStyle, 0x20);
  EXPECT_EQ(got.x, 0);
}

TEST(LayoutReading, EditStyleAttributes) {
  constexpr DWORD kBase = ES_AUTOHSCROLL | WS_TABSTOP;
  // Lacks ES_AUTOHSCROLL, which kBase has, since a multi-line box gets a new style and does not
  // add to the old one.
  constexpr DWORD kMulti = WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
  struct Case {
    const char* layout;
    DWORD style;
    DWORD want;
    // Kept apart from the style because the two can differ: 多行='0' still sets ES_MULTILINE, yet
    // the box does not count as multi-line.
    bool multiLine;
  } cases[] = {
      {"<e/>", kBase, kBase, false},
      {"<e 多行='1'/>", kBase, kMulti | WS_HSCROLL | WS_VSCROLL, true},
      {"<e 多行='1' 自动换行='1'/>", kBase, kMulti | WS_VSCROLL, true},
      {"<e 多行='1' 自动换行='0'/>", kBase, kMulti, true},
      {"<e 多行='7' 自动换行='-1'/>", kBase, kMulti | WS_VSCROLL, true},
      {"<e 多行='0'/>", kBase, WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL, false},
      // 自动换行 alone means nothing.
      {"<e 自动换行='1'/>", kBase, kBase, false},
      // 多行 replaces the given style; the switches change it in table order.
      {"<e 多行='1' 自动换行='0' 密码输入='1'/>", WS_BORDER | ES_CENTER, kMulti | ES_PASSWORD, true},
      {"<e 密码输入='1' 数字输入='1' 隐藏选择='1'/>", kBase, kBase | ES_PASSWORD | ES_NUMBER | ES_NOHIDESEL, false},
      {"<e 密码输入='0' 数字输入='0' 隐藏选择='0'/>", kBase | ES_PASSWORD | ES_NUMBER | ES_NOHIDESEL, kBase, false},
      {"<e 多行='x'/>", kBase, WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL, false},
      // An attribute written without a value is no attribute.
      {"<e 多行 密码输入/>", kBase, kBase, false},
  };
  for (const Case& c : cases) {
    Parsed p(c.layout);
    // With 多行 on, the wrap attribute picks the scroll bars: missing gives both, nonzero the
    // vertical one, 0 neither. The later switches set their bit for 1, clear it for 0 and leave it
    // alone when missing.
    EXPECT_EQ(ApplyEditStyleAttributes(p.root, c.style), c.want) << c.layout;
    EXPECT_EQ(IsMultiLineEdit(p.root), c.multiLine) << c.layout;
  }
}

// The number of comma-separated parts picks the kind: one keeps the size, two or three give a
// size, more keep the whole font and drop the family. "," has two empty parts, so it is sized with
// 0 points.
TEST(LayoutReading, FontReferences) {
  using K = FontReference::Kind;
  struct Case {
    const char16_t* text;
    K kind;
    std::u16string family;
    float points;
    int style;
  } cases[] = {
      {u"Arial", K::kKeepSize, u"Arial", 0, 0},
      {u"Arial,12", K::kSized, u"Arial", 12, 0},
      {u"宋体,10.5,3", K::kSized, u"宋体", 10.5f, 3},
      {u"Arial,12,1,x", K::kKeepFont, u"", 0, 0},
      {u"", K::kKeepSize, u"", 0, 0},
      {u",", K::kSized, u"", 0, 0},
      {u"Arial,x,y", K::kSized, u"Arial", 0, 0},
      {u"Arial,,,,,", K::kKeepFont, u"", 0, 0},
  };
  for (const Case& c : cases) {
    const FontReference got = ReadFontReference(c.text);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.family, c.family);
    EXPECT_FLOAT_EQ(got.points, c.points);
    EXPECT_EQ(got.style, c.style);
  }
}

// The text before the first colon must match a known kind exactly; the space in "系统 :1" is enough
// to make it a file name. A system cursor's number is still text here.
TEST(LayoutReading, CursorReferences) {
  using K = CursorReference::Kind;
  struct Case {
    const char16_t* text;
    K kind;
    std::u16string name;
  } cases[] = {
      {u"c.cur", K::kFile, u"c.cur"},
      {u"文件名:C:\\x\\a.cur", K::kFile, u"C:\\x\\a.cur"},
      {u"资源名:ibeam", K::kResource, u"ibeam"},
      {u"系统:32649", K::kSystem, u"32649"},
      {u"系统:", K::kSystem, u""},
      // Split at the first colon only; an unknown kind keeps the whole value.
      {u"资源名:a:b", K::kResource, u"a:b"},
      {u"C:\\x\\a.cur", K::kFile, u"C:\\x\\a.cur"},
      {u"系统 :1", K::kFile, u"系统 :1"},
  };
  for (const Case& c : cases) {
    const CursorReference got = ReadCursorReference(c.text);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.name, c.name);
  }
  EXPECT_EQ(CursorResourcePath(u"ibeam"), u"//鼠标指针[@名称='ibeam']/cdata()[0]");
}

TEST(LayoutReading, ResourceCursorIsTheFirstChildCData) {
  // The two elements named b hold different data, so the value read shows which one was taken.
  Parsed p(
      "<e><x><鼠标指针 名称='a'>text<![CDATA[AAAA]]></鼠标指针></x>"
      "<鼠标指针 名称='b'><![CDATA[QUJD]]></鼠标指针><鼠标指针 名称='b'><![CDATA[WFla]]></鼠标指针></e>");
  EXPECT_EQ(p.document.SelectNode(CursorResourcePath(u"a")), nullptr);  // a text child comes first
  XmlNode* b = p.document.SelectNode(CursorResourcePath(u"b"));
  // Stops the test here, as the next lines read through the pointer.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, kXmlCData);
  EXPECT_EQ(std::u16string(b->value), u"QUJD");  // the first element with that name
  EXPECT_EQ(p.document.SelectNode(CursorResourcePath(u"c")), nullptr);
}

// Empty input, null and undecodable text all give empty bytes, so a caller cannot tell them apart
// by the result.
TEST(LayoutReading, Base64) {
  const Bytes abc{'A', 'B', 'C'};
  EXPECT_EQ(DecodeBase64(u"QUJD"), abc);
  EXPECT_EQ(DecodeBase64(u"QU\r\nJD\r\n"), abc);  // line breaks as encoders write them
  EXPECT_TRUE(DecodeBase64(u"").empty());
  EXPECT_TRUE(DecodeBase64(nullptr).empty());
  EXPECT_TRUE(DecodeBase64(u"!!!*not base64*").empty());
}

}  // namespace
}  // namespace quelvo

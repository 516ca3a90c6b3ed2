// Controls built from XML layouts on real windows: the tool's main form from one layout
// document, the class defaults, the edit box's style rules, fonts, cursors (system, file,
// Base64 in the document) checked under the real mouse, switches, colours on pixels,
// names in the root's "Controls" table and the failures.
#include "tests/xml/LayoutTestSupport.h"

#include <functional>
#include <memory>

#include "runtime/WinHandles.h"
#include "ui/ControlPropNames.h"
#include "ui/PropNames.h"
#include "xml/XmlDocument.h"

namespace quelvo {
namespace {

using namespace layouttest;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

// The painted client pixels of a control that lie inside its parent's client area.
test::Capture VisiblePixels(HWND control) {
  test::Capture all = test::ReadPixels(control);
  RECT parent{};
  GetClientRect(GetParent(control), &parent);
  MapWindowPoints(GetParent(control), control, reinterpret_cast<POINT*>(&parent), 2);
  RECT own{0, 0, all.width, all.height}, seen{};
  IntersectRect(&seen, &own, &parent);
  test::Capture part;
  part.width = seen.right - seen.left;
  part.height = seen.bottom - seen.top;
  for (int y = seen.top; y < seen.bottom; ++y)
    for (int x = seen.left; x < seen.right; ++x) part.pixels.push_back(all.at(x, y));
  return part;
}

// ---------------------------------------------------------------------------------------
// The tool's main form, one control per line of one layout document.

const char kMainForm[] =
    "<窗体>\n"
    "<按钮 名称='resolve' 标题='解析' 左边='276' 顶边='5' 宽度='40' 高度='25' 窗口风格='1409363712' 扩展风格='0'/>\n"
    "<编辑框 名称='input' 标题='lpl' 左边='181' 顶边='7' 宽度='91' 高度='20' 窗口风格='1409351808' 扩展风格='512' "
    "文本色='0' 背景色='16777215' 垂直居中='0'/>\n"
    "<编辑框 名称='output' 左边='-2' 顶边='36' 宽度='323' 高度='156' 窗口风格='4' 文本色='0' 背景色='16777215' "
    "垂直居中='0'/>\n"
    "<标签 名称='room' 标题='房间ID' 左边='128' 顶边='5' 宽度='48' 高度='24' 窗口风格='1409286656' 扩展风格='0' "
    "文本色='0'/>\n"
    "<单选框 名称='huya' 标题='虎牙' 左边='13' 顶边='5' 宽度='48' 高度='24' 窗口风格='0' 文本色='0' 选中='1'/>\n"
    "<单选框 名称='douyu' 标题='斗鱼' 左边='65' 顶边='5' 宽度='48' 高度='24' 窗口风格='0' 文本色='0' 选中='0'/>\n"
    "</窗体>\n";

struct FormControl {
  const char* name;
  Kind kind;
  const char16_t* className;
  const char16_t* text;
  RECT placed;  // left, top, right, bottom in the form's client area
  DWORD style;
  DWORD exStyle;
  bool checked;
};

const FormControl kFormControls[] = {
    {"resolve", Kind::kButton, u"Button", u"解析", {276, 5, 316, 30}, 0x54012F00, 0, false},
    {"input", Kind::kEdit, u"Edit", u"lpl", {181, 7, 272, 27}, 0x54010080, WS_EX_CLIENTEDGE, false},
    {"output", Kind::kEdit, u"Edit", u"", {-2, 36, 321, 192}, kChild | ES_MULTILINE, WS_EX_CLIENTEDGE, false},
    {"room", Kind::kLabel, u"Static", u"房间ID", {128, 5, 176, 29}, 0x54000200 | SS_NOTIFY, 0, false},
    // The system gives a checked radio button the tab stop.
    {"huya", Kind::kRadio, u"Button", u"虎牙", {13, 5, 61, 29}, kChild | BS_RADIOBUTTON | WS_TABSTOP, 0, true},
    {"douyu", Kind::kRadio, u"Button", u"斗鱼", {65, 5, 113, 29}, kChild | BS_RADIOBUTTON, 0, false},
};

Kind KindOfTag(std::u16string_view tag) {
  if (tag == u"按钮") return Kind::kButton;
  if (tag == u"编辑框") return Kind::kEdit;
  if (tag == u"标签") return Kind::kLabel;
  return Kind::kRadio;
}

// The form document's lines that hold one control element each.
std::vector<std::string> ControlLines(const std::string& form) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < form.size();) {
    std::size_t end = form.find('\n', start);
    if (end == form.npos) end = form.size();
    std::string line = form.substr(start, end - start);
    if (line.size() > 2 && line[1] != '/' && line.back() == '>' && line[line.size() - 2] == '/') lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TEST(LayoutForm, TheMainFormFromOneLayoutDocument) {
  // The document is one well-formed layout of the whole form.
  XmlDocument form;
  ASSERT_EQ(form.LoadText(kMainForm), 0);
  std::vector<Kind> kinds;
  for (XmlNode* e = FirstChild(form.RootElement()); e; e = NextSibling(e))
    if (e->kind == kXmlElement) kinds.push_back(KindOfTag(e->name));
  const std::vector<std::string> lines = ControlLines(kMainForm);
  ASSERT_EQ(kinds.size(), 6u);
  ASSERT_EQ(lines.size(), 6u);

  Host host(325, 219, u"Quelvo", u"KLVmain");
  ASSERT_TRUE(host.created());
  std::vector<Built> built;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    built.push_back(Build(kinds[i], host.window(), lines[i]));
    EXPECT_TRUE(built.back().result) << lines[i] << ": " << built.back().result.Describe();
  }
  ASSERT_EQ(Children(host.hwnd()).size(), 6u);
  test::Pump();

  for (std::size_t i = 0; i < 6; ++i) {
    const FormControl& want = kFormControls[i];
    SCOPED_TRACE(want.name);
    HWND w = built[i].hwnd();
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(Children(host.hwnd())[i], w);  // creation order is sibling (and Tab) order
    EXPECT_EQ(GetParent(w), host.hwnd());
    EXPECT_EQ(ClassOf(w), want.className);
    EXPECT_EQ(test::TextOf(w), want.text);
    const RECT r = PlacedRect(w);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
              (std::vector<LONG>{want.placed.left, want.placed.top, want.placed.right, want.placed.bottom}));
    EXPECT_EQ(StyleOf(w), want.style) << std::hex << StyleOf(w);
    EXPECT_EQ(ExStyleOf(w), want.exStyle);
    EXPECT_EQ(FontHandleOf(w), GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_LT(GetDlgCtrlID(w), 0);  // automatic identifiers
    if (want.kind == Kind::kRadio) {
      EXPECT_EQ(SendMessageW(w, BM_GETCHECK, 0, 0), want.checked ? BST_CHECKED : BST_UNCHECKED);
    }
    // Found by name through the form's "Controls" table, sharing the built wrapper's record.
    qvWindowBase found;
    ASSERT_TRUE(host.window().GetControl(want.name, found));
    EXPECT_EQ(found.GetHwnd(), w);
    EXPECT_EQ(found.Record(), built[i].control->Record());
    EXPECT_EQ(found.GetName(), want.name);
  }
  EXPECT_EQ(host.window().ListControls().size(), 6u);

  // Colours on the painted pixels: black text on white in the input box, an all-white
  // empty output box, black text on the button face in the label and the radio buttons.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct Paint {
    std::size_t index;
    COLORREF back;
    bool hasText;
  } paints[] = {{1, RGB(255, 255, 255), true}, {2, RGB(255, 255, 255), false}, {3, face, true}, {4, face, true}};
  for (const Paint& p : paints) {
    SCOPED_TRACE(kFormControls[p.index].name);
    const test::Capture px = VisiblePixels(built[p.index].hwnd());
    ASSERT_GT(px.width * px.height, 0);
    const int all = px.width * px.height;
    EXPECT_GT(test::CountNear(px, p.back, 0), all / 2);
    if (p.hasText) {
      EXPECT_GT(test::CountNear(px, RGB(0, 0, 0), 40), 0);
    } else {
      EXPECT_EQ(test::CountNear(px, p.back, 0), all);
    }
  }

  // A second control under a taken name: false, the control exists but stays unattached,
  // and the table keeps the first one.
  auto before = Children(host.hwnd());
  qvButton again;
  const LayoutResult taken =
      CreateFromXmlDescribed(again, host.window(), "<按钮 名称='resolve' 标题='again' 顶边='100' 字体='DejaVu Serif,12'/>");
  EXPECT_FALSE(taken);
  EXPECT_EQ(taken.status, LayoutStatus::kNameTaken);
  HWND extra = NewChild(before, host.hwnd());
  ASSERT_NE(extra, nullptr);
  before = Children(host.hwnd());
  EXPECT_FALSE(CreateFromXml(again, host.window(), "<按钮 名称='resolve'/>"));
  EXPECT_NE(NewChild(before, host.hwnd()), nullptr);
  EXPECT_EQ(test::TextOf(extra), u"again");
  EXPECT_FALSE(Attached(extra));
  EXPECT_EQ(WindowRegistry::Find(extra), nullptr);
  EXPECT_EQ(again.GetHwnd(), nullptr);
  EXPECT_EQ(again.RefCount(), 1);
  // The font its record owned went with the record; the control is back on the stock one.
  EXPECT_EQ(FontHandleOf(extra), GetStockObject(DEFAULT_GUI_FONT));
  qvWindowBase first;
  ASSERT_TRUE(host.window().GetControl("resolve", first));
  EXPECT_EQ(first.GetHwnd(), built[0].hwnd());
  EXPECT_EQ(host.window().ListControls().size(), 6u);

  // The table's references go when the form goes.
  const long records = built[0].control->RefCount();
  DestroyWindow(host.hwnd());
  EXPECT_EQ(built[0].control->RefCount(), records - 1);  // the table's reference is gone
  EXPECT_EQ(built[0].control->GetHwnd(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Defaults, placement and names

class Layouts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.created()); }
  HWND host() const { return host_.hwnd(); }
  Host host_;
};

TEST_F(Layouts, AnEmptyRootGetsTheClassDefaultsAndItsHandleAsName) {
  struct Case {
    Kind kind;
    const char16_t* className;
    const char16_t* text;
    SIZE size;
    DWORD style;
    DWORD exStyle;
  } cases[] = {
      {Kind::kButton, u"Button", u"按钮", {80, 32}, kChild | WS_TABSTOP, 0},
      {Kind::kEdit, u"Edit", u"", {80, 20}, kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
      {Kind::kLabel, u"Static", u"标签", {80, 32}, kChild | SS_CENTERIMAGE | SS_NOTIFY, 0},
      {Kind::kRadio, u"Button", u"单选框", {80, 32}, kChild | BS_RADIOBUTTON, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Built b = Build(c.kind, host(), "<x/>");
    ASSERT_TRUE(b.result) << b.result.Describe();
    HWND w = b.hwnd();
    EXPECT_EQ(ClassOf(w), c.className);
    EXPECT_EQ(test::TextOf(w), c.text);
    const RECT r = PlacedRect(w);
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right - r.left, r.bottom - r.top}),
              (std::vector<LONG>{0, 0, c.size.cx, c.size.cy}));
    EXPECT_EQ(StyleOf(w), c.style) << std::hex << StyleOf(w);
    EXPECT_EQ(ExStyleOf(w), c.exStyle);
    EXPECT_LT(GetDlgCtrlID(w), 0);
    const std::string name = std::to_string(reinterpret_cast<std::uintptr_t>(w));
    EXPECT_EQ(b.control->GetName(), name);
    qvWindowBase found;
    ASSERT_TRUE(host_.window().GetControl(name, found));
    EXPECT_EQ(found.GetHwnd(), w);
    EXPECT_TRUE(Attached(w));
  }
}

TEST_F(Layouts, PlacementIdentifierAndDuplicateAttributes) {
  Built b = Build(Kind::kButton, host(),
                  "<b 左边='1' 左边='17' 顶边='23' 宽度='61' 高度='29' ID='4321' 标题='第一' 标题='&lt;二&gt;' "
                  "扩展风格='131072' 名称='Placed'/>");
  ASSERT_TRUE(b.result);
  const RECT r = PlacedRect(b.hwnd());
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{17, 23, 78, 52}));
  EXPECT_EQ(GetDlgCtrlID(b.hwnd()), 4321);
  EXPECT_EQ(test::TextOf(b.hwnd()), u"<二>");
  EXPECT_EQ(ExStyleOf(b.hwnd()), static_cast<DWORD>(WS_EX_STATICEDGE));
  qvWindowBase found;
  EXPECT_TRUE(host_.window().GetControl("Placed", found));
  EXPECT_FALSE(host_.window().GetControl("placed", found));  // names are exact
  // A second layout under that name, of another class, is refused too.
  EXPECT_EQ(Build(Kind::kLabel, host(), "<l 名称='Placed'/>").result.status, LayoutStatus::kNameTaken);
}

TEST_F(Layouts, APopupStyleBitDoesNotTakeTheControlOutOfItsParent) {
  // WS_POPUP (-2147483648) beside the child bits would make an owned top-level window of
  // its own root; the control stays a child, registered in its form.
  Built b = Build(Kind::kButton, host(), "<b 窗口风格='-2147483648' 名称='pop' 取消按钮='1'/>");
  ASSERT_TRUE(b.result) << b.result.Describe();
  EXPECT_EQ(GetParent(b.hwnd()), host());
  EXPECT_EQ(GetAncestor(b.hwnd(), GA_ROOT), host());
  EXPECT_EQ(StyleOf(b.hwnd()) & (WS_POPUP | WS_CHILD), static_cast<DWORD>(WS_CHILD));
  qvWindowBase found;
  EXPECT_TRUE(host_.window().GetControl("pop", found));
  EXPECT_EQ(host_.window().Record()->Get(props::kCancelButton), reinterpret_cast<std::intptr_t>(b.control->Record()));
}

TEST_F(Layouts, AnEncodingDeclarationIsHonoured) {
  // UTF-8 bytes of the names and the title, with a declaration saying so.
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?><b \xE6\xA0\x87\xE9\xA2\x98='\xE8\xA7\xA3\xE6\x9E\x90' "
                           "\xE5\xB7\xA6\xE8\xBE\xB9='33'/>";  // 标题='解析' 左边='33'
  Built b = Build(Kind::kButton, host(), utf8);
  ASSERT_TRUE(b.result);
  EXPECT_EQ(test::TextOf(b.hwnd()), u"解析");
  EXPECT_EQ(PlacedRect(b.hwnd()).left, 33);
}

// ---------------------------------------------------------------------------------------
// The edit box's style rules and vertical centring, on real boxes

TEST_F(Layouts, EditStyleRulesOnRealBoxes) {
  constexpr DWORD kScroll = WS_HSCROLL | WS_VSCROLL;
  struct Case {
    const char* attributes;
    DWORD present;  // bits that must be set
    DWORD absent;   // bits that must be clear
    bool centred;
  } cases[] = {
      {"", ES_AUTOHSCROLL | WS_TABSTOP, ES_MULTILINE | kScroll, true},
      {"多行='1'", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | kScroll, ES_AUTOHSCROLL, false},
      {"多行='1' 自动换行='1'", ES_MULTILINE | WS_VSCROLL, WS_HSCROLL, false},
      {"多行='1' 自动换行='0'", ES_MULTILINE, kScroll, false},
      {"多行='0'", ES_MULTILINE | ES_AUTOHSCROLL | WS_TABSTOP, ES_WANTRETURN | kScroll, true},
      {"多行='0' 垂直居中='0'", ES_MULTILINE, 0, false},
      {"窗口风格='4' 多行='1' 自动换行='0'", ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, kScroll, false},
      {"窗口风格='32' 密码输入='0' 数字输入='1' 隐藏选择='1'", ES_NUMBER | ES_NOHIDESEL, ES_PASSWORD | WS_TABSTOP, true},
      {"密码输入='1'", ES_PASSWORD, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Built b = Build(Kind::kEdit, host(), std::string("<e 宽度='120' 高度='60' ") + c.attributes + "/>");
    ASSERT_TRUE(b.result);
    const DWORD style = StyleOf(b.hwnd());
    EXPECT_EQ(style & c.present, c.present) << std::hex << style;
    EXPECT_EQ(style & c.absent, 0u) << std::hex << style;
    RECT client{};
    GetClientRect(b.hwnd(), &client);
    // Centred: one text line high; otherwise the whole inside of the 60-pixel box (less
    // a horizontal scroll bar).
    if (c.centred) {
      EXPECT_LT(client.bottom, 30);
    } else {
      EXPECT_GT(client.bottom, 30);
    }
    DestroyWindow(b.hwnd());
  }
}

// ---------------------------------------------------------------------------------------
// Fonts

TEST_F(Layouts, FontAttribute) {
  const LOGFONTW stock = LogFontOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  const int px12 = -MulDiv(12, dpi, 72);
  struct Case {
    const char* font;
    bool stockKept;       // the control still uses the stock font object
    const wchar_t* face;  // null: the face of the font it had
    int height;         // 0: the stock font's height
    int weight;
    bool italic;
  } cases[] = {
      {"DejaVu Serif", false, L"DejaVu Serif", 0, FW_NORMAL, false},
      {"DejaVu Serif,12,1", false, L"DejaVu Serif", px12, FW_BOLD, false},
      {"DejaVu Serif,12,2", false, L"DejaVu Serif", px12, FW_NORMAL, true},
      {"DejaVu Serif,10.5,0", false, L"DejaVu Serif", -MulDiv(21, dpi, 144), FW_NORMAL, false},
      {"DejaVu Serif,12,1,x", false, nullptr, 0, FW_NORMAL, false},
      {"No Such Family 4711,12", true, nullptr, 0, FW_NORMAL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    Built b = Build(Kind::kLabel, host(), std::string("<l 字体='") + c.font + "'/>");
    ASSERT_TRUE(b.result);
    HFONT font = FontHandleOf(b.hwnd());
    EXPECT_EQ(font == GetStockObject(DEFAULT_GUI_FONT), c.stockKept);
    const LOGFONTW lf = LogFontOf(font);
    if (c.face) {
      EXPECT_STREQ(lf.lfFaceName, c.face);
    } else if (!c.stockKept) {
      EXPECT_STRNE(lf.lfFaceName, L"DejaVu Serif");  // a copy of the font it had
    }
    EXPECT_EQ(std::abs(lf.lfHeight), std::abs(c.height ? c.height : stock.lfHeight));
    EXPECT_EQ(lf.lfWeight, c.weight);
    EXPECT_EQ(lf.lfItalic != 0, c.italic);
    // A font the record made is owned by it and goes with the window.
    DestroyWindow(b.hwnd());
    if (!c.stockKept) {
      EXPECT_EQ(GetObjectType(font), 0u);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Cursors

class LayoutCursors : public Layouts {
 protected:
  // Moves the real mouse over the control and answers the cursor the system then shows
  // (waiting a while for the one expected).
  HCURSOR CursorUnderMouse(HWND control, HCURSOR expected) {
    EXPECT_TRUE(test::BringToFront(host()));
    RECT r{};
    GetWindowRect(control, &r);
    // Two moves, so the last one is a move onto the control whatever was there before.
    test::MouseTo(r.left + 2, r.top + 2);
    test::Pump();
    test::MouseTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    test::PumpUntil([&] { return GetCursor() == expected; }, 1500);
    return GetCursor();
  }
};

TEST_F(LayoutCursors, ABase64CursorInCDataIsLoadedAndShownUnderTheMouse) {
  const std::string base64 = Base64Of(CursorFileBytes());
  const std::string layout = "<e 左边='40' 顶边='40' 宽度='160' 高度='28' 名称='room' 鼠标指针='资源名:ibeam'>"
                             "<鼠标指针 名称='other'><![CDATA[QUJD]]></鼠标指针>"
                             "<鼠标指针 名称='ibeam'><![CDATA[" + base64 + "]]></鼠标指针></e>";
  Built b = Build(Kind::kEdit, host(), layout);
  ASSERT_TRUE(b.result);
  HCURSOR held = HeldCursor(b.hwnd());
  ASSERT_NE(held, nullptr);
  // Loaded from file bytes the way icons are, so it is an icon of the picture's colour.
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(held, &info));
  UniqueHbitmap colour(info.hbmColor), mask(info.hbmMask);
  EXPECT_TRUE(info.fIcon);
  GpIcon shown;
  shown.SetHandle(CopyIcon(held));
  GpSizeI size{};
  UniqueHbitmap drawn(shown.ToHBITMAP(std::nullopt, &size));
  EXPECT_EQ(size.width, 32);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(drawn.get(), sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  ASSERT_NE(bm.bmBits, nullptr);
  const auto* pixels = static_cast<const std::uint32_t*>(bm.bmBits);
  EXPECT_EQ(pixels[16 * 32 + 16] & 0xFFFFFF, CursorColour(0, 0, 0) & 0xFFFFFF);

  EXPECT_EQ(CursorUnderMouse(b.hwnd(), held), held);
}

TEST_F(LayoutCursors, ResourceCursorsThatAreNotThere) {
  const std::string base64 = Base64Of(CursorFileBytes());
  Bytes truncated = CursorFileBytes();
  truncated.resize(truncated.size() / 2);
  struct Case {
    const char* what;
    std::string inside;  // the content of <鼠标指针 名称='c'>
  } cases[] = {
      {"a text child before the CDATA", "x<![CDATA[" + base64 + "]]>"},
      {"a comment before the CDATA", "<!--c--><![CDATA[" + base64 + "]]>"},
      {"broken Base64", "<![CDATA[!!@@##not*base64%%]]>"},
      {"Base64 of no cursor", "<![CDATA[QUJDREVGR0g=]]>"},
      {"a truncated cursor file", "<![CDATA[" + Base64Of(truncated) + "]]>"},
      {"an empty section", "<![CDATA[]]>"},
      {"text instead of CDATA", base64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = Build(Kind::kButton, host(),
                    "<b 左边='40' 顶边='40' 宽度='160' 鼠标指针='资源名:c'><鼠标指针 名称='c'>" + c.inside + "</鼠标指针></b>");
    ASSERT_TRUE(b.result);
    EXPECT_EQ(HeldCursor(b.hwnd()), nullptr);
    // The button's own class cursor shows.
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    EXPECT_EQ(CursorUnderMouse(b.hwnd(), arrow), arrow);
    DestroyWindow(b.hwnd());
  }
}

TEST_F(LayoutCursors, SystemAndFileCursors) {
  // A cursor file in the working folder and one under a full path.
  const Bytes file = CursorFileBytes();
  ASSERT_TRUE(testing::WriteWholeFile(L"c.cur", file));
  const std::wstring full = testing::TempPath(L"layout.cur");
  ASSERT_TRUE(testing::WriteWholeFile(full, file));
  const std::string fullGbk = testing::ToGbk(full);

  ICONINFO hand{};
  ASSERT_TRUE(GetIconInfo(LoadCursorW(nullptr, IDC_HAND), &hand));
  UniqueHbitmap handColour(hand.hbmColor), handMask(hand.hbmMask);

  struct Case {
    std::string value;
    bool loaded;
    POINT hotspot;
  } cases[] = {
      {"系统:32649", true, {static_cast<LONG>(hand.xHotspot), static_cast<LONG>(hand.yHotspot)}},
      {"c.cur", true, {5, 7}},
      {"文件名:" + fullGbk, true, {5, 7}},
      {"系统:70000", false, {}},
      {"系统:-1", false, {}},
      {"系统:abc", false, {}},
      {"资源名:none", false, {}},
      {"其他:c.cur", false, {}},  // the whole value is a file name, and there is no such file
      {"no-such-file.cur", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Built b = Build(Kind::kLabel, host(), "<l 左边='40' 顶边='40' 宽度='160' 鼠标指针='" + c.value + "'/>");
    ASSERT_TRUE(b.result);
    HCURSOR held = HeldCursor(b.hwnd());
    EXPECT_EQ(held != nullptr, c.loaded);
    if (held) {
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(held, &info));
      UniqueHbitmap colour(info.hbmColor), mask(info.hbmMask);
      EXPECT_FALSE(info.fIcon);
      EXPECT_EQ(info.xHotspot, static_cast<DWORD>(c.hotspot.x));
      EXPECT_EQ(info.yHotspot, static_cast<DWORD>(c.hotspot.y));
      EXPECT_EQ(CursorUnderMouse(b.hwnd(), held), held);
    }
    DestroyWindow(b.hwnd());
    // The record's copy goes with the window.
    if (held) {
      EXPECT_FALSE(GetIconInfo(held, &hand));
    }
  }
  DeleteFileW(L"c.cur");
  DeleteFileW(full.c_str());
}

// ---------------------------------------------------------------------------------------
// Common and class attributes

TEST_F(Layouts, BorderAndKeyFlags) {
  for (int kind : {1, 2, 3, 4, 5, 0, 9}) {
    SCOPED_TRACE(kind);
    Built b = Build(Kind::kEdit, host(), "<e 边框='" + std::to_string(kind) + "' QV窗口风格='6'/>");
    ASSERT_TRUE(b.result);
    DWORD style = kChild | WS_TABSTOP | ES_AUTOHSCROLL, ex = WS_EX_CLIENTEDGE;
    qvWindowBase::ApplyControlBorderKind(kind, style, ex);
    const DWORD edges = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME;
    EXPECT_EQ(StyleOf(b.hwnd()) & edges, style & edges);
    // WS_EX_WINDOWEDGE is the system's own: it follows the frame bits.
    const DWORD exEdges = WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME;
    EXPECT_EQ(ExStyleOf(b.hwnd()) & exEdges, ex & exEdges);
    EXPECT_EQ(b.control->GetKeyFlags() & 7u, 6u);
    DestroyWindow(b.hwnd());
  }
  // The three key bits are replaced, the others kept.
  Built b = Build(Kind::kEdit, host(), "<e 多行='1' QV窗口风格='1'/>");
  ASSERT_TRUE(b.result);
  EXPECT_EQ(b.control->GetKeyFlags() & 7u, 1u);  // ES_WANTRETURN had set 2
}

TEST_F(Layouts, ClassSwitches) {
  // Buttons: the default and cancel roles on the root window.
  Built button = Build(Kind::kButton, host(), "<b 名称='ok' 默认按钮='1' 取消按钮='1'/>");
  ASSERT_TRUE(button.result);
  EXPECT_TRUE(StyleOf(button.hwnd()) & BS_DEFPUSHBUTTON);
  WindowRecord* root = host_.window().Record();
  EXPECT_EQ(root->Get(props::kDefaultButton), reinterpret_cast<std::intptr_t>(button.control->Record()));
  EXPECT_EQ(root->Get(props::kCancelButton), reinterpret_cast<std::intptr_t>(button.control->Record()));
  Built plain = Build(Kind::kButton, host(), "<b 默认按钮='2'/>");
  ASSERT_TRUE(plain.result);
  EXPECT_FALSE(StyleOf(plain.hwnd()) & BS_DEFPUSHBUTTON);
  EXPECT_EQ(root->Get(props::kDefaultButton), 0);  // a false value clears the role

  // Edit boxes.
  Built edit = Build(Kind::kEdit, host(), "<e 只读='1' 最大长度='5'/>");
  ASSERT_TRUE(edit.result);
  EXPECT_TRUE(StyleOf(edit.hwnd()) & ES_READONLY);
  EXPECT_EQ(SendMessageW(edit.hwnd(), EM_GETLIMITTEXT, 0, 0), 5);
  Built writable = Build(Kind::kEdit, host(), "<e 只读='2'/>");
  ASSERT_TRUE(writable.result);
  EXPECT_FALSE(StyleOf(writable.hwnd()) & ES_READONLY);

  // Radio buttons: a repeated attribute applies again, in document order.
  struct Case {
    const char* attributes;
    bool checked;
  } radios[] = {{"选中='1'", true}, {"选中='2'", false}, {"选中='1' 选中='0'", false}, {"选中='0' 选中='1'", true}};
  int y = 0;
  for (const Case& c : radios) {
    SCOPED_TRACE(c.attributes);
    Built r = Build(Kind::kRadio, host(), "<r 顶边='" + std::to_string(y += 30) + "' " + c.attributes + " 窗口风格='131072'/>");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(SendMessageW(r.hwnd(), BM_GETCHECK, 0, 0), c.checked ? BST_CHECKED : BST_UNCHECKED);
  }
}

TEST_F(Layouts, ColoursOnPixels) {
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 255, 0);
  struct Case {
    Kind kind;
    const char* layout;
    COLORREF back;
    COLORREF text;
  } cases[] = {
      {Kind::kLabel, "<l 标题='WWWW' 宽度='120' 高度='40' 背景色='255' 文本色='16711680'/>", red, blue},
      {Kind::kEdit, "<e 标题='WWWW' 宽度='120' 高度='40' 背景色='65280' 文本色='255'/>", green, red},
      {Kind::kRadio, "<r 标题='WWWW' 宽度='120' 高度='40' 背景色='16711680' 文本色='255'/>", blue, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    Built b = Build(c.kind, host(), c.layout);
    ASSERT_TRUE(b.result);
    const test::Capture px = test::ReadPixels(b.hwnd());
    ASSERT_GT(px.width * px.height, 0);
    EXPECT_GT(test::CountNear(px, c.back, 0), px.width * px.height / 2);
    EXPECT_GT(test::CountNear(px, c.text, 60), 0);
    DestroyWindow(b.hwnd());
  }
}

// ---------------------------------------------------------------------------------------
// Failures

TEST_F(Layouts, Failures) {
  HWND plain = test::MakeTopWindow();  // a window with no framework record
  struct Case {
    const char* what;
    HWND parent;
    std::string text;
    LayoutStatus status;
    int parseCode;
    bool controlMade;
  } cases[] = {
      {"mismatched close", host(), "<a></b>", LayoutStatus::kNotParsed, -3, false},
      {"close alone", host(), "</a>", LayoutStatus::kNotParsed, -2, false},
      {"empty tag", host(), "<>", LayoutStatus::kNotParsed, -9, false},
      {"empty text", host(), "", LayoutStatus::kNoElement, 0, false},
      {"only a comment", host(), "<!-- c -->", LayoutStatus::kNoElement, 0, false},
      {"only text", host(), "text", LayoutStatus::kNoElement, 0, false},
      {"no parent", nullptr, "<b/>", LayoutStatus::kNotCreated, 0, false},
      {"parent gone", reinterpret_cast<HWND>(0x7FFF0), "<b/>", LayoutStatus::kNotCreated, 0, false},
      {"root without record", plain, "<b 名称='n'/>", LayoutStatus::kNoRootRecord, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = c.parent ? Children(c.parent) : std::vector<HWND>{};
    qvButton button;
    WindowRecord* own = button.Record();
    const LayoutResult r = CreateFromXmlDescribed(button, c.parent, c.text);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.status, c.status) << r.Describe();
    EXPECT_EQ(r.parseCode, c.parseCode);
    EXPECT_EQ(button.Record(), own);  // nothing adopted
    EXPECT_EQ(button.GetHwnd(), nullptr);
    HWND made = IsWindow(c.parent) ? NewChild(before, c.parent) : nullptr;
    EXPECT_EQ(made != nullptr, c.controlMade);
    if (made) {
      EXPECT_FALSE(Attached(made));
    }
  }
  EXPECT_TRUE(host_.window().ListControls().empty());
  DestroyWindow(plain);
}

}  // namespace
}  // namespace quelvo

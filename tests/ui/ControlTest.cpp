// The child controls on real system controls: creation defaults and refused creations,
// automatic identifiers, border kinds, colours answered and painted, click and text-change
// events, icons, the default and cancel roles, vertical centring, the flat edit operations
// and long texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "gfx/GpIcon.h"
#include "text/Encoding.h"
#include "gfx/GpRegion.h"
#include "ui/ControlPropNames.h"
#include "ui/PropNames.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvLabel.h"
#include "ui/qvRadio.h"

namespace quelvo {
namespace {

// Calling StartGdiplusOnce is the purpose of this variable: the initialiser runs during static
// initialisation, ahead of the test bodies that build icons and regions. Nothing reads the pointer
// afterwards, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_gdiplus = test::StartGdiplusOnce();

// Holds the handle and identifier as the callback received them, so a test can compare them later
// without asking the control again.
struct Event {
  HWND control;
  int id;
};
// The callbacks are plain function pointers and cannot reach the fixture, so they record into
// globals. Controls::SetUp empties both lists; a test that counts from zero again halfway through
// clears the list itself.
std::vector<Event> g_clicks, g_changes;
EventResult OnClickCb(HWND control, int id) {
  g_clicks.push_back({control, id});
  return 0;
}
EventResult OnChangeCb(HWND control, int id) {
  g_changes.push_back({control, id});
  return 0;
}

// GetWindowLongW answers a signed LONG. The cast makes comparisons and masks against the unsigned
// WS_ constants work on plain bits.
DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)); }
DWORD ExStyle(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)); }
// Measures the whole window including its borders, which is what the size given at creation
// describes; the client area of a bordered box is smaller. The rectangle starts zeroed, so a
// failed call gives 0 by 0.
SIZE OuterSize(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {r.right - r.left, r.bottom - r.top};
}
// GetClassNameW cuts a longer name to 63 characters plus the terminator, and the zeroed buffer
// turns a failure into an empty name. The cast relies on wchar_t being 16 bits wide, as it is on
// Windows.
std::u16string ClassOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return std::u16string(reinterpret_cast<const char16_t*>(name));
}

using test::TextOf;

// GoogleTest builds a new fixture for every test, so each one starts with its own parent window.
// Wrappers declared inside a test body are destroyed before parent_, because the body's locals go
// first.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies use parent_.hwnd()
    // without checking it again.
    ASSERT_NE(parent_.hwnd(), nullptr);
    g_clicks.clear();
    g_changes.clear();
  }
  test::FrameworkParent parent_;
};

// What a create call with only a parent and a position gives, per class.
struct DefaultsCase {
  const char* name;
  std::function<bool(HWND, qvControl*&)> create;  // creates and hands out the wrapper
  const char16_t* className;
  const char16_t* text;
  SIZE size;
  DWORD style;    // the whole style word
  DWORD exStyle;  // the whole extended style word
  const char* type;
  COLORREF back;
};

// The wrappers are static so that the captureless lambdas in the table can name them. They
// therefore outlive the test, and each must be without a window again when its row ends, or a
// repeated run in the same process would be refused at creation.
TEST_F(Controls, CreationDefaults) {
  static qvButton button;
  static qvEdit edit;
  static qvLabel label;
  static qvRadio radio;
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  const DefaultsCase cases[] = {
      {"button", [](HWND p, qvControl*& c) { c = &button; return button.CreateW(p, std::nullopt, {5, 5}); },
       u"Button", u"按钮", {80, 32}, child | WS_TABSTOP, 0, "按钮", GetSysColor(COLOR_BTNFACE)},
      {"edit", [](HWND p, qvControl*& c) { c = &edit; return edit.CreateW(p, std::nullopt, {5, 40}); }, u"Edit", u"",
       {80, 20}, child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, "编辑框", RGB(255, 255, 255)},
      {"label", [](HWND p, qvControl*& c) { c = &label; return label.CreateW(p, std::nullopt, {5, 70}); },
       u"Static", u"标签", {80, 24}, child | SS_CENTERIMAGE | SS_NOTIFY, 0, "标签", GetSysColor(COLOR_BTNFACE)},
      {"radio", [](HWND p, qvControl*& c) { c = &radio; return radio.CreateW(p, std::nullopt, {5, 100}); },
       u"Button", u"单选框", {80, 32}, child | BS_RADIOBUTTON, 0, "单选框", GetSysColor(COLOR_BTNFACE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays null until the row's lambda hands out its wrapper. From there on all four classes are
    // checked through the common qvControl interface.
    qvControl* control = nullptr;
    ASSERT_TRUE(c.create(parent_.hwnd(), control));
    HWND w = control->GetHwnd();
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(GetParent(w), parent_.hwnd());
    EXPECT_EQ(ClassOf(w), c.className);
    EXPECT_EQ(TextOf(w), c.text);
    EXPECT_EQ(OuterSize(w).cx, c.size.cx);
    EXPECT_EQ(OuterSize(w).cy, c.size.cy);
    // The system may add state bits of its own; the bits we set must be exactly these.
    EXPECT_EQ(Style(w), c.style) << std::hex << Style(w);
    EXPECT_EQ(ExStyle(w) & ~static_cast<DWORD>(WS_EX_NOPARENTNOTIFY), c.exStyle);
    EXPECT_LT(control->GetControlId(), 0);
    EXPECT_EQ(control->GetType(), c.type);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
    EXPECT_EQ(static_cast<COLORREF>(control->BackColor()), c.back);
    EXPECT_EQ(control->TextColor(), 0);
    DestroyWindow(w);
    // Destroying the window must clear the handle in the wrapper, because a wrapper that still
    // holds a window refuses to create another one.
    EXPECT_EQ(control->GetHwnd(), nullptr);
  }
}

// The counter runs on from test to test, so identifiers are compared with the first one and not
// with fixed numbers. If a got -5, b gets -6, c keeps the given 5 without using up a number, and d
// gets -7.
TEST_F(Controls, AutomaticIdentifiersCountDownAndAGivenOneMovesNothing) {
  qvButton a, b, c, d;
  ASSERT_TRUE(a.CreateW(parent_.hwnd(), u"a", {0, 0}));
  ASSERT_TRUE(b.CreateW(parent_.hwnd(), u"b", {0, 40}));
  ASSERT_TRUE(c.CreateW(parent_.hwnd(), u"c", {0, 80}, std::nullopt, 5));
  // The overload that takes a parent wrapper draws from the same counter as the one that takes a
  // window handle.
  ASSERT_TRUE(d.CreateW(parent_.wrapper(), u"d", {0, 120}));
  const int first = a.GetControlId();
  EXPECT_LT(first, 0);
  EXPECT_EQ(b.GetControlId(), first - 1);
  EXPECT_EQ(c.GetControlId(), 5);
  EXPECT_EQ(d.GetControlId(), first - 2);
  EXPECT_EQ(GetDlgCtrlID(b.GetHwnd()), first - 1);
}

TEST_F(Controls, RefusedCreationsAnswerFalseAndChangeNothing) {
  qvButton probe;
  ASSERT_TRUE(probe.CreateW(parent_.hwnd(), u"probe", {0, 0}));
  DestroyWindow(probe.GetHwnd());

  qvEdit existing;
  ASSERT_TRUE(existing.CreateW(parent_.hwnd(), u"keep", {0, 40}, SIZE{100, 20}));
  // This is the last automatic identifier handed out before the refused calls. Had one of them
  // used up a number, the button created at the end would get before - 2 or lower instead of
  // before - 1.
  const int before = existing.GetControlId();
  HWND kept = existing.GetHwnd();
  // A handle that did name a window and no longer does, as distinct from the made-up value 0x1234
  // in the table.
  HWND gone = CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 1, 1, parent_.hwnd(), nullptr, nullptr, nullptr);
  DestroyWindow(gone);

  struct Case {
    const char* name;
    std::function<bool()> create;
  };
  qvButton loose;
  qvLabel label;
  qvWindowBase unattached;
  // Two grounds for refusal are covered: the object already has a window (first two rows, wide and
  // GBK form), and the parent names no existing window (the other four).
  const Case cases[] = {
      {"edit that already has a window", [&] { return existing.CreateW(parent_.hwnd(), u"again", {0, 0}); }},
      {"edit (GBK form) that already has a window", [&] { return existing.Create(parent_.hwnd(), "again", {0, 0}); }},
      {"parent handle that names no window", [&] { return loose.CreateW(reinterpret_cast<HWND>(0x1234), u"x", {0, 0}); }},
      {"parent that was destroyed", [&] { return label.CreateW(gone, u"x", {0, 0}); }},
      {"no parent", [&] { return loose.CreateW(static_cast<HWND>(nullptr), u"x", {0, 0}); }},
      {"parent wrapper without a window", [&] { return label.CreateW(unattached, u"x", {0, 0}); }},
  };
  // Counts the parent's direct children by walking the sibling chain. A refused creation that made
  // a window and merely failed to attach it would leave the wrapper empty but show up here as one
  // child more.
  const int childrenBefore = [&] {
    int n = 0;
    for (HWND c = GetWindow(parent_.hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
    return n;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.create());
  }
  EXPECT_EQ(existing.GetHwnd(), kept);
  EXPECT_EQ(TextOf(kept), u"keep");
  EXPECT_EQ(loose.GetHwnd(), nullptr);
  EXPECT_EQ(label.GetHwnd(), nullptr);
  int childrenAfter = 0;
  for (HWND c = GetWindow(parent_.hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++childrenAfter;
  EXPECT_EQ(childrenAfter, childrenBefore);
  // No refused call took an automatic identifier.
  qvButton next;
  ASSERT_TRUE(next.CreateW(parent_.hwnd(), u"next", {0, 80}));
  EXPECT_EQ(next.GetControlId(), before - 1);
}

TEST_F(Controls, BorderKinds) {
  struct Case {
    int kind;
    DWORD style;    // WS_BORDER or 0
    DWORD exStyle;  // edge bits
  };
  // The window manager keeps WS_EX_WINDOWEDGE itself (only windows with a dialog frame or
  // thick frame carry it), so a child never shows that bit however it is written; kinds
  // 2 and 4 read back without it.
  const DWORD edges = WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_STATICEDGE;
  const Case cases[] = {{1, 0, WS_EX_CLIENTEDGE},
                        {2, 0, 0},
                        {3, 0, WS_EX_STATICEDGE},
                        {4, 0, WS_EX_CLIENTEDGE},
                        {5, WS_BORDER, 0},
                        {0, 0, 0},
                        {4, 0, WS_EX_CLIENTEDGE},
                        {6, 0, 0},  // outside the table: like 0
                        {5, WS_BORDER, 0},
                        {-1, 0, 0},
                        {3, 0, WS_EX_STATICEDGE},
                        {100000, 0, 0}};
  // The client edge comes from the creation style and not from a stored kind. That is why Border()
  // still answers 0 below although the box visibly has an edge.
  qvEdit edit;  // starts with a client edge
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"b", {10, 10}, SIZE{100, 24}));
  HWND w = edit.GetHwnd();
  EXPECT_EQ(edit.Border(), 0);  // no kind stored yet
  int previous = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The setter answers the kind stored before, and it stores the number as given even when it
    // lies outside the table. After the row with 6, Border() answers 6 and the next call,
    // Border(5), returns 6, although the window looked like kind 0.
    EXPECT_EQ(edit.Border(c.kind), previous);
    EXPECT_EQ(Style(w) & WS_BORDER, c.style);
    EXPECT_EQ(ExStyle(w) & edges, c.exStyle);
    EXPECT_EQ(edit.Border(), c.kind);
    // The same handle with the same text shows that the existing window is restyled and not
    // created anew.
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(TextOf(w), u"b");
    previous = c.kind;
  }
  // On the style words themselves every kind adds exactly its bits, after all edge bits
  // went.
  const struct {
    int kind;
    DWORD style, exStyle;
  } words[] = {{0, 0, 0},
               {1, 0, WS_EX_CLIENTEDGE},
               {2, 0, WS_EX_WINDOWEDGE},
               {3, 0, WS_EX_STATICEDGE},
               {4, 0, WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE},
               {5, WS_BORDER, 0},
               {6, 0, 0},
               {-7, 0, 0}};
  for (const auto& c : words) {
    // The words start with WS_BORDER and all three edge bits set, so a bit that is not cleared
    // first would show. 0x3 and WS_EX_TOPMOST stand for unrelated bits that must survive. For kind
    // 2 the result is WS_CHILD | 0x3 and WS_EX_TOPMOST | WS_EX_WINDOWEDGE.
    DWORD style = WS_CHILD | WS_BORDER | 0x3, exStyle = edges | WS_EX_TOPMOST;
    qvWindowBase::ApplyControlBorderKind(c.kind, style, exStyle);
    EXPECT_EQ(style, static_cast<DWORD>(WS_CHILD | 0x3 | c.style)) << c.kind;
    EXPECT_EQ(exStyle, static_cast<DWORD>(WS_EX_TOPMOST | c.exStyle)) << c.kind;
  }
  // A stored kind is applied to the next window of the object.
  qvButton button;
  // Without a window the call only stores the kind; CreateW below turns it into WS_BORDER.
  button.Border(5);
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"x", {10, 50}));
  EXPECT_EQ(Style(button.GetHwnd()) & WS_BORDER, static_cast<DWORD>(WS_BORDER));
}

// The answers to the reflected colour messages, read back from a memory DC.
struct ColourAnswer {
  // The raw result of the message, kept as LRESULT so that it can be compared with the parent's
  // brush and with 0 alike.
  LRESULT brush;
  COLORREF text;
  int bkMode;
  COLORREF bk;
};
// Sends the parent the message a control sends before it paints, with a DC of our own, so the
// answer can be read without painting. The colours are first set to RGB(1, 2, 3) and RGB(4, 5, 6),
// values no test expects, so a colour the handler left alone cannot pass for an answer.
ColourAnswer AskColours(HWND parent, HWND control, UINT message = WM_CTLCOLORSTATIC) {
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  SetTextColor(dc.get(), RGB(1, 2, 3));
  SetBkColor(dc.get(), RGB(4, 5, 6));
  SetBkMode(dc.get(), OPAQUE);
  ColourAnswer a{};
  a.brush = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc.get()), reinterpret_cast<LPARAM>(control));
  a.text = GetTextColor(dc.get());
  a.bkMode = GetBkMode(dc.get());
  a.bk = GetBkColor(dc.get());
  return a;
}

TEST_F(Controls, ColourMessageAnswers) {
  const LRESULT parentBrush = reinterpret_cast<LRESULT>(test::ParentBrush());
  // Right after construction: no brush, so only the text colour is set and the parent
  // answers with its own brush.
  qvControl plain;
  ASSERT_TRUE(plain.CreateControl(parent_.hwnd(), u"plain", {10, 10}, {80, 20}, 901, 0, 0, u"Static"));
  EXPECT_EQ(plain.GetProp(props::kBackBrush.view()), 0);
  plain.SetProp(props::kTextColor.view(), RGB(200, 10, 20));
  // The answer must not depend on which kind of control asks, so the same static control is asked
  // with four different messages.
  for (UINT message : {WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT, WM_CTLCOLORBTN, WM_CTLCOLORMSGBOX}) {
    ColourAnswer a = AskColours(parent_.hwnd(), plain.GetHwnd(), message);
    EXPECT_EQ(a.brush, parentBrush) << message;
    EXPECT_EQ(a.text, RGB(200, 10, 20)) << message;
  }
  // "TextColor" first: a solid brush from the stored background colour.
  qvControl texted;
  ASSERT_TRUE(texted.CreateControl(parent_.hwnd(), u"t", {10, 40}, {80, 20}, 902, 0, 0, u"Static"));
  // The setter answers the previous colour. As a side effect it creates the background brush,
  // which the bare control did not have until now; the lines below find it in the property store.
  EXPECT_EQ(texted.TextColor(RGB(255, 0, 0)), 0);
  auto brush = reinterpret_cast<HBRUSH>(texted.GetProp(props::kBackBrush.view()));
  ASSERT_NE(brush, nullptr);
  LOGBRUSH lb{};
  // GetObjectW answers the number of bytes it wrote. A full LOGBRUSH proves that the stored value
  // is a live brush and not just some number.
  ASSERT_EQ(GetObjectW(brush, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
  ColourAnswer a = AskColours(parent_.hwnd(), texted.GetHwnd());
  EXPECT_EQ(a.brush, reinterpret_cast<LRESULT>(brush));
  EXPECT_EQ(a.text, RGB(255, 0, 0));
  EXPECT_EQ(a.bk, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(a.bkMode, OPAQUE);
  // A second text colour keeps the brush.
  EXPECT_EQ(texted.TextColor(RGB(0, 0, 255)), static_cast<std::int32_t>(RGB(255, 0, 0)));
  EXPECT_EQ(reinterpret_cast<HBRUSH>(texted.GetProp(props::kBackBrush.view())), brush);
  // "BackColor" -1: the stock null brush and a transparent background; the old brush is gone.
  EXPECT_EQ(texted.BackColor(-1), static_cast<std::int32_t>(GetSysColor(COLOR_BTNFACE)));
  // GetObjectType answers 0 for a handle that no longer names a GDI object. A brush that was
  // replaced but not deleted would still be reported as a brush here.
  EXPECT_EQ(GetObjectType(brush), 0u);
  a = AskColours(parent_.hwnd(), texted.GetHwnd());
  EXPECT_EQ(a.brush, reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
  EXPECT_EQ(a.bkMode, TRANSPARENT);
  EXPECT_EQ(a.text, RGB(0, 0, 255));
  // A label answers from creation on, with the button face.
  qvLabel label;
  ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"l", {10, 70}));
  a = AskColours(parent_.hwnd(), label.GetHwnd());
  // The label's brush must be its own: neither the parent's, which would mean the label left the
  // question to the parent, nor null.
  EXPECT_NE(a.brush, parentBrush);
  EXPECT_NE(a.brush, 0);
  EXPECT_EQ(a.bk, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(a.text, RGB(0, 0, 0));
  // Colour setters work without a window.
  qvEdit loose;
  // Before creation an edit box answers the button face like the other controls. The white checked
  // in CreationDefaults is there only once CreateW has run.
  EXPECT_EQ(loose.BackColor(RGB(1, 1, 1)), static_cast<std::int32_t>(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(loose.BackColor(), static_cast<std::int32_t>(RGB(1, 1, 1)));
}

// Painted pixels of a static control: its background and whether some text pixels have
// the wanted colour.
struct PaintCase {
  const char* name;
  // Runs after the window exists and before its pixels are read, so each row also shows that a
  // colour change reaches a control already on the parent.
  std::function<void(qvControl&)> setUp;
  bool label;
  COLORREF background;
  COLORREF text;
};

TEST_F(Controls, ColoursOnPaintedPixels) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const PaintCase cases[] = {
      {"defaults: the parent's brush, black text", [](qvControl&) {}, false, test::kParentColour, RGB(0, 0, 0)},
      {"text colour first: button-face brush", [](qvControl& c) { c.TextColor(RGB(255, 0, 0)); }, false, face,
       RGB(255, 0, 0)},
      {"background colour", [](qvControl& c) { c.BackColor(RGB(0, 0, 255)); c.TextColor(RGB(255, 255, 0)); },
       false, RGB(0, 0, 255), RGB(255, 255, 0)},
      {"transparent over the parent", [](qvControl& c) { c.BackColor(-1); c.TextColor(RGB(255, 255, 255)); }, false,
       test::kParentColour, RGB(255, 255, 255)},
      {"label: button face", [](qvControl&) {}, true, face, RGB(0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvLabel label;
    qvControl plain;
    // Binds to whichever of the two objects the row uses; the other one never gets a window. The
    // bare qvControl shows the parent's colour by default, while the label brings its own
    // background.
    qvControl& control = c.label ? static_cast<qvControl&>(label) : plain;
    if (c.label)
      ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"WWWWWW", {20, 20}, SIZE{120, 30}));
    else
      ASSERT_TRUE(plain.CreateControl(parent_.hwnd(), u"WWWWWW", {20, 20}, {120, 30}, 903, SS_LEFT, 0, u"Static"));
    c.setUp(control);
    test::Capture px = test::ReadPixels(control.GetHwnd());
    ASSERT_EQ(px.width, 120);
    EXPECT_EQ(px.at(115, 26), test::Rgb(c.background));  // a corner the text never reaches
    EXPECT_EQ(px.at(2, 26), test::Rgb(c.background));
    // A minimum of 11 matching pixels is asked for instead of an exact number, because glyph
    // shapes depend on how the system renders the font.
    EXPECT_GT(test::CountNear(px, c.text, 40), 10);
    DestroyWindow(control.GetHwnd());
  }
}

TEST_F(Controls, EditBackgroundIsWhiteOnPixels) {
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"", {20, 20}, SIZE{120, 24}));
  test::Capture px = test::ReadPixels(edit.GetHwnd());
  // Keeps the sample point inside the picture before width - 3 is used as a column. The box is
  // empty, so no glyph can cover that point.
  ASSERT_GT(px.width, 10);
  EXPECT_EQ(px.at(px.width - 3, px.height / 2), test::Rgb(RGB(255, 255, 255)));
}

TEST_F(Controls, ClickEventCarriesTheHandleAndIdentifier) {
  qvButton button;
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"go", {10, 10}));
  button.SetOnClick(&OnClickCb);
  // SendMessageW returns after the button has notified its parent, so g_clicks can be read at once
  // without pumping messages. The same holds for the other sent messages in this test.
  SendMessageW(button.GetHwnd(), BM_CLICK, 0, 0);
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].control, button.GetHwnd());
  EXPECT_EQ(g_clicks[0].id, button.GetControlId());
  // Enter delivered to the button clicks it once.
  g_clicks.clear();
  // Sent straight to the window procedure, so no message loop step gets to see the key first. The
  // 1 in lParam is the repeat count.
  SendMessageW(button.GetHwnd(), WM_KEYDOWN, VK_RETURN, 1);
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].id, button.GetControlId());
  // A label with SS_NOTIFY raises it too (STN_CLICKED is 0); a positive identifier.
  qvLabel label;
  ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"l", {10, 60}, std::nullopt, 31000));
  label.SetOnClick(&OnClickCb);
  g_clicks.clear();
  // WM_COMMAND carries 16 bits of the identifier. 31000 is below 32767, so it arrives unchanged
  // even when those bits are read as a signed number.
  SendMessageW(parent_.hwnd(), WM_COMMAND, MAKEWPARAM(31000, STN_CLICKED), reinterpret_cast<LPARAM>(label.GetHwnd()));
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].control, label.GetHwnd());
  EXPECT_EQ(g_clicks[0].id, 31000);
  // Without a callback the command is left to the parent.
  label.SetOnClick(nullptr);
  g_clicks.clear();
  SendMessageW(parent_.hwnd(), WM_COMMAND, MAKEWPARAM(31000, STN_CLICKED), reinterpret_cast<LPARAM>(label.GetHwnd()));
  EXPECT_TRUE(g_clicks.empty());
}

TEST_F(Controls, TextChangeOncePerChangeAlsoFromTheProgram) {
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"", {10, 10}, SIZE{150, 22}));
  edit.SetOnTextChange(&OnChangeCb);
  edit.TextW(u"one");
  ASSERT_EQ(g_changes.size(), 1u);
  EXPECT_EQ(g_changes[0].control, edit.GetHwnd());
  EXPECT_EQ(g_changes[0].id, edit.GetControlId());
  edit.AppendW(u" two");
  edit.Text("三");
  // Selecting raises no event. The four changes counted below are TextW, AppendW, Text and
  // ReplaceSelectionW. Text has just replaced everything with one character, so the selection 0 to
  // 1 covers it and the replacement leaves only "O".
  edit.SetSelection(0, 1);
  edit.ReplaceSelectionW(u"O");
  EXPECT_EQ(g_changes.size(), 4u);
  EXPECT_EQ(edit.TextW(), u"O");
  // The change notification is not consumed: OnClick never sees it.
  edit.SetOnClick(&OnClickCb);
  edit.TextW(u"x");
  EXPECT_EQ(g_changes.size(), 5u);
  EXPECT_TRUE(g_clicks.empty());
}

TEST_F(Controls, LongTextsAreSetAndReadWhole) {
  std::u16string longText(100000, u'a');
  // Every seventh character takes two bytes in GBK, which makes the two lengths differ: indices 0,
  // 7, ... 99995 are 14286 characters, so 100000 wide characters become 114286 bytes. A byte
  // buffer sized by the wide length would cut the ANSI form short.
  for (std::size_t i = 0; i < longText.size(); i += 7) longText[i] = u'汉';
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"", {10, 10}, SIZE{150, 22}, std::nullopt,
                           ES_AUTOHSCROLL | ES_MULTILINE));
  edit.MaxLength(200000);
  edit.TextW(longText);
  EXPECT_EQ(edit.TextW(), longText);
  EXPECT_EQ(edit.Text(), WideToAnsi(longText));
  qvButton button;
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"", {10, 40}));
  button.TextW(longText);
  EXPECT_EQ(button.TextW(), longText);
  qvLabel label;
  ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"", {10, 80}));
  EXPECT_EQ(label.TextW(longText), u"");
  EXPECT_EQ(label.TextW(), longText);
  // The GBK forms.
  label.Text("房间ID");
  EXPECT_EQ(label.TextW(), u"房间ID");
  EXPECT_EQ(label.Text(), "房间ID");
}

TEST_F(Controls, ButtonIconIsAPrivateCopy) {
  qvButton button;
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"i", {10, 10}));
  // Asking a button that has no icon yet gives an icon object with a null handle.
  GpIcon none = button.GetIcon();
  EXPECT_EQ(none.GetHandle(), nullptr);
  GpIcon icon;
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
  button.SetIcon(icon);
  EXPECT_TRUE(Style(button.GetHwnd()) & BS_ICON);
  auto stored = reinterpret_cast<HICON>(button.GetProp(props::kBtnIcon.view()));
  ASSERT_NE(stored, nullptr);
  // Three separate handles are in play: the caller's icon, the copy the button stores and shows,
  // and the copy GetIcon hands out. Each can therefore be destroyed without pulling the icon from
  // under the others.
  EXPECT_NE(stored, icon.GetHandle());
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(button.GetHwnd(), BM_GETIMAGE, IMAGE_ICON, 0)), stored);
  GpIcon out = button.GetIcon();
  ASSERT_NE(out.GetHandle(), nullptr);
  EXPECT_NE(out.GetHandle(), stored);
  ICONINFO info{};
  // Success shows that the stored copy is alive; the same call failing further down shows that it
  // was destroyed. GetIconInfo creates two bitmaps that belong to the caller, so they are deleted
  // here.
  ASSERT_TRUE(GetIconInfo(stored, &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  // Replacing destroys the previous copy; destroying the window destroys the last.
  button.SetIcon(icon);
  EXPECT_FALSE(GetIconInfo(stored, &info));
  stored = reinterpret_cast<HICON>(button.GetProp(props::kBtnIcon.view()));
  DestroyWindow(button.GetHwnd());
  EXPECT_EQ(button.GetProp(props::kBtnIcon.view()), 0);
  EXPECT_FALSE(GetIconInfo(stored, &info));
  // An icon object without a handle stores and shows a null copy.
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"i", {10, 10}));
  // The same wrapper got a new window after the old one was destroyed, so this also shows that no
  // icon is carried over from the first window.
  button.SetIcon(GpIcon());
  EXPECT_EQ(button.GetProp(props::kBtnIcon.view()), 0);
  EXPECT_EQ(button.GetIcon().GetHandle(), nullptr);
}

TEST_F(Controls, DefaultAndCancelRolesHoldReferencesOnTheRoot) {
  WindowRecord* root = parent_.wrapper().Record();
  qvButton a, b;
  ASSERT_TRUE(a.CreateW(parent_.hwnd(), u"a", {10, 10}));
  ASSERT_TRUE(b.CreateW(parent_.hwnd(), u"b", {100, 10}));
  // The counts right after creation serve as the base, so the test does not depend on how many
  // references a live control holds by itself.
  const long aRefs = a.RefCount(), bRefs = b.RefCount();
  EXPECT_FALSE(a.DefaultButton(true));
  // The root keeps a raw record pointer together with one counted reference. Whoever changes this
  // slot must release the reference of the record that leaves it, or the counts below drift.
  EXPECT_EQ(root->Get(props::kDefaultButton), reinterpret_cast<std::intptr_t>(a.Record()));
  EXPECT_EQ(a.RefCount(), aRefs + 1);
  EXPECT_TRUE(Style(a.GetHwnd()) & BS_DEFPUSHBUTTON);
  EXPECT_TRUE(a.DefaultButton());
  // B after A: the root holds B only; A keeps its style bit.
  EXPECT_FALSE(b.DefaultButton(true));
  EXPECT_EQ(root->Get(props::kDefaultButton), reinterpret_cast<std::intptr_t>(b.Record()));
  EXPECT_EQ(a.RefCount(), aRefs);
  EXPECT_EQ(b.RefCount(), bRefs + 1);
  EXPECT_TRUE(Style(a.GetHwnd()) & BS_DEFPUSHBUTTON);
  // Making B the default again does not free it.
  b.DefaultButton(true);
  // The new reference replaces the old one, so the count stays at bRefs + 1. Repeated calls must
  // neither add up nor drop the record the root points to.
  EXPECT_EQ(b.RefCount(), bRefs + 1);
  // Clearing the flag on A (not the default) leaves the window without a default.
  EXPECT_TRUE(a.DefaultButton(false));
  // Clearing works on the root's slot whoever fills it: A's call removes B and releases B's
  // reference. Code that clears the flag on one button can thus take the default role from
  // another.
  EXPECT_EQ(root->Get(props::kDefaultButton), 0);
  EXPECT_EQ(b.RefCount(), bRefs);
  EXPECT_FALSE(Style(a.GetHwnd()) & BS_DEFPUSHBUTTON);

  EXPECT_FALSE(a.CancelButton(true));
  EXPECT_EQ(root->Get(props::kCancelButton), reinterpret_cast<std::intptr_t>(a.Record()));
  EXPECT_TRUE(a.CancelButton());
  // The answer is b's own previous flag, which was never set. The call still empties the slot that
  // a held, as with the default role.
  EXPECT_TRUE(b.CancelButton(false) == false);
  EXPECT_EQ(root->Get(props::kCancelButton), 0);
  EXPECT_EQ(a.RefCount(), aRefs);
  EXPECT_TRUE(a.CancelButton());  // its own flag stays

  // Without a window only the own flag changes.
  qvButton loose;
  EXPECT_FALSE(loose.CancelButton(true));
  EXPECT_TRUE(loose.CancelButton());
  EXPECT_FALSE(loose.DefaultButton(true));
  // A button without a window has no root to register with, so both slots of this parent stay
  // empty.
  EXPECT_EQ(root->Get(props::kCancelButton), 0);
  EXPECT_EQ(root->Get(props::kDefaultButton), 0);
}

// Setting the state from the program does not clear the partner, so both buttons can be checked at
// once. Exclusion within the group comes with a click, as the last step shows.
TEST_F(Controls, RadioCheckedTouchesOnlyItself) {
  qvRadio a, b;
  ASSERT_TRUE(a.CreateW(parent_.hwnd(), u"a", {10, 10}));
  ASSERT_TRUE(b.CreateW(parent_.hwnd(), u"b", {100, 10}));
  EXPECT_FALSE(a.Checked(true));
  EXPECT_FALSE(b.Checked(true));
  EXPECT_TRUE(a.Checked());
  EXPECT_TRUE(b.Checked());
  EXPECT_EQ(SendMessageW(a.GetHwnd(), BM_GETCHECK, 0, 0), BST_CHECKED);
  a.Checked(false);
  EXPECT_EQ(SendMessageW(a.GetHwnd(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(b.Checked());
  // Not automatic: BM_CLICK outside the framework group logic would not check it; ours does.
  SendMessageW(a.GetHwnd(), BM_CLICK, 0, 0);
  EXPECT_TRUE(a.Checked());
  EXPECT_FALSE(b.Checked());
}

TEST_F(Controls, LabelStyles) {
  struct Case {
    // No value and 0 differ: no value picks the default style, while 0 is a style with no bits. So
    // a label without a value gets SS_CENTERIMAGE, one given 0 does not, and SS_NOTIFY is added in
    // every row.
    std::optional<DWORD> style;
    DWORD expected;
  };
  const Case cases[] = {{std::nullopt, SS_CENTERIMAGE | SS_NOTIFY}, {SS_CENTER, SS_CENTER | SS_NOTIFY},
                        {0, SS_NOTIFY}};
  for (const auto& c : cases) {
    qvLabel label;
    ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"l", {10, 10}, std::nullopt, std::nullopt, c.style));
    // The low 16 bits hold the bits that belong to the window class, such as SS_ and BS_. The mask
    // leaves out the general WS_ bits above them.
    EXPECT_EQ(Style(label.GetHwnd()) & 0xFFFFu, c.expected);
    DestroyWindow(label.GetHwnd());
  }
  struct ButtonCase {
    std::optional<DWORD> style;
    DWORD expected;
  };
  // A given style replaces the button's default and is not added to it: with 0 or BS_CENTER the
  // button is no longer a tab stop. A caller who passes a style must include WS_TABSTOP to keep
  // it.
  const ButtonCase buttons[] = {{std::nullopt, WS_TABSTOP}, {0, 0}, {BS_CENTER, BS_CENTER}};
  for (const auto& c : buttons) {
    qvButton button;
    ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"b", {10, 10}, std::nullopt, std::nullopt, c.style));
    EXPECT_EQ(Style(button.GetHwnd()) & (WS_TABSTOP | 0xFFFFu), c.expected);
    DestroyWindow(button.GetHwnd());
  }
  qvRadio radio;
  ASSERT_TRUE(radio.CreateW(parent_.hwnd(), u"r", {10, 10}, std::nullopt, std::nullopt, WS_GROUP));
  // The radio button, in contrast, keeps BS_RADIOBUTTON whatever style is given, and it does not
  // become a tab stop by itself.
  EXPECT_EQ(Style(radio.GetHwnd()) & (WS_GROUP | WS_TABSTOP | 0xFFFFu), static_cast<DWORD>(WS_GROUP | BS_RADIOBUTTON));
}

// Paint and erase messages share one list in order of arrival, so comparing it with a single
// WM_PAINT also proves that no erase took place.
std::vector<UINT> g_labelMessages;
EventResult SeePaintMessages(HWND, UINT message, WPARAM, LPARAM, int*) {
  if (message == WM_PAINT || message == WM_ERASEBKGND) g_labelMessages.push_back(message);
  return 0;
}

TEST_F(Controls, LabelResizeRepaintsWithoutErasing) {
  qvLabel label;
  ASSERT_TRUE(label.CreateW(parent_.hwnd(), u"centred", {10, 10}, SIZE{100, 30}));
  HWND w = label.GetHwnd();
  // Flushes the first paint and then empties the update region, so that whatever is found invalid
  // later was invalidated by the WM_SIZE below. The callback is installed after this, which keeps
  // the first paint out of the list.
  UpdateWindow(w);
  ValidateRect(w, nullptr);
  label.OnWndMsg(&SeePaintMessages);
  g_labelMessages.clear();
  // Sent by hand with the size the label already has. The window manager moves nothing and
  // invalidates nothing, so the update rectangle of 100 by 30 comes from the label's own handler.
  SendMessageW(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 30));
  RECT update{};
  // FALSE asks for the rectangle without erasing; TRUE could itself send the erase message that
  // the test must not see.
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(update.right, 100);
  EXPECT_EQ(update.bottom, 30);
  UpdateWindow(w);
  EXPECT_EQ(g_labelMessages, std::vector<UINT>{WM_PAINT});
}

// Gives the box a font whose line is 14 pixels high, measured as the box measures it.
UniqueHfont SetFourteenPixelFont(HWND box) {
  // A window does not own the font sent with WM_SETFONT, so the font is returned and the caller
  // must keep it until the box is destroyed. The positive height 14 asks for the height of the
  // whole line and not just of the letters.
  UniqueHfont font(CreateFontW(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  WindowDc dc(box);
  SelectGuard select(dc.get(), font.get());
  RECT m{};
  // DT_CALCRECT draws nothing and grows the empty rectangle to the size of the text, which gives
  // the line height.
  DrawTextA(dc.get(), "ky", 2, &m, DT_CALCRECT);
  EXPECT_EQ(m.bottom - m.top, 14);
  return font;
}

TEST_F(Controls, VerticalCentring) {
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"centre", {10, 10}, SIZE{120, 40}));
  HWND w = edit.GetHwnd();
  UniqueHfont font = SetFourteenPixelFont(w);
  // The helper returns a value and so cannot use a fatal assertion. Every number below assumes a
  // line of 14 pixels, so the test stops here if the helper recorded another height.
  ASSERT_FALSE(HasFailure());
  RECT normal{};
  GetClientRect(w, &normal);
  ASSERT_EQ(normal.bottom, 36);  // 2-pixel client edges
  EXPECT_FALSE(edit.VCenter());
  // The setter answers true here and also for VCenter(false) further down. The result is therefore
  // not the previous state, unlike that of Border or Checked.
  EXPECT_TRUE(edit.VCenter(true));
  EXPECT_TRUE(edit.VCenter());
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.bottom - client.top, 14);
  EXPECT_EQ(client.right, 116);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  RECT outer{};
  GetWindowRect(w, &outer);
  // The gap is taken from the whole window height: (40 - 14) / 2 = 13. The text line runs from 13
  // to 27, which leaves 13 pixels below it as well.
  EXPECT_EQ(origin.y - outer.top, 13);  // gap
  EXPECT_EQ(origin.y - outer.top + client.bottom, 27);
  EXPECT_EQ(origin.x - outer.left, 2);
  EXPECT_EQ(edit.GetProp("uiCX"), 2);
  EXPECT_EQ(edit.GetProp("uiCY"), 2);
  // These properties hold addresses of rectangles that live as long as the window, so the pointers
  // must not be used after DestroyWindow.
  auto* top = reinterpret_cast<const RECT*>(edit.GetProp("rectNCTop"));
  auto* bottom = reinterpret_cast<const RECT*>(edit.GetProp("rectNCBottom"));
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  // The bands are in window coordinates and fill the space between the 2-pixel edge and the text
  // line: 2 to 13 above and 27 to 38 below. Their right side is the full window width of 120, not
  // 118.
  EXPECT_EQ((std::vector<LONG>{top->left, top->top, top->right, top->bottom}), (std::vector<LONG>{2, 2, 120, 13}));
  EXPECT_EQ((std::vector<LONG>{bottom->left, bottom->top, bottom->right, bottom->bottom}),
            (std::vector<LONG>{2, 27, 120, 38}));
  // WM_NCCALCSIZE itself: the proposed rectangle shrinks by the gap and the edges.
  RECT proposed{100, 200, 220, 240};
  NCCALCSIZE_PARAMS params{};
  params.rgrc[0] = proposed;
  EXPECT_EQ(SendMessageW(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params)), 0);
  EXPECT_EQ((std::vector<LONG>{params.rgrc[0].left, params.rgrc[0].top, params.rgrc[0].right, params.rgrc[0].bottom}),
            (std::vector<LONG>{102, 213, 218, 227}));
  // The bands are painted in the window colour.
  test::Capture px = test::ReadPixels(parent_.hwnd());
  POINT inParent{0, 0};
  MapWindowPoints(w, parent_.hwnd(), &inParent, 1);  // client origin of the box
  // The band above the text is 11 pixels high (13 minus the 2-pixel edge), so 6 pixels above the
  // client area is near its middle. The next check does the same below the 14-pixel line.
  EXPECT_EQ(px.at(inParent.x + 60, inParent.y - 6), test::Rgb(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(px.at(inParent.x + 60, inParent.y + 14 + 6), test::Rgb(GetSysColor(COLOR_WINDOW)));
  // Move follows a new height.
  edit.Move(std::nullopt, std::nullopt, std::nullopt, 60);
  // ClientToScreen converts the point in place, so it must go back to 0, 0 before each use or the
  // previous result would be added in.
  ClientToScreen(w, &(origin = POINT{0, 0}));
  GetWindowRect(w, &outer);
  EXPECT_EQ(origin.y - outer.top, 23);
  // Off: the normal client area again.
  EXPECT_TRUE(edit.VCenter(false));
  GetClientRect(w, &client);
  EXPECT_EQ(client.bottom, 56);
  EXPECT_EQ(client.right, 116);
  ClientToScreen(w, &(origin = POINT{0, 0}));
  EXPECT_EQ(origin.y - outer.top, 2);
  // The blocks go with the window.
  DestroyWindow(w);
  EXPECT_EQ(edit.GetProp("rectNCTop"), 0);
  EXPECT_EQ(edit.GetProp("rectNCBottom"), 0);
}

// A box lower than its text line: the gap is 0, so the client area stays inside the window.
TEST_F(Controls, VerticalCentringOnABoxLowerThanALine) {
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"low", {10, 10}, SIZE{120, 8}));
  HWND w = edit.GetHwnd();
  UniqueHfont font = SetFourteenPixelFont(w);
  // (8 - 14) / 2 would be -3 and push the client area out of the window. With the gap held at 0
  // the client takes the full height of 8, from 200 to 208 in the message below, while the sides
  // still lose 2 pixels each.
  EXPECT_TRUE(edit.VCenter(true));
  RECT client{}, outer{};
  GetClientRect(w, &client);
  GetWindowRect(w, &outer);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(origin.y - outer.top, 0);
  EXPECT_EQ(client.bottom - client.top, outer.bottom - outer.top);
  EXPECT_EQ(origin.x - outer.left, 2);
  EXPECT_EQ(client.right, 116);
  RECT proposed{100, 200, 220, 208};
  NCCALCSIZE_PARAMS params{};
  params.rgrc[0] = proposed;
  SendMessageW(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
  EXPECT_EQ((std::vector<LONG>{params.rgrc[0].left, params.rgrc[0].top, params.rgrc[0].right, params.rgrc[0].bottom}),
            (std::vector<LONG>{102, 200, 218, 208}));
  DestroyWindow(w);
}

// Lines longer than the 65,535 units EM_GETLINE's size word can name are read whole.
TEST_F(Controls, LongLinesAreReadWhole) {
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"", {10, 10}, SIZE{200, 120}, std::nullopt,
                           ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL));
  edit.MaxLength(0);
  // The lengths lie on both sides of the 16-bit limit. Cut to 16 bits, 65536 and 131072 would
  // become 0 and 70000 would become 4464, so a length that passes through a word shows up at once.
  for (int length : {65534, 65535, 65536, 70000, 131072}) {
    SCOPED_TRACE(length);
    std::u16string line;
    // The repeating alphabet with a final Z lets the comparison catch a line that is shifted or
    // loses its last character, which a run of equal letters would hide.
    for (int i = 0; i < length; ++i) line.push_back(static_cast<char16_t>(u'a' + i % 26));
    line.back() = u'Z';
    edit.TextW(u"first\r\n" + line + u"\r\nlast");
    ASSERT_EQ(edit.LineLength(1), length);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of up to 131072
    // characters.
    EXPECT_TRUE(edit.GetLineW(1) == line);
    EXPECT_EQ(edit.GetLineW(2), u"last");
    EXPECT_EQ(edit.GetLine(1).size(), static_cast<std::size_t>(length));
  }
  DestroyWindow(edit.GetHwnd());
}

TEST_F(Controls, FlatEditOperations) {
  qvEdit edit;
  ASSERT_TRUE(edit.CreateW(parent_.hwnd(), u"", {10, 10}, SIZE{200, 120}, std::nullopt,
                           ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL));
  // Each line break counts as two characters, so the lines start at 0, 7, 13 and 15, and the whole
  // text is 26 characters long.
  edit.TextW(u"alpha\r\nbeta\r\n\r\ngamma delta");
  EXPECT_EQ(edit.LineCount(), 4);
  EXPECT_EQ(edit.GetLineW(0), u"alpha");
  EXPECT_EQ(edit.GetLineW(1), u"beta");
  EXPECT_EQ(edit.GetLineW(2), u"");
  EXPECT_EQ(edit.GetLine(3), "gamma delta");
  EXPECT_EQ(edit.LineLength(3), 11);
  EXPECT_EQ(edit.LineIndex(1), 7);
  EXPECT_EQ(edit.LineFromChar(8), 1);
  edit.SetSelection(9, 11);
  int s = 0, e = 0;
  edit.GetSelection(s, e);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(e, 11);
  int line = -1, column = -1;
  edit.CaretLineColumn(line, column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(edit.LineIndex(), 7);  // the caret's line
  // With a single argument the selection runs from there to the end of the text, here from 0 to
  // 26.
  edit.SetSelection(0);
  edit.GetSelection(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, static_cast<int>(GetWindowTextLengthW(edit.GetHwnd())));
  POINT p = edit.PosFromChar(7);
  // One pixel right and down from the character's corner lies inside its cell, so the position
  // maps back to the same index.
  EXPECT_EQ(edit.CharFromPos(p.x + 1, p.y + 1), 7);
  // Undo, modified flag, read-only, limits.
  edit.SetModified(false);
  EXPECT_FALSE(edit.Modified());
  // Empties the undo buffer first, so that CanUndo below can only come from the replacement that
  // follows.
  edit.EmptyUndoBuffer();
  EXPECT_FALSE(edit.CanUndo());
  edit.SetSelection(0, 0);
  edit.ReplaceSelectionW(u"X");
  EXPECT_TRUE(edit.CanUndo());
  edit.Undo();
  EXPECT_EQ(edit.GetLineW(0), u"alpha");
  // Called without an argument this switches read-only on; it is not a getter like Modified() or
  // VCenter(). It has to be switched off again before the editing steps below.
  EXPECT_TRUE(edit.ReadOnly());
  EXPECT_TRUE(GetWindowLongW(edit.GetHwnd(), GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(edit.ReadOnly(false));
  EXPECT_FALSE(GetWindowLongW(edit.GetHwnd(), GWL_STYLE) & ES_READONLY);
  // The limit applies to what is typed or pasted. The five characters pasted below fit, and the
  // 243 characters set later with TextW are not cut by it.
  edit.MaxLength(50);
  EXPECT_EQ(edit.MaxLength(), 50);
  // Clipboard.
  edit.SetSelection(0, 5);
  // Uses the system clipboard, so whatever was on it is replaced. Cut leaves the caret at 0 and
  // Paste puts the word back there. In the second round Clear deletes without touching the
  // clipboard, so the word must come from Copy.
  edit.Cut();
  EXPECT_EQ(edit.GetLineW(0), u"");
  edit.Paste();
  EXPECT_EQ(edit.GetLineW(0), u"alpha");
  edit.SetSelection(0, 5);
  edit.Copy();
  edit.Clear();
  EXPECT_EQ(edit.GetLineW(0), u"");
  edit.Paste();
  EXPECT_EQ(edit.GetLineW(0), u"alpha");
  // Password character (a single-line box).
  qvEdit secret;
  ASSERT_TRUE(secret.CreateW(parent_.hwnd(), u"pw", {10, 140}));
  EXPECT_EQ(secret.PasswordCharW(), u"");
  // Only the first character of the string becomes the mask.
  secret.SetPasswordCharW(u"*x");
  EXPECT_EQ(secret.PasswordCharW(), u"*");
  secret.SetPasswordChar("●");
  EXPECT_EQ(secret.PasswordCharW(), u"●");
  EXPECT_EQ(secret.PasswordChar(), "●");
  secret.SetPasswordCharW(u"");
  EXPECT_EQ(secret.PasswordCharW(), u"");
  // Formatting rectangle, and WindowRect answering it.
  RECT r = edit.WindowRect();
  EXPECT_GT(r.right, r.left);
  RECT narrow{4, 4, 100, 60};
  edit.SetFormattingRect(narrow);
  RECT before = r;
  r = edit.WindowRect();  // the control keeps its margins inside the given rectangle
  EXPECT_GE(r.left, 4);
  EXPECT_LE(r.left, 8);
  EXPECT_LE(r.right, 100);
  EXPECT_GE(r.right, 94);
  EXPECT_LT(r.right, before.right);
  // Scrolling: put the caret on the last line of a long text.
  std::u16string many;
  for (int i = 0; i < 40; ++i) many += u"line\r\n";
  edit.TextW(many + u"end");
  const int line20 = edit.LineIndex(20);
  edit.SetSelection(line20 + 2, line20 + 2);
  edit.ScrollLines(0, -100);
  ASSERT_EQ(edit.FirstVisibleLine(), 0);
  EXPECT_TRUE(edit.ScrollToCaret());
  EXPECT_EQ(edit.FirstVisibleLine(), 20);  // the caret's line on top
  EXPECT_TRUE(edit.ScrollLines(0, -5));
  EXPECT_EQ(edit.FirstVisibleLine(), 15);
}

TEST_F(Controls, WindowRegionIsOwnedAndApplied) {
  qvButton button;
  ASSERT_TRUE(button.CreateW(parent_.hwnd(), u"r", {10, 10}, SIZE{80, 40}));
  GpRegion region;
  ASSERT_TRUE(region.CreateFromRect({0, 0, 30, 20}));
  button.SetWindowRegion(&region);
  auto stored = reinterpret_cast<HRGN>(button.GetProp(props::kWindowRgn.view()));
  ASSERT_NE(stored, nullptr);
  // The region is read back only after a forced repaint; nothing is checked about the window's
  // shape before that.
  InvalidateRect(button.GetHwnd(), nullptr, TRUE);
  UpdateWindow(button.GetHwnd());
  // GetWindowRgn copies into a region that must already exist, so an empty one is made for it. It
  // belongs to the test and is deleted below.
  HRGN applied = CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(GetWindowRgn(button.GetHwnd(), applied), ERROR);
  RECT box{};
  GetRgnBox(applied, &box);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 20);
  DeleteObject(applied);
  button.SetWindowRegion();
  EXPECT_EQ(GetObjectType(stored), 0u);
  EXPECT_EQ(button.GetProp(props::kWindowRgn.view()), 0);
  // The region object can be used a second time, so the first call did not take it away from the
  // caller; the control deletes only the handle it stored.
  button.SetWindowRegion(&region);
  stored = reinterpret_cast<HRGN>(button.GetProp(props::kWindowRgn.view()));
  DestroyWindow(button.GetHwnd());
  EXPECT_EQ(GetObjectType(stored), 0u);
}

WPARAM g_fontSent = 0;
// Starts at -1 so that the expected 0 shows that WM_SETFONT really arrived with redrawing off.
LPARAM g_fontRedraw = -1;
EventResult SeeFont(HWND, UINT message, WPARAM wParam, LPARAM lParam, int*) {
  if (message == WM_SETFONT) {
    g_fontSent = wParam;
    g_fontRedraw = lParam;
  }
  return 0;
}

TEST_F(Controls, CreateNativeOnAClassThatBindsTheRecord) {
  const wchar_t* cls = test::BindingClass();
  const std::u16string className(cls, cls + wcslen(cls));
  qvControl control;
  control.Border(3);
  // Border kind and callback are set before there is a window. Both must take effect during
  // creation: the edge in the extended style, and the callback in time to see the font message.
  control.OnWndMsg(&SeeFont);
  ASSERT_TRUE(control.CreateNative(parent_.hwnd(), u"native", {4, 4}, {60, 20}, 42, WS_TABSTOP, 0, className));
  HWND w = control.GetHwnd();
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(GetParent(w), parent_.hwnd());
  // WS_CLIPCHILDREN is masked out, so the check does not depend on whether creation sets it.
  EXPECT_EQ(Style(w) & ~static_cast<DWORD>(WS_CLIPCHILDREN),
            static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP));
  EXPECT_EQ(ExStyle(w) & WS_EX_STATICEDGE, static_cast<DWORD>(WS_EX_STATICEDGE));
  EXPECT_EQ(GetDlgCtrlID(w), 42);
  EXPECT_EQ(g_fontSent, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)));
  EXPECT_EQ(g_fontRedraw, 0);
  EXPECT_FALSE(control.CreateNative(parent_.hwnd(), u"again", {4, 4}, {60, 20}, 43, 0, 0, className));
  EXPECT_EQ(control.GetHwnd(), w);
  EXPECT_EQ(TextOf(w), u"native");
}

TEST_F(Controls, AttachDialogItem) {
  // For a child window the menu argument of CreateWindowExW is the identifier, here 77. The button
  // is made without any wrapper, as a dialog would make it.
  HWND item = CreateWindowExW(0, L"Button", L"item", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, parent_.hwnd(),
                              reinterpret_cast<HMENU>(77), nullptr, nullptr);
  qvButton button;
  // An identifier no child has is refused and leaves the wrapper free, so the next call can still
  // attach it.
  EXPECT_FALSE(button.AttachDialogItem(parent_.hwnd(), 78));
  EXPECT_TRUE(button.AttachDialogItem(parent_.hwnd(), 77, true));
  EXPECT_EQ(button.GetHwnd(), item);
  // CreateWindowExW gives a button no font of its own, so the one found here was set by the attach
  // call.
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
  button.SetOnClick(&OnClickCb);
  SendMessageW(item, BM_CLICK, 0, 0);
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].id, 77);
}

}  // namespace
}  // namespace quelvo

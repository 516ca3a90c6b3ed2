// The thin window operations, checked against what the window manager reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BaseTestSupport.h"
#include "UiTestSupport.h"
#include "gfx/GpFont.h"
#include "gfx/GpIcon.h"
#include "tests/gfx/GdiplusEnvironment.h"
#include "gfx/GpBitmap.h"
#include "gfx/GpRegion.h"
#include "gfx/qvMenu.h"
#include "ui/qvWindow.h"
#include "ui/qvWindowBase.h"

namespace quelvo {
namespace {

using test::TestWindow;

// The window rectangle as the system reports it, in the parent's client coordinates.
RECT SystemRectInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // GetParent answers the owner for an owned popup, so the WS_CHILD test is needed too. Without it
  // a popup's screen position would be shifted into its owner's client area. The mapping treats
  // the rectangle as two points, its top left and bottom right corners.
  if (HWND parent = GetParent(window); parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Gives a test a fresh parent at (40, 40) sized 500 x 400 and a child inside it at (30, 40) sized
// 100 x 50. The expected numbers in the tests below are derived from these values, so changing
// them here breaks those tests.
class WindowBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent.Make({40, 40}, {500, 400}));
    ASSERT_TRUE(child.Make({30, 40}, {100, 50}, parent.GetHwnd()));
  }
  void TearDown() override {
    // Destroying the parent destroys the child with it. This runs before the two wrappers are
    // destructed, so they outlive their windows.
    DestroyWindow(parent.GetHwnd());
    test::PumpAll();
  }
  TestWindow parent, child;
};

// An empty optional stands for an argument left out of the Move call. The expected rectangle holds
// edges, not sizes: width 220 at x 30 gives a right edge of 250.
struct MoveCase {
  std::optional<int> x, y, w, h;
  RECT expected;  // in the parent's client area
};

TEST_F(WindowBase, MoveKeepsWhatIsOmittedInParentCoordinates) {
  const MoveCase cases[] = {
      {{}, {}, 220, {}, {30, 40, 250, 90}},          // only the width: x, y, height kept
      {15, {}, {}, {}, {15, 40, 115, 90}},           // only x
      {{}, 70, {}, 33, {30, 70, 130, 103}},          // y and height
      {1, 2, 3, 4, {1, 2, 4, 6}},                    // everything
      {{}, {}, {}, {}, {30, 40, 130, 90}},           // nothing: stays
  };
  for (const auto& c : cases) {
    // Puts the child back with the raw call, so a case does not start from where the previous one
    // left it and "kept" values are always 30, 40, 100 and 50.
    ASSERT_TRUE(MoveWindow(child.GetHwnd(), 30, 40, 100, 50, TRUE));
    EXPECT_TRUE(child.Move(c.x, c.y, c.w, c.h));
    // Read from the system rather than through the wrapper's getters, so an error shared by Move
    // and the getters cannot cancel out.
    const RECT r = SystemRectInParent(child.GetHwnd());
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(WindowBase, EdgeGettersAndSettersWorkInParentCoordinates) {
  EXPECT_EQ(child.Left(), 30);
  EXPECT_EQ(child.Top(), 40);
  EXPECT_EQ(child.Width(), 100);
  EXPECT_EQ(child.Height(), 50);
  // The setter answers the MoveWindow result (true), not the previous value (30).
  EXPECT_EQ(child.Left(100), true);
  EXPECT_EQ(SystemRectInParent(child.GetHwnd()).left, 100);
  // The right edge follows the left one, 100 + 100 = 200: setting Left moves the window and does
  // not resize it.
  EXPECT_EQ(SystemRectInParent(child.GetHwnd()).right, 200);
  EXPECT_TRUE(child.Top(7));
  EXPECT_TRUE(child.Width(60));
  EXPECT_TRUE(child.Height(20));
  // The setters add up, each keeping what the earlier ones set: left stays 100, top is 7, right is
  // 100 + 60 = 160 and bottom is 7 + 20 = 27.
  const RECT r = SystemRectInParent(child.GetHwnd());
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 7);
  EXPECT_EQ(r.right, 160);
  EXPECT_EQ(r.bottom, 27);
  // SetPosition has to keep the size and SetSize the position. Together they leave (5, 6) with 70
  // x 80, hence the bottom edge 6 + 80 = 86 below.
  EXPECT_TRUE(child.SetPosition({5, 6}));
  EXPECT_TRUE(child.SetSize({70, 80}));
  const POINT p = child.GetPosition();
  const SIZE s = child.GetSize();
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  EXPECT_EQ(s.cx, 70);
  EXPECT_EQ(s.cy, 80);
  const RECT w = child.WindowRect();
  EXPECT_EQ(w.left, 5);
  EXPECT_EQ(w.bottom, 86);
  const RECT client = child.ClientRect();
  // A client rectangle starts at (0, 0), so its right and bottom are the client width and height.
  // They are compared with the system's answer instead of fixed numbers, which would depend on the
  // frame.
  RECT sys{};
  GetClientRect(child.GetHwnd(), &sys);
  EXPECT_EQ(child.ClientWidth(), sys.right);
  EXPECT_EQ(child.ClientHeight(), sys.bottom);
  EXPECT_EQ(client.right, sys.right);
}

TEST_F(WindowBase, TopLevelWindowsUseScreenCoordinatesOwnedOrNot) {
  TestWindow owned;
  // An owned popup: GetParent answers the owner, yet its position is on the screen.
  ASSERT_TRUE(owned.CreateNative(parent.GetHwnd(), u"owned", {120, 130}, {90, 60}, 0, WS_POPUP | WS_VISIBLE, 0,
                                 u"QvBaseTest"));
  // Confirms the precondition of the test: code that relied on GetParent alone would take this
  // popup for a child and convert its position.
  EXPECT_EQ(GetParent(owned.GetHwnd()), parent.GetHwnd());
  EXPECT_EQ(owned.Left(), 120);
  EXPECT_EQ(owned.Top(), 130);
  // Only the width is given, so Move must read the position and write it back. Treating it as
  // relative to the owner would shift the popup; here left stays 120 and right becomes 120 + 50 =
  // 170.
  EXPECT_TRUE(owned.Move({}, {}, 50));
  RECT r{};
  GetWindowRect(owned.GetHwnd(), &r);
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 130);
  EXPECT_EQ(r.right, 170);
  EXPECT_EQ(parent.Left(), 40);
  // The wrapper is local and ends before TearDown, which would otherwise be what destroys this
  // window along with its owner.
  DestroyWindow(owned.GetHwnd());
}

TEST_F(WindowBase, ZOrderPlacesAmongSiblings) {
  TestWindow second;
  ASSERT_TRUE(second.Make({10, 10}, {40, 40}, parent.GetHwnd()));
  HWND a = child.GetHwnd(), b = second.GetHwnd();
  // GW_CHILD answers the child at the top of the Z order, so this tells which of the two siblings
  // is in front.
  auto top = [&] { return GetWindow(parent.GetHwnd(), GW_CHILD); };
  ASSERT_TRUE(SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  ASSERT_EQ(top(), b);
  // Place 1 brings the child to the top and 2 leaves its sibling there. The values 7, 0 and -3 act
  // like 1 on a child window.
  struct Case {
    int place;
    HWND expectedTop;
  } cases[] = {{1, a}, {2, b}, {7, a}, {0, a}, {-3, a}};
  for (const auto& c : cases) {
    // Raises the sibling again before the call. Otherwise a case expecting the child on top could
    // pass on the previous case's result.
    ASSERT_TRUE(SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(child.SetZOrder(c.place)) << c.place;
    EXPECT_EQ(top(), c.expectedTop) << c.place;
  }
  EXPECT_TRUE(child.SetZOrder());
  EXPECT_EQ(top(), a);
  // Topmost and back, on a top-level window.
  EXPECT_TRUE(parent.SetZOrder(3));
  // Place 3 sets the topmost state and 4 takes it away; the extended style bit is where the system
  // reports it.
  EXPECT_TRUE(GetWindowLongW(parent.GetHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(parent.SetZOrder(4));
  EXPECT_FALSE(GetWindowLongW(parent.GetHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(WindowBase, VisibleAndDisabledAnswerThePreviousState) {
  EXPECT_TRUE(child.Visible());
  EXPECT_TRUE(child.Visible(false));  // was visible
  // IsWindowVisible also depends on the ancestors, so the checks for true in this test need the
  // fixture's parent to be visible.
  EXPECT_FALSE(IsWindowVisible(child.GetHwnd()));
  EXPECT_FALSE(child.Visible(true));  // was hidden
  EXPECT_TRUE(IsWindowVisible(child.GetHwnd()));
  // A double negative: Show must answer true here, because like ShowWindow it reports whether the
  // window was visible before the call.
  EXPECT_FALSE(child.Show(SW_HIDE) == false);  // it was visible
  EXPECT_FALSE(child.Show());                  // it was hidden
  EXPECT_TRUE(IsWindowVisible(child.GetHwnd()));

  EXPECT_FALSE(child.Disabled());
  EXPECT_FALSE(child.Disabled(true));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(child.GetHwnd()));
  // Without an argument Disabled only reads the state. With one it sets the state and answers the
  // earlier one, so enabling a disabled window answers true.
  EXPECT_TRUE(child.Disabled());
  EXPECT_TRUE(child.Disabled(true));  // was disabled already
  EXPECT_TRUE(child.Disabled(false));
  EXPECT_TRUE(IsWindowEnabled(child.GetHwnd()));
}

TEST_F(WindowBase, StyleSettersWriteAndAnswerThePreviousWord) {
  HWND w = child.GetHwnd();
  // Taken with the raw call before any change, as the reference for the previous words the setters
  // answer.
  const DWORD before = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE));
  EXPECT_EQ(child.GetStyle(), before);
  EXPECT_EQ(child.AddStyle(WS_BORDER), before);
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_BORDER);
  // The answer is the word before the removal, so it still contains the border that AddStyle put
  // in.
  EXPECT_EQ(child.RemoveStyle(WS_BORDER), before | WS_BORDER);
  EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & WS_BORDER);
  EXPECT_EQ(child.SetStyle(before | WS_TABSTOP), before);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)), before | WS_TABSTOP);

  const DWORD ex = static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE));
  EXPECT_EQ(child.AddExStyle(WS_EX_CLIENTEDGE), ex);
  EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  // The frame was refreshed: the client area shrank by the new edge.
  RECT client{};
  GetClientRect(w, &client);
  // Windows keeps the old client area after a bare style write until it is told that the frame
  // changed. The smaller width therefore shows that AddExStyle does this as well.
  EXPECT_LT(client.right, 100);
  EXPECT_EQ(child.RemoveExStyle(WS_EX_CLIENTEDGE), ex | WS_EX_CLIENTEDGE);
  EXPECT_EQ(child.GetExStyle(), static_cast<DWORD>(GetWindowLongW(w, GWL_EXSTYLE)));
  EXPECT_EQ(child.SetExStyle(ex), ex);
}

TEST_F(WindowBase, TextInBothForms) {
  EXPECT_TRUE(child.SetText("中文标题"));
  wchar_t buffer[64]{};
  GetWindowTextW(child.GetHwnd(), buffer, 64);
  EXPECT_EQ(std::wstring(buffer), L"中文标题");
  EXPECT_EQ(child.GetText(), "中文标题");
  // The length counts characters of the wide text, not bytes: four Chinese characters give 4,
  // although each takes more than one byte in the byte form.
  EXPECT_EQ(child.TextLength(), 4);
  EXPECT_TRUE(child.SetTextWide(u"wide \u00e9"));
  EXPECT_EQ(child.GetTextWide(), u"wide \u00e9");
  EXPECT_TRUE(child.SetText(""));
  EXPECT_EQ(child.GetText(), "");
  EXPECT_EQ(child.GetTextWide(), u"");
  EXPECT_EQ(child.ClassNameWide(), u"QvBaseTest");
  EXPECT_EQ(child.ClassName(), "QvBaseTest");
}

// Reads the message box's caption and presses its OK button from inside its own loop.
std::wstring g_boxTitle;
// Enumeration callback: TRUE goes on to the thread's next window, FALSE stops once the box is
// found. Class #32770 is the system's dialog class, which message boxes use. A box that is not
// visible yet is passed over and found on a later tick.
BOOL CALLBACK PressOk(HWND w, LPARAM) {
  wchar_t cls[16]{};
  GetClassNameW(w, cls, 16);
  if (std::wstring(cls) != L"#32770" || !IsWindowVisible(w)) return TRUE;
  wchar_t title[64]{};
  GetWindowTextW(w, title, 64);
  // The caption doubles as the signal to CloseBox that the box was handled, so a box with an empty
  // caption would keep the timer running.
  g_boxTitle = title;
  // Posted, not sent, so the box handles the command in its own loop after this callback has
  // returned.
  PostMessageW(w, WM_COMMAND, IDOK, 0);
  return FALSE;
}
// Runs from the message box's own loop, which dispatches the thread's timer messages while the
// caller is blocked. Ticks before the box appears find nothing and try again. The timer has no
// window, so it is stopped by the identifier passed in.
void CALLBACK CloseBox(HWND, UINT, UINT_PTR timer, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), &PressOk, 0);
  if (!g_boxTitle.empty()) KillTimer(nullptr, timer);
}
// Accepts whatever it is given; the test only needs the result of EnumPropsExW, which is -1 when
// the window has no property.
BOOL CALLBACK AnyProp(HWND, LPWSTR, HANDLE, ULONG_PTR) { return TRUE; }

TEST_F(WindowBase, MessageBoxTitleDefaultsToTheInformationTitle) {
  struct Case {
    std::optional<TextView> title;
    std::wstring shown;
  } cases[] = {{std::nullopt, L"信息："}, {TextView("标题"), L"标题"}};
  for (const auto& c : cases) {
    // A caption left from the previous case would make CloseBox stop the timer on a tick that
    // comes before the new box, and the box would then stay open for good.
    g_boxTitle.clear();
    // Has to be started before the call below, which does not return until the box is closed.
    SetTimer(nullptr, 0, 50, &CloseBox);
    EXPECT_EQ(parent.MessageBoxText("正文", MB_OK, c.title), IDOK);
    EXPECT_EQ(g_boxTitle, c.shown);
  }
  g_boxTitle.clear();
  SetTimer(nullptr, 0, 50, &CloseBox);
  // The wide form without a title must show the same default. With two buttons, IDOK also tells
  // that OK was the one pressed.
  EXPECT_EQ(parent.MessageBoxWide(u"text", MB_OKCANCEL), IDOK);
  EXPECT_EQ(g_boxTitle, L"信息：");
}

TEST_F(WindowBase, NativePropertiesAreTheWindowManagersOwn) {
  // Seeded so that the calls on a window without properties can be seen to leave both arrays
  // alone.
  std::vector<std::u16string> names{u"keep"};
  std::vector<std::intptr_t> values{42};
  // A window without native properties: 0 and the arrays untouched.
  ASSERT_EQ(EnumPropsExW(child.GetHwnd(), &AnyProp, 0), -1)
      << "this platform keeps properties of its own on new windows";
  EXPECT_EQ(child.NativePropNames(names), 0);
  EXPECT_EQ(names, std::vector<std::u16string>{u"keep"});
  EXPECT_EQ(child.NativePropValues(values), 0);
  EXPECT_EQ(values, std::vector<std::intptr_t>{42});

  EXPECT_TRUE(child.SetNativeProp("甲", reinterpret_cast<HANDLE>(5)));
  EXPECT_TRUE(child.SetNativePropWide(u"second", reinterpret_cast<HANDLE>(7)));
  // The names cross over between forms: one is set as bytes and read as wide text, the other the
  // reverse. Both must reach the same system property.
  EXPECT_EQ(GetPropW(child.GetHwnd(), L"甲"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(child.GetNativePropWide(u"甲"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(child.GetNativeProp("second"), reinterpret_cast<HANDLE>(7));
  EXPECT_FALSE(child.HasProp("second"));  // not a record property
  ASSERT_EQ(child.NativePropNames(names), 2);
  ASSERT_EQ(child.NativePropValues(values), 2);
  // The order of enumeration is not fixed, so values are matched by name. A leftover "keep" would
  // end in the failure branch, which shows that the arrays are replaced, not appended to.
  for (int i = 0; i < 2; ++i) {
    if (names[i] == u"甲") EXPECT_EQ(values[i], 5);
    else if (names[i] == u"second") EXPECT_EQ(values[i], 7);
    else ADD_FAILURE() << "unexpected name";
  }
  // A property named by an integer atom comes back as its atom name, "#" and the number.
  ASSERT_TRUE(SetPropW(child.GetHwnd(), MAKEINTATOM(0x1234), reinterpret_cast<HANDLE>(9)));
  ASSERT_EQ(child.NativePropNames(names), 3);
  std::string seen;
  bool sawAtom = false;
  for (const auto& n : names) {
    // 0x1234 is 4660 in decimal, the number in the atom's name.
    sawAtom |= (n == u"#4660");
    // Builds a printable list of the names for the failure message, with a question mark for
    // characters outside ASCII.
    for (char16_t ch : n) seen.push_back(ch < 128 ? static_cast<char>(ch) : '?');
    seen += '|';
  }
  EXPECT_TRUE(sawAtom) << seen;
  RemovePropW(child.GetHwnd(), MAKEINTATOM(0x1234));

  EXPECT_EQ(child.RemoveNativeProp("甲"), reinterpret_cast<HANDLE>(5));
  EXPECT_EQ(child.RemoveNativePropWide(u"second"), reinterpret_cast<HANDLE>(7));
  EXPECT_EQ(GetPropW(child.GetHwnd(), L"second"), nullptr);
}

// OnTick is a plain function without context, so it leaves the identifier here. Tests must reset
// it before waiting for a tick.
UINT_PTR g_tickId = 0;
EventResult OnTick(HWND, UINT_PTR id) {
  g_tickId = id;
  return 0;
}

TEST_F(WindowBase, TimersTickAsTheTimerEvent) {
  g_tickId = 0;
  child.OnTimer(&OnTick);
  // The interval comes first, then the identifier: a tick about every 10 ms that reports 5.
  ASSERT_TRUE(child.StartTimer(10, 5));
  EXPECT_TRUE(test::PumpUntil([] { return g_tickId == 5; }));
  EXPECT_TRUE(child.StopTimer(5));
  EXPECT_FALSE(child.StopTimer(5));  // gone already
  g_tickId = 0;
  ASSERT_TRUE(child.StartTimer(10));  // identifier 1 by default
  EXPECT_TRUE(test::PumpUntil([] { return g_tickId == 1; }));
  EXPECT_TRUE(child.StopTimer());
}

TEST_F(WindowBase, FontIsOwnedByTheRecordAndReplaced) {
  // A static control keeps the font it is sent (a plain window has no font).
  qvWindowBase label;
  // The wrapper takes over an existing control here instead of creating its own window; 1 is the
  // answer for success.
  ASSERT_EQ(label.Attach(test::MakeChild(parent.GetHwnd(), L"Static", L"label", 11)), 1);
  GpFont font;
  ASSERT_TRUE(font.CreateDefault());
  ASSERT_TRUE(label.SetFont(font));
  auto first = reinterpret_cast<HFONT>(label.GetProp("hFont"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label.GetHwnd(), WM_GETFONT, 0, 0)), first);
  // The same GpFont again still has to produce a new font handle, since the record owns its font
  // separately for each call.
  ASSERT_TRUE(label.SetFont(font));
  auto second = reinterpret_cast<HFONT>(label.GetProp("hFont"));
  EXPECT_NE(second, first);
  // GetObjectType answers 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(GetObjectType(first), 0u);  // the replaced font was deleted
  EXPECT_EQ(GetObjectType(second), static_cast<DWORD>(OBJ_FONT));
  GpFont back = label.GetFont();
  EXPECT_NE(back.GetHandle(), nullptr);
  GpFont empty;
  // An empty font is refused before anything is replaced, so the control keeps the second one.
  EXPECT_FALSE(label.SetFont(empty));
  EXPECT_EQ(reinterpret_cast<HFONT>(label.GetProp("hFont")), second);
}

TEST_F(WindowBase, ClientCursorIsACopyOwnedByTheRecord) {
  GpIcon cross;
  ASSERT_TRUE(cross.LoadSystemCursor(IDC_CROSS));
  ASSERT_TRUE(child.SetClientCursor(cross));
  auto held = reinterpret_cast<HCURSOR>(child.GetProp("hCursor"));
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, cross.GetHandle());
  GpIcon copy = child.GetClientCursor();
  ASSERT_NE(copy.GetHandle(), nullptr);
  // The getter hands out a further copy, so the caller's icon and the record's cursor can be
  // released independently.
  EXPECT_NE(copy.GetHandle(), held);
  GpIcon empty;
  EXPECT_FALSE(child.SetClientCursor(empty));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(child.GetProp("hCursor")), held);
  // A wrapper that never had a window answers an empty icon.
  EXPECT_EQ(TestWindow().GetClientCursor().GetHandle(), nullptr);
}

TEST_F(WindowBase, KeyFlagsAnswerThePreviousValue) {
  EXPECT_EQ(child.GetKeyFlags(), 0u);
  // Traced through: adding 0x5 answers 0, removing 0x1 answers 0x5 and leaves 0x4, and setting
  // 0x30 answers 0x4.
  EXPECT_EQ(child.AddKeyFlags(0x5), 0u);
  EXPECT_EQ(child.RemoveKeyFlags(0x1), 0x5u);
  EXPECT_EQ(child.SetKeyFlags(0x30), 0x4u);
  EXPECT_EQ(child.GetKeyFlags(), 0x30u);
  EXPECT_EQ(child.GetProp("qvStyle"), 0x30);
}

TEST_F(WindowBase, CreateNativeRefusesASecondWindow) {
  HWND first = child.GetHwnd();
  // The wrapper holds one window at a time. A second creation must fail and leave the handle and
  // the parent as they were.
  EXPECT_FALSE(child.CreateNative(parent.GetHwnd(), u"again", {0, 0}, {10, 10}, 0, WS_CHILD, 0, u"QvBaseTest"));
  EXPECT_EQ(child.GetHwnd(), first);
  EXPECT_EQ(child.GetParentWindow(), parent.GetHwnd());
  EXPECT_TRUE(child.IsWindowAlive());
}

TEST_F(WindowBase, ParentChangesAnswerThePreviousParent) {
  TestWindow other;
  ASSERT_TRUE(other.Make({300, 300}, {100, 100}));
  EXPECT_EQ(child.SetParentWindow(other), parent.GetHwnd());
  EXPECT_EQ(GetParent(child.GetHwnd()), other.GetHwnd());
  // Moves the child back before the other window is destroyed, since that would destroy the child
  // too. The parent can be given as a wrapper or as a handle.
  EXPECT_EQ(child.SetParentWindow(parent.GetHwnd()), other.GetHwnd());
  DestroyWindow(other.GetHwnd());
}

TEST_F(WindowBase, CallDefaultRunsThePreviousProcedure) {
  HWND logged = test::MakeChild(parent.GetHwnd(), test::LoggingClass(), L"", 9);
  qvWindowBase attached;
  ASSERT_EQ(attached.Attach(logged), 1);
  // Creating the window has already logged messages; clearing them leaves only what CallDefault
  // causes.
  test::Log().clear();
  // LoggingProc answers 0x77 for WM_TIMER, so this result shows that the call went through the
  // procedure the window had before and not straight to DefWindowProc.
  EXPECT_EQ(attached.CallDefault(WM_TIMER, 3, 0), test::kPreviousResult);
  EXPECT_TRUE(test::Saw(logged, WM_TIMER));
  qvWindowBase plain;  // no previous procedure: the default one
  ASSERT_EQ(plain.Attach(child.GetHwnd()), 1);
  EXPECT_EQ(plain.CallDefault(WM_GETTEXTLENGTH, 0, 0), DefWindowProcW(child.GetHwnd(), WM_GETTEXTLENGTH, 0, 0));
}

// The two style words hold the bits expected after the table was applied, without the unrelated
// bits the tests add.
struct BorderCase {
  int kind;
  DWORD style, exStyle;
};

TEST(WindowBorder, WindowTable) {
  // The rows 7, 99 and -1 expect the same as kind 2: a kind outside the table falls back to a
  // caption without a sizing frame.
  const DWORD caption = WS_SYSMENU | WS_CAPTION;
  const BorderCase cases[] = {
      {0, WS_POPUP, 0},
      {1, caption | WS_THICKFRAME, WS_EX_WINDOWEDGE},
      {2, caption, WS_EX_WINDOWEDGE},
      {3, caption | WS_THICKFRAME, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE},
      {4, caption, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE},
      {5, caption | WS_THICKFRAME, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE},
      {6, caption, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE},
      {7, caption, WS_EX_WINDOWEDGE},
      {99, caption, WS_EX_WINDOWEDGE},
      {-1, caption, WS_EX_WINDOWEDGE},
  };
  for (const auto& c : cases) {
    // Every bit the table owns starts set and must be replaced; others are kept.
    DWORD style = WS_POPUP | caption | WS_THICKFRAME | WS_VISIBLE;
    DWORD ex = WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    // Works on the two words in place and needs no window. Kind 0, for example, must reduce the
    // full set to WS_POPUP | WS_VISIBLE and WS_EX_TOPMOST.
    qvWindowBase::ApplyWindowBorderKind(c.kind, style, ex);
    EXPECT_EQ(style, c.style | WS_VISIBLE) << c.kind;
    EXPECT_EQ(ex, c.exStyle | WS_EX_TOPMOST) << c.kind;
  }
}

TEST(WindowBorder, ControlTable) {
  const BorderCase cases[] = {
      {0, 0, 0}, {1, 0, WS_EX_CLIENTEDGE}, {2, 0, WS_EX_WINDOWEDGE}, {3, 0, WS_EX_STATICEDGE},
      {4, 0, WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE}, {5, WS_BORDER, 0}, {6, 0, 0}, {-2, 0, 0},
  };
  for (const auto& c : cases) {
    // The border and the three edges belong to the table, while WS_CHILD and WS_EX_TRANSPARENT
    // must survive. Kinds 6 and -2 clear the owned bits just as kind 0 does.
    DWORD style = WS_BORDER | WS_CHILD;
    DWORD ex = WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_STATICEDGE | WS_EX_TRANSPARENT;
    qvWindowBase::ApplyControlBorderKind(c.kind, style, ex);
    EXPECT_EQ(style, c.style | WS_CHILD) << c.kind;
    EXPECT_EQ(ex, c.exStyle | WS_EX_TRANSPARENT) << c.kind;
  }
}

TEST_F(WindowBase, BorderRestylesAnExistingWindowAndIsAppliedAtCreation) {
  EXPECT_EQ(parent.Border(), 0);
  EXPECT_EQ(parent.Border(3), 0);
  EXPECT_EQ(parent.Border(), 3);
  const auto style = static_cast<DWORD>(GetWindowLongW(parent.GetHwnd(), GWL_STYLE));
  const auto ex = static_cast<DWORD>(GetWindowLongW(parent.GetHwnd(), GWL_EXSTYLE));
  // WS_CAPTION consists of two bits, so the masked word is compared as a whole instead of tested
  // for nonzero. This also checks that WS_POPUP is gone.
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_POPUP), static_cast<DWORD>(WS_CAPTION | WS_THICKFRAME));
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_EQ(parent.Border(0), 3);

  TestWindow framed;
  framed.Border(1);  // stored before the window exists, applied by the creation
  ASSERT_TRUE(framed.Make({200, 200}, {120, 90}));
  EXPECT_TRUE(GetWindowLongW(framed.GetHwnd(), GWL_STYLE) & WS_THICKFRAME);
  EXPECT_FALSE(GetWindowLongW(framed.GetHwnd(), GWL_STYLE) & WS_POPUP);
  // This top-level window does not belong to the fixture's parent, so TearDown would not destroy
  // it.
  DestroyWindow(framed.GetHwnd());
}

TEST_F(WindowBase, RedrawAndInvalidationNeedTheWindow) {
  EXPECT_TRUE(child.Invalidate());
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(child.GetHwnd(), &update, FALSE));
  // Empties the update region. Otherwise the small area invalidated next would merge with the
  // whole client area and the left edge would read 0, not 1. No messages may be pumped in between,
  // as painting would empty the region too.
  EXPECT_TRUE(child.Validate());
  EXPECT_FALSE(GetUpdateRect(child.GetHwnd(), &update, FALSE));
  EXPECT_TRUE(child.InvalidateArea({1, 2, 10, 12}, false));
  ASSERT_TRUE(GetUpdateRect(child.GetHwnd(), &update, FALSE));
  EXPECT_EQ(update.left, 1);
  EXPECT_EQ(update.bottom, 12);
  EXPECT_TRUE(child.Update());
  EXPECT_TRUE(child.RefreshFrame());
  child.LockRedraw();
  child.UnlockRedraw();
}

// ---------------------------------------------------------------------------------------
// A wrapper whose window is gone (or was never made) answers failure and changes nothing.

// What the thread and the screen look like to the user: none of it may change.
struct ThreadState {
  HWND focus, capture, active, foreground;
  HCURSOR cursor;
  int windows, registered, witnessPaints, boxes;
  bool witnessUpdate;
  LONG_PTR witnessProcedure;
  bool operator==(const ThreadState&) const = default;
};

void PrintTo(const ThreadState& s, std::ostream* os) {
  *os << "focus " << s.focus << ", capture " << s.capture << ", active " << s.active << ", foreground "
      << s.foreground << ", cursor " << s.cursor << ", windows " << s.windows << ", registered " << s.registered
      << ", witness paints " << s.witnessPaints << ", boxes " << s.boxes << ", witness update "
      << s.witnessUpdate << ", witness procedure " << s.witnessProcedure;
}

int g_witnessPaints = 0;
EventResult CountPaint(HWND, HDC, int, int, int, int) {
  ++g_witnessPaints;
  return 0;
}

// A message box shown by an operation is counted and answered, so the run goes on.
int g_boxes = 0;
BOOL CALLBACK AnswerBox(HWND window, LPARAM) {
  wchar_t name[16] = {};
  if (GetClassNameW(window, name, 16) && std::wstring(name) == L"#32770" && IsWindowVisible(window)) {
    ++g_boxes;
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  return TRUE;
}
void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), &AnswerBox, 0); }

BOOL CALLBACK CountThreadWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

ThreadState Snapshot(HWND witness) {
  int windows = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountThreadWindow, reinterpret_cast<LPARAM>(&windows));
  RECT update{};
  return {GetFocus(),
          GetCapture(),
          GetActiveWindow(),
          GetForegroundWindow(),
          GetCursor(),
          windows,
          WindowRegistry::Count(),
          g_witnessPaints,
          g_boxes,
          GetUpdateRect(witness, &update, FALSE) != 0,
          GetWindowLongPtrW(witness, GWLP_WNDPROC)};
}

void CALLBACK IgnoreTick(HWND, UINT, UINT_PTR, DWORD) {}

struct GoneCase {
  const char* operation;
  // Runs the operation on the wrapper; true when it answered the failure value.
  std::function<bool(qvWindow&)> fails;
};

TEST(WindowBaseGone, EveryOperationFailsAndChangesNothing) {
  WindowRegistry::Create();
  GpFont font;
  ASSERT_TRUE(font.CreateDefault());
  GpIcon cursor, icon;
  ASSERT_TRUE(cursor.LoadSystemCursor(IDC_CROSS));
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
  GpBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateFromScan0(8, 8));
  GpRegion region;
  ASSERT_TRUE(region.Create());
  qvMenu menu;
  ASSERT_TRUE(menu.CreateMenuBar());

  // The witness: a live window of the framework with the focus, the capture and a paint
  // counter, and a thread timer whose identifier an operation on a null handle would hit.
  TestWindow witness;
  witness.OnPaint(&CountPaint);
  ASSERT_TRUE(witness.Make({300, 300}, {120, 90}));
  HWND witnessHandle = witness.GetHwnd();
  ASSERT_TRUE(test::BringToFront(witnessHandle));
  SetFocus(witnessHandle);
  SetCapture(witnessHandle);
  UpdateWindow(witnessHandle);
  test::PumpAll();
  const UINT_PTR threadTimer = SetTimer(nullptr, 0, 1000000, &IgnoreTick);
  ASSERT_NE(threadTimer, 0u);
  const UINT_PTR boxAnswerer = SetTimer(nullptr, 0, 50, &AnswerBoxes);

  const GoneCase cases[] = {
      // The base table.
      {"Show", [](qvWindow& w) { return !w.Show(); }},
      {"SendMsg", [](qvWindow& w) { return w.SendMsg(WM_USER) == 0; }},
      {"PostMsg", [](qvWindow& w) { return !w.PostMsg(WM_USER); }},
      {"CaptureMouse", [](qvWindow& w) { return w.CaptureMouse() == nullptr; }},
      {"ReleaseMouse", [](qvWindow& w) { return !w.ReleaseMouse(); }},
      {"ClassName", [](qvWindow& w) { return w.ClassName().empty() && w.ClassNameWide().empty(); }},
      {"SetClientCursor", [&](qvWindow& w) { return !w.SetClientCursor(cursor); }},
      {"GetClientCursor", [](qvWindow& w) { return w.GetClientCursor().GetHandle() == nullptr; }},
      {"IsWindowAlive", [](qvWindow& w) { return !w.IsWindowAlive(); }},
      {"Close", [](qvWindow& w) { return w.Close() == 0; }},
      {"Focus", [](qvWindow& w) { return w.Focus() == nullptr; }},
      {"HasFocus", [](qvWindow& w) { return !w.HasFocus(); }},
      {"ClientRect", [](qvWindow& w) {
         RECT r = w.ClientRect();
         return r.right == 0 && r.bottom == 0 && w.ClientWidth() == 0 && w.ClientHeight() == 0;
       }},
      {"WindowRect", [](qvWindow& w) {
         RECT r = w.WindowRect();
         return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
       }},
      {"LockRedraw", [](qvWindow& w) {
         w.LockRedraw();
         w.UnlockRedraw();
         return true;
       }},
      {"Invalidate", [](qvWindow& w) { return !w.Invalidate() && !w.InvalidateArea({0, 0, 1, 1}, true); }},
      {"Validate", [](qvWindow& w) { return !w.Validate(); }},
      {"Update", [](qvWindow& w) { return !w.Update(); }},
      {"Move", [](qvWindow& w) { return !w.Move(1, 2, 3, 4) && !w.Move(); }},
      {"RefreshFrame", [](qvWindow& w) { return !w.RefreshFrame(); }},
      {"Position", [](qvWindow& w) {
         POINT p = w.GetPosition();
         return p.x == 0 && p.y == 0 && !w.SetPosition({5, 5});
       }},
      {"Size", [](qvWindow& w) {
         SIZE z = w.GetSize();
         return z.cx == 0 && z.cy == 0 && !w.SetSize({5, 5});
       }},
      {"Edges", [](qvWindow& w) {
         return w.Left() == 0 && w.Top() == 0 && w.Width() == 0 && w.Height() == 0 && !w.Left(5) && !w.Top(5) &&
                !w.Width(5) && !w.Height(5);
       }},
      {"SetZOrder", [](qvWindow& w) { return !w.SetZOrder(3); }},
      {"Parent", [&](qvWindow& w) {
         return w.SetParentWindow(witnessHandle) == nullptr && w.GetParentWindow() == nullptr;
       }},
      {"Visible", [](qvWindow& w) { return !w.Visible() && !w.Visible(true); }},
      {"Disabled", [](qvWindow& w) { return !w.Disabled() && !w.Disabled(true); }},
      {"Style", [](qvWindow& w) {
         return w.GetStyle() == 0 && w.SetStyle(WS_BORDER) == 0 && w.AddStyle(WS_BORDER) == 0 &&
                w.RemoveStyle(WS_BORDER) == 0;
       }},
      {"ExStyle", [](qvWindow& w) {
         return w.GetExStyle() == 0 && w.SetExStyle(WS_EX_TOPMOST) == 0 && w.AddExStyle(WS_EX_TOPMOST) == 0 &&
                w.RemoveExStyle(WS_EX_TOPMOST) == 0;
       }},
      {"Text", [](qvWindow& w) {
         return w.TextLength() == 0 && w.GetTextWide().empty() && w.GetText().empty() && !w.SetTextWide(u"x") &&
                !w.SetText("x");
       }},
      {"MessageBox", [](qvWindow& w) {
         return w.MessageBoxWide(u"gone", MB_OK) == 0 && w.MessageBoxText("gone", MB_OK, Text("t")) == 0;
       }},
      {"SetFont", [&](qvWindow& w) { return !w.SetFont(font); }},
      {"GetFont", [](qvWindow& w) { return w.GetFont().GetHandle() == nullptr; }},
      {"AcceptFiles", [](qvWindow& w) {
         w.AcceptFiles(true);
         return true;
       }},
      {"StartTimer", [](qvWindow& w) { return !w.StartTimer(10, 77); }},
      {"StopTimer", [&](qvWindow& w) { return !w.StopTimer(threadTimer); }},
      {"CallDefault", [](qvWindow& w) { return w.CallDefault(WM_CLOSE, 0, 0) == 0; }},
      {"NativeProps", [](qvWindow& w) {
         return !w.SetNativePropWide(u"p", reinterpret_cast<HANDLE>(1)) && !w.SetNativeProp("p", nullptr) &&
                w.GetNativePropWide(u"p") == nullptr && w.GetNativeProp("p") == nullptr &&
                w.RemoveNativePropWide(u"p") == nullptr && w.RemoveNativeProp("p") == nullptr;
       }},
      {"NativePropNames", [](qvWindow& w) {
         std::vector<std::u16string> names{u"keep"};
         std::vector<std::intptr_t> values{7};
         return w.NativePropNames(names) == 0 && names.size() == 1 && w.NativePropValues(values) == 0 &&
                values.size() == 1;
       }},
      // The top-level table.
      {"WindowState", [](qvWindow& w) { return w.WindowState() == 0 && w.WindowState(2) == 0; }},
      {"SetIcon", [&](qvWindow& w) { return !w.SetIcon(icon, true) && w.GetProp("BigIcon") == 0; }},
      {"GetIcon", [](qvWindow& w) { return w.GetIcon(true).GetHandle() == nullptr; }},
      {"SetRegion", [&](qvWindow& w) { return !w.SetRegion(region); }},
      {"SetShapeFromImage", [&](qvWindow& w) { return !w.SetShapeFromImage(bitmap); }},
      {"RoundCorners", [](qvWindow& w) { return !w.RoundCorners(10); }},
      {"WindowMenu", [&](qvWindow& w) {
         return w.GetWindowMenu().GetHandle() == nullptr && !w.SetWindowMenu(menu) && !w.RedrawMenuBar();
       }},
      {"TrayIcon", [&](qvWindow& w) {
         return !w.AddTrayIconW(icon, u"tip") && !w.SetTrayTipW(u"tip") && !w.SetTrayIcon(icon) &&
                !w.ShowTrayBalloonW(u"text", u"title") && !w.DeleteTrayIcon();
       }},
      {"BindDlgItem", [](qvWindow& w) {
         TestWindow other;
         return !w.BindDlgItem(0, other) && w.GetDlgItemHandle(0) == nullptr;
       }},
      {"WaitCursor", [](qvWindow& w) {
         w.BeginWaitCursor();
         w.EndWaitCursor();
         return true;
       }},
  };

  qvWindow gone;
  ASSERT_EQ(gone.CreateW(u"gone", TopLevelOptions().Style(WS_POPUP)), 1);
  HWND goneHandle = gone.GetHwnd();
  DestroyWindow(goneHandle);
  qvWindow never;
  test::PumpAll();
  for (auto [wrapper, which] : {std::pair{&gone, "gone"}, std::pair{&never, "never made"}}) {
    for (const GoneCase& c : cases) {
      SCOPED_TRACE(std::string(c.operation) + ", window " + which);
      const ThreadState before = Snapshot(witnessHandle);
      EXPECT_TRUE(c.fails(*wrapper));
      test::PumpUntil([] { return false; }, 30);  // what the operation caused has arrived
      EXPECT_EQ(Snapshot(witnessHandle), before);
      EXPECT_EQ(wrapper->GetHwnd(), nullptr);
    }
  }
  KillTimer(nullptr, boxAnswerer);
  EXPECT_TRUE(KillTimer(nullptr, threadTimer)) << "the thread timer is still there";
  EXPECT_FALSE(IsWindow(goneHandle));
  ReleaseCapture();
  DestroyWindow(witnessHandle);
}

}  // namespace
}  // namespace quelvo

// Keyboard behaviour of the message loops with real input: Tab and Shift+Tab over tab
// stops, Enter and Esc as the OK and cancel commands, the "qvStyle" flags, the default
// and cancel buttons, a window outside the framework, accelerators and modal runs.
// Keys are sent with SendInput to the foreground window while the loop under test runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/LoopScript.h"
#include "ui/qvApplication.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

using test::ForegroundStep;
using test::FocusStep;
using test::LoopScript;
using test::PressChord;
using test::PressKey;
using test::Step;

constexpr int kEdit1 = 101, kButton = 102, kEdit2 = 103, kCancel = 104;

std::wstring TextOf(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

bool Contains(HWND window, const wchar_t* needle) { return TextOf(window).find(needle) != std::wstring::npos; }

HWND NativeChild(HWND parent, const wchar_t* cls, int id, DWORD style, int y) {
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 200, 40, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// What the windows saw: button clicks reaching the parent, menu commands.
std::vector<int> g_clicks;
std::vector<int> g_commands;
int g_refuseClose = 0;

EventResult RecordClicks(HWND, UINT message, WPARAM wParam, LPARAM lParam, int*) {
  if (message == WM_COMMAND && lParam != 0 && HIWORD(wParam) == BN_CLICKED) g_clicks.push_back(LOWORD(wParam));
  return 0;
}
EventResult RecordCommand(HWND, int id) {
  g_commands.push_back(id);
  return 0;
}
EventResult MaybeRefuseClose(HWND) { return g_refuseClose; }

class KeyboardLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(app().Initialise()); }
  static qvApplication& app() {
    static qvApplication a;
    return a;
  }

  void SetUp() override {
    g_clicks.clear();
    g_commands.clear();
    g_refuseClose = 0;
    ASSERT_EQ(main_.CreateW(u"keys", TopLevelOptions().At(100, 100).Size(420, 300)), 1);
    HWND w = main_.GetHwnd();
    main_.OnWndMsg(&RecordClicks);
    main_.OnMenuItemClick(&RecordCommand);
    edit1_ = NativeChild(w, L"EDIT", kEdit1, WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL, 10);
    button_ = NativeChild(w, L"BUTTON", kButton, BS_PUSHBUTTON, 60);
    edit2_ = NativeChild(w, L"EDIT", kEdit2, WS_BORDER | ES_AUTOHSCROLL, 110);
    cancel_ = NativeChild(w, L"BUTTON", kCancel, BS_PUSHBUTTON, 160);
    ASSERT_TRUE(edit1_ && button_ && edit2_ && cancel_);
    ASSERT_EQ(edit1W_.Attach(edit1_), 1);
    ASSERT_EQ(buttonW_.Attach(button_), 1);
    ASSERT_EQ(edit2W_.Attach(edit2_), 1);
    ASSERT_EQ(cancelW_.Attach(cancel_), 1);
  }
  void TearDown() override {
    if (IsWindow(main_.GetHwnd())) DestroyWindow(main_.GetHwnd());
  }

  // Runs the script inside Run on the main window; the last step's finish destroys it.
  void RunScript(std::vector<Step> steps) {
    HWND w = main_.GetHwnd();
    steps.insert(steps.begin(), ForegroundStep(w));
    LoopScript::Start(std::move(steps), [this, w] {
      text1_ = TextOf(edit1_);
      text2_ = TextOf(edit2_);
      if (IsWindow(w)) DestroyWindow(w);
    });
    EXPECT_EQ(app().Run(main_), 0);  // ended because the main window is gone
    for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
  }

  // The root keeps a counted reference to the button's record, as the button side does.
  void SetButtonRecord(const char* name, qvWindowBase& button) {
    button.Record()->AddRef();
    main_.SetProp(name, reinterpret_cast<std::intptr_t>(button.Record()));
  }

  qvWindow main_;
  std::wstring text1_, text2_;  // the boxes' texts when the script ended
  HWND edit1_ = nullptr, button_ = nullptr, edit2_ = nullptr, cancel_ = nullptr;
  qvWindowBase edit1W_, buttonW_, edit2W_, cancelW_;
};

TEST_F(KeyboardLoop, TabAndShiftTabWalkTheTabStopsAndWrap) {
  RunScript({
      FocusStep(edit1_),
      {"Tab to the button", [] { PressKey(VK_TAB); }, [this] { return GetFocus() == button_; }},
      {"Tab to the second edit", [] { PressKey(VK_TAB); }, [this] { return GetFocus() == edit2_; }},
      {"Tab to the cancel button", [] { PressKey(VK_TAB); }, [this] { return GetFocus() == cancel_; }},
      {"Tab wraps to the first edit", [] { PressKey(VK_TAB); }, [this] { return GetFocus() == edit1_; }},
      {"Shift+Tab wraps back", [] { PressKey(VK_TAB, {VK_SHIFT}); }, [this] { return GetFocus() == cancel_; }, 4000,
       {VK_SHIFT}},
      {"Shift+Tab again", [] { PressKey(VK_TAB, {VK_SHIFT}); }, [this] { return GetFocus() == edit2_; }, 4000,
       {VK_SHIFT}},
      {"Shift+Tab as one burst still goes back", [] { PressChord(VK_TAB, {VK_SHIFT}); },
       [this] { return GetFocus() == button_; }},
  });
  // The multi-line edit box never received the Tab key itself.
  EXPECT_EQ(text1_.find(L'\t'), std::wstring::npos);
}

// "qvStyle" of the focused box decides who takes Tab and Enter. After the key, 'X' is
// typed; it shows where the focus went and that the key was handled before it.
struct FlagCase {
  int flags;
  WORD key;
  bool focusMoves;
  const wchar_t* textAfter;  // the multi-line box's text
};

class KeyFlags : public KeyboardLoop, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(KeyFlags, DecideWhoTakesTheKey) {
  const FlagCase c = GetParam();
  edit1W_.SetKeyFlags(static_cast<std::uint32_t>(c.flags));
  // Only the two boxes are tab stops here, so a Tab that moves lands in the second one.
  for (HWND b : {button_, cancel_}) SetWindowLongW(b, GWL_STYLE, GetWindowLongW(b, GWL_STYLE) & ~WS_TABSTOP);
  RunScript({
      FocusStep(edit1_),
      {"key, then X", [c] { PressKey(c.key); PressKey('X'); },
       [this] { return Contains(edit1_, L"x") || Contains(edit2_, L"x"); }},
  });
  EXPECT_EQ(text1_, c.textAfter);
  EXPECT_EQ(text2_, c.focusMoves ? L"x" : L"");
  // Enter is never a menu command: without a default button the window claims it.
  EXPECT_TRUE(g_commands.empty());
  EXPECT_TRUE(g_clicks.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyFlags,
                         ::testing::Values(FlagCase{0, VK_TAB, true, L""},         // Tab moves on
                                           FlagCase{0, VK_RETURN, false, L"x"},    // Enter claimed
                                           FlagCase{1, VK_TAB, false, L"\tx"},     // the box takes Tab
                                           FlagCase{1, VK_RETURN, false, L"x"},    // but not Enter
                                           FlagCase{2, VK_TAB, true, L""},         // bit 2 keeps Tab moving
                                           FlagCase{2, VK_RETURN, false, L"\r\nx"},  // and takes Enter
                                           FlagCase{3, VK_TAB, false, L"\tx"},
                                           FlagCase{3, VK_RETURN, false, L"\r\nx"}));

TEST_F(KeyboardLoop, EnterClicksTheDefaultButtonAndEscTheCancelButton) {
  SetButtonRecord("DefaultButton", buttonW_);
  SetButtonRecord("CancelButton", cancelW_);
  RunScript({
      FocusStep(edit2_),
      {"Enter clicks the default button", [] { PressKey(VK_RETURN); },
       [] { return g_clicks == std::vector<int>{kButton}; }},
      FocusStep(edit1_),
      {"Esc clicks the cancel button", [] { PressKey(VK_ESCAPE); },
       [] { return g_clicks == std::vector<int>{kButton, kCancel}; }},
  });
  EXPECT_EQ(text1_.find(L'\r'), std::wstring::npos);
  EXPECT_TRUE(g_commands.empty());  // claimed identifiers are not menu commands
}

TEST_F(KeyboardLoop, EscCloseAsksOnCloseFirst) {
  SetButtonRecord("CancelButton", cancelW_);
  main_.EscClose(true);
  main_.OnClose(&MaybeRefuseClose);
  g_refuseClose = 1;
  HWND w = main_.GetHwnd();
  LoopScript::Start({ForegroundStep(w), FocusStep(edit2_),
                     {"Esc refused by OnClose", [] { PressKey(VK_ESCAPE); },
                      [] { return g_clicks.size() == 1; }},
                     {"still open", [] { g_refuseClose = 0; }, [w] { return IsWindow(w) != 0; }},
                     {"Esc closes", [] { PressKey(VK_ESCAPE); }, [w] { return !IsWindow(w); }}},
                    [w] {
                      if (IsWindow(w)) DestroyWindow(w);
                    });
  EXPECT_EQ(app().Run(main_), 0);
  for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
  EXPECT_EQ(g_clicks, (std::vector<int>{kCancel, kCancel}));  // the cancel button is clicked first each time
}

// A window the framework did not create: no records at all. Tab still walks its tab
// stops (from the focused control, not back to the first one), and Enter, not claimed by
// the window, reaches the focused box.
TEST_F(KeyboardLoop, WindowOutsideTheFrameworkKeepsTabNavigation) {
  HWND outside = CreateWindowExW(0, L"STATIC", L"outside", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 300, 250,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(outside);
  HWND a = NativeChild(outside, L"EDIT", 201, WS_BORDER | ES_MULTILINE, 10);
  HWND b = NativeChild(outside, L"EDIT", 202, WS_BORDER, 60);
  HWND c = NativeChild(outside, L"EDIT", 203, WS_BORDER, 110);
  HWND w = main_.GetHwnd();
  LoopScript::Start({ForegroundStep(outside), FocusStep(a),
                     {"Tab to b", [] { PressKey(VK_TAB); }, [b] { return GetFocus() == b; }},
                     {"Tab to c", [] { PressKey(VK_TAB); }, [c] { return GetFocus() == c; }},
                     {"Tab wraps to a", [] { PressKey(VK_TAB); }, [a] { return GetFocus() == a; }},
                     {"Enter reaches the box", [] { PressKey(VK_RETURN); PressKey('X'); },
                      [a] { return Contains(a, L"x"); }}},
                    [this, w, outside, a] {
                      text1_ = TextOf(a);
                      DestroyWindow(outside);
                      DestroyWindow(w);
                    });
  EXPECT_EQ(app().Run(main_, false), 0);
  for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
  EXPECT_EQ(text1_, L"\r\nx");
  EXPECT_FALSE(IsWindow(outside));
}

TEST_F(KeyboardLoop, AcceleratorRaisesOnMenuItemClick) {
  ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'K', 40002}};
  qvAccelerators table;
  ASSERT_TRUE(table.Create(entries, 1));
  ASSERT_TRUE(main_.SetAccelerators(table));
  RunScript({FocusStep(edit2_),
             {"Ctrl+K", [] { PressKey('K', {VK_CONTROL}); }, [] { return g_commands == std::vector<int>{40002}; }, 4000,
              {VK_CONTROL}},
             {"plain K is typed", [] { PressKey('K'); }, [this] { return Contains(edit2_, L"k"); }}});
  EXPECT_EQ(text2_, L"k");
}

TEST_F(KeyboardLoop, DialogNavigationLoopTabsThroughIsDialogMessage) {
  HWND w = main_.GetHwnd();
  // From the one-line box: the multi-line one asks the dialog manager for every key.
  LoopScript::Start({ForegroundStep(w), FocusStep(edit2_),
                     {"Tab to the cancel button", [] { PressKey(VK_TAB); }, [this] { return GetFocus() == cancel_; }},
                     {"Shift+Tab back", [] { PressKey(VK_TAB, {VK_SHIFT}); }, [this] { return GetFocus() == edit2_; },
                      4000, {VK_SHIFT}}},
                    [w] { DestroyWindow(w); });
  EXPECT_EQ(app().RunDialogNavigation(main_), 0);
  for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
}

// The framework's own edit boxes and buttons: a box with "qvStyle" 2 (a multi-line box made
// with ES_WANTRETURN) keeps Enter, one with "qvStyle" 1 keeps Tab but loses Enter to the
// default button; the buttons make themselves the root's default and cancel buttons. A
// click takes the focus to the button, so the 'X' typed after it lands nowhere.
struct ControlCase {
  const char* name;
  DWORD editStyle;
  int extraFlags;
  WORD key;
  std::vector<int> clicks;
  const wchar_t* textAfter;
};

class FrameworkControls : public KeyboardLoop, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(FrameworkControls, KeysReachTheRightControl) {
  const ControlCase c = GetParam();
  HWND w = main_.GetHwnd();
  qvEdit edit;
  qvButton ok, cancel;
  ASSERT_TRUE(edit.CreateW(main_, u"", POINT{220, 10}, SIZE{180, 60}, 301, WS_TABSTOP | WS_VISIBLE | c.editStyle));
  ASSERT_TRUE(ok.CreateW(main_, u"OK", POINT{220, 80}, SIZE{80, 24}, 302));
  ASSERT_TRUE(cancel.CreateW(main_, u"Cancel", POINT{220, 110}, SIZE{80, 24}, 303));
  if (c.extraFlags) edit.AddKeyFlags(static_cast<std::uint32_t>(c.extraFlags));
  ok.DefaultButton(true);
  cancel.CancelButton(true);
  ASSERT_EQ(main_.GetProp("DefaultButton"), reinterpret_cast<std::intptr_t>(ok.Record()));
  HWND box = edit.GetHwnd();
  std::wstring text;
  LoopScript::Start({ForegroundStep(w), FocusStep(box),
                     {c.name, [c] { PressKey(c.key); PressKey('X'); },
                      [box] { return Contains(box, L"x") || GetFocus() != box; }}},
                    [w, box, &text] {
                      text = TextOf(box);
                      DestroyWindow(w);
                    });
  EXPECT_EQ(app().Run(main_), 0);
  for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
  EXPECT_EQ(g_clicks, c.clicks) << c.name;
  EXPECT_EQ(text, c.textAfter) << c.name;
}

constexpr DWORD kMultiLine = ES_MULTILINE | ES_AUTOVSCROLL;
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameworkControls,
    ::testing::Values(ControlCase{"one-line box: Enter clicks the default button", 0, 0, VK_RETURN, {302}, L""},
                      ControlCase{"qvStyle 2 (ES_WANTRETURN) keeps Enter", kMultiLine | ES_WANTRETURN, 0, VK_RETURN,
                                  {}, L"\r\nx"},
                      ControlCase{"qvStyle 1 keeps Tab", kMultiLine, 1, VK_TAB, {}, L"\tx"},
                      ControlCase{"qvStyle 1 still loses Enter", kMultiLine, 1, VK_RETURN, {302}, L""},
                      ControlCase{"Esc clicks the cancel button", 0, 0, VK_ESCAPE, {303}, L""}));

// Modal runs driven by keys: Enter clicks a default button whose handler destroys the
// modal window at once (the consumed key must still end the modal loop), Esc closes.
HWND g_modal = nullptr;
qvWindowBase* g_modalButton = nullptr;
HWND g_modalButtonWindow = nullptr;

EventResult ModalCreate(HWND window) {
  g_modal = window;
  g_modalButtonWindow = NativeChild(window, L"BUTTON", kButton, BS_PUSHBUTTON, 10);
  NativeChild(window, L"EDIT", kEdit2, WS_BORDER, 60);
  if (g_modalButton && g_modalButton->Attach(g_modalButtonWindow) == 1) {
    g_modalButton->Record()->AddRef();
    SetFocus(GetDlgItem(window, kEdit2));
  }
  return 0;
}

EventResult ModalClicks(HWND window, UINT message, WPARAM wParam, LPARAM lParam, int*) {
  if (message == WM_COMMAND && lParam != 0 && LOWORD(wParam) == kButton && HIWORD(wParam) == BN_CLICKED) {
    qvWindow self;
    self.BindExisting(window);
    self.DialogResult(7);
    DestroyWindow(window);
  }
  return 0;
}

TEST_F(KeyboardLoop, ModalDefaultButtonThatDestroysTheWindowEndsTheRun) {
  HWND owner = main_.GetHwnd();
  qvWindowBase button;
  g_modalButton = &button;
  g_modal = nullptr;
  qvWindow modal;
  modal.OnCreate(&ModalCreate);
  modal.OnWndMsg(&ModalClicks);
  // The default button is stored once the modal window has its record bound.
  LoopScript::Start({Step{"modal up", [] {}, [] { return g_modal && IsWindow(g_modal); }},
                     Step{"default button",
                          [&modal] {
                            modal.SetProp("DefaultButton", reinterpret_cast<std::intptr_t>(g_modalButton->Record()));
                          }},
                     Step{"foreground", [] { SetForegroundWindow(g_modal); },
                          [] {
                            if (GetForegroundWindow() != g_modal) SetForegroundWindow(g_modal);
                            return GetForegroundWindow() == g_modal;
                          }},
                     Step{"focus", [] { SetFocus(GetDlgItem(g_modal, kEdit2)); },
                          [] { return GetFocus() == GetDlgItem(g_modal, kEdit2); }},
                     Step{"owner disabled", [] {}, [owner] { return !IsWindowEnabled(owner); }},
                     Step{"Enter", [] { PressKey(VK_RETURN); }, [] { return !IsWindow(g_modal); }}},
                    [] {
                      if (IsWindow(g_modal)) DestroyWindow(g_modal);
                    });
  EXPECT_EQ(modal.RunModalW(u"modal", TopLevelOptions().Owner(owner).Size(300, 200)), 7);
  for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
  EXPECT_TRUE(IsWindowEnabled(owner));
  g_modalButton = nullptr;
}

TEST_F(KeyboardLoop, EscClosesAModalWindowWithEscClose) {
  HWND owner = main_.GetHwnd();
  g_modalButton = nullptr;
  g_modal = nullptr;
  qvWindow modal;
  modal.OnCreate(&ModalCreate);
  modal.EscClose(true);
  modal.DialogResult(3);
  LoopScript::Start({Step{"modal up", [] {}, [] { return g_modal && IsWindow(g_modal); }},
                     Step{"foreground", [] { SetForegroundWindow(g_modal); },
                          [] {
                            if (GetForegroundWindow() != g_modal) SetForegroundWindow(g_modal);
                            return GetForegroundWindow() == g_modal;
                          }},
                     Step{"Esc", [] { PressKey(VK_ESCAPE); }, [] { return !IsWindow(g_modal); }}},
                    [] {
                      if (IsWindow(g_modal)) DestroyWindow(g_modal);
                    });
  EXPECT_EQ(modal.RunModalW(u"modal", TopLevelOptions().Owner(owner)), 3);
  for (const auto& f : LoopScript::Failures()) ADD_FAILURE() << f;
  EXPECT_TRUE(IsWindowEnabled(owner));
}

}  // namespace
}  // namespace quelvo

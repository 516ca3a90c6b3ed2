// Message dispatch on real windows and system controls: events and their results, the
// "OnWndMsg" hook, hover tracking, dropped files, reflection, the mnemonic click, records
// shared by several wrappers, and callbacks that destroy what they run in.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/FrameworkMessages.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"
#include "ui/qvWindowBase.h"

namespace quelvo {
namespace {

using test::Log;
using test::LoggingProc;
using test::RegisterTestClass;
using test::kPreviousResult;

// What the last callbacks were called with.
struct CallRecord {
  // Tag of the callback that ran, such as "mouse" or "key"; a test compares it with
  // EventCase::callbackKind.
  std::string event;
  // The window handle comes first, then the callback's own arguments in order. They are widened to
  // intptr_t so that callbacks with different signatures can be checked with one vector
  // comparison.
  std::vector<std::intptr_t> args;
};
// Grows with each recorded call until a test clears it, so a test clears it just before the
// message whose calls it wants to count.
std::vector<CallRecord> g_calls;
// The callbacks are installed as plain function addresses and cannot carry state, so a test
// chooses their answer here before it sends the message.
EventResult g_return = 0;

void Record(const char* event, std::vector<std::intptr_t> args) { g_calls.push_back({event, std::move(args)}); }
std::intptr_t H(HWND w) { return reinterpret_cast<std::intptr_t>(w); }

// Shared by the button, double-click and move events, which take the same signature. The record
// therefore shows that some mouse event ran, and the test knows which one from the setter it used.
EventResult MouseCb(HWND w, int x, int y, int k) {
  Record("mouse", {H(w), x, y, k});
  return g_return;
}
EventResult KeyCb(HWND w, int vk, int k) {
  Record("key", {H(w), vk, k});
  return g_return;
}
EventResult CharCb(HWND w, int c) {
  Record("char", {H(w), c});
  return g_return;
}
EventResult WindowCb(HWND w) {
  Record("window", {H(w)});
  return g_return;
}
EventResult WheelCb(HWND w, int delta, int k) {
  Record("wheel", {H(w), delta, k});
  return g_return;
}
EventResult TimerCb(HWND w, UINT_PTR id) {
  Record("timer", {H(w), static_cast<std::intptr_t>(id)});
  return g_return;
}

// Gives each test a new logging window with wrapper_ attached to it. The globals above outlive a
// test, so SetUp resets them. TearDown runs before the members are destroyed, so the window goes
// first and wrapper_ afterwards.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureRegistry();
    Log().clear();
    g_calls.clear();
    g_return = 0;
    window_ = test::MakeTopWindow();
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(wrapper_.Attach(window_), 1);
  }
  // googletest also runs this when an ASSERT in SetUp failed; the IsWindow check then covers a
  // window_ that is still null.
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  HWND window_ = nullptr;
  qvWindowBase wrapper_;
};

// One row of the table below: a message, the callback to install with its answer, and what the
// callback, the sender and the previous procedure should each see.
struct EventCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::function<void(qvWindowBase&)> install;  // empty: no callback
  EventResult callbackReturns;
  const char* callbackKind;                 // nullptr: no call expected
  std::vector<std::intptr_t> argsAfterWindow;  // arguments after the window handle
  bool handled;                             // the previous procedure never sees it
  LRESULT result;                           // when handled
};

// Sends each row's message to a window of its own and checks three things: the arguments the
// callback got, whether the message went on to LoggingProc, and the value that came back from
// SendMessageW.
TEST_F(Dispatch, EventArgumentsAndResults) {
  const LPARAM pos = MAKELPARAM(10, static_cast<WORD>(-4));  // x 10, y -4 (signed halves)
  const std::vector<std::intptr_t> mouseArgs{10, -4, 0};
  // Turns a setter such as OnLButtonDown into an installer for the table. The setter is captured
  // by value because the returned lambda is called later, in the loop.
  auto mouse = [](void (qvWindowBase::*setter)(MouseCallback)) {
    return [setter](qvWindowBase& w) { (w.*setter)(&MouseCb); };
  };
  // The rows show different rules for the callback's answer. For buttons, moves and characters, a
  // non-zero answer is the result and 0 passes the message on. For keys, a non-zero answer stops
  // the message but the result is 0. Wheel, focus, hover and leave messages go on even though the
  // callback answers 9. A timer with a callback is handled with result 0 whether the answer is 0
  // or 5. In the wheel row, the high word 0xFF88 must arrive as -120, not 65416.
  const EventCase cases[] = {
      {"LButtonDown 0", WM_LBUTTONDOWN, MK_LBUTTON, pos, mouse(&qvWindowBase::OnLButtonDown), 0, "mouse", mouseArgs, false, 0},
      {"LButtonDown 5", WM_LBUTTONDOWN, MK_LBUTTON, pos, mouse(&qvWindowBase::OnLButtonDown), 5, "mouse", mouseArgs, true, 5},
      {"LButtonDown none", WM_LBUTTONDOWN, 0, pos, {}, 0, nullptr, {}, false, 0},
      {"LButtonUp", WM_LBUTTONUP, 0, pos, mouse(&qvWindowBase::OnLButtonUp), 6, "mouse", mouseArgs, true, 6},
      {"LButtonDblClk", WM_LBUTTONDBLCLK, 0, pos, mouse(&qvWindowBase::OnLButtonDblClk), 7, "mouse", mouseArgs, true, 7},
      {"RButtonDown", WM_RBUTTONDOWN, 0, pos, mouse(&qvWindowBase::OnRButtonDown), 8, "mouse", mouseArgs, true, 8},
      {"RButtonDown 0", WM_RBUTTONDOWN, 0, pos, mouse(&qvWindowBase::OnRButtonDown), 0, "mouse", mouseArgs, false, 0},
      {"RButtonUp", WM_RBUTTONUP, 0, pos, mouse(&qvWindowBase::OnRButtonUp), 9, "mouse", mouseArgs, true, 9},
      {"MouseMove", WM_MOUSEMOVE, 0, pos, mouse(&qvWindowBase::OnMouseMove), 3, "mouse", mouseArgs, true, 3},
      {"KeyDown 7", WM_KEYDOWN, 'A', 0, [](qvWindowBase& w) { w.OnKeyDown(&KeyCb); }, 7, "key", {'A', 0}, true, 0},
      {"KeyDown 0", WM_KEYDOWN, 'A', 0, [](qvWindowBase& w) { w.OnKeyDown(&KeyCb); }, 0, "key", {'A', 0}, false, 0},
      {"SysKeyDown", WM_SYSKEYDOWN, VK_F10, 0, [](qvWindowBase& w) { w.OnKeyDown(&KeyCb); }, 1, "key", {VK_F10, 0}, true, 0},
      {"KeyUp", WM_KEYUP, 'B', 0, [](qvWindowBase& w) { w.OnKeyUp(&KeyCb); }, 4, "key", {'B', 0}, true, 0},
      {"SysKeyUp", WM_SYSKEYUP, 'C', 0, [](qvWindowBase& w) { w.OnKeyUp(&KeyCb); }, 4, "key", {'C', 0}, true, 0},
      {"Char 7", WM_CHAR, 'x', 0, [](qvWindowBase& w) { w.OnChar(&CharCb); }, 7, "char", {'x'}, true, 7},
      {"Char 0", WM_CHAR, 'x', 0, [](qvWindowBase& w) { w.OnChar(&CharCb); }, 0, "char", {'x'}, false, 0},
      {"MouseWheel", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0,
       [](qvWindowBase& w) { w.OnMouseWheel(&WheelCb); }, 9, "wheel", {-120, 0}, false, 0},
      {"SetFocus", WM_SETFOCUS, 0, 0, [](qvWindowBase& w) { w.OnSetFocus(&WindowCb); }, 9, "window", {}, false, 0},
      {"KillFocus", WM_KILLFOCUS, 0, 0, [](qvWindowBase& w) { w.OnKillFocus(&WindowCb); }, 9, "window", {}, false, 0},
      {"MouseHover", WM_MOUSEHOVER, 0, 0, [](qvWindowBase& w) { w.OnMouseHover(&WindowCb); }, 9, "window", {}, false, 0},
      {"MouseLeave", WM_MOUSELEAVE, 0, 0, [](qvWindowBase& w) { w.OnMouseLeave(&WindowCb); }, 9, "window", {}, false, 0},
      {"Timer 0", WM_TIMER, 17, 0, [](qvWindowBase& w) { w.OnTimer(&TimerCb); }, 0, "timer", {17}, true, 0},
      {"Timer 5", WM_TIMER, 17, 0, [](qvWindowBase& w) { w.OnTimer(&TimerCb); }, 5, "timer", {17}, true, 0},
      {"Timer none", WM_TIMER, 17, 0, {}, 0, nullptr, {}, false, 0},
  };
  // Shift and Ctrl are not held: the key state argument is 0 (the key-state test below
  // holds keys down).
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new wrapper and window for each row, so a callback installed by an earlier row cannot
    // answer this one.
    qvWindowBase w;
    HWND window = test::MakeTopWindow();
    ASSERT_EQ(w.Attach(window), 1);
    if (c.install) c.install(w);
    // Cleared after attaching, so that messages from creating and attaching the window do not
    // count as part of the case.
    g_calls.clear();
    Log().clear();
    g_return = c.callbackReturns;
    LRESULT result = SendMessageW(window, c.message, c.wParam, c.lParam);
    if (c.callbackKind) {
      ASSERT_EQ(g_calls.size(), 1u);
      EXPECT_EQ(g_calls[0].event, c.callbackKind);
      // The window is created inside the loop, so the table cannot hold its handle; it is put in
      // front of the row's other arguments here.
      std::vector<std::intptr_t> expected{H(window)};
      expected.insert(expected.end(), c.argsAfterWindow.begin(), c.argsAfterWindow.end());
      EXPECT_EQ(g_calls[0].args, expected);
    } else {
      EXPECT_TRUE(g_calls.empty());
    }
    // LoggingProc is the procedure the window had before it was attached, so finding the message
    // in its log means dispatch passed it on.
    EXPECT_EQ(test::Saw(window, c.message), !c.handled);
    // For a message that was passed on, kPreviousResult is expected except for the kinds listed
    // below. Those are checked by the log alone and their result is not compared.
    if (c.handled) {
      EXPECT_EQ(result, c.result);
    } else if (c.message != WM_SYSKEYDOWN && c.message != WM_SYSKEYUP && c.message != WM_MOUSEWHEEL &&
               c.message != WM_SETFOCUS && c.message != WM_KILLFOCUS && c.message != WM_MOUSEHOVER &&
               c.message != WM_MOUSELEAVE) {
      EXPECT_EQ(result, kPreviousResult);  // the previous procedure's own answer
    }
    DestroyWindow(window);
  }
}

// Uses a real Button, whose own procedure turns a press into the pushed state. With answer 5 the
// press must stop at the callback and return 5; with answer 0 it must reach the control and push
// it. The 5 goes first, so the state is read before any press has got through.
TEST_F(Dispatch, ButtonPressIsLeftToTheControlOnlyWhenTheCallbackAnswers0) {
  HWND button = test::MakeChild(window_, L"Button", L"press", 3, BS_PUSHBUTTON);
  qvWindowBase w;
  ASSERT_EQ(w.Attach(button), 1);
  w.OnLButtonDown(&MouseCb);
  ShowWindow(window_, SW_SHOWNA);
  for (EventResult answer : {EventResult{5}, EventResult{0}}) {
    SCOPED_TRACE(answer);
    g_return = answer;
    LRESULT result = SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    // Read before the button-up below, which would end the pushed state and hide the difference
    // between the two answers.
    bool pushed = (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
    if (answer) {
      EXPECT_EQ(result, 5);
      EXPECT_FALSE(pushed);  // the button's own procedure never saw the press
    } else {
      EXPECT_TRUE(pushed);
    }
    // Brings the button back to rest for the next round: a press that got through also captures
    // the mouse, so the capture and the highlight are both cleared.
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    ReleaseCapture();
    SendMessageW(button, BM_SETSTATE, FALSE, 0);
  }
}

// The callback is looked up for each message, so a change needs no new attach. A null callback and
// a removed property have the same effect: the message goes to the previous procedure and its
// answer comes back.
TEST_F(Dispatch, CallbackSetOrClearedTakesEffectWithTheNextMessage) {
  g_return = 5;
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), kPreviousResult);
  wrapper_.OnLButtonDown(&MouseCb);
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), 5);
  wrapper_.OnLButtonDown(nullptr);
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), kPreviousResult);
  wrapper_.OnLButtonDown(&MouseCb);
  // The setter keeps the callback as a property under its own name, so removing that property by
  // name uninstalls it.
  wrapper_.RemoveProp("OnLButtonDown");
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), kPreviousResult);
}

// Holds Ctrl and Shift with injected input and sends messages whose own flags disagree with the
// keyboard. The callbacks must report the keyboard both times: first keys held with no flags in
// wParam, then flags in wParam with no keys held.
TEST_F(Dispatch, KeyStateComesFromTheAsynchronousKeyState) {
  wrapper_.OnLButtonDown(&MouseCb);
  wrapper_.OnKeyDown(&KeyCb);
  SetForegroundWindow(window_);
  auto key = [](WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
  };
  INPUT down[] = {key(VK_SHIFT, false), key(VK_CONTROL, false)};
  ASSERT_EQ(SendInput(2, down, sizeof(INPUT)), 2u);
  // Injected input takes effect some time after SendInput returns, so this pumps for up to three
  // seconds until the high bit, which means "down now", is set for both keys.
  bool held = test::PumpUntil([] { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) && (GetAsyncKeyState(VK_CONTROL) & 0x8000); }, 3000);
  if (held) {
    // The message itself says no key is held; the key state still reports Ctrl and Shift.
    SendMessageW(window_, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 2));
    SendMessageW(window_, WM_KEYDOWN, 'Q', 0);
  }
  // The keys are released before any skip or assertion below can leave the test. Otherwise Ctrl
  // and Shift would stay down for the whole desktop and disturb later tests.
  INPUT up[] = {key(VK_CONTROL, true), key(VK_SHIFT, true)};
  SendInput(2, up, sizeof(INPUT));
  test::PumpUntil([] { return !(GetAsyncKeyState(VK_SHIFT) & 0x8000) && !(GetAsyncKeyState(VK_CONTROL) & 0x8000); }, 3000);
  if (!held) GTEST_SKIP() << "injected key presses do not reach the asynchronous key state here";
  ASSERT_GE(g_calls.size(), 2u);
  // MAKELPARAM(1, 2) gives x 1 and y 2. The last argument holds both key bits although the message
  // was sent with wParam 0.
  EXPECT_EQ(g_calls[0].args, (std::vector<std::intptr_t>{H(window_), 1, 2, kKeyCtrl | kKeyShift}));
  EXPECT_EQ(g_calls[1].args, (std::vector<std::intptr_t>{H(window_), 'Q', kKeyCtrl | kKeyShift}));
  g_calls.clear();
  SendMessageW(window_, WM_LBUTTONDOWN, MK_CONTROL | MK_SHIFT, 0);  // flags in wParam do not count
  ASSERT_EQ(g_calls.size(), 1u);
  // wParam carried MK_CONTROL and MK_SHIFT, but both keys are up by now, so the key state is 0.
  EXPECT_EQ(g_calls[0].args.back(), 0);
}

// "OnWndMsg": sees every message first; only setting the flag makes its value the result.
int g_wndMsgSetsFlag = 0;
// Returned whether or not the flag is set, which lets a test show that the value alone has no
// effect.
EventResult g_wndMsgReturns = 0;
std::vector<UINT> g_wndMsgSeen;
// Writes *handled only when the test asks for it and otherwise leaves it as the caller set it. The
// message is noted first in both cases, so g_wndMsgSeen also shows messages that went on to the
// events.
EventResult WndMsgCb(HWND, UINT message, WPARAM, LPARAM, int* handled) {
  g_wndMsgSeen.push_back(message);
  if (g_wndMsgSetsFlag) *handled = g_wndMsgSetsFlag;
  return g_wndMsgReturns;
}
int g_paints = 0;
RECT g_paintRect{};
// Kept for a null check after the paint. The handle belongs to that one paint and cannot be drawn
// on later.
HDC g_paintDc = nullptr;
// Answers a fixed 9, so a test can tell this callback's result from 0 and from the previous
// procedure's answer.
EventResult PaintCb(HWND, HDC dc, int l, int t, int r, int b) {
  ++g_paints;
  g_paintDc = dc;
  g_paintRect = RECT{l, t, r, b};
  return 9;
}

// Installs the hook together with a mouse and a paint callback. The first half shows them running
// while the flag stays 0; the second shows the hook cutting them off.
TEST_F(Dispatch, WndMsgAndTheHandledFlag) {
  wrapper_.OnWndMsg(&WndMsgCb);
  wrapper_.OnLButtonDown(&MouseCb);
  wrapper_.OnPaint(&PaintCb);
  g_wndMsgSeen.clear();
  g_paints = 0;

  // A value without the flag changes nothing.
  g_wndMsgSetsFlag = 0;
  g_wndMsgReturns = 1234;
  g_return = 5;
  // The hook returned 1234 for this message too, but without the flag the result is the 5 from
  // MouseCb.
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), 5);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(SendMessageW(window_, WM_USER + 3, 0, 0), 0);  // unlisted: the previous procedure
  EXPECT_TRUE(test::Saw(window_, WM_USER + 3));

  // With the flag its value is the result and no event runs, not even "OnPaint".
  g_calls.clear();
  Log().clear();
  g_wndMsgSetsFlag = 1;
  g_wndMsgReturns = 1234;
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), 1234);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_FALSE(test::Saw(window_, WM_LBUTTONDOWN));
  ShowWindow(window_, SW_SHOWNA);
  // Makes sure there is something to paint, so that a g_paints of 0 is the work of the hook and
  // not of an empty update region.
  InvalidateRect(window_, nullptr, FALSE);
  EXPECT_EQ(SendMessageW(window_, WM_PAINT, 0, 0), 1234);
  EXPECT_EQ(g_paints, 0);
  EXPECT_FALSE(test::Saw(window_, WM_PAINT));
  g_wndMsgSetsFlag = 7;  // any non-zero value counts
  // With the flag set, a result of 0 still counts as handled: WM_CHAR returns 0 and does not reach
  // LoggingProc.
  g_wndMsgReturns = 0;
  EXPECT_EQ(SendMessageW(window_, WM_CHAR, 'a', 0), 0);
  EXPECT_FALSE(test::Saw(window_, WM_CHAR));
  EXPECT_NE(std::find(g_wndMsgSeen.begin(), g_wndMsgSeen.end(), static_cast<UINT>(WM_CHAR)), g_wndMsgSeen.end());
  // The hook stays installed until the window goes. Clearing the flag lets the messages of
  // DestroyWindow in TearDown take the normal path.
  g_wndMsgSetsFlag = 0;
}

TEST_F(Dispatch, PaintArgumentsResultAndRegion) {
  ShowWindow(window_, SW_SHOWNA);
  // Does the first paint before "OnPaint" is installed, so it is not counted below.
  UpdateWindow(window_);
  wrapper_.OnPaint(&PaintCb);
  g_paints = 0;
  RECT dirty{5, 6, 50, 60};
  // Empties the update region first, so that afterwards it is exactly the dirty rectangle and the
  // callback must get 5, 6, 50, 60.
  ValidateRect(window_, nullptr);
  InvalidateRect(window_, &dirty, FALSE);
  EXPECT_EQ(SendMessageW(window_, WM_PAINT, 0, 0), 9);
  EXPECT_EQ(g_paints, 1);
  EXPECT_NE(g_paintDc, nullptr);
  EXPECT_EQ(g_paintRect.left, 5);
  EXPECT_EQ(g_paintRect.top, 6);
  EXPECT_EQ(g_paintRect.right, 50);
  EXPECT_EQ(g_paintRect.bottom, 60);
  EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));  // BeginPaint/EndPaint validated it

  // The stored region is applied on paint as a copy, with or without "OnPaint".
  for (bool withPaint : {true, false}) {
    SCOPED_TRACE(withPaint);
    if (!withPaint) wrapper_.RemoveProp("OnPaint");
    // withPaint adds 1 or 0, so the region is 31 wide in the first round and 30 in the second. The
    // second round therefore cannot pass on the region left by the first.
    HRGN stored = CreateRectRgn(0, 0, 30 + withPaint, 40);
    wrapper_.SetProp("WindowhRgn", reinterpret_cast<std::intptr_t>(stored));
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    // GetWindowRgn copies into a region that must already exist, hence the empty one. ERROR would
    // mean that the window has no region at all.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(window_, probe), ERROR);
    RECT box{};
    GetRgnBox(probe, &box);
    EXPECT_EQ(box.right, 30 + withPaint);
    EXPECT_EQ(box.bottom, 40);
    EXPECT_EQ(GetObjectType(stored), static_cast<DWORD>(OBJ_REGION));  // the record's own is kept
    DeleteObject(probe);
    // The property is cleared before the region is deleted, so the record does not keep a dead
    // handle that a later paint would try to apply.
    wrapper_.SetProp("WindowhRgn", 0);
    DeleteObject(stored);
  }
}

// Checks the two callbacks by their effect on the text of a real edit control: first with messages
// sent directly, then with injected keys if this display delivers them.
TEST_F(Dispatch, OnKeyDownAndOnCharOnARealEditControl) {
  HWND edit = test::MakeChild(window_, L"Edit", L"abc", 5, WS_BORDER, 10, 10, 200, 24);
  qvWindowBase editWrapper;
  ASSERT_EQ(editWrapper.Attach(edit), 1);
  editWrapper.OnChar(&CharCb);
  editWrapper.OnKeyDown(&KeyCb);

  // "OnChar": a non-zero answer is the result and the edit never gets the character.
  g_return = 77;
  // Puts the caret after the third character, so that the 'y' let through below is appended: "abc"
  // becomes "abcy".
  SendMessageW(edit, EM_SETSEL, 3, 3);
  EXPECT_EQ(SendMessageW(edit, WM_CHAR, 'x', 1), 77);
  wchar_t text[64];
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"abc");
  g_return = 0;
  SendMessageW(edit, WM_CHAR, 'y', 1);
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"abcy");

  // "OnKeyDown": a non-zero answer swallows the key with result 0 (the callback's value
  // is not the result); Delete is acted on in WM_KEYDOWN by the edit control.
  SendMessageW(edit, EM_SETSEL, 0, 0);
  g_return = 55;
  EXPECT_EQ(SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 1), 0);
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"abcy");
  g_return = 0;
  // The caret stands before the first character, so Delete removes the 'a' once the callback lets
  // the key through: "abcy" becomes "bcy".
  SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 1);
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"bcy");

  // The same with real key presses through the message loop.
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SetFocus(edit);
  if (GetFocus() != edit) GTEST_SKIP() << "the edit control does not get the keyboard focus on this display";
  SendMessageW(edit, EM_SETSEL, 0, 0);
  g_calls.clear();
  g_return = 1;
  // A press and its release. Only the press runs KeyCb, since no "OnKeyUp" callback is installed
  // here.
  INPUT keys[2]{};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = VK_DELETE;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  bool arrived = test::PumpUntil([] { return !g_calls.empty(); }, 3000);
  if (!arrived) GTEST_SKIP() << "injected key presses do not reach the focused window here";
  // The wait ends as soon as the callback has been called. This pumps what is still queued, so a
  // key that wrongly got through would already show in the text.
  test::Pump();
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"bcy");  // swallowed
  g_calls.clear();
  g_return = 0;
  ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  // An assertion here, where the first round skipped: that round has shown that injected keys
  // reach the edit.
  ASSERT_TRUE(test::PumpUntil([] { return !g_calls.empty(); }, 3000));
  test::Pump();
  GetWindowTextW(edit, text, 64);
  EXPECT_STREQ(text, L"cy");
}

// Hover tracking.
qvWindowBase* g_hoverWrapper = nullptr;
// Names of the hover callbacks in the order they ran, since the order is part of what is tested.
std::vector<std::string> g_hoverEvents;
// "isMoveIn" as read inside the leave callback. It starts at -1, which is neither the 1 of being
// inside nor the 0 of having left, so it shows when no leave callback has run yet.
std::intptr_t g_moveInAtLeave = -1;
EventResult HoverIn(HWND, int, int, int) {
  g_hoverEvents.push_back("in");
  return 0;
}
EventResult HoverMove(HWND, int, int, int) {
  g_hoverEvents.push_back("move");
  return 0;
}
EventResult HoverHover(HWND) {
  g_hoverEvents.push_back("hover");
  return 0;
}
// Reads the property during the callback, because a read after the message could not tell whether
// the reset came before or after the call.
EventResult HoverLeave(HWND) {
  g_hoverEvents.push_back("leave");
  g_moveInAtLeave = g_hoverWrapper->GetProp("isMoveIn");
  return 0;
}
int CountOf(const char* e) {
  int n = 0;
  for (const auto& s : g_hoverEvents) n += s == e;
  return n;
}

// Sends move and leave messages by hand, so the result does not depend on the real pointer. The
// first move after being outside reports "in" and then "move"; later moves report just "move"
// until a leave message arrives.
TEST_F(Dispatch, HoverEntryAndLeaveByMessages) {
  g_hoverWrapper = &wrapper_;
  g_hoverEvents.clear();
  wrapper_.OnMouseIn(&HoverIn);
  wrapper_.OnMouseMove(&HoverMove);
  wrapper_.OnMouseLeave(&HoverLeave);
  SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(6, 5));
  SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(7, 5));
  EXPECT_EQ(g_hoverEvents, (std::vector<std::string>{"in", "move", "move", "move"}));
  EXPECT_EQ(wrapper_.GetProp("isMoveIn"), 1);
  SendMessageW(window_, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(g_moveInAtLeave, 0);  // reset before the callback
  // The leave message made this move a new entry, so the count of "in" goes from 1 to 2.
  SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(CountOf("in"), 2);

  // A value of 0 keeps tracking on; only removing the key turns it off.
  SendMessageW(window_, WM_MOUSELEAVE, 0, 0);
  wrapper_.SetProp("EnlableHover", 0);
  SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(CountOf("in"), 3);
  SendMessageW(window_, WM_MOUSELEAVE, 0, 0);
  // With the key gone, the next move is not reported as an entry and the count stays at 3, while
  // the "OnMouseMove" callback still runs.
  wrapper_.RemoveProp("EnlableHover");
  SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(CountOf("in"), 3);
  EXPECT_EQ(g_hoverEvents.back(), "move");
}

// The same rules with the real pointer, where the hover and leave messages come from the system.
// The steps depend on one another: outside, in, a small move, rest, out, and in again.
TEST_F(Dispatch, HoverWithRealMouseInput) {
  g_hoverWrapper = &wrapper_;
  g_hoverEvents.clear();
  wrapper_.OnMouseIn(&HoverIn);
  wrapper_.OnMouseMove(&HoverMove);
  wrapper_.OnMouseHover(&HoverHover);
  wrapper_.OnMouseLeave(&HoverLeave);
  // Topmost and at a fixed place, so that another window does not cover the point the pointer is
  // sent to and the corner at 20, 20 lies outside.
  SetWindowPos(window_, HWND_TOPMOST, 200, 200, 300, 200, SWP_SHOWWINDOW);
  SetForegroundWindow(window_);
  test::Pump();
  test::MouseTo(20, 20);  // outside
  test::Pump();
  // Drops anything caused by showing the window under the pointer, so that the first event left is
  // the entry tested below.
  g_hoverEvents.clear();
  RECT client;
  GetClientRect(window_, &client);
  // The middle of the client area, turned into screen coordinates because the pointer is placed on
  // the screen and not in the window.
  POINT inside{client.right / 2, client.bottom / 2};
  ClientToScreen(window_, &inside);
  test::MouseTo(inside.x, inside.y);
  if (!test::PumpUntil([] { return CountOf("in") > 0; }, 3000))
    GTEST_SKIP() << "injected mouse moves do not reach the window on this display";
  EXPECT_EQ(g_hoverEvents[0], "in");
  ASSERT_GE(g_hoverEvents.size(), 2u);
  EXPECT_EQ(g_hoverEvents[1], "move");
  // Far enough to cause another move message but still well inside, so the "move" count rises
  // while "in" stays at 1.
  test::MouseTo(inside.x + 3, inside.y + 2);
  ASSERT_TRUE(test::PumpUntil([] { return CountOf("move") >= 2; }, 3000));
  EXPECT_EQ(CountOf("in"), 1);
  // Resting inside: the hover notification TrackMouseEvent asked for.
  EXPECT_TRUE(test::PumpUntil([] { return CountOf("hover") > 0; }, 5000));
  // Leaving: the leave notification, with "isMoveIn" already reset.
  test::MouseTo(20, 20);
  ASSERT_TRUE(test::PumpUntil([] { return CountOf("leave") > 0; }, 5000));
  EXPECT_EQ(g_moveInAtLeave, 0);
  // Coming back is a new entry.
  test::MouseTo(inside.x, inside.y);
  EXPECT_TRUE(test::PumpUntil([] { return CountOf("in") == 2; }, 3000));
  test::MouseTo(20, 20);
  test::PumpUntil([] { return CountOf("leave") == 2; }, 3000);
}

// Dropped files: a real drop handle built in memory.
std::vector<std::wstring> g_dropped;
// Copies the text, so the checks do not depend on the buffer after the callback returns. The 77
// shows that this callback's value is not the message result, which is 0.
EventResult DropCb(HWND, const wchar_t* paths) {
  g_dropped.emplace_back(paths);
  return 77;
}
// Builds what a drop handle points to: a DROPFILES header, then the wide paths, each ended by a
// zero, and one more zero to end the list. A single path of 4 characters needs 4 + 1 + 1 = 6. The
// caller owns the block until a handler calls DragFinish.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths) {
  std::size_t chars = 1;
  for (const auto& p : paths) chars += p.size() + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // Offset in bytes from the start of the block to the first path, which here directly follows the
  // header.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& p : paths) {
    std::copy(p.begin(), p.end(), out);
    // Steps over the path and one more character. The block was allocated zeroed, so that skipped
    // character is already the terminator.
    out += p.size() + 1;
  }
  GlobalUnlock(memory);
  return memory;
}

TEST_F(Dispatch, DroppedFiles) {
  wrapper_.OnDropFiles(&DropCb);
  // 8 + 300 + 4 = 312 characters, more than the 260 of MAX_PATH.
  const std::wstring longPath = L"C:\\deep\\" + std::wstring(300, L'n') + L".txt";
  // Several paths reach the callback as one string with \r\n between them and none after the last.
  struct Case {
    std::vector<std::wstring> paths;
    std::wstring expected;
  } cases[] = {
      {{L"C:\\one.txt"}, L"C:\\one.txt"},
      {{L"C:\\a.txt", L"D:\\房间\\b.flv", L"E:\\c"}, L"C:\\a.txt\r\nD:\\房间\\b.flv\r\nE:\\c"},
      {{longPath}, longPath},  // read whole, not cut at MAX_PATH
  };
  for (const Case& c : cases) {
    g_dropped.clear();
    Log().clear();
    HGLOBAL drop = MakeDrop(c.paths);
    EXPECT_EQ(SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);  // handled, 0
    ASSERT_EQ(g_dropped.size(), 1u);
    EXPECT_EQ(g_dropped[0], c.expected);
    EXPECT_FALSE(test::Saw(window_, WM_DROPFILES));
    EXPECT_EQ(GlobalSize(drop), 0u);  // DragFinish gave the handle back
  }
  // Without "OnDropFiles" the handle is left to default processing.
  wrapper_.OnDropFiles(nullptr);
  g_dropped.clear();
  HGLOBAL drop = MakeDrop({L"C:\\x"});
  SendMessageW(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_TRUE(g_dropped.empty());
  EXPECT_TRUE(test::Saw(window_, WM_DROPFILES));
  EXPECT_NE(GlobalSize(drop), 0u);
  // Nobody finished the drop, so the block still belongs to the test.
  GlobalFree(drop);
}

// Reflection to the control that sent a notification.
struct Reflected {
  // The record of the control whose handler was called. The window below is the parent that
  // received the message, so the two do not name the same window.
  WindowRecord* record;
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Reflected> g_reflected;
// Chooses between answering with g_reflectResult and handing on to BaseReflectHandler, which
// leaves the clicks tested here unhandled.
bool g_reflectHandles = true;
LRESULT g_reflectResult = 0x55;
LRESULT TestReflect(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam, int* handled) {
  g_reflected.push_back({record, window, message, wParam, lParam});
  if (g_reflectHandles) {
    *handled = 1;
    return g_reflectResult;
  }
  return BaseReflectHandler(record, window, message, wParam, lParam, handled);
}
// A wrapper whose reflect stage, the second argument of InstallStages, is TestReflect. The tests
// attach it to the controls they expect to be asked.
class ReflectingWrapper : public qvWindowBase {
 public:
  ReflectingWrapper() { InstallStages(nullptr, &TestReflect, nullptr); }
};

// The parent has an ordinary wrapper. Three controls are attached with a reflecting one, and
// "loose" is left without a record. The test follows real clicks and real painting first, then
// sends each reflected message by hand.
TEST_F(Dispatch, ReflectionFromAttachedAndUnattachedControls) {
  HWND attached = test::MakeChild(window_, L"Button", L"yes", 101, BS_PUSHBUTTON, 10, 10);
  HWND loose = test::MakeChild(window_, L"Button", L"no", 102, BS_PUSHBUTTON, 10, 40);
  HWND owner = test::MakeChild(window_, L"Button", L"od", 103, BS_OWNERDRAW, 10, 70);
  HWND scroll = test::MakeChild(window_, L"ScrollBar", L"", 104, SBS_HORZ, 10, 100, 120, 16);
  ReflectingWrapper control, ownerDrawn, bar;
  ASSERT_EQ(control.Attach(attached), 1);
  ASSERT_EQ(ownerDrawn.Attach(owner), 1);
  ASSERT_EQ(bar.Attach(scroll), 1);
  ShowWindow(window_, SW_SHOWNA);
  UpdateWindow(window_);
  g_reflectHandles = true;
  g_reflectResult = 0x55;

  // A real click: the parent's WM_COMMAND goes to the control's ReflectHandler.
  g_reflected.clear();
  Log().clear();
  SendMessageW(attached, BM_CLICK, 0, 0);
  std::vector<Reflected> commands;
  // A click can also cause colour or drawing messages that are reflected, so the commands are
  // picked out before they are counted.
  for (const auto& r : g_reflected)
    if (r.message == WM_COMMAND) commands.push_back(r);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].record, control.Record());
  EXPECT_EQ(commands[0].window, window_);  // the parent's arguments
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(101, BN_CLICKED));
  EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(attached));
  EXPECT_FALSE(test::Saw(window_, WM_COMMAND));  // handled by the control

  // Not handled by the control: the parent's previous procedure gets it.
  g_reflectHandles = false;
  Log().clear();
  SendMessageW(attached, BM_CLICK, 0, 0);
  // The control was asked but did not set the flag, so LoggingProc gets the click, and gets it
  // once.
  EXPECT_EQ(test::CountSeen(window_, WM_COMMAND), 1);
  g_reflectHandles = true;

  // From a control without a record: default processing of the parent, no reflection.
  g_reflected.clear();
  Log().clear();
  SendMessageW(loose, BM_CLICK, 0, 0);
  EXPECT_EQ(test::CountSeen(window_, WM_COMMAND), 1);
  for (const auto& r : g_reflected) EXPECT_NE(r.message, static_cast<UINT>(WM_COMMAND));

  // Owner drawing really painted: WM_DRAWITEM names the item's window.
  g_reflected.clear();
  g_reflectResult = TRUE;
  InvalidateRect(owner, nullptr, TRUE);
  // Paints the owner-drawn button now instead of on a later turn of the message loop, so its
  // WM_DRAWITEM is in the list when it is searched.
  UpdateWindow(owner);
  bool drew = false;
  for (const auto& r : g_reflected) drew |= r.message == WM_DRAWITEM && r.record == ownerDrawn.Record();
  EXPECT_TRUE(drew);

  // Every reflected message, sent as the controls would send it.
  HDC dc = GetDC(window_);
  NMHDR notify{attached, 101, static_cast<UINT>(NM_CLICK)};
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = 103;
  item.hwndItem = owner;
  item.hDC = dc;
  // For these three messages just the id is filled in; where the structure has a window member it
  // stays null. The number 103 is therefore all that can lead to the owner-drawn button.
  MEASUREITEMSTRUCT measure{};
  measure.CtlID = 103;
  DELETEITEMSTRUCT del{};
  del.CtlID = 103;
  COMPAREITEMSTRUCT compare{};
  compare.CtlID = 103;
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    WindowRecord* target;
  } cases[] = {
      {"COMMAND", WM_COMMAND, MAKEWPARAM(101, EN_CHANGE), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"NOTIFY", WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&notify), control.Record()},
      {"HSCROLL", WM_HSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(scroll), bar.Record()},
      {"VSCROLL", WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(scroll), bar.Record()},
      {"CTLCOLORMSGBOX", WM_CTLCOLORMSGBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"CTLCOLOREDIT", WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"CTLCOLORLISTBOX", WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"CTLCOLORBTN", WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"CTLCOLORDLG", WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"CTLCOLORSCROLLBAR", WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(scroll), bar.Record()},
      {"CTLCOLORSTATIC", WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(attached), control.Record()},
      {"DRAWITEM", WM_DRAWITEM, 103, reinterpret_cast<LPARAM>(&item), ownerDrawn.Record()},
      {"MEASUREITEM", WM_MEASUREITEM, 103, reinterpret_cast<LPARAM>(&measure), ownerDrawn.Record()},
      {"DELETEITEM", WM_DELETEITEM, 103, reinterpret_cast<LPARAM>(&del), ownerDrawn.Record()},
      {"COMPAREITEM", WM_COMPAREITEM, 103, reinterpret_cast<LPARAM>(&compare), ownerDrawn.Record()},
  };
  g_reflectResult = 0x55;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reflected.clear();
    Log().clear();
    EXPECT_EQ(SendMessageW(window_, c.message, c.wParam, c.lParam), 0x55);
    // Exactly one call: the message must go to the one control it names and not also to its
    // siblings.
    ASSERT_EQ(g_reflected.size(), 1u);
    EXPECT_EQ(g_reflected[0].record, c.target);
    EXPECT_EQ(g_reflected[0].window, window_);
    EXPECT_EQ(g_reflected[0].message, c.message);
    EXPECT_EQ(g_reflected[0].wParam, c.wParam);
    EXPECT_EQ(g_reflected[0].lParam, c.lParam);
    EXPECT_FALSE(test::Saw(window_, c.message));
  }
  // The same messages naming a control without a record: unhandled.
  NMHDR looseNotify{loose, 102, static_cast<UINT>(NM_CLICK)};
  g_reflected.clear();
  Log().clear();
  // WM_NOTIFY names its sender in the header, while the colour message carries it in lParam. Both
  // name the loose button, so the answer comes from the previous procedure.
  EXPECT_EQ(SendMessageW(window_, WM_NOTIFY, 102, reinterpret_cast<LPARAM>(&looseNotify)), kPreviousResult);
  EXPECT_EQ(SendMessageW(window_, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(loose)),
            kPreviousResult);
  EXPECT_TRUE(g_reflected.empty());
  ReleaseDC(window_, dc);
}

// Uses a second top-level window because the fixture's own wrapper does not record reflections.
// Both the window and its button have a reflecting wrapper, so the recorded record tells which of
// them was asked.
TEST_F(Dispatch, TooltipTextRequestIsReflectedToTheWindowItself) {
  HWND top = test::MakeTopWindow();
  ReflectingWrapper self, control;
  ASSERT_EQ(self.Attach(top), 1);
  HWND button = test::MakeChild(top, L"Button", L"b", 7);
  ASSERT_EQ(control.Attach(button), 1);
  g_reflectHandles = true;
  g_reflectResult = 0x55;
  // The sender is in turn the child, nobody and the window itself. The wide tooltip request must
  // reach the window's own record each time.
  for (HWND from : {button, static_cast<HWND>(nullptr), top}) {
    NMHDR header{from, 7, static_cast<UINT>(TTN_GETDISPINFOW)};
    g_reflected.clear();
    EXPECT_EQ(SendMessageW(top, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&header)), 0x55);
    ASSERT_EQ(g_reflected.size(), 1u);
    EXPECT_EQ(g_reflected[0].record, self.Record());
    EXPECT_EQ(g_reflected[0].window, top);
  }
  static_assert(static_cast<int>(TTN_GETDISPINFOW) == -530);
  NMHDR other{button, 7, static_cast<UINT>(TTN_GETDISPINFOA)};  // any other code: the sender
  g_reflected.clear();
  SendMessageW(top, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&other));
  ASSERT_EQ(g_reflected.size(), 1u);
  EXPECT_EQ(g_reflected[0].record, control.Record());
  DestroyWindow(top);
}

// The mnemonic click.
const wchar_t* QvButtonClass() {
  // A local static is initialised once, so the class is registered on the first call and the later
  // calls only return its name.
  static bool registered = RegisterTestClass(L"qvButton", &LoggingProc);
  (void)registered;
  return L"qvButton";
}

struct Click {
  HWND parent;
  WPARAM wParam;
  LPARAM lParam;
};
// Reads the clicks back from the message log. The panel is of the logging class and window_ passes
// unhandled commands to LoggingProc, so a command sent to either parent is found.
std::vector<Click> Clicks() {
  std::vector<Click> clicks;
  for (const auto& m : Log())
    if (m.message == WM_COMMAND) clicks.push_back({m.window, m.wParam, m.lParam});
  return clicks;
}

// Sends WM_SYSCHAR and checks which control is clicked. The tree holds a nested button, a later
// sibling with the same letter, and a qvButton in front of a button with the same letter, so each
// rule of the order decides a case of its own.
TEST_F(Dispatch, MnemonicSearchOrder) {
  // window_ (attached)
  //   panel (logging class)        <- first in Z order
  //     qvButton "&Xtra" 31
  //     Button "&Go" 11
  //   qvButton "&Run" 21
  //   Button "&Go again" 12
  //   Button "Now &run" 22
  //   Edit (attached)
  HWND panel = test::MakeChild(window_, test::LoggingClass(), L"", 1, 0, 0, 0, 200, 100);
  HWND xtra = test::MakeChild(panel, QvButtonClass(), L"&Xtra", 31);
  HWND go = test::MakeChild(panel, L"Button", L"&Go", 11);
  HWND run = test::MakeChild(window_, QvButtonClass(), L"&Run", 21);
  HWND goAgain = test::MakeChild(window_, L"Button", L"&Go again", 12);
  HWND runNow = test::MakeChild(window_, L"Button", L"Now &run", 22);
  HWND edit = test::MakeChild(window_, L"Edit", L"", 40);
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  // SetWindowPos puts a window directly behind the one given as its second argument, so each call
  // names the window placed just before. The search result depends on this order, and the
  // assertions below confirm most of it before the cases run.
  SetWindowPos(panel, HWND_TOP, 0, 0, 0, 0, flags);
  SetWindowPos(run, panel, 0, 0, 0, 0, flags);
  SetWindowPos(goAgain, run, 0, 0, 0, 0, flags);
  SetWindowPos(runNow, goAgain, 0, 0, 0, 0, flags);
  SetWindowPos(edit, runNow, 0, 0, 0, 0, flags);
  SetWindowPos(xtra, HWND_TOP, 0, 0, 0, 0, flags);
  SetWindowPos(go, xtra, 0, 0, 0, 0, flags);
  ASSERT_EQ(GetWindow(window_, GW_CHILD), panel);
  ASSERT_EQ(GetWindow(panel, GW_HWNDNEXT), run);
  ASSERT_EQ(GetWindow(run, GW_HWNDNEXT), goAgain);
  ASSERT_EQ(GetWindow(goAgain, GW_HWNDNEXT), runNow);
  ASSERT_EQ(GetWindow(panel, GW_CHILD), xtra);
  // The edit is attached so that a WM_SYSCHAR sent to it goes through dispatch as well.
  qvWindowBase editWrapper;
  ASSERT_EQ(editWrapper.Attach(edit), 1);

  struct Case {
    const char* name;
    HWND target;  // the window that gets WM_SYSCHAR
    wchar_t key;
    HWND clicked;  // nullptr: no match
    int id;
  } cases[] = {
      {"depth first: the panel's button before its later sibling", window_, L'g', go, 11},
      {"case-insensitive", window_, L'G', go, 11},
      {"a button match wins over an earlier qvButton", window_, L'r', runNow, 22},
      {"qvButton when no button matches", window_, L'x', xtra, 31},
      {"from a child: the search starts at the root", edit, L'g', go, 11},
      {"no match", window_, L'q', nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    // The lParam is that of a key typed once with Alt down: repeat count 1 and the context bit
    // set.
    LRESULT result = SendMessageW(c.target, WM_SYSCHAR, c.key, 0x20000001);
    std::vector<Click> clicks = Clicks();
    if (c.clicked) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(clicks.size(), 1u);
      // The command goes to the button's direct parent, not to the window that got the key. For
      // 'g' sent to window_, that parent is the panel.
      EXPECT_EQ(clicks[0].parent, GetParent(c.clicked));
      // The high word is 0, which is BN_CLICKED, so the command looks like that of a real click.
      EXPECT_EQ(clicks[0].wParam, MAKEWPARAM(c.id, 0));
      EXPECT_EQ(clicks[0].lParam, reinterpret_cast<LPARAM>(c.clicked));
      EXPECT_FALSE(test::Saw(window_, WM_SYSCHAR));
    } else {
      EXPECT_TRUE(clicks.empty());
      EXPECT_TRUE(test::Saw(window_, WM_SYSCHAR));  // left to the previous procedure
    }
  }
}

TEST_F(Dispatch, TwoWrappersShareOneRecordAfterAttach) {
  qvWindowBase second;
  // Taken before the count, so that the record second starts with is already included in it and
  // its removal by Attach shows as one less.
  WindowRecord* ownOfSecond = second.Record();
  (void)ownOfSecond;
  long records = WindowRecord::LiveCount();
  ASSERT_EQ(second.Attach(window_), 1);
  EXPECT_EQ(second.Record(), wrapper_.Record());
  EXPECT_EQ(wrapper_.RefCount(), 2);
  EXPECT_EQ(WindowRecord::LiveCount(), records - 1);  // the second's own record went
  EXPECT_EQ(GetWindowLongPtrW(window_, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubclassProc));
  // A second subclassing would have stored SubclassProc here as the previous procedure, and
  // passing a message on would then lead back into dispatch.
  EXPECT_EQ(reinterpret_cast<WNDPROC>(second.GetProp("oldWndProp")), &LoggingProc);  // not subclassed twice
  second.SetProp("Shared", 3);
  EXPECT_EQ(wrapper_.GetProp("Shared"), 3);
  second.OnLButtonDown(&MouseCb);
  g_return = 5;
  EXPECT_EQ(SendMessageW(window_, WM_LBUTTONDOWN, 0, 0), 5);

  qvWindowBase third;
  EXPECT_EQ(third.BindExisting(window_), 1);
  EXPECT_EQ(third.Record(), wrapper_.Record());
  qvWindowBase fourth;
  HWND plain = test::MakeTopWindow();
  EXPECT_EQ(fourth.BindExisting(plain), 0);  // unknown to the framework
  // Not a window handle at all. Both calls answer 0, as they do for a window that cannot be used.
  EXPECT_EQ(fourth.BindExisting(reinterpret_cast<HWND>(0x1234)), 0);
  EXPECT_EQ(fourth.Attach(reinterpret_cast<HWND>(0x1234)), 0);
  EXPECT_EQ(fourth.Attach(nullptr), 0);

  // A wrapper sharing an attached record attaches elsewhere on a fresh record; the other
  // wrappers keep theirs.
  ASSERT_EQ(third.Attach(plain), 1);
  EXPECT_NE(third.Record(), wrapper_.Record());
  EXPECT_EQ(wrapper_.GetHwnd(), window_);
  EXPECT_EQ(third.GetHwnd(), plain);
  // third made this 3 when it bound to the window and gave its share back when it attached
  // elsewhere.
  EXPECT_EQ(wrapper_.RefCount(), 2);
  // The only wrapper of an attached record: the old window is let go first.
  ASSERT_EQ(third.Attach(window_), 1);  // registered: shares again
  EXPECT_EQ(third.Record(), wrapper_.Record());
  EXPECT_EQ(WindowRegistry::Find(plain), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));

  qvWindowBase solo;
  ASSERT_EQ(solo.Attach(plain), 1);
  HWND another = test::MakeTopWindow();
  ASSERT_EQ(solo.Attach(another), 1);
  EXPECT_EQ(WindowRegistry::Find(plain), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(plain, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));
  EXPECT_EQ(WindowRegistry::Find(another), solo.Record());

  // Detach puts the procedure back and forgets the window.
  EXPECT_EQ(solo.Detach(), 1);
  // Nothing is attached any more, so a repeated call is harmless and answers 0.
  EXPECT_EQ(solo.Detach(), 0);
  EXPECT_EQ(solo.GetHwnd(), nullptr);
  EXPECT_EQ(WindowRegistry::Find(another), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(another, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));
  Log().clear();
  SendMessageW(another, WM_LBUTTONDOWN, 0, 0);
  EXPECT_TRUE(test::Saw(another, WM_LBUTTONDOWN));
  DestroyWindow(another);
  DestroyWindow(plain);
}

// Callbacks that destroy the window they run in and drop the last wrapper.
std::vector<std::string> g_order;
// The wrappers under test, held in globals because the callbacks have to delete them. Whoever
// deletes one also sets it to null.
qvWindowBase* g_form = nullptr;
qvWindowBase* g_button = nullptr;
// Runs the normal stage first and then looks at the record. Since the callback runs inside that
// stage, both entries are written after it has destroyed the window and dropped the wrapper.
LRESULT OrderStage(WindowRecord* r, HWND w, UINT m, WPARAM wp, LPARAM lp, int* handled) {
  LRESULT result = BaseMessageHandler(r, w, m, wp, lp, handled);
  if (m == WM_LBUTTONDOWN || m == WM_COMMAND) g_order.push_back("stage done");
  // The record is still whole here: its properties answer.
  if (m == WM_LBUTTONDOWN || m == WM_COMMAND) g_order.push_back(r->props && r->RefCount() > 0 ? "alive" : "freed");
  return result;
}
// Notes the moment before the base handler cleans up, which fixes the place of the freeing in
// g_order.
void OrderDestroy(WindowRecord* r) {
  g_order.push_back("record freed");
  BaseDestroyHandler(r);
}
class OrderedWrapper : public qvWindowBase {
 public:
  OrderedWrapper() { InstallStages(&OrderStage, nullptr, &OrderDestroy); }
};
// Destroys the window and then the last wrapper while their message is still being dispatched. The
// 5 must still come back to the sender.
EventResult CloseFormOnClick(HWND window, int, int, int) {
  g_order.push_back("callback");
  DestroyWindow(window);
  delete g_form;
  g_form = nullptr;
  g_order.push_back("callback done");
  return 5;
}
// The same from the button's side: destroying the parent takes the button with it, and then both
// wrappers go, all inside the button's reflect stage. Messages other than WM_COMMAND take the
// usual path.
LRESULT ButtonReflect(WindowRecord* r, HWND parent, UINT m, WPARAM wp, LPARAM lp, int* handled) {
  if (m != WM_COMMAND) return BaseReflectHandler(r, parent, m, wp, lp, handled);
  g_order.push_back("click");
  DestroyWindow(parent);
  delete g_form;
  g_form = nullptr;
  delete g_button;
  g_button = nullptr;
  g_order.push_back("click done");
  // Reads the record after its window and its wrapper are gone, which works only if the running
  // dispatch holds a reference of its own.
  g_order.push_back(r->props && r->RefCount() > 0 ? "button alive" : "button freed");
  *handled = 1;
  return 0;
}
void ButtonDestroy(WindowRecord* r) {
  g_order.push_back("button freed");
  BaseDestroyHandler(r);
}
class ClosingButton : public qvWindowBase {
 public:
  ClosingButton() { InstallStages(nullptr, &ButtonReflect, &ButtonDestroy); }
};

TEST(DispatchFaults, ClickHandlerDestroysTheFormAndDropsTheLastWrapper) {
  test::EnsureRegistry();
  // Compared at the end as a difference, so records and windows left by other tests in the process
  // do not matter.
  long records = WindowRecord::LiveCount();
  int registered = WindowRegistry::Count();
  HWND form = test::MakeTopWindow();
  g_form = new OrderedWrapper;
  ASSERT_EQ(g_form->Attach(form), 1);
  g_form->OnLButtonDown(&CloseFormOnClick);
  g_order.clear();
  EXPECT_EQ(SendMessageW(form, WM_LBUTTONDOWN, 0, 0), 5);
  // "record freed" comes last: the record must wait for the stage that is using it to return.
  EXPECT_EQ(g_order, (std::vector<std::string>{"callback", "callback done", "stage done", "alive", "record freed"}));
  EXPECT_FALSE(IsWindow(form));
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(WindowRegistry::Count(), registered);
}

TEST(DispatchFaults, ReflectedClickDestroysTheFormAndDropsEveryWrapper) {
  test::EnsureRegistry();
  long records = WindowRecord::LiveCount();
  int registered = WindowRegistry::Count();
  HWND form = test::MakeTopWindow();
  HWND button = test::MakeChild(form, L"Button", L"close", 9);
  g_form = new OrderedWrapper;
  g_button = new ClosingButton;
  ASSERT_EQ(g_form->Attach(form), 1);
  ASSERT_EQ(g_button->Attach(button), 1);
  g_order.clear();
  // The form gets its WM_COMMAND while the button is still busy with its own message. The form's
  // dispatch is thus the inner one and ends first, which is why its record is freed before the
  // button's.
  SendMessageW(button, BM_CLICK, 0, 0);
  // The button's record outlives its reflect stage and the button's own message (the
  // click being sent from inside its WM_LBUTTONUP); the form's outlives its stage.
  std::vector<std::string> expected{"click", "click done", "button alive", "stage done", "alive", "record freed",
                                    "button freed"};
  EXPECT_EQ(g_order, expected);
  EXPECT_FALSE(IsWindow(form));
  EXPECT_FALSE(IsWindow(button));
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(WindowRegistry::Count(), registered);
}

// Drops the wrapper but leaves the window alone, unlike the two handlers above.
EventResult DropWrapperOnClick(HWND, int, int, int) {
  delete g_form;
  g_form = nullptr;
  return 0;  // left to the previous procedure, which must still get it
}

TEST(DispatchFaults, LastWrapperDroppedWhileTheWindowLives) {
  test::EnsureRegistry();
  long records = WindowRecord::LiveCount();
  HWND window = test::MakeTopWindow();
  g_form = new qvWindowBase;
  ASSERT_EQ(g_form->Attach(window), 1);
  g_form->OnLButtonDown(&DropWrapperOnClick);
  Log().clear();
  // The previous procedure is still reached with this very message, although the record that knew
  // it lost its last wrapper during the callback.
  EXPECT_EQ(SendMessageW(window, WM_LBUTTONDOWN, 0, 0), kPreviousResult);
  EXPECT_TRUE(test::Saw(window, WM_LBUTTONDOWN));
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(WindowRegistry::Find(window), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));
  Log().clear();
  // The window's own procedure is back in place, so this second press reaches it directly.
  SendMessageW(window, WM_LBUTTONDOWN, 0, 0);
  EXPECT_TRUE(test::Saw(window, WM_LBUTTONDOWN));
  DestroyWindow(window);
}

}  // namespace
}  // namespace quelvo

namespace quelvo {
namespace {

// What a record owns is freed exactly once, whichever goes first.
std::vector<std::vector<std::intptr_t>> g_layoutCalls;
int g_layoutsFreed = 0;
// Stands in as the message handler of a layout record and notes each call in order, so a test can
// compare the whole sequence.
LRESULT LayoutStage(WindowRecord*, HWND window, UINT message, WPARAM wParam, LPARAM lParam, int*) {
  g_layoutCalls.push_back({H(window), static_cast<std::intptr_t>(message), static_cast<std::intptr_t>(wParam),
                           static_cast<std::intptr_t>(lParam)});
  return 0;
}
// Counts before the base handler cleans up; a count of 2 would mean that the layout was freed
// twice.
void LayoutDestroy(WindowRecord* r) {
  ++g_layoutsFreed;
  BaseDestroyHandler(r);
}

// Copies of the handles for later checks. The record owns them, so the tests do not free them
// through this struct.
struct Owned {
  HCURSOR cursor;
  HFONT font;
  WindowRecord* child;
};

// Fills the record with one of each kind of thing it has to free: a cursor, a font, a table of
// child records and a layout. The border is a plain number and the name is text, to show what
// happens to those.
Owned GiveOwnedThings(qvWindowBase& w) {
  WindowRecord* record = w.Record();
  // The system's cross cursor is shared and must not be destroyed, so the record is given a copy
  // that it can free.
  Owned o{CopyCursor(LoadCursorW(nullptr, IDC_CROSS)),
          CreateFontW(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"), WindowRecord::Create()};
  record->Set(props::kHCursor, reinterpret_cast<std::intptr_t>(o.cursor));
  record->Set(props::kHFont, reinterpret_cast<std::intptr_t>(o.font));
  PropertyTable* controls = PropertyTable::Create();
  controls->Set("btnOk", reinterpret_cast<std::intptr_t>(o.child));
  record->Set(props::kControls, reinterpret_cast<std::intptr_t>(controls));
  WindowRecord* layout = WindowRecord::Create();
  layout->handlers.message = &LayoutStage;
  layout->handlers.destroy = &LayoutDestroy;
  record->Set(props::kQvLayout, reinterpret_cast<std::intptr_t>(layout));
  record->Set(props::kBorder, 2);
  w.SetName("名字");
  return o;
}

// GetIconInfo fails for a destroyed cursor. When it succeeds it creates new bitmaps for the
// caller, which are deleted here so that the check leaks nothing.
bool CursorAlive(HCURSOR cursor) {
  ICONINFO info{};
  if (!GetIconInfo(cursor, &info)) return false;
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return true;
}

TEST(OwnedHandles, CursorAndLayoutMessages) {
  test::EnsureRegistry();
  HWND window = test::MakeTopWindow();
  qvWindowBase w;
  ASSERT_EQ(w.Attach(window), 1);
  Owned o = GiveOwnedThings(w);

  // The cursor over the client area, when the window itself asks.
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // Sets a known cursor first, because the expected result of the handled message is the cursor
  // that was there before.
  SetCursor(arrow);
  EXPECT_EQ(SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            reinterpret_cast<LRESULT>(arrow));
  EXPECT_EQ(GetCursor(), o.cursor);
  SetCursor(arrow);
  // Over the caption, and below with a child's handle in wParam, the record's cursor must not be
  // set. It belongs to the client area of the window itself.
  SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
  EXPECT_NE(GetCursor(), o.cursor);
  HWND child = test::MakeChild(window, L"Static", L"", 3);
  SetCursor(arrow);
  SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(child), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_NE(GetCursor(), o.cursor);
  SetCursor(nullptr);  // no previous cursor: not handled, the previous procedure decides
  Log().clear();
  SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_TRUE(test::Saw(window, WM_SETCURSOR));

  // WM_SIZE tells the layout the new size, then asks it to arrange; still unhandled.
  g_layoutCalls.clear();
  Log().clear();
  // The low word is the width and the high word the height, so the layout must get 120 and 80 as
  // two separate arguments, and then a second call without a size.
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 80));
  // The layout protocol's message numbers are fixed: layout objects made elsewhere rely on them.
  static_assert(kLayoutSizeChanged == 0x402 && kLayoutArrange == 0x401 && kLayoutMinimumSize == 0x403);
  EXPECT_EQ(g_layoutCalls, (std::vector<std::vector<std::intptr_t>>{{H(window), kLayoutSizeChanged, 120, 80},
                                                                    {H(window), kLayoutArrange, 0, 0}}));
  // Sizes arrive as signed words.
  g_layoutCalls.clear();
  // -5 travels as the word 0xFFFB; read unsigned, it would reach the layout as 65531.
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(-5, -7));
  EXPECT_EQ(g_layoutCalls, (std::vector<std::vector<std::intptr_t>>{{H(window), kLayoutSizeChanged, -5, -7},
                                                                    {H(window), kLayoutArrange, 0, 0}}));
  EXPECT_TRUE(test::Saw(window, WM_SIZE));
  DestroyWindow(window);
}

TEST(OwnedHandles, FreedOnceWhenTheWindowGoesFirst) {
  test::EnsureRegistry();
  long records = WindowRecord::LiveCount();
  long tables = PropertyTable::LiveCount();
  HWND window = test::MakeTopWindow();
  // On the heap, so that the test decides when the wrapper ends and can place that after the
  // window's end.
  auto* w = new qvWindowBase;
  ASSERT_EQ(w->Attach(window), 1);
  g_layoutsFreed = 0;
  Owned o = GiveOwnedThings(*w);
  DestroyWindow(window);
  EXPECT_FALSE(CursorAlive(o.cursor));
  EXPECT_EQ(GetObjectType(o.font), 0u);
  EXPECT_EQ(g_layoutsFreed, 1);
  EXPECT_EQ(w->GetProp("hCursor"), 0);
  EXPECT_EQ(w->GetProp("hFont"), 0);
  EXPECT_EQ(w->GetProp("Controls"), 0);
  EXPECT_EQ(w->GetProp("qvLayout"), 0);
  // HasProp is asked here because GetProp would answer 0 both for a missing property and for one
  // whose value is 0.
  EXPECT_EQ(w->HasProp("Border"), 0);
  EXPECT_EQ(w->GetHwnd(), nullptr);
  EXPECT_EQ(w->GetName(), "名字");  // the name lives with the record
  EXPECT_EQ(WindowRecord::LiveCount(), records + 1);  // child and layout gone, the record stays

  // New handles may reuse the old values; the wrapper's end must not touch them.
  HCURSOR laterCursor = CopyCursor(LoadCursorW(nullptr, IDC_CROSS));
  HFONT laterFont = CreateFontW(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  delete w;
  EXPECT_TRUE(CursorAlive(laterCursor));
  EXPECT_NE(GetObjectType(laterFont), 0u);
  EXPECT_EQ(g_layoutsFreed, 1);
  // The counts are back to where they were before the wrapper was made, so the record, the child,
  // the layout and their tables are all gone.
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(PropertyTable::LiveCount(), tables);
  DestroyCursor(laterCursor);
  DeleteObject(laterFont);
}

TEST(OwnedHandles, FreedOnceWhenTheLastWrapperGoesFirst) {
  test::EnsureRegistry();
  long records = WindowRecord::LiveCount();
  long tables = PropertyTable::LiveCount();
  HWND window = test::MakeTopWindow();
  auto* w = new qvWindowBase;
  ASSERT_EQ(w->Attach(window), 1);
  // A copy shares the record instead of making a new one, so the record now has two wrappers.
  auto* other = new qvWindowBase(*w);
  g_layoutsFreed = 0;
  Owned o = GiveOwnedThings(*w);
  delete w;  // one wrapper left: nothing freed yet
  EXPECT_TRUE(CursorAlive(o.cursor));
  EXPECT_EQ(WindowRegistry::Find(window), other->Record());
  delete other;
  EXPECT_FALSE(CursorAlive(o.cursor));
  EXPECT_EQ(GetObjectType(o.font), 0u);
  EXPECT_EQ(g_layoutsFreed, 1);
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  EXPECT_EQ(PropertyTable::LiveCount(), tables);
  // The window was let go and lives on with its own procedure.
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(WindowRegistry::Find(window), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));
  // May get the handle value of the font just freed. Destroying the window must not free that
  // value a second time, which the check after it shows.
  HFONT laterFont = CreateFontW(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  DestroyWindow(window);
  EXPECT_NE(GetObjectType(laterFont), 0u);
  DeleteObject(laterFont);
}

}  // namespace
}  // namespace quelvo

// Dialogs and MDI windows behind framework records, on real windows: the in-memory
// template bytes, dialog units against MapDialogRect, modal ends (close, EndDialog, quit)
// with the owner enabled again, modeless closes that destroy, dialogs from resources of
// this program, and an MDI client with three children driven by the real MDI keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LoopScript.h"
#include "UiTestSupport.h"
#include "ui/MessageLoop.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"
#include "ui/qvDialog.h"
#include "ui/qvMDI.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

// Checks dialog templates as bytes, then creates real dialogs and MDI windows and compares what
// Windows reports with what the framework records hold. The modal run blocks its caller, so a
// script of steps is started beforehand and acts on the dialog while it is open. The steps find
// the window through the global g_dialog, filled by the OnCreate handler or by the test itself.
// The fixture clears that global before a test and destroys a leftover dialog before its owner.
// The MDI tests build their own parents and need the order frame, client, children.
std::vector<std::uint8_t> BytesOf(const DialogTemplate& t) {
  std::vector<std::uint8_t> out;
  for (std::byte b : t.Bytes()) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The empty form is 18 bytes of fixed fields and four zero words, 18 + 8 = 26. Numbers are stored
// low byte first, so 0x80C80000 begins with 0x00. Comparing the whole vector also catches padding
// or a missing terminator.
TEST(DialogTemplateTest, TheEmptyTemplateIsTwentySixBytes) {
  const DialogTemplate t = DialogTemplate::Build(0x80C80000, 0x00000101, POINT{10, 20}, SIZE{200, 100}, u"", u"");
  const std::vector<std::uint8_t> expected = {
      0x00, 0x00, 0xC8, 0x80,  // style
      0x01, 0x01, 0x00, 0x00,  // extended style
      0x00, 0x00,              // no items
      10,   0,    20,   0,    200, 0, 100, 0,  // x, y, cx, cy
      0x00, 0x00,              // menu
      0x00, 0x00,              // class
      0x00, 0x00,              // title
      0x00, 0x00,              // spare
  };
  EXPECT_EQ(BytesOf(t), expected);
}

// A template grows by two bytes per UTF-16 unit over the 26 of the empty one: "Cls" and a two-unit
// title give 26 + 6 + 4 = 36. Positions and sizes keep only their low 16 bits, so -1 is stored as
// 65535 and 70000 as 4464.
TEST(DialogTemplateTest, ClassAndTitleFieldsAndNumbersAsWritten) {
  struct Case {
    std::u16string_view className, caption;
    POINT position;
    SIZE size;
    std::size_t bytes;
  } cases[] = {
      {u"", u"", {0, 0}, {0, 0}, 26},
      {u"K", u"", {1, 2}, {3, 4}, 28},
      {u"", u"Ab", {-1, -2}, {65535, 70000}, 30},
      {u"Cls", u"\u623F\u95F4", {300, 400}, {500, 600}, 36},
  };
  for (const Case& c : cases) {
    const DialogTemplate t = DialogTemplate::Build(WS_POPUP, 0, c.position, c.size, c.className, c.caption);
    const std::vector<std::uint8_t> b = BytesOf(t);
    // This must stop the test on a wrong size, because the word reader below indexes the bytes
    // without a bounds check.
    ASSERT_EQ(b.size(), c.bytes);
    // Joins two bytes, low one first: 300 is stored as 44, 1 and read back as 44 + 256.
    auto word = [&](std::size_t at) { return static_cast<WORD>(b[at] | (b[at + 1] << 8)); };
    EXPECT_EQ(word(10), static_cast<WORD>(c.position.x));
    EXPECT_EQ(word(12), static_cast<WORD>(c.position.y));
    EXPECT_EQ(word(14), static_cast<WORD>(c.size.cx));
    EXPECT_EQ(word(16), static_cast<WORD>(c.size.cy));
    // The class text starts at 20, after 18 bytes of fixed fields and the empty menu word.
    std::size_t at = 20;
    for (char16_t ch : c.className) {
      EXPECT_EQ(word(at), ch);
      at += 2;
    }
    EXPECT_EQ(word(at), 0u);
    at += 2;
    for (char16_t ch : c.caption) {
      EXPECT_EQ(word(at), ch);
      at += 2;
    }
    EXPECT_EQ(word(at), 0u);
    EXPECT_EQ(word(at + 2), 0u);  // spare
    // Two words remain from here, the title's terminator and the spare. For "Cls" with the
    // two-unit title the offset goes 20, 26, 28, 32, and 32 + 4 is the expected 36.
    EXPECT_EQ(at + 4, c.bytes);
  }
}

// ------------------------------------------------------------------ live dialogs

HWND g_dialog = nullptr;
// Runs while the dialog is being created, which gives the scripted steps a handle before RunDialog
// returns.
EventResult RememberDialog(HWND window) {
  g_dialog = window;
  return 0;
}

// Pumps for the full time even when nothing arrives, passing messages through the framework's own
// processing. The time is checked only between drains of the queue, so a call can run somewhat
// longer than asked.
void PumpFramework(int ms) {
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  MSG msg;
  while (GetTickCount64() < end) {
    // Wakes on new input or after 20 ms. Without the wait the loop would spin, and without the
    // limit an idle queue would keep it from seeing its end time.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessFrameworkMessage(msg);
  }
}

// Tests the condition before pumping, so one that already holds costs nothing and no message is
// taken. Otherwise it is tested again after each 20 ms slice, and false means that the time ran
// out.
bool PumpFrameworkUntil(const std::function<bool()>& done, int giveUpMs = 5000) {
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(giveUpMs);
  while (!done()) {
    if (GetTickCount64() > end) return false;
    PumpFramework(20);
  }
  return true;
}

class DialogTest : public ::testing::Test {
 protected:
  // The global outlives a test, so it is cleared here; otherwise a step could act on a handle from
  // an earlier dialog. The owner is shown because the tests watch it being disabled and enabled.
  void SetUp() override {
    test::EnsureRegistry();
    g_dialog = nullptr;
    owner = test::MakeTopWindow();
    ShowWindow(owner, SW_SHOW);
    test::Pump();
  }
  // A dialog is still there only if a test left it open, for example after a failed assertion. It
  // goes before its owner, and script failures are read last.
  void TearDown() override {
    if (g_dialog && IsWindow(g_dialog)) DestroyWindow(g_dialog);
    DestroyWindow(owner);
    test::Pump();
    EXPECT_TRUE(test::LoopScript::Failures().empty());
  }
  // Alt+F4 on the dialog once it is in front: the person's close.
  static std::vector<test::Step> CloseByKeys() {
    // The first step does nothing but wait, since the script starts before the dialog exists. The
    // second asks for the foreground again on each check, as Windows may refuse a request and real
    // keys go to the foreground window. The last one can test the handle because g_dialog keeps
    // its value after the window is gone.
    return {test::Step{"dialog up", [] {}, [] { return g_dialog && IsWindowVisible(g_dialog); }},
            test::Step{"foreground", [] { SetForegroundWindow(g_dialog); },
                       [] {
                         if (GetForegroundWindow() != g_dialog) SetForegroundWindow(g_dialog);
                         return GetForegroundWindow() == g_dialog;
                       }},
            test::Step{"Alt+F4", [] { test::PressKey(VK_F4, {VK_MENU}); }, [] { return !IsWindow(g_dialog); },
                       8000, {VK_MENU}}};
  }
  HWND owner = nullptr;
};

TEST_F(DialogTest, DialogUnitsAreMappedAsMapDialogRectDoes) {
  qvWindow dialog;
  dialog.OnCreate(&RememberDialog);
  HWND hwnd = dialog.CreateDialogWindow(nullptr, u"units", POINT{10, 20}, SIZE{200, 100},
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(hwnd, g_dialog);  // bound at WM_INITDIALOG, which raised "OnCreate"
  EXPECT_EQ(dialog.GetHwnd(), hwnd);
  EXPECT_EQ(WindowRegistry::Find(hwnd), dialog.Record());
  // MapDialogRect converts edges, not a position and a size, so the corners are 10 + 200 = 210 and
  // 20 + 100 = 120.
  RECT mapped{10, 20, 210, 120};
  ASSERT_TRUE(MapDialogRect(hwnd, &mapped));
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, mapped.right - mapped.left);
  EXPECT_EQ(client.bottom, mapped.bottom - mapped.top);
  // The template position places the client area, with the caption and border outside it. With no
  // owner the mapped position is compared directly with screen coordinates.
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  EXPECT_EQ(origin.x, mapped.left);
  EXPECT_EQ(origin.y, mapped.top);
  // Without a font in the template the base units are the system's.
  const LONG base = GetDialogBaseUnits();
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height. With a base of 8 by 16, 200 by 100 units make 400 by 200 pixels.
  EXPECT_EQ(client.right, MulDiv(200, LOWORD(base), 4));
  EXPECT_EQ(client.bottom, MulDiv(100, HIWORD(base), 8));
  EXPECT_TRUE(GetClassLongW(hwnd, GCL_STYLE) & CS_HREDRAW);
  EXPECT_TRUE(GetClassLongW(hwnd, GCL_STYLE) & CS_VREDRAW);
  // The record outlives its window: destruction must clear both the record's handle and the
  // registry entry.
  DestroyWindow(hwnd);
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
  EXPECT_EQ(WindowRegistry::Find(hwnd), nullptr);
}

// A record holds one window at a time. While the first exists, the other ways of creating one must
// fail without replacing it, and destroying it must still clear the record.
TEST_F(DialogTest, ARecordWithAWindowOrWithoutOneIsRefused) {
  qvWindowBase dialog;
  HWND first = dialog.CreateDialogWindow(nullptr, u"", POINT{0, 0}, SIZE{50, 20}, WS_POPUP);
  ASSERT_TRUE(first);
  EXPECT_EQ(dialog.CreateDialogWindow(nullptr, u"", POINT{0, 0}, SIZE{50, 20}, WS_POPUP), nullptr);
  // A refused modal run answers 0, the same value as a dialog closed with no result set, so the
  // answer alone does not tell them apart.
  EXPECT_EQ(dialog.RunDialog(nullptr, u"", POINT{0, 0}, SIZE{50, 20}, WS_POPUP), 0);
  EXPECT_EQ(dialog.CreateDialogFromResource(nullptr, 101), nullptr);
  EXPECT_EQ(dialog.CreateMDIChild(nullptr, u"", POINT{0, 0}, SIZE{50, 20}, 0), 0);
  DestroyWindow(first);
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
}

TEST_F(DialogTest, TheCloseBoxOfAModelessDialogDestroysIt) {
  qvWindowBase dialog;
  dialog.OnWndMsg(nullptr);
  HWND hwnd = dialog.CreateDialogWindow(owner, u"modeless", POINT{20, 20}, SIZE{120, 60},
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, u"qvTestDialogClass");
  ASSERT_TRUE(hwnd);
  // No OnCreate handler is bound here, so the handle is stored by hand for the closing steps and
  // for TearDown.
  g_dialog = hwnd;
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  EXPECT_STREQ(name, L"qvTestDialogClass");
  // Counted with the dialog already open, so one less afterwards means that its entry was removed.
  const int windows = WindowRegistry::Count();
  bool done = false;
  auto steps = CloseByKeys();
  test::LoopScript::Start(steps, [&] { done = true; });
  // Starting the script does not block, and a modeless dialog has no loop of its own, so the test
  // has to pump until the final callback sets the flag.
  ASSERT_TRUE(PumpFrameworkUntil([&] { return done; }, 20000));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
  EXPECT_EQ(WindowRegistry::Count(), windows - 1);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// A visible modeless dialog with a caption and a close box.
HWND ShowModeless(qvWindow& dialog, HWND owner, std::u16string_view caption) {
  return dialog.CreateDialogWindow(owner, caption, POINT{20, 20}, SIZE{120, 60},
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
}

EventResult AnswerFive(HWND, int, int, int) { return 5; }

// Handles two messages itself: a private one with a result, and WM_SETTEXT with result 0.
EventResult AnswerOwnMessages(HWND, UINT message, WPARAM, LPARAM, int* handled) {
  if (message == WM_USER + 9) {
    *handled = 1;
    return 0x1234;
  }
  if (message == WM_SETTEXT) {
    *handled = 1;
    return 0;
  }
  return 0;
}

std::wstring CaptionOf(HWND window) {
  wchar_t text[64] = {};
  GetWindowTextW(window, text, 64);
  return text;
}

// The sender gets the handler's value, and a message handled with result 0 is processed:
// the dialog manager's own processing does not follow. Only a sender sees the value a
// message answers, so the messages are sent here; a click with real input reaching
// "OnLButtonDown" is in the dispatch tests, and the real Alt+F4 below.
TEST_F(DialogTest, HandledMessagesAnswerTheHandlersResult) {
  qvWindow dialog;
  dialog.OnLButtonDown(&AnswerFive);
  dialog.OnWndMsg(&AnswerOwnMessages);
  HWND hwnd = ShowModeless(dialog, owner, u"answers");
  ASSERT_TRUE(hwnd);
  g_dialog = hwnd;
  EXPECT_EQ(SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4)), 5);
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 9, 0, 0), 0x1234);
  EXPECT_EQ(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"changed")), 0);
  EXPECT_EQ(CaptionOf(hwnd), L"answers");
  // Unhandled messages still get the dialog manager's processing.
  dialog.OnWndMsg(nullptr);
  EXPECT_TRUE(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"changed")));
  EXPECT_EQ(CaptionOf(hwnd), L"changed");
}

int g_userCloses = 0;
EventResult RefuseUserClose(HWND) {
  ++g_userCloses;
  return 1;
}

TEST_F(DialogTest, OnUserCloseRefusingKeepsTheDialogOpenOnAltF4) {
  qvWindow dialog;
  dialog.OnUserClose(&RefuseUserClose);
  HWND hwnd = ShowModeless(dialog, owner, u"refuses");
  ASSERT_TRUE(hwnd);
  g_dialog = hwnd;
  g_userCloses = 0;
  ULONGLONG refusedAt = 0;
  std::vector<test::Step> steps = CloseByKeys();
  // Alt+F4 reaches the refusal; the dialog is still there a while after it.
  steps.back() = test::Step{"Alt+F4", [] { test::PressKey(VK_F4, {VK_MENU}); },
                            [&] {
                              if (g_userCloses == 0) return false;
                              refusedAt = GetTickCount64();
                              return true;
                            },
                            8000, {VK_MENU}};
  steps.push_back(test::Step{"settle", [] {}, [&] { return GetTickCount64() > refusedAt + 500; }});
  bool done = false;
  test::LoopScript::Start(steps, [&] { done = true; });
  ASSERT_TRUE(PumpFrameworkUntil([&] { return done; }, 20000));
  EXPECT_EQ(g_userCloses, 1);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(dialog.GetHwnd(), hwnd);

  // Without the refusal the same keys close it.
  dialog.OnUserClose(nullptr);
  done = false;
  test::LoopScript::Start(CloseByKeys(), [&] { done = true; });
  ASSERT_TRUE(PumpFrameworkUntil([&] { return done; }, 20000));
  EXPECT_FALSE(IsWindow(hwnd));
}

// Ends the dialog from inside its creation, which the dialog manager allows. RunDialog then
// returns 7 with no script to close it.
EventResult EndWithSeven(HWND window) {
  EndDialog(window, 7);
  return 0;
}

// The quit flag picks the quit step first; after that an expected -1 picks destruction, and the
// remaining cases close by keys. In the destruction case -1 is only a marker: the answer is not
// compared, while the owner, the window and the record still are.
TEST_F(DialogTest, AModalDialogEndsWithItsResultAndTheOwnerEnabledAgain) {
  struct Case {
    const char* how;
    std::optional<std::intptr_t> result;  // set before the run
    bool quit;                           // a quit posted while it runs
    INT_PTR expected;
  } cases[] = {
      {"close, no result set", std::nullopt, false, 0},
      {"close, result 42", 42, false, 42},
      {"quit during the run", 5, true, 5},
      {"destroyed instead of ended", 3, false, -1},
  };
  for (const Case& c : cases) {
    qvWindow dialog;
    dialog.OnCreate(&RememberDialog);
    if (c.result) dialog.DialogResult(*c.result);
    g_dialog = nullptr;
    bool ownerDisabledMeanwhile = false;
    std::vector<test::Step> steps;
    steps.push_back(test::Step{"dialog up", [] {}, [&] {
                                 // Sampled while the dialog runs, because the owner is enabled
                                 // again by the time RunDialog returns.
                                 ownerDisabledMeanwhile = g_dialog && !IsWindowEnabled(owner);
                                 return g_dialog && IsWindowVisible(g_dialog);
                               }});
    if (c.quit) {
      // The quit ends the dialog but does not become its answer: RunDialog still gives the preset
      // 5, and 77 travels on in the WM_QUIT put back for the outer loop.
      steps.push_back(test::Step{"quit", [] { PostQuitMessage(77); }, [] { return !IsWindow(g_dialog); }});
    } else if (c.expected == -1) {
      steps.push_back(test::Step{"destroy", [] { DestroyWindow(g_dialog); }, [] { return !IsWindow(g_dialog); }});
    } else {
      for (auto& s : CloseByKeys()) steps.push_back(s);
    }
    // Has to come before RunDialog, which does not return until one of these steps has ended the
    // dialog.
    test::LoopScript::Start(steps, [] {});
    const INT_PTR answer = dialog.RunDialog(owner, u"modal", POINT{30, 30}, SIZE{120, 60},
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    // Looked for before anything else retrieves messages.
    MSG quit{};
    // The filter takes WM_QUIT alone and leaves other messages queued. Removing it keeps the quit
    // of this case from ending the dialog of the next one.
    const bool reposted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    // RunDialog can return before the script has noticed that the window is gone. Pumping on lets
    // it finish before the next case starts another.
    PumpFrameworkUntil([] { return test::LoopScript::Finished(); }, 3000);
    EXPECT_TRUE(ownerDisabledMeanwhile) << c.how;
    if (c.expected != -1) {
      EXPECT_EQ(answer, c.expected) << c.how;  // the dialog manager's own end value otherwise
    }
    EXPECT_TRUE(IsWindowEnabled(owner)) << c.how;
    EXPECT_FALSE(IsWindow(g_dialog)) << c.how;
    EXPECT_EQ(dialog.GetHwnd(), nullptr) << c.how;
    EXPECT_EQ(reposted, c.quit) << c.how;
    if (reposted) {
      EXPECT_EQ(quit.wParam, 77u);
    }
  }
  // The application's own end value.
  qvWindow dialog;
  dialog.OnCreate(&EndWithSeven);
  EXPECT_EQ(dialog.RunDialog(owner, u"", POINT{0, 0}, SIZE{50, 20}, WS_POPUP), 7);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogTest, DialogsFromResourcesOfThisProgram) {
  qvWindowBase dialog;
  // The third argument replaces the window class, while the title and the controls checked below
  // still come from the resource.
  HWND hwnd = dialog.CreateDialogFromResource(owner, 101, u"qvResourceDialog");
  ASSERT_TRUE(hwnd);
  g_dialog = hwnd;
  EXPECT_EQ(WindowRegistry::Find(hwnd), dialog.Record());
  wchar_t text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  EXPECT_STREQ(text, L"From resource");
  HWND ok = GetDlgItem(hwnd, IDOK);
  ASSERT_TRUE(ok);
  GetClassNameW(ok, text, 64);
  EXPECT_STREQ(text, L"Button");
  EXPECT_TRUE(GetDlgItem(hwnd, 1001));
  DestroyWindow(hwnd);
  EXPECT_EQ(dialog.GetHwnd(), nullptr);

  qvWindow modal;
  modal.OnCreate(&RememberDialog);
  modal.DialogResult(9);
  // Still holds the destroyed modeless dialog. Cleared, it makes the first step wait for the
  // handler of the modal one.
  g_dialog = nullptr;
  test::LoopScript::Start(CloseByKeys(), [] {});
  // Looks the resource up by name, where the other calls use a number. The 9 set beforehand comes
  // back after Alt+F4, as with an in-memory template.
  EXPECT_EQ(modal.RunDialogFromResource(owner, std::u16string_view(u"NAMED")), 9);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // A dialog that could not be created answers -1, which differs from the 0 of a plain close.
  EXPECT_EQ(qvWindowBase().RunDialogFromResource(owner, 999), -1);  // no such resource
}

// ------------------------------------------------------------------ MDI

int g_clientMessages = 0;
// Only counts; the MDI client test uses it to show that a record's handler was not reached.
EventResult CountMessages(HWND, UINT, WPARAM, LPARAM, int*) {
  ++g_clientMessages;
  return 0;
}

// Gives null when no child is active. The zero lParam means that the maximized state is not asked
// for.
HWND ActiveChild(HWND client) { return reinterpret_cast<HWND>(SendMessageW(client, WM_MDIGETACTIVE, 0, 0)); }

TEST(MdiTest, ThreeChildrenUnderTheRealMdiKeys) {
  test::EnsureRegistry();
  qvWindow frame;
  ASSERT_EQ(frame.CreateW(u"frame", TopLevelOptions{}.At(30, 30).Size(600, 450).Style(
                                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE)),
            1);
  qvControl client;
  HWND clientWindow = mdi::CreateClient(client, frame.GetHwnd(), u"", POINT{0, 0}, SIZE{560, 380}, 50,
                                        WS_VISIBLE | WS_CLIPCHILDREN);
  ASSERT_TRUE(clientWindow);
  EXPECT_EQ(client.GetHwnd(), clientWindow);
  EXPECT_EQ(client.ClassNameWide(), u"qvMDIClient");
  frame.SetProp("hWndMDIClient", reinterpret_cast<std::intptr_t>(clientWindow));

  qvWindowBase children[3];
  for (int i = 0; i < 3; ++i) {
    // The offsets 0, 20 and 40 cascade the children.
    ASSERT_EQ(children[i].CreateMDIChild(clientWindow, u"child", POINT{20 * i, 20 * i}, SIZE{200, 150},
                                         WS_VISIBLE | WS_OVERLAPPEDWINDOW),
              1);
    HWND w = children[i].GetHwnd();
    ASSERT_TRUE(w);
    EXPECT_EQ(GetParent(w), clientWindow);
    EXPECT_TRUE(GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_MDICHILD);
    EXPECT_EQ(WindowRegistry::Find(w), children[i].Record());
  }
  // The child created last is the active one, so Ctrl+F6 has to move to child 0 or 1.
  EXPECT_EQ(ActiveChild(clientWindow), children[2].GetHwnd());

  HWND f = frame.GetHwnd();
  SetForegroundWindow(f);
  // Key presses are real input and reach only the foreground window, so the test cannot go on
  // until the frame is in front.
  ASSERT_TRUE(PumpFrameworkUntil([&] {
    if (GetForegroundWindow() != f) SetForegroundWindow(f);
    return GetForegroundWindow() == f;
  }));
  // Ctrl+F6: the next child becomes active.
  const HWND before = ActiveChild(clientWindow);
  test::PressKey(VK_F6, {VK_CONTROL});
  EXPECT_TRUE(PumpFrameworkUntil([&] { return ActiveChild(clientWindow) != before; }));
  // Control is let go only after the switch was seen, so F6 is handled with it still down.
  test::ReleaseKeys({VK_CONTROL});
  PumpFramework(100);
  // Read again after the extra pumping, so that Ctrl+F4 is checked against the child that is
  // active when the key is pressed.
  const HWND now = ActiveChild(clientWindow);
  EXPECT_NE(now, before);
  EXPECT_TRUE(now == children[0].GetHwnd() || now == children[1].GetHwnd());

  // Ctrl+F4: the active child closes; its record lets the window go.
  test::PressKey(VK_F4, {VK_CONTROL});
  EXPECT_TRUE(PumpFrameworkUntil([&] { return !IsWindow(now); }));
  test::ReleaseKeys({VK_CONTROL});
  PumpFramework(100);
  // Counts records that still hold a window: three less the closed one is two, and their handles
  // must be live.
  int alive = 0;
  for (auto& c : children) {
    if (c.GetHwnd()) {
      ++alive;
      EXPECT_TRUE(IsWindow(c.GetHwnd()));
    }
  }
  EXPECT_EQ(alive, 2);
  // Destroying the frame takes the client and the two remaining children with it, and all the
  // records must drop their handles.
  DestroyWindow(f);
  test::Pump();
  EXPECT_EQ(client.GetHwnd(), nullptr);
  for (auto& c : children) EXPECT_EQ(c.GetHwnd(), nullptr);
}

// With an unknown system class, creation must leave nothing behind: no handle in the record, no
// child window and no registered class.
TEST(MdiTest, WithoutTheSystemClassInformationNoClientIsCreated) {
  test::EnsureRegistry();
  HWND parent = test::MakeTopWindow();
  qvControl client;
  EXPECT_EQ(mdi::CreateClient(client, parent, u"", POINT{0, 0}, SIZE{100, 100}, 51, 0, 0, u"qvNoSystemClient",
                              u"qvNoSuchSystemClass"),
            nullptr);
  EXPECT_EQ(client.GetHwnd(), nullptr);
  EXPECT_EQ(FindWindowExW(parent, nullptr, L"qvNoSystemClient", nullptr), nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"qvNoSystemClient", &wc));

  // A client window of the framework's class bound to a record without "oldWndProp":
  // default processing only, the record's chain never runs.
  qvControl first;
  ASSERT_TRUE(mdi::CreateClient(first, parent, u"", POINT{0, 0}, SIZE{100, 100}, 52, 0));  // registers the class
  qvWindowBase bare;
  bare.OnWndMsg(&CountMessages);
  // Reset before the window exists, so messages sent during its creation would be counted too.
  g_clientMessages = 0;
  // The creation parameters carry the record, which is how a window made directly with
  // CreateWindowExW still gets bound to it.
  MdiClientCreate params{nullptr, 0, bare.Record()};
  HWND plain = CreateWindowExW(0, L"qvMDIClient", L"", WS_CHILD, 0, 0, 50, 50, parent, nullptr,
                               GetModuleHandleW(nullptr), &params);
  ASSERT_TRUE(plain);
  EXPECT_EQ(WindowRegistry::Find(plain), bare.Record());
  // The system MDI client would handle this message; default processing answers 0.
  EXPECT_EQ(SendMessageW(plain, WM_MDIGETACTIVE, 0, 0), 0);
  SetWindowTextW(plain, L"text");
  EXPECT_EQ(g_clientMessages, 0);
  wchar_t text[16] = {};
  GetWindowTextW(plain, text, 16);
  EXPECT_STREQ(text, L"text");  // DefWindowProc kept it
  DestroyWindow(plain);
  DestroyWindow(parent);
  test::Pump();
}

TEST(MdiTest, AChildClassThatIsNotTheFrameworksIsRefused) {
  test::EnsureRegistry();
  qvWindow registers;
  // Creating this window first makes the class exist, so the refusal below is not due to an
  // unknown class name.
  ASSERT_EQ(registers.CreateW(u"registers the top-level class"), 1);
  qvWindowBase child;
  EXPECT_EQ(child.CreateMDIChild(registers.GetHwnd(), u"", POINT{0, 0}, SIZE{10, 10}, 0, u"qvWindow"), 0);
  EXPECT_EQ(child.GetHwnd(), nullptr);
  DestroyWindow(registers.GetHwnd());
}

}  // namespace
}  // namespace quelvo

// The notification-area icon against the shell Wine provides. Whether the shell shows the
// icon is read back with a flag-less NIM_MODIFY, which the shell refuses for an icon it
// does not have; the tip and balloon it shows are read from the windows of Wine's tray.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BaseTestSupport.h"
#include "gfx/GpIcon.h"
#include "tests/gfx/GdiplusEnvironment.h"
#include "ui/TrayIcon.h"

namespace quelvo {
namespace {

using test::TestWindow;

bool Shown(HWND window) {
  NOTIFYICONDATAW probe{};
  probe.cbSize = tray::kRecordSize;
  probe.hWnd = window;
  probe.uID = tray::kIconId;
  return Shell_NotifyIconW(NIM_MODIFY, &probe) != 0;
}

// The shell's side as Wine's standalone tray shows it: a window per icon, a tooltip that
// pops up over it under the pointer and a balloon tooltip. Only the shell's windows count
// (this process has none of its own).
namespace wine_tray {

// The shell's windows come and go on its own thread: a loaded machine can take seconds.
constexpr int kShellWaitMs = 10000;

HWND NewestIconWindow() {
  HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
  HWND newest = nullptr;
  for (HWND w = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); w;
       w = FindWindowExW(tray, w, L"__winex11_tray_icon", nullptr))
    newest = w;
  return newest;
}

struct Shown {
  bool balloon;
  HWND found = nullptr;
};

BOOL CALLBACK FindShownTooltip(HWND window, LPARAM param) {
  auto* want = reinterpret_cast<Shown*>(param);
  wchar_t cls[32] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() || !IsWindowVisible(window) || !GetClassNameW(window, cls, 32) ||
      std::wstring(cls) != TOOLTIPS_CLASSW)
    return TRUE;
  const bool balloon = (GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON) != 0;
  if (balloon != want->balloon) return TRUE;
  want->found = window;
  return FALSE;
}

HWND ShownTooltip(bool balloon) {
  Shown want{balloon};
  EnumWindows(&FindShownTooltip, reinterpret_cast<LPARAM>(&want));
  return want.found;
}

// WM_GETTEXT is carried across processes; a tooltip answers the text it shows.
std::wstring TextOf(HWND window) {
  wchar_t text[300] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 300, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, &copied);
  return text;
}

// Moves the pointer off the newest icon and back onto it, and answers the text of the
// tooltip the shell then pops up (none when it shows no tooltip).
std::optional<std::wstring> HoverTip() {
  RECT r{};
  if (!GetWindowRect(NewestIconWindow(), &r)) return std::nullopt;
  test::MouseTo(700, 700);
  test::PumpUntil([] { return !ShownTooltip(false); }, kShellWaitMs);
  test::MouseTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  if (!test::PumpUntil([] { return ShownTooltip(false) != nullptr; }, kShellWaitMs)) return std::nullopt;
  return TextOf(ShownTooltip(false));
}

// Whether the shell shows a balloon with the text (waiting a little for it).
bool BalloonShows(const std::wstring& text) {
  return test::PumpUntil([&] {
    HWND balloon = ShownTooltip(true);
    return balloon && TextOf(balloon) == text;
  }, kShellWaitMs);
}

}  // namespace wine_tray

class TrayIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.Make({10, 10}, {50, 50}, nullptr, WS_POPUP));
    ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
    ASSERT_TRUE(other.LoadSystemIcon(IDI_WARNING));
    // Probe the shell once with the raw call: without a notification area nothing here
    // can be shown.
    NOTIFYICONDATAW probe{};
    probe.cbSize = tray::kRecordSize;
    probe.hWnd = window.GetHwnd();
    probe.uID = 77;
    probe.uFlags = NIF_ICON;
    probe.hIcon = icon.GetHandle();
    if (!Shell_NotifyIconW(NIM_ADD, &probe)) {
      if (testing::RunningUnderWine()) GTEST_SKIP() << "Wine: no notification area on this display (explorer's systray is not running)";
      FAIL() << "the shell refused a notification icon";
    }
    Shell_NotifyIconW(NIM_DELETE, &probe);
  }
  void TearDown() override {
    DestroyWindow(window.GetHwnd());
    test::PumpAll();
  }
  const NOTIFYICONDATAW* Data() { return tray::Data(window.Record()); }
  TestWindow window;
  GpIcon icon, other;
};

TEST_F(TrayIcon, AddModifyDelete) {
  ASSERT_TRUE(tray::Add(window, icon, u"提示"));
  EXPECT_TRUE(Shown(window.GetHwnd()));
  const NOTIFYICONDATAW* d = Data();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->cbSize, 936u);
  EXPECT_EQ(d->hWnd, window.GetHwnd());
  EXPECT_EQ(d->uID, 1u);
  EXPECT_EQ(d->uFlags, 7u);
  EXPECT_EQ(d->uCallbackMessage, 0x3019u);
  EXPECT_EQ(std::wstring(d->szTip), L"提示");
  // The record owns a copy, not the caller's handle.
  EXPECT_NE(d->hIcon, icon.GetHandle());
  EXPECT_EQ(reinterpret_cast<HICON>(window.GetProp("NotifyIcon")), d->hIcon);
  EXPECT_NE(window.GetProp("TaskbarCreatedMsg"), 0);
  EXPECT_EQ(static_cast<UINT>(window.GetProp("TaskbarCreatedMsg")), RegisterWindowMessageW(L"TaskbarCreated"));

  EXPECT_TRUE(tray::SetTip(window, "新的提示"));
  EXPECT_EQ(std::wstring(Data()->szTip), L"新的提示");
  HICON before = Data()->hIcon;
  EXPECT_TRUE(tray::SetIcon(window, other));
  EXPECT_NE(Data()->hIcon, before);
  ICONINFO ii{};
  EXPECT_FALSE(GetIconInfo(before, &ii));  // the old copy was destroyed

  EXPECT_TRUE(tray::Delete(window));
  EXPECT_FALSE(Shown(window.GetHwnd()));
  // The record stays: modifications reach the shell, which refuses them for a hidden icon.
  ASSERT_NE(Data(), nullptr);
  EXPECT_FALSE(tray::SetTip(window, u"hidden"));
  EXPECT_TRUE(tray::Add(window, icon, "again"));
  EXPECT_TRUE(Shown(window.GetHwnd()));
}

TEST_F(TrayIcon, SecondAddIsRefusedButStored) {
  ASSERT_TRUE(tray::Add(window, icon, u"first"));
  EXPECT_FALSE(tray::Add(window, other, u"second"));
  EXPECT_EQ(std::wstring(Data()->szTip), L"second");
  EXPECT_TRUE(tray::SetTip(window, u"third"));  // changes the icon that is shown
  EXPECT_TRUE(Shown(window.GetHwnd()));
}

TEST_F(TrayIcon, EmptyIconRemovesTheShownIcon) {
  ASSERT_TRUE(tray::Add(window, icon));
  EXPECT_EQ(std::wstring(Data()->szTip), L"");
  GpIcon empty;
  EXPECT_TRUE(tray::Add(window, empty, u"x"));  // the removal's result
  EXPECT_FALSE(Shown(window.GetHwnd()));
  EXPECT_FALSE(tray::Add(window, empty));  // nothing left to remove
  EXPECT_FALSE(tray::SetIcon(window, empty));
}

TEST_F(TrayIcon, LongTipsKeep127Characters) {
  std::u16string tip;
  for (int i = 0; i < 200; ++i) tip.push_back(static_cast<char16_t>(u'a' + i % 26));
  ASSERT_TRUE(tray::Add(window, icon, tip));
  EXPECT_EQ(std::wstring(Data()->szTip), std::wstring(tip.begin(), tip.begin() + 127));
  Text gbk(200, 'z');
  EXPECT_TRUE(tray::SetTip(window, TextView(gbk)));
  EXPECT_EQ(std::wstring(Data()->szTip), std::wstring(127, L'z'));
}

TEST_F(TrayIcon, BalloonDefaultsDifferByForm) {
  ASSERT_TRUE(tray::Add(window, icon, u"tip"));
  struct Case {
    bool wide;
    DWORD flags, timeout;
  } cases[] = {{true, NIIF_INFO, 10000}, {false, 0, 0}};
  for (const auto& c : cases) {
    const bool sent = c.wide ? tray::ShowBalloon(window, u"内容", u"标题") : tray::ShowBalloon(window, "内容", "标题");
    const NOTIFYICONDATAW* d = Data();
    EXPECT_EQ(d->uFlags, 0x1Fu);
    EXPECT_EQ(d->dwInfoFlags, c.flags);
    EXPECT_EQ(d->uTimeout, c.timeout);
    EXPECT_EQ(std::wstring(d->szInfo), L"内容");
    EXPECT_EQ(std::wstring(d->szInfoTitle), L"标题");
    EXPECT_EQ(std::wstring(d->szTip), L"tip");  // kept
    EXPECT_TRUE(sent) << (c.wide ? "wide" : "byte");
  }
  EXPECT_TRUE(tray::ShowBalloon(window, u"x", u"", NIIF_WARNING, 3000));
  EXPECT_EQ(std::wstring(Data()->szInfoTitle), L"");  // an empty title clears the title
  EXPECT_EQ(Data()->dwInfoFlags, static_cast<DWORD>(NIIF_WARNING));
  EXPECT_EQ(Data()->uTimeout, 3000u);
}

// A wide text with no units copies nothing and the field keeps its content; a byte text
// converts to at least its terminating zero and clears the field.
TEST_F(TrayIcon, EmptyWideTextsKeepTheFieldAndEmptyByteTextsClearIt) {
  ASSERT_TRUE(tray::Add(window, icon, u"提示一"));
  struct Case {
    const char* name;
    bool (*call)(TestWindow&);
    const wchar_t *tip, *balloon;
  } cases[] = {
      {"wide tip", [](TestWindow& w) { return tray::SetTip(w, u""); }, L"提示一", L"气球一"},
      {"byte tip", [](TestWindow& w) { return tray::SetTip(w, ""); }, L"", L"气球一"},
      {"wide balloon", [](TestWindow& w) { return tray::ShowBalloon(w, u"", u"标题二"); }, L"提示一", L"气球一"},
      {"byte balloon", [](TestWindow& w) { return tray::ShowBalloon(w, "", "标题二"); }, L"提示一", L""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(tray::SetTip(window, u"提示一"));
    ASSERT_TRUE(tray::ShowBalloon(window, u"气球一", u"标题"));
    EXPECT_TRUE(c.call(window)) << c.name;
    EXPECT_EQ(std::wstring(Data()->szTip), c.tip) << c.name;
    EXPECT_EQ(std::wstring(Data()->szInfo), c.balloon) << c.name;
  }
  // Both forms of an empty title clear the title.
  EXPECT_EQ(std::wstring(Data()->szInfoTitle), L"标题二");
  ASSERT_TRUE(tray::ShowBalloon(window, u"气球", u""));
  EXPECT_EQ(std::wstring(Data()->szInfoTitle), L"");
  ASSERT_TRUE(tray::ShowBalloon(window, u"气球", u"标题"));
  ASSERT_TRUE(tray::ShowBalloon(window, "气球", ""));
  EXPECT_EQ(std::wstring(Data()->szInfoTitle), L"");
}

// What the shell shows after empty wide texts: the last tip under the pointer, and the last
// balloon text in a balloon; an empty byte text takes the balloon away.
TEST_F(TrayIcon, TheShellKeepsShowingTheTextsAnEmptyWideTextLeaves) {
  if (!testing::RunningUnderWine())
    GTEST_SKIP() << "reads the shell's tooltip and balloon from the windows of Wine's standalone tray";
  ASSERT_TRUE(tray::Add(window, icon, u"提示一"));
  test::PumpAll();
  ASSERT_NE(wine_tray::NewestIconWindow(), nullptr);
  EXPECT_EQ(wine_tray::HoverTip(), std::optional<std::wstring>(L"提示一"));
  ASSERT_TRUE(tray::SetTip(window, u"提示二"));
  EXPECT_EQ(wine_tray::HoverTip(), std::optional<std::wstring>(L"提示二"));  // the reading follows the shell
  ASSERT_TRUE(tray::SetTip(window, u""));
  EXPECT_EQ(wine_tray::HoverTip(), std::optional<std::wstring>(L"提示二"));
  test::MouseTo(700, 700);

  ASSERT_TRUE(tray::ShowBalloon(window, u"气球一", u"标题"));
  EXPECT_TRUE(wine_tray::BalloonShows(L"气球一"));
  ASSERT_TRUE(tray::ShowBalloon(window, u"", u"标题二"));
  EXPECT_TRUE(wine_tray::BalloonShows(L"气球一"));
  ASSERT_TRUE(tray::ShowBalloon(window, "", "标题三"));
  EXPECT_TRUE(test::PumpUntil([] { return !wine_tray::ShownTooltip(true); }, wine_tray::kShellWaitMs));
}

TEST_F(TrayIcon, ComesBackAfterTheTaskbarIsCreatedAgain) {
  ASSERT_TRUE(tray::Add(window, icon, u"first"));
  ASSERT_TRUE(tray::SetIcon(window, other));
  ASSERT_TRUE(tray::SetTip(window, u"last tip"));
  ASSERT_TRUE(tray::ShowBalloon(window, u"balloon", u"title"));
  HICON last = Data()->hIcon;
  // What a restarted Explorer has: no icon of ours.
  NOTIFYICONDATAW copy = *Data();
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &copy));
  ASSERT_FALSE(Shown(window.GetHwnd()));
  const UINT created = RegisterWindowMessageW(L"TaskbarCreated");
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, created, 0, 0, SMTO_ABORTIFHUNG, 2000, &result);
  test::PumpAll();
  EXPECT_TRUE(Shown(window.GetHwnd()));
  EXPECT_EQ(Data()->uFlags, 7u);  // sent without the balloon
  EXPECT_EQ(Data()->hIcon, last);
  EXPECT_EQ(std::wstring(Data()->szTip), L"last tip");
  EXPECT_EQ(std::wstring(Data()->szInfo), L"balloon");  // left in the record
}

TEST_F(TrayIcon, ReleaseRemovesEverything) {
  ASSERT_TRUE(tray::Add(window, icon, u"tip"));
  HICON copy = Data()->hIcon;
  tray::Release(window.Record());
  EXPECT_FALSE(Shown(window.GetHwnd()));
  EXPECT_EQ(window.GetProp("NotifyiconData"), 0);
  EXPECT_EQ(window.GetProp("NotifyIcon"), 0);
  ICONINFO ii{};
  EXPECT_FALSE(GetIconInfo(copy, &ii));
  EXPECT_FALSE(tray::ReAdd(window.Record()));
  tray::Release(window.Record());  // twice is harmless
}

// Without an add, and on a window that is gone, nothing reaches the shell.
TEST(TrayIconBadInput, FailsAndChangesNothing) {
  TestWindow window;
  ASSERT_TRUE(window.Make({10, 10}, {40, 40}, nullptr, WS_POPUP));
  GpIcon icon;
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
  EXPECT_FALSE(tray::SetTip(window, u"x"));
  EXPECT_FALSE(tray::SetIcon(window, icon));
  EXPECT_FALSE(tray::ShowBalloon(window, u"x", u"y"));
  EXPECT_FALSE(tray::Delete(window));
  EXPECT_FALSE(tray::ReAdd(window.Record()));
  EXPECT_FALSE(window.HasProp("NotifyiconData"));
  DestroyWindow(window.GetHwnd());
  EXPECT_FALSE(tray::Add(window, icon, u"gone"));
  EXPECT_FALSE(window.HasProp("NotifyiconData"));
  EXPECT_FALSE(window.HasProp("NotifyIcon"));
  EXPECT_FALSE(window.HasProp("TaskbarCreatedMsg"));
}

}  // namespace
}  // namespace quelvo

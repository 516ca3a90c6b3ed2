// The notification-area icon against the shell Wine provides. Whether the shell shows the
// icon is read back with a flag-less NIM_MODIFY, which the shell refuses for an icon it
// does not have.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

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

// 10,000 cycles of creating a top-level window, running it modally and closing it leave
// every count where it started: records, property tables, registry entries, holders,
// accelerator tables, the thread's windows; and the handles a cycle owned are gone.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/GpHolder.h"
#include "ui/PropertyTable.h"
#include "ui/WindowRecord.h"
#include "ui/WindowRegistry.h"
#include "ui/qvApplication.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

struct Counts {
  long records, tables, holders, accelerators;
  int registered, windows;
  bool operator==(const Counts&) const = default;
};

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

Counts Now() {
  int windows = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&windows));
  return {WindowRecord::LiveCount(), PropertyTable::LiveCount(), GpHolder::LiveCount(), qvAccelerators::LiveCount(),
          WindowRegistry::Count(), windows};
}

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "records " << c.records << ", tables " << c.tables << ", holders " << c.holders << ", accelerators "
      << c.accelerators << ", registered " << c.registered << ", windows " << c.windows;
}

// What the last cycle owned, checked after it is gone.
HWND g_hiddenOwner = nullptr;
HICON g_bigIcon = nullptr;
HACCEL g_table = nullptr;

EventResult CloseSoon(HWND window) {
  g_hiddenOwner = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT));
  PostMessageW(window, WM_CLOSE, 0, 0);
  return 0;
}

void OneCycle(int i, HWND owner, const GpIcon& icon) {
  qvWindow w;
  w.OnCreate(&CloseSoon);
  w.EscClose(true);
  w.DialogResult(i);
  ACCEL entry{FVIRTKEY | FCONTROL, 'Q', 40001};
  qvAccelerators table;
  table.Create(&entry, 1);
  g_table = table.GetHandle();
  w.SetAccelerators(table);
  // Not shown: hidden windows come and go without the display's round trips.
  auto options = TopLevelOptions().Style(WS_CAPTION | WS_SYSMENU).Size(200, 100);
  if (i % 2) options.Owner(owner);
  else options.OffTaskbar();
  qvWindow button;  // a default button record the window holds a reference to
  button.Record()->AddRef();
  w.SetProp("DefaultButton", reinterpret_cast<std::intptr_t>(button.Record()));
  if (i % 3 == 0) {
    // Created and closed directly, without a modal run.
    ASSERT_EQ(w.CreateW(u"leak", options), 1);
    w.SetIcon(icon, true);
    g_bigIcon = reinterpret_cast<HICON>(w.GetProp("BigIcon"));
    g_hiddenOwner = reinterpret_cast<HWND>(GetWindowLongPtrW(w.GetHwnd(), GWLP_HWNDPARENT));
    DestroyWindow(w.GetHwnd());
  } else {
    ASSERT_EQ(w.RunModalW(u"leak", options), i);
  }
  ASSERT_TRUE(IsWindowEnabled(owner));
}

TEST(TopLevelLeak, CreateRunModalAndCloseTenThousandTimes) {
  qvApplication app;
  ASSERT_TRUE(app.Initialise());
  qvWindow owner;
  ASSERT_EQ(owner.CreateW(u"owner"), 1);
  GpIcon icon;
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
  OneCycle(0, owner.GetHwnd(), icon);  // first use: classes, atoms, caches
  OneCycle(1, owner.GetHwnd(), icon);
  const Counts before = Now();
  for (int i = 0; i < 10000; ++i) {
    OneCycle(i, owner.GetHwnd(), icon);
    if (HasFatalFailure()) return;
    if (i % 3 == 0) {
      ASSERT_FALSE(IsWindow(g_hiddenOwner) && (i % 2) == 0) << "hidden owner of cycle " << i;
      ICONINFO info{};
      ASSERT_FALSE(GetIconInfo(g_bigIcon, &info)) << "icon copy of cycle " << i;
    }
  }
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(Now(), before);
  EXPECT_FALSE(IsWindow(g_hiddenOwner) && g_hiddenOwner != owner.GetHwnd());
  EXPECT_EQ(CopyAcceleratorTableW(g_table, nullptr, 0), 0) << "the last accelerator table is destroyed";
  DestroyWindow(owner.GetHwnd());
}

}  // namespace
}  // namespace quelvo

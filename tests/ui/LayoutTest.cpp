// The layout protocol on real top-level windows: resizing through SetWindowPos and by
// dragging the frame with real mouse input, the minimum size a layout imposes, the order
// of the size-changed and arrange messages, and the release of the layout's record.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LoopScript.h"
#include "UiTestSupport.h"
#include "ui/FrameworkMessages.h"
#include "ui/PropNames.h"
#include "ui/qvLayout.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

struct Event {
  char kind;  // 'S' the window's WM_SIZE, 'C' size changed, 'A' arrange
  int width;
  int height;
};
std::vector<Event> g_events;

EventResult OnSize(HWND, int width, int height) {
  g_events.push_back({'S', width, height});
  return 0;
}

class RecordingLayout : public qvLayout {
 public:
  int initialised = 0;
  RECT boundsAtInit{};
  void Initialise() override {
    ++initialised;
    boundsAtInit = Bounds();
  }
  void SizeChanged(int width, int height) override { g_events.push_back({'C', width, height}); }
  void Arrange() override { g_events.push_back({'A', 0, 0}); }
  SIZE MinimumSize() const override { return SIZE{200, 100}; }
};

// Wine draws the frame (and answers hits on its edges) only without the window
// manager's decoration; the X11 driver reads the setting when a process starts, so the
// first run writes it and runs the tests again in a new process.
class Undecorated : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!test::UnderWine()) return;
    wchar_t value[8] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", RRF_RT_REG_SZ, nullptr, value,
                     &size) == ERROR_SUCCESS &&
        std::wstring(value) == L"N")
      return;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, L"N", 4);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring line = GetCommandLineW();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    ExitProcess(code);
  }
};
const auto* const kUndecorated = ::testing::AddGlobalTestEnvironment(new Undecorated);

SIZE FrameOf(HWND window) {
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  return SIZE{(outer.right - outer.left) - client.right, (outer.bottom - outer.top) - client.bottom};
}

SIZE OuterSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Every WM_SIZE of the window is followed by one size change with its client size, then
// one arrange; nothing else.
void ExpectTriples(const std::vector<Event>& events) {
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.size() % 3, 0u);
  for (std::size_t i = 0; i < events.size(); i += 3) {
    EXPECT_EQ(events[i].kind, 'S') << i;
    EXPECT_EQ(events[i + 1].kind, 'C') << i;
    EXPECT_EQ(events[i + 1].width, events[i].width) << i;
    EXPECT_EQ(events[i + 1].height, events[i].height) << i;
    EXPECT_EQ(events[i + 2].kind, 'A') << i;
  }
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureRegistry();
    g_events.clear();
    window.OnSize(&OnSize);
  }
  void TearDown() override {
    if (window.IsWindowAlive()) DestroyWindow(window.GetHwnd());
    test::Pump();
  }
  HWND Make(bool withLayout) {
    if (withLayout) {
      EXPECT_TRUE(window.SetLayout(layout));
    }
    EXPECT_EQ(window.CreateW(u"layout", TopLevelOptions{}.At(40, 40).Size(500, 400).Style(
                                           WS_OVERLAPPEDWINDOW | WS_VISIBLE)),
              1);
    test::Pump();
    return window.GetHwnd();
  }

  qvWindow window;
  RecordingLayout layout;
};

TEST_F(LayoutTest, SetWindowPosKeepsTheMinimumAndInformsTheLayoutOncePerSize) {
  HWND hwnd = Make(true);
  ASSERT_TRUE(hwnd);
  const SIZE frame = FrameOf(hwnd);
  struct Case {
    int width, height;  // asked for (outer)
    int expectWidth, expectHeight;
  } cases[] = {
      {600, 450, 600, 450},
      {10, 10, 200 + frame.cx, 100 + frame.cy},
      {150, 300, 200 + frame.cx, 300},
      {400, 50, 400, 100 + frame.cy},
      {200 + frame.cx, 100 + frame.cy, 200 + frame.cx, 100 + frame.cy},
      {-5, -5, 200 + frame.cx, 100 + frame.cy},
  };
  SIZE previous = OuterSize(hwnd);
  for (const Case& c : cases) {
    g_events.clear();
    SetWindowPos(hwnd, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    test::Pump();
    const SIZE outer = OuterSize(hwnd);
    EXPECT_EQ(outer.cx, c.expectWidth) << c.width << "x" << c.height;
    EXPECT_EQ(outer.cy, c.expectHeight) << c.width << "x" << c.height;
    RECT client{};
    GetClientRect(hwnd, &client);
    const bool changed = outer.cx != previous.cx || outer.cy != previous.cy;
    previous = outer;
    if (changed) ExpectTriples(g_events);  // unchanged sizes may send no WM_SIZE at all
    if (!g_events.empty()) {
      ExpectTriples(g_events);
      EXPECT_EQ(layout.Bounds().right, client.right);
      EXPECT_EQ(layout.Bounds().bottom, client.bottom);
    }
  }
}

TEST_F(LayoutTest, TheMinimumTrackingSizeIsTheAnswerPlusTheFrame) {
  HWND hwnd = Make(true);
  const SIZE frame = FrameOf(hwnd);
  MINMAXINFO info{};
  info.ptMinTrackSize = POINT{1, 1};
  info.ptMaxTrackSize = POINT{1234, 987};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 200 + frame.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, 100 + frame.cy);
  EXPECT_EQ(info.ptMaxTrackSize.x, 1234);  // the other members stay as filled
  EXPECT_EQ(info.ptMaxTrackSize.y, 987);
}

TEST_F(LayoutTest, WithoutALayoutSizesTakeTheirNormalCourse) {
  HWND hwnd = Make(false);
  MINMAXINFO info{};
  info.ptMinTrackSize = POINT{3, 4};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 3);
  EXPECT_EQ(info.ptMinTrackSize.y, 4);
  g_events.clear();
  SetWindowPos(hwnd, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  test::Pump();
  EXPECT_EQ(OuterSize(hwnd).cx, GetSystemMetrics(SM_CXMINTRACK));
  ASSERT_FALSE(g_events.empty());
  for (const Event& e : g_events) EXPECT_EQ(e.kind, 'S');
}

TEST_F(LayoutTest, SetLayoutCopiesTheClientRectangleAndHoldsOneReference) {
  HWND hwnd = Make(false);
  const long before = layout.Record()->RefCount();
  ASSERT_TRUE(window.SetLayout(layout));
  EXPECT_EQ(layout.initialised, 1);
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(layout.boundsAtInit.right, client.right);
  EXPECT_EQ(layout.boundsAtInit.bottom, client.bottom);
  EXPECT_EQ(layout.Record()->RefCount(), before + 1);
  // Attached again: the replaced reference is released, so still one held by the window.
  ASSERT_TRUE(window.SetLayout(layout));
  EXPECT_EQ(layout.Record()->RefCount(), before + 1);
  DestroyWindow(hwnd);
  EXPECT_EQ(layout.Record()->RefCount(), before);
  EXPECT_EQ(window.GetProp("qvLayout"), 0);
}

void MouseTo(POINT p, DWORD extra = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = MulDiv(p.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = MulDiv(p.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | extra;
  SendInput(1, &in, sizeof(in));
}

// Presses on the bottom-right corner of the frame, moves to the target in steps as a hand
// does, releases. The input comes from another thread: the size loop of the window
// manager runs on this one from the press until the release.
void DragCorner(HWND window, POINT target) {
  RECT r{};
  GetWindowRect(window, &r);
  const POINT corner{r.right - 2, r.bottom - 2};
  ASSERT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTBOTTOMRIGHT);
  std::atomic<bool> done{false};
  std::thread hand([&] {
    MouseTo(corner);
    Sleep(100);
    MouseTo(corner, MOUSEEVENTF_LEFTDOWN);
    Sleep(150);
    for (int k = 1; k <= 4; ++k) {
      MouseTo(POINT{corner.x + (target.x - corner.x) * k / 4, corner.y + (target.y - corner.y) * k / 4});
      Sleep(80);
    }
    MouseTo(target, MOUSEEVENTF_LEFTUP);
    Sleep(200);
    done = true;
  });
  test::PumpUntil([&] { return done.load(); }, 10000);
  hand.join();
  test::PumpUntil([] { return false; }, 100);
}

TEST_F(LayoutTest, DraggingTheFrameStopsAtTheMinimumAndInformsTheLayout) {
  HWND hwnd = Make(true);
  ASSERT_TRUE(hwnd);
  SetForegroundWindow(hwnd);
  ASSERT_TRUE(test::PumpUntil([&] { return GetForegroundWindow() == hwnd; }));
  const SIZE frame = FrameOf(hwnd);
  RECT r{};
  GetWindowRect(hwnd, &r);

  g_events.clear();
  DragCorner(hwnd, POINT{r.right + 60, r.bottom + 40});  // larger by 60 x 40
  SIZE outer = OuterSize(hwnd);
  // The press lies 2 pixels inside the corner; the window manager may keep that offset.
  EXPECT_NEAR(outer.cx, (r.right - r.left) + 60, 2);
  EXPECT_NEAR(outer.cy, (r.bottom - r.top) + 40, 2);
  ExpectTriples(g_events);

  g_events.clear();
  GetWindowRect(hwnd, &r);
  DragCorner(hwnd, POINT{r.left + 20, r.top + 20});  // far below the minimum
  outer = OuterSize(hwnd);
  EXPECT_EQ(outer.cx, 200 + frame.cx);
  EXPECT_EQ(outer.cy, 100 + frame.cy);
  ExpectTriples(g_events);
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  EXPECT_EQ(g_events.back().kind, 'A');
  EXPECT_EQ(g_events[g_events.size() - 2].width, 200);
  EXPECT_EQ(g_events[g_events.size() - 2].height, 100);
}

TEST_F(LayoutTest, ALayoutObjectGoneBeforeItsWindowLeavesARecordThatAnswersNothing) {
  HWND hwnd = Make(false);
  WindowRecord* held = nullptr;
  {
    RecordingLayout early;
    ASSERT_TRUE(window.SetLayout(early));
    held = early.Record();
  }
  EXPECT_EQ(held->RefCount(), 1);  // the window's reference
  g_events.clear();
  SetWindowPos(hwnd, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  test::Pump();
  const SIZE frame = FrameOf(hwnd);
  EXPECT_EQ(OuterSize(hwnd).cx, std::max<LONG>(10, frame.cx));  // minimum 0 x 0 plus the frame
  ASSERT_FALSE(g_events.empty());
  for (const Event& e : g_events) EXPECT_EQ(e.kind, 'S');  // the object's events are gone
  const long records = WindowRecord::LiveCount();
  DestroyWindow(hwnd);
  EXPECT_EQ(WindowRecord::LiveCount(), records - 1);  // released at WM_NCDESTROY and freed
}

}  // namespace
}  // namespace quelvo

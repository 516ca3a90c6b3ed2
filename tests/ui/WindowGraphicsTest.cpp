// The window-wrapper forms of the graphics and menu operations, on real windows: what each
// does is read back from the system (pixels of the window's DC, GetMenu, GetSystemMenu,
// GetMenuItemRect).
#include <windows.h>

#include <gtest/gtest.h>

#include "BaseTestSupport.h"
#include "gfx/GpBufferedGraphics.h"
#include "gfx/GpGraphics.h"
#include "gfx/qvMenu.h"
#include "tests/gfx/GdiplusEnvironment.h"
#include "ui/WindowGraphics.h"

namespace quelvo {
namespace {

using test::TestWindow;

// Each test creates the window itself with the styles it needs, so the fixture only holds the
// wrapper and clears up. One test leaves it without a window on purpose, hence the IsWindow check
// in TearDown.
class WindowGraphics : public ::testing::Test {
 protected:
  void TearDown() override {
    if (IsWindow(window.GetHwnd())) DestroyWindow(window.GetHwnd());
    test::PumpAll();
  }
  TestWindow window;
};

TEST_F(WindowGraphics, SurfaceDrawsOnTheClientArea) {
  ASSERT_TRUE(window.Make({40, 40}, {120, 90}));
  test::CaptureClient(window.GetHwnd());  // the first paint is over before drawing
  GpGraphics graphics;
  ASSERT_TRUE(FromWindow(graphics, window));
  ASSERT_TRUE(graphics.Clear(0xFF10C020));
  // Let go before reading: GDI+ may hold drawing back until its graphics object is flushed or
  // freed, and the pixels are read through a second DC.
  graphics.FreeNative();
  WindowDc dc(window.GetHwnd());
  RECT client{};
  GetClientRect(window.GetHwnd(), &client);
  // The client rectangle's right and bottom are exclusive, so the last pixel is one less on each
  // axis. The ARGB value 0xFF10C020 has to come back as the COLORREF 0x0020C010, with red in the
  // lowest byte.
  for (POINT p : {POINT{0, 0}, POINT{client.right - 1, client.bottom - 1}, POINT{client.right / 2, 7}})
    EXPECT_EQ(GetPixel(dc.get(), p.x, p.y), RGB(0x10, 0xC0, 0x20)) << p.x << "," << p.y;
}

TEST_F(WindowGraphics, BufferTakesTheClientSizeAndFillsALayeredWindow) {
  // The system accepts a layered update only for a window with WS_EX_LAYERED.
  ASSERT_TRUE(window.Make({40, 40}, {130, 70}, nullptr, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED));
  GpBufferedGraphics buffer;
  ASSERT_TRUE(FromWindow(buffer, window));
  RECT client{};
  GetClientRect(window.GetHwnd(), &client);
  EXPECT_EQ(buffer.GetBufferWidth(), client.right);
  EXPECT_EQ(buffer.GetBufferHeight(), client.bottom);
  ASSERT_TRUE(buffer.Clear(0xFF2040E0));
  // Passed in empty; the call has to put the buffer's size in it.
  std::optional<SIZE> size;
  POINT source{0, 0};
  WindowDc screen;
  EXPECT_TRUE(UpdateLayered(buffer, window, screen.get(), size, source));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->cx, client.right);
  EXPECT_EQ(size->cy, client.bottom);
}

TEST_F(WindowGraphics, MenuBarAndItemGeometry) {
  // A menu bar needs an overlapped or popup window; a child window cannot have one.
  ASSERT_TRUE(window.Make({40, 40}, {300, 200}, nullptr, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
  qvMenu bar, file;
  ASSERT_TRUE(bar.CreateMenuBar());
  ASSERT_TRUE(file.CreatePopup());
  ASSERT_TRUE(file.AppendItem(u"Open", 101));
  ASSERT_TRUE(bar.AppendSubMenu(file, u"File"));
  ASSERT_TRUE(bar.AppendItem(u"Help", 102));
  ASSERT_TRUE(AttachToWindow(bar, window));
  EXPECT_EQ(GetMenu(window.GetHwnd()), bar.GetHandle());
  test::PumpAll();

  for (int position : {0, 1}) {
    RECT expected{};
    // GetMenuItemRect answers in screen coordinates, so the midpoint handed to ItemFromPoint below
    // is a screen point too.
    ASSERT_TRUE(GetMenuItemRect(window.GetHwnd(), bar.GetHandle(), position, &expected));
    const RECT r = GetItemRect(bar, window, position);
    EXPECT_TRUE(EqualRect(&r, &expected)) << position;
    EXPECT_EQ(ItemFromPoint(bar, window, (r.left + r.right) / 2, (r.top + r.bottom) / 2), position);
  }
}

TEST_F(WindowGraphics, SystemMenuAndItsReset) {
  ASSERT_TRUE(window.Make({40, 40}, {300, 200}, nullptr, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE));
  qvMenu system;
  ASSERT_TRUE(FromSystemMenu(system, window));
  EXPECT_EQ(system.GetHandle(), GetSystemMenu(window.GetHwnd(), FALSE));
  const int count = system.GetItemCount();
  ASSERT_GT(count, 0);
  // The system uses the low four bits of a system command internally, so an added id keeps them
  // zero.
  ASSERT_TRUE(system.AppendItem(u"Extra", 0x1230));
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(window.GetHwnd(), FALSE)), count + 1);
  ResetSystemMenu(window);
  // Fetched again instead of read through system: the reset discards the changed menu, so the
  // handle held there is stale.
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(window.GetHwnd(), FALSE)), count);
}

// Never created, and destroyed: the handle forms would take the null handle as the screen.
TEST_F(WindowGraphics, WrapperWithoutWindowIsRefused) {
  TestWindow gone;
  ASSERT_TRUE(gone.Make({10, 10}, {40, 40}, nullptr, WS_POPUP));
  DestroyWindow(gone.GetHwnd());
  for (const qvWindowBase* w : {static_cast<const qvWindowBase*>(&window), static_cast<const qvWindowBase*>(&gone)}) {
    GpGraphics graphics;
    EXPECT_FALSE(FromWindow(graphics, *w));
    EXPECT_EQ(graphics.GetHandle(), nullptr);
    GpBufferedGraphics buffer;
    EXPECT_FALSE(FromWindow(buffer, *w));
    EXPECT_EQ(buffer.GetMemoryDC(), nullptr);
    std::optional<SIZE> size;
    POINT source{0, 0};
    EXPECT_FALSE(UpdateLayered(buffer, *w, nullptr, size, source));
    // A refusal leaves the size unset, unlike a successful call.
    EXPECT_FALSE(size.has_value());
    qvMenu bar;
    ASSERT_TRUE(bar.CreateMenuBar());
    EXPECT_FALSE(AttachToWindow(bar, *w));
    // A window destroys its attached menu along with itself; no window took this one, so it is
    // destroyed by hand.
    bar.Destroy();
    qvMenu system;
    EXPECT_FALSE(FromSystemMenu(system, *w));
    EXPECT_EQ(system.GetHandle(), nullptr);
    EXPECT_FALSE(ResetSystemMenu(*w));
  }
}

}  // namespace
}  // namespace quelvo

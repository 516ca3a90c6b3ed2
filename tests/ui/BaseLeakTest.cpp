// Ten thousand cycles of create, shape, background paint, tray add and remove, and
// destroy leave nothing behind: no window, record, property table, GDI+ holder or native
// object, icon copy, buffer DC or bitmap, font, and no growing memory.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <vector>

#include "BaseTestSupport.h"
#include "gfx/GpBitmap.h"
#include "gfx/GpBufferedGraphics.h"
#include "gfx/GpFont.h"
#include "gfx/GpIcon.h"
#include "gfx/GpRegion.h"
#include "runtime/GpHolder.h"
#include "tests/gfx/GdiplusEnvironment.h"
#include "ui/PropertyTable.h"
#include "ui/WindowRecord.h"
#include "ui/WindowShape.h"

namespace quelvo {
namespace {

using test::TestWindow;

struct Counts {
  long records = WindowRecord::LiveCount();
  long tables = PropertyTable::LiveCount();
  long holders = GpHolder::LiveCount();
  long natives = GpObject::LiveNativeCount();
};

bool IconGone(HICON icon) {
  ICONINFO ii{};
  if (!GetIconInfo(icon, &ii)) return true;
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  return false;
}

struct Left {
  HWND window = nullptr;
  HICON trayCopy = nullptr;
  HFONT font = nullptr;
  HDC bufferDc = nullptr;
  HBITMAP bufferBitmap = nullptr;
};

// One cycle; what it made is returned for the checks after the window is gone.
Left Cycle(const GpBitmap& shapeImage, const GpIcon& icon, const GpFont& font, bool trayWorks, int placement) {
  Left left;
  TestWindow w;
  if (!w.Make({30, 30}, {64, 48}, nullptr, WS_POPUP)) return left;
  left.window = w.GetHwnd();
  EXPECT_TRUE(shape::FromImage(w, shapeImage));
  EXPECT_TRUE(shape::RoundCorners(w, 12));
  GpRegion ellipse;
  ellipse.CreateEllipse(0, 0, 64, 48);
  EXPECT_TRUE(shape::SetRegion(w, ellipse));
  background::Color(w, RGB(1, 2, 3));
  background::Placement(w, placement & 3);
  {
    // The real erase handler, on a DC of the client size.
    WindowDc screen;
    GpBufferedGraphics target;
    EXPECT_TRUE(target.CreateBuffer(64, 48, screen.get()));
    left.bufferDc = target.GetMemoryDC();
    left.bufferBitmap = target.GetBufferBitmap();
    EXPECT_EQ(SendMessageW(left.window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(target.GetMemoryDC()), 0), 1);
  }
  EXPECT_TRUE(w.SetFont(font));
  left.font = reinterpret_cast<HFONT>(w.GetProp("hFont"));
  if (trayWorks) {
    EXPECT_TRUE(tray::Add(w, icon, u"leak"));
    EXPECT_TRUE(tray::SetTip(w, "tip"));
    left.trayCopy = reinterpret_cast<HICON>(w.GetProp("NotifyIcon"));
    EXPECT_TRUE(tray::Delete(w));
  }
  DestroyWindow(left.window);
  return left;
}

TEST(BaseLeak, TenThousandCyclesLeaveNothing) {
  GpBitmap shapeImage;
  ASSERT_TRUE(shapeImage.CreateFromScan0(64, 48));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) shapeImage.SetPixel(x, y, (x > 4 && x < 60) ? 0xFFFF0000 : 0xFF000000);
  GpIcon icon;
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_APPLICATION));
  GpFont font;
  ASSERT_TRUE(font.CreateDefault());
  TestWindow probe;
  ASSERT_TRUE(probe.Make({0, 0}, {10, 10}, nullptr, WS_POPUP));
  const bool trayWorks = tray::Add(probe, icon);
  DestroyWindow(probe.GetHwnd());
  if (!trayWorks && testing::RunningUnderWine())
    std::printf("Wine: no notification area on this display; the cycles run without the tray icon\n");

  // Warm-up: the first cycles load what the system keeps for good.
  for (int i = 0; i < 50; ++i) Cycle(shapeImage, icon, font, trayWorks, i);
  test::PumpAll();
  const Counts before;
  const std::size_t memoryBefore = testing::ProcessPrivateBytes();
  constexpr int kCycles = 10000;
  std::vector<Left> sample;
  for (int i = 0; i < kCycles; ++i) {
    Left left = Cycle(shapeImage, icon, font, trayWorks, i);
    ASSERT_NE(left.window, nullptr) << "cycle " << i;
    if (i % 500 == 0) sample.push_back(left);
    if (i % 100 == 0) test::PumpAll();
  }
  test::PumpAll();
  const Counts after;
  EXPECT_EQ(after.records, before.records);
  EXPECT_EQ(after.tables, before.tables);
  EXPECT_EQ(after.holders, before.holders);
  EXPECT_EQ(after.natives, before.natives);
  for (const Left& l : sample) {
    EXPECT_FALSE(IsWindow(l.window));
    EXPECT_EQ(GetObjectType(l.font), 0u);
    EXPECT_EQ(GetObjectType(l.bufferDc), 0u);
    EXPECT_EQ(GetObjectType(l.bufferBitmap), 0u);
    if (trayWorks) {
      EXPECT_TRUE(IconGone(l.trayCopy));
    }
  }
  const std::size_t memoryAfter = testing::ProcessPrivateBytes();
  // A region, buffer or record kept per cycle would be hundreds of kilobytes at least.
  EXPECT_LT(memoryAfter, memoryBefore + 4u * 1024 * 1024) << memoryBefore << " -> " << memoryAfter;
}

}  // namespace
}  // namespace quelvo

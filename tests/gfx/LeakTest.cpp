/*
 * Repeats a cycle of loading, copying, drawing and freeing over the graphics wrappers thousands of
 * times and checks that nothing piles up. Each cycle notes the raw handles of an icon, a menu
 * picture and a menu brush, lets the wrappers go and then asks whether those handles are dead.
 * Around the long run, the test compares the counts of live holders and native objects and the
 * private memory of the process. The input bytes are encoded once beforehand and only read by the
 * cycles.
 */
#include <gtest/gtest.h>

#include "gfx/GpFont.h"
#include "gfx/GpFontFamily.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpIcon.h"
#include "gfx/GpImageAttributes.h"
#include "gfx/GpMatrix.h"
#include "gfx/GpPath.h"
#include "gfx/GpPen.h"
#include "gfx/GpRegion.h"
#include "gfx/qvMenu.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {
using namespace quelvo::testing;

// Each step is 8, so coordinates must stay below 32 to fit a byte; the 16-pixel icon reaches 15 *
// 8 = 120.
Argb Opaque(int x, int y, int) { return 0xFF000000 | (x * 8) << 16 | (y * 8); }

// 64 x 64 of noise: a PNG of some kilobytes, so a stream kept by mistake shows in memory.
Bytes NoisePng() {
  GpBitmap b;
  b.CreateFromScan0(64, 64);
  // A fixed seed gives the same PNG on each run. The multiplication below wraps at 32 bits, which
  // unsigned arithmetic allows.
  std::uint32_t seed = 12345;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      seed = seed * 1103515245 + 12345;
      // The shift leaves 24 bits, so the alpha byte stays 0xFF. It also discards the lowest bits,
      // which repeat soonest in this kind of generator.
      b.SetPixel(x, y, 0xFF000000 | (seed >> 8));
    }
  return b.SaveToMemory(gpformat::kPng);
}

// Asks the library's own record of icons. Icons are not GDI objects, so the GetObjectType check
// used for the menu handles could not answer this.
bool IconGone(HICON icon) { return !gfx_detail::OwnedIconInfo().Read(icon); }

struct Fixtures {
  Bytes png = NoisePng();
  Bytes ico = MakeIconFile({16}, &Opaque);
};

// One load, copy, draw and free cycle over every wrapper kind. Answers false (with a
// failure recorded) when a handle the wrappers made is still there after the free.
bool Cycle(const Fixtures& f, int i) {
  // Plain handle values kept outside the block below. They own nothing and serve to look at the
  // objects after the wrappers have gone.
  HICON icon = nullptr;
  HBITMAP menuPicture = nullptr;
  HBRUSH menuBrush = nullptr;
  {
    GpBitmap loaded;
    if (!loaded.FromMemory(f.png)) return false;
    GpImage asImage = loaded;  // copies share the one native image
    GpBitmap canvas;
    canvas.CreateFromScan0(32, 32);
    GpGraphics g;
    g.FromImage(canvas);
    GpGraphics g2 = g;
    GpSolidBrush brush;
    brush.Create(0xFF112233);
    GpPen pen;
    pen.Create(0xFF445566, 2);
    g2.DrawImageFit(asImage, 0, 0, 32, 32);
    GpPath path;
    path.Create();
    path.AddRoundRectPercent(2, 2, 28, 28, 30);
    GpPath pathCopy = path;
    g.FillPath(brush, pathCopy);
    g.DrawLine(pen, 0, 0, 31, 31);
    GpRegion region;
    region.CreateFromPath(path);
    // The path above is copied, while the region is cloned, so both ways of duplicating a wrapper
    // are exercised.
    GpRegion regionClone = region.Clone();
    g.SetClipRegion(regionClone);
    GpMatrix m;
    m.Create();
    // The angle follows the cycle number, turning about the middle of the 32 x 32 canvas.
    m.RotateAt(static_cast<float>(i % 360), {16, 16});
    g.SetTransform(m);
    GpMatrix got = g.GetTransform();
    // Without the reset, the later drawing would still be turned by this cycle's angle.
    g.ResetTransform();
    GpImageAttributes attrs;
    attrs.Create();
    attrs.SetGamma(1.2f);
    g.DrawImageStretched(loaded, 0, 0, 16, 16, 2, &attrs);
    if (i % 10 == 0) {
      GpFont font;
      font.CreateByName("文泉驿微米黑", 10, 0, 2);
      GpFont fontCopy = font;
      g.DrawString("汉", fontCopy, brush, {0, 0, 32, 32});
      GpFontFamily family = font.GetFamily();
      // The HFONT belongs to the caller, as does the bitmap from ToHBITMAP further down; no
      // wrapper would delete them.
      HFONT hf = font.ToHFONT();
      DeleteObject(hf);
    }
    g.Flush(1);
    if (i % 4 == 0) {
      GpBitmap turned = canvas.Rotate(30);
      Bytes saved = turned.SaveToMemory(gpformat::kPng);
      if (saved.empty()) return false;
    }

    GpIcon ic;
    if (!ic.LoadFromFileData(f.ico, 0, 16, 16)) return false;
    GpIcon icCopy = ic;
    // Noted from the copy. The icon is expected to be dead once the block has ended both wrappers.
    icon = icCopy.GetHandle();
    GpBitmap fromIcon = ic.ToBitmap();
    GpIcon back;
    back.FromImage(fromIcon);
    HBITMAP dib = icCopy.ToHBITMAP();
    DeleteObject(dib);

    qvMenu menu;
    menu.CreatePopup();
    menu.AppendItem("项", 1);
    menu.SetItemBitmap(1, canvas);
    menu.SetBackColor(RGB(i & 0xFF, 0, 0));
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_BITMAP;
    // TRUE looks the item up by position, so 0 means the first item, whose ID is 1.
    GetMenuItemInfoW(menu.GetHandle(), 0, TRUE, &info);
    // Picture and brush have to be read before Destroy, as the menu can no longer be asked
    // afterwards.
    menuPicture = info.hbmpItem;
    MENUINFO mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIM_BACKGROUND;
    GetMenuInfo(menu.GetHandle(), &mi);
    menuBrush = mi.hbrBack;
    menu.Destroy();
  }
  bool ok = true;
  if (!IconGone(icon)) {
    ADD_FAILURE() << "icon still alive in cycle " << i;
    ok = false;
  }
  // A null handle counts as a failure as well, because then nothing was noted and the check would
  // prove nothing. GetObjectType answers 0 for a handle that is no longer a GDI object.
  if (!menuPicture || GetObjectType(menuPicture) != 0 || !menuBrush || GetObjectType(menuBrush) != 0) {
    ADD_FAILURE() << "menu picture or brush still alive in cycle " << i;
    ok = false;
  }
  return ok;
}

TEST(GfxLeaks, TenThousandCyclesLeaveNothingBehind) {
  Fixtures f;
  // 10,000 cycles times at least 4,000 bytes is the 40 MB that the limit at the end relies on.
  ASSERT_GT(f.png.size(), 4000u);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(Cycle(f, i));  // caches of GDI+ and the heap warm up
  // The baselines come after the warm-up, so what is allocated once and kept does not count as
  // growth.
  const long holders = GpHolder::LiveCount();
  const long natives = GpObject::LiveNativeCount();
  const std::size_t memory = ProcessPrivateBytes();
  // With a reading of 0 the growth at the end would mean nothing.
  ASSERT_GT(memory, 0u);
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(Cycle(f, i)) << i;
  EXPECT_EQ(GpHolder::LiveCount(), holders);
  EXPECT_EQ(GpObject::LiveNativeCount(), natives);
  const std::size_t after = ProcessPrivateBytes();
  // Signed, so that memory which shrank gives a negative number and not a huge one.
  const long long grown = static_cast<long long>(after) - static_cast<long long>(memory);
  // One leaked 32 x 32 bitmap or PNG stream per cycle would be 40 MB or more.
  EXPECT_LT(grown, 3 * 1024 * 1024) << "private bytes grew by " << grown;
  std::printf("memory %u -> %u bytes\n", static_cast<unsigned>(memory), static_cast<unsigned>(after));
}

}  // namespace
}  // namespace quelvo

// The off-screen buffer: creation, copies out (plain, stretched, alpha blended, layered),
// and the refusals that leave nothing behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "gfx/GpBufferedGraphics.h"
#include "gfx/GpPen.h"
#include "runtime/WinHandles.h"
#include "tests/gfx/GdiplusEnvironment.h"

namespace quelvo {
namespace {

// A top-down 32-bit DIB to copy into, with its pixels readable as 0xAARRGGBB.
struct Target {
  Target(int w, int h) : width(w) {
    BITMAPINFO info{};
    // The negative height makes the rows run from the top down, which at() relies on when it takes
    // y * width + x as the index.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc.reset(CreateCompatibleDC(nullptr));
    bitmap.reset(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    old = SelectObject(dc.get(), bitmap.get());
  }
  // A bitmap cannot be deleted while it is selected into a DC. This body runs before the members
  // are destroyed, so the old object is back in place when the bitmap and then the DC are freed.
  ~Target() { SelectObject(dc.get(), old); }
  std::uint32_t at(int x, int y) const {
    // GDI may still hold drawing calls in its batch; without the flush, a direct read of the
    // memory could miss them.
    GdiFlush();
    // Rows of 32-bit pixels need no padding, so the width is also the distance between rows.
    return static_cast<const std::uint32_t*>(bits)[y * width + x];
  }
  int width;
  void* bits = nullptr;
  UniqueMemoryDc dc;
  UniqueHbitmap bitmap;
  HGDIOBJ old = nullptr;
};

TEST(BufferedGraphics, CreateBufferFillsTheCellsAndFreesThemOnce) {
  // Compared again after the scope, so objects alive before this test do not matter.
  const long natives = GpObject::LiveNativeCount();
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  {
    GpBufferedGraphics b;
    ASSERT_TRUE(b.CreateBuffer(30, 20));
    EXPECT_NE(b.GetHandle(), nullptr);
    memory = b.GetMemoryDC();
    bitmap = b.GetBufferBitmap();
    EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(info.bmWidth, 30);
    EXPECT_EQ(info.bmHeight, 20);
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(b.GetBufferWidth(), 30);
    EXPECT_EQ(b.GetBufferHeight(), 20);
    // The copy is still alive when b makes its second buffer below, and the first buffer is freed
    // all the same: sharing does not keep an old buffer.
    GpBufferedGraphics copy = b;  // shares the buffer
    EXPECT_EQ(copy.GetMemoryDC(), memory);
    // A second buffer frees the first.
    ASSERT_TRUE(b.CreateBuffer(5, 5));
    // GetObjectType answers 0 for a handle that no longer exists, which is how these tests tell
    // that something was freed.
    EXPECT_EQ(GetObjectType(memory), 0u);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    // The raw handles are kept outside the scope so that they can be tested after both wrappers
    // are gone.
    memory = b.GetMemoryDC();
    bitmap = b.GetBufferBitmap();
  }
  EXPECT_EQ(GetObjectType(memory), 0u);
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_EQ(GpObject::LiveNativeCount(), natives);
}

// However the buffer is let go of, through its own type or through the GpGraphics it is
// handed around as, its memory DC and DIB section go with it.
TEST(BufferedGraphics, EveryWayOfLettingGoFreesTheDcAndTheBitmap) {
  // Two of the ways call through a GpGraphics reference to the same object, so they check that the
  // base type's calls reach the buffer's own DC and bitmap too.
  struct Way {
    const char* name;
    void (*release)(GpBufferedGraphics&);
    bool empties;  // the wrapper is empty afterwards, every cell cleared
  } ways[] = {
      {"SetHandle(nullptr)", [](GpBufferedGraphics& b) { b.SetHandle(nullptr); }, true},
      {"SetHandle(nullptr) as GpGraphics",
       [](GpBufferedGraphics& b) { static_cast<GpGraphics&>(b).SetHandle(nullptr); }, true},
      {"FreeNative as GpGraphics", [](GpBufferedGraphics& b) { static_cast<GpGraphics&>(b).FreeNative(); }, true},
      {"destruction alone", [](GpBufferedGraphics&) {}, false},
  };
  for (const auto& way : ways) {
    const long natives = GpObject::LiveNativeCount();
    const long holders = GpHolder::LiveCount();
    int liveDcs = 0, liveBitmaps = 0, keptCells = 0;
    // Failures are counted over 200 rounds and checked once per way, which gives one message with
    // the way's name instead of hundreds.
    for (int i = 0; i < 200; ++i) {
      HDC memory = nullptr;
      HBITMAP bitmap = nullptr;
      {
        GpBufferedGraphics b;
        ASSERT_TRUE(b.CreateBuffer(64, 64)) << way.name;
        memory = b.GetMemoryDC();
        bitmap = b.GetBufferBitmap();
        way.release(b);
        // Destruction alone leaves the wrapper full until the scope ends, so its cells are not
        // looked at here.
        if (way.empties && (b.GetMemoryDC() || b.GetBufferBitmap() || b.GetBufferWidth())) ++keptCells;
      }
      // Looked at after the scope, because for the last way the destructor is what frees the
      // handles.
      if (GetObjectType(memory) != 0) ++liveDcs;
      if (GetObjectType(bitmap) != 0) ++liveBitmaps;
    }
    EXPECT_EQ(liveDcs, 0) << way.name;
    EXPECT_EQ(liveBitmaps, 0) << way.name;
    EXPECT_EQ(keptCells, 0) << way.name;
    EXPECT_EQ(GpObject::LiveNativeCount(), natives) << way.name;
    EXPECT_EQ(GpHolder::LiveCount(), holders) << way.name;
  }
}

TEST(BufferedGraphics, AbsurdSizesAreRefusedAndKeepNothing) {
  const long natives = GpObject::LiveNativeCount();
  // The last case would need 100000 x 100000 x 4 bytes, 40 billion, which does not fit in 32 bits.
  struct Case {
    int w, h;
  } cases[] = {{0, 10}, {10, 0}, {-5, 10}, {10, -5}, {100000, 100000}};
  for (const auto& c : cases) {
    GpBufferedGraphics b;
    EXPECT_FALSE(b.CreateBuffer(c.w, c.h)) << c.w << "x" << c.h;
    EXPECT_EQ(b.GetHandle(), nullptr);
    EXPECT_EQ(b.GetMemoryDC(), nullptr);
    EXPECT_EQ(b.GetBufferWidth(), 0);
    Target t(4, 4);
    // A refused buffer has nothing to copy from, so copying out reports failure as well.
    EXPECT_FALSE(b.BitBltTo(t.dc.get(), 0, 0));
  }
  EXPECT_EQ(GpObject::LiveNativeCount(), natives);
  GpBufferedGraphics b;
  GpImage empty;
  EXPECT_FALSE(b.FromImage(empty));
  EXPECT_FALSE(b.FromHWND(nullptr));
}

TEST(BufferedGraphics, FromHdcWithoutASizeTakesTheScreenAndCopiesTheContent) {
  Target source(8, 8);
  PatBlt(source.dc.get(), 0, 0, 8, 8, WHITENESS);
  GpBufferedGraphics b;
  ASSERT_TRUE(b.FromHDC(source.dc.get(), 0, 0));
  EXPECT_EQ(b.GetBufferWidth(), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(b.GetBufferHeight(), GetSystemMetrics(SM_CYSCREEN));
  // The same object is used again: the screen-sized buffer gives way to one of 8 x 8 that holds
  // the source's white pixels.
  ASSERT_TRUE(b.FromHDC(source.dc.get(), 8, 8));
  Target out(8, 8);
  ASSERT_TRUE(b.BitBltTo(out.dc.get(), 0, 0));
  // GDI does not maintain the top byte, so only the colour is compared, here and in the checks
  // below.
  EXPECT_EQ(out.at(3, 3) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(BufferedGraphics, CopiesOutWithTheirDefaults) {
  GpBufferedGraphics b;
  ASSERT_TRUE(b.CreateBuffer(20, 10));
  ASSERT_TRUE(b.Clear(0xFFFF0000));
  GpSolidBrush blue;
  ASSERT_TRUE(blue.Create(0xFF0000FF));
  ASSERT_TRUE(b.FillRectangle(blue, 10, 0, 10, 10));  // right half blue
  // Finishes the GDI+ drawing before GDI reads the same bitmap through the memory DC.
  b.Flush(1);

  Target plain(40, 20);
  // The copy covers x 5 to 24 and y 5 to 14, with blue from x = 15 on: (6,6) is red, (20,10) blue
  // and (26,10) just past the edge.
  ASSERT_TRUE(b.BitBltTo(plain.dc.get(), 5, 5));
  EXPECT_EQ(plain.at(6, 6) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(plain.at(20, 10) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(plain.at(26, 10) & 0xFFFFFF, 0u);  // outside the 20 x 10 copy

  // Only the destination size: the same-sized source region, not scaled.
  Target stretched(40, 20);
  // The 10 x 10 region taken from the source is its red half, so no blue appears and x = 12 stays
  // untouched. Had the whole buffer been scaled in, x = 8 would be blue.
  ASSERT_TRUE(b.StretchBltTo(stretched.dc.get(), 0, 0, 10, 10));
  EXPECT_EQ(GetStretchBltMode(stretched.dc.get()), HALFTONE);
  EXPECT_EQ(stretched.at(8, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(stretched.at(12, 5) & 0xFFFFFF, 0u);
  // Both sizes: scaled.
  ASSERT_TRUE(b.StretchBltTo(stretched.dc.get(), 0, 0, 40, 20, 0, 0, 20, 10));
  // Everything is doubled, so (35,15) comes from about (17,7), in the blue half.
  EXPECT_EQ(stretched.at(35, 15) & 0xFFFFFF, 0x0000FFu);

  // Only the destination size: the whole buffer is scaled into it.
  Target blended(40, 20);
  // 20 columns are squeezed into 10: red lands on x 0 to 4 and blue on 5 to 9. This default
  // differs from that of StretchBltTo above.
  ASSERT_TRUE(b.AlphaBlendTo(blended.dc.get(), 0, 0, 10, 10));
  EXPECT_EQ(blended.at(2, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(blended.at(8, 5) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(blended.at(15, 5) & 0xFFFFFF, 0u);
}

TEST(BufferedGraphics, GraphicsFormsUseTheTargetsDc) {
  GpBufferedGraphics b;
  ASSERT_TRUE(b.CreateBuffer(4, 4));
  ASSERT_TRUE(b.Clear(0xFF00FF00));
  Target t(8, 8);
  GpGraphics g;
  ASSERT_TRUE(g.FromHDC(t.dc.get()));
  EXPECT_TRUE(b.BitBltToGraphics(g, 1, 1));
  EXPECT_TRUE(b.AlphaBlendToGraphics(g, 4, 4));
  // Lets go of the graphics before the pixels are read, so that nothing is pending on the target's
  // DC.
  g.FreeNative();
  // The plain copy covers 1 to 4 and the blended one 4 to 7 in both directions, so (2,2) and (6,6)
  // each belong to one copy alone.
  EXPECT_EQ(t.at(2, 2) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(t.at(6, 6) & 0xFFFFFF, 0x00FF00u);
}

TEST(BufferedGraphics, UpdateLayeredWritesTheBufferSizeWhenNoneIsGiven) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QvLayeredTest";
  RegisterClassExW(&wc);
  // WS_EX_LAYERED is needed, since Windows updates only layered windows this way.
  UniqueHwnd layered(CreateWindowExW(WS_EX_LAYERED, L"QvLayeredTest", L"", WS_POPUP, 10, 20, 30, 30, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(layered);
  GpBufferedGraphics b;
  ASSERT_TRUE(b.CreateBuffer(25, 15));
  ASSERT_TRUE(b.Clear(0x80FF0000));
  // Starts out empty: the call has to fill in the buffer's 25 x 15. A size that is given, as
  // further down, is used and left as it was.
  std::optional<SIZE> size;
  POINT source{0, 0};
  WindowDc screen;
  EXPECT_TRUE(b.UpdateLayered(layered.get(), screen.get(), size, source));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->cx, 25);
  EXPECT_EQ(size->cy, 15);
  RECT r{};
  GetWindowRect(layered.get(), &r);
  EXPECT_EQ(r.left, 10);  // the position is not changed
  EXPECT_EQ(r.top, 20);
  std::optional<SIZE> given = SIZE{10, 10};
  EXPECT_TRUE(b.UpdateLayered(layered.get(), screen.get(), given, source, 128));
  EXPECT_EQ(given->cx, 10);
  GpBufferedGraphics none;
  EXPECT_FALSE(none.UpdateLayered(layered.get(), screen.get(), given, source));
}

TEST(BufferedGraphics, FromImageAndFromWindow) {
  GpBitmap image;
  ASSERT_TRUE(image.CreateFromScan0(6, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) image.SetPixel(x, y, 0xFF123456);
  GpBufferedGraphics b;
  ASSERT_TRUE(b.FromImage(image, 0xFFFFFFFF));
  EXPECT_EQ(b.GetBufferWidth(), 6);
  EXPECT_EQ(b.GetBufferHeight(), 4);
  Target t(6, 4);
  ASSERT_TRUE(b.BitBltTo(t.dc.get(), 0, 0));
  EXPECT_EQ(t.at(3, 2) & 0xFFFFFF, 0x123456u);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QvBufferWindow";
  RegisterClassExW(&wc);
  // A bare WS_POPUP window has no border or caption, so its client area is the full 33 x 22 and
  // the expected buffer size is the same either way.
  UniqueHwnd window(CreateWindowExW(0, L"QvBufferWindow", L"", WS_POPUP, 0, 0, 33, 22, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr));
  ASSERT_TRUE(window);
  ASSERT_TRUE(b.FromHWND(window.get()));
  EXPECT_EQ(b.GetBufferWidth(), 33);
  EXPECT_EQ(b.GetBufferHeight(), 22);

  // Handed on as a plain GpGraphics, the buffer still makes a buffer of the window's size,
  // frees the one it had, and draws into the memory DC, not onto the window.
  ASSERT_TRUE(b.CreateBuffer(5, 5));
  // Kept so that the 5 x 5 buffer can be shown to be gone after the call through the base type.
  HDC earlier = b.GetMemoryDC();
  HBITMAP earlierBitmap = b.GetBufferBitmap();
  GpGraphics& asBase = b;
  ASSERT_TRUE(asBase.FromHWND(window.get()));
  EXPECT_EQ(GetObjectType(earlier), 0u);
  EXPECT_EQ(GetObjectType(earlierBitmap), 0u);
  EXPECT_EQ(b.GetBufferWidth(), 33);
  EXPECT_EQ(b.GetBufferHeight(), 22);
  ASSERT_EQ(GetObjectType(b.GetMemoryDC()), static_cast<DWORD>(OBJ_MEMDC));
  GpSolidBrush green;
  ASSERT_TRUE(green.Create(0xFF00FF00));
  ASSERT_TRUE(asBase.FillRectangle(green, 0, 0, 33, 22));
  asBase.Flush(1);
  // (30,20) lies outside the old 5 x 5 buffer and inside the new one, so a green pixel there shows
  // that the drawing reached the new bitmap.
  EXPECT_EQ(GetPixel(b.GetMemoryDC(), 30, 20), RGB(0, 255, 0));
}

}  // namespace
}  // namespace quelvo

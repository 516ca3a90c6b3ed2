// The erase-background painter of a 1280 x 1024 client area in tile mode against a bare
// GDI+ program that clears and tiles the same image into the same 32-bit buffer.
#include <windows.h>

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstdio>

#include "gfx/GpBitmap.h"
#include "runtime/WinHandles.h"
#include "ui/WindowBackground.h"
#include "ui/WindowRegistry.h"

using namespace quelvo;
using namespace Gdiplus::DllExports;

namespace {

// Wine's GDI+ tiles a full 1280 x 1024 area in about 0.6 s, so a few paints per round
// already dwarf the clock's resolution; more would only keep the run from ending.
constexpr int kWidth = 1280, kHeight = 1024, kPaints = 5;

LRESULT CALLBACK BindingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    if (auto* record = static_cast<WindowRecord*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams))
      record->Set(PropName("hWnd"), reinterpret_cast<std::intptr_t>(window));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// The bare program: clear and tile straight into the destination buffer.
void BarePaint(HDC dc, Gdiplus::GpImage* image, Gdiplus::ARGB colour) {
  Gdiplus::GpGraphics* g = nullptr;
  GdipCreateFromHDC(dc, &g);
  GdipGraphicsClear(g, colour);
  Gdiplus::GpTexture* texture = nullptr;
  GdipCreateTexture(image, Gdiplus::WrapModeTile, &texture);
  GdipFillRectangleI(g, texture, 0, 0, kWidth, kHeight);
  GdipDeleteBrush(texture);
  GdipDeleteGraphics(g);
}

}  // namespace

int main() {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;
  WindowRegistry::Create();

  GpBitmap tile;
  tile.CreateFromScan0(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) tile.SetPixel(x, y, 0xFF000000u | (x * 4u) << 16 | (y * 5u) << 8 | 0x40u);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &BindingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QvBackgroundBench";
  RegisterClassExW(&wc);
  qvWindowBase window;
  if (!window.CreateNative(nullptr, u"bench", {0, 0}, {kWidth, kHeight}, 0, WS_POPUP, 0, u"QvBackgroundBench") ||
      window.ClientWidth() != kWidth || window.ClientHeight() != kHeight) {
    std::printf("could not create a %d x %d window\n", kWidth, kHeight);
    return 1;
  }
  background::Color(window, RGB(200, 210, 220));
  background::SetImage(window, tile);
  background::Placement(window, 0);

  // The one destination buffer both paint into.
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  UniqueHbitmap buffer(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  SelectGuard select(dc.get(), buffer.get());
  const Gdiplus::ARGB colour = ToArgb(RGB(200, 210, 220));

  auto bare = [&](int paints) {
    const double start = Now();
    for (int i = 0; i < paints; ++i) BarePaint(dc.get(), tile.GetHandle(), colour);
    return Now() - start;
  };
  auto framework = [&](int paints) {
    const double start = Now();
    for (int i = 0; i < paints; ++i) background::Paint(window, window.GetHwnd(), dc.get());
    return Now() - start;
  };
  bare(1);
  framework(1);  // warm-up
  double bestBare = 1e9, bestFramework = 1e9;
  for (int round = 0; round < 3; ++round) {
    bestBare = std::min(bestBare, bare(kPaints));
    bestFramework = std::min(bestFramework, framework(kPaints));
  }
  std::printf("PaintWindowBackground %dx%d tile, %d paints, best of 3: bare GDI+ %.3f s (%.2f ms/paint), "
              "framework %.3f s (%.2f ms/paint), ratio %.3f\n",
              kWidth, kHeight, kPaints, bestBare, bestBare * 1e3 / kPaints, bestFramework,
              bestFramework * 1e3 / kPaints, bestFramework / bestBare);
  DestroyWindow(window.GetHwnd());
  return 0;
}

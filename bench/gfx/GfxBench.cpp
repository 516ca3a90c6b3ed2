// Figures for the graphics layer: what the wrappers cost over the bare GDI+ calls they
// make (shared holders, encoder look-up by GUID text, the alpha-keeping conversions).
// Prints microseconds per operation and the ratio wrapper / bare call.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "gfx/GpBitmap.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpIcon.h"
#include "gfx/GpPen.h"

using namespace quelvo;
using namespace Gdiplus::DllExports;

namespace {

template <class Fn>
double MicrosPer(int n, Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) fn(i);
  const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
  return d.count() / n;
}

void Report(const char* what, double ours, double bare) {
  std::printf("%-44s %9.2f us  bare %9.2f us  ratio %.2f\n", what, ours, bare, bare > 0 ? ours / bare : 0.0);
}

}  // namespace

int main() {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;

  GpBitmap source;
  source.CreateFromScan0(48, 48);
  {
    GpGraphics g;
    g.FromImage(source);
    g.Clear(0x80FF8040);
  }

  // Fill 10,000 small rectangles: wrapper call against the flat call.
  GpBitmap canvas;
  canvas.CreateFromScan0(64, 64);
  GpGraphics g;
  g.FromImage(canvas);
  GpSolidBrush brush;
  brush.Create(0xFF204080);
  const int n = 10000;
  const double ours = MicrosPer(n, [&](int i) { g.FillRectangle(brush, float(i % 60), 1, 3, 3); });
  const double bare = MicrosPer(n, [&](int i) {
    GdipFillRectangle(g.GetHandle(), brush.GetHandle(), float(i % 60), 1, 3, 3);
  });
  Report("FillRectangle", ours, bare);

  // Wrapper copies: the cost of sharing a holder.
  const double copies = MicrosPer(100000, [&](int) {
    GpGraphics copy = g;
    (void)copy;
  });
  std::printf("%-44s %9.3f us\n", "copy and drop a wrapper", copies);

  // PNG encoding: look-up by GUID text on every save against a known encoder id.
  const double save = MicrosPer(300, [&](int) { source.SaveToMemory(gpformat::kPng); });
  UINT count = 0, size = 0;
  GdipGetImageEncodersSize(&count, &size);
  std::vector<unsigned char> block(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(block.data());
  GdipGetImageEncoders(count, size, codecs);
  CLSID png{};
  for (UINT i = 0; i < count; ++i)
    if (codecs[i].FormatID == Gdiplus::ImageFormatPNG) png = codecs[i].Clsid;
  const double saveBare = MicrosPer(300, [&](int) {
    IStream* s = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &s);
    GdipSaveImageToStream(source.GetHandle(), s, &png, nullptr);
    s->Release();
  });
  Report("SaveToMemory PNG 48x48", save, saveBare);

  // Icon to bitmap keeping alpha against GDI+'s own conversion (which drops it).
  GpIcon icon;
  icon.FromImage(source);
  const double withAlpha = MicrosPer(1000, [&](int) { icon.ToBitmap(); });
  const double plain = MicrosPer(1000, [&](int) {
    Gdiplus::GpBitmap* b = nullptr;
    GdipCreateBitmapFromHICON(icon.GetHandle(), &b);
    GdipDisposeImage(b);
  });
  Report("icon to bitmap with alpha", withAlpha, plain);
  return 0;
}

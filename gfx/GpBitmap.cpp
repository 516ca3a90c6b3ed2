#include "gfx/GpBitmap.h"

#include <cmath>
#include <cstring>

#include "gfx/GpGraphics.h"
#include "gfx/GpIcon.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

GpBitmap::GpBitmap() : GpImage() {}

namespace {
// A new 32-bit ARGB bitmap filled from a bottom-up 32-bit DIB (rows flipped, alpha kept).
gdip::GpBitmap* BitmapFromBottomUp(const std::uint8_t* bits, int width, int height) {
  gdip::GpBitmap* bitmap = nullptr;
  if (!Ok(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &bitmap)) || !bitmap)
    return nullptr;
  gdip::Rect all(0, 0, width, height);
  gdip::BitmapData data{};
  if (!Ok(GdipBitmapLockBits(bitmap, &all, gdip::ImageLockModeRead | gdip::ImageLockModeWrite,
                             PixelFormat32bppARGB, &data))) {
    GdipDisposeImage(bitmap);
    return nullptr;
  }
  const size_t row = static_cast<size_t>(width) * 4;
  for (int i = 0; i < height; ++i) {
    std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(i) * data.Stride,
                bits + static_cast<size_t>(height - 1 - i) * row, row);
  }
  GdipBitmapUnlockBits(bitmap, &data);
  return bitmap;
}

// GDI+ refuses sizes it cannot hold; these are refused before any allocation is tried.
bool SaneSize(long long width, long long height) {
  return width > 0 && height > 0 && width * height * 4 <= 0x7FFFFFFFLL;
}
}  // namespace

bool GpBitmap::CreateFromScan0(int width, int height, int pixelFormat) {
  FreeNative();
  gdip::GpBitmap* b = nullptr;
  // GDI+ itself computes the buffer size in 32 bits; sizes beyond that are refused here.
  const long long bitsPerPixel = std::max((pixelFormat >> 8) & 0xFF, 1);
  const bool fits = width > 0 && height > 0 && (width * bitsPerPixel + 31) / 32 * 4 * height <= 0x7FFFFFFFLL;
  const bool ok = fits && Ok(GdipCreateBitmapFromScan0(width, height, 0, pixelFormat, nullptr, &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromFile(WideView fileName) {
  FreeNative();
  std::wstring name = WideZ(fileName);
  gdip::GpBitmap* b = nullptr;
  const bool ok = Ok(GdipCreateBitmapFromFile(name.c_str(), &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromFile(TextView fileName) {
  std::u16string w = AnsiToWide(fileName);
  return FromFile(WideView(w));
}

bool GpBitmap::FromMemory(const Bytes& data) {
  FreeNative();
  IStream* stream = gfx_detail::StreamFromBytes(data.data(), data.size());
  if (!stream) return false;
  gdip::GpBitmap* b = nullptr;
  if (!Ok(GdipCreateBitmapFromStream(stream, &b)) || !b) {
    stream->Release();
    return false;
  }
  StoreImage(b, stream);
  return true;
}

bool GpBitmap::FromGraphics(int width, int height, const GpGraphics& graphics) {
  FreeNative();
  gdip::GpBitmap* b = nullptr;
  const bool ok = width > 0 && height > 0 && Ok(GdipCreateBitmapFromGraphics(width, height, graphics.GetHandle(), &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromGdiDib(const BITMAPINFO* info, void* bits) {
  FreeNative();
  gdip::GpBitmap* b = nullptr;
  const bool ok = info && bits && Ok(GdipCreateBitmapFromGdiDib(info, bits, &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) {
  FreeNative();
  gdip::GpBitmap* b = nullptr;
  const bool ok = Ok(GdipCreateBitmapFromHBITMAP(bitmap, palette, &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromHBITMAPWithAlpha(HBITMAP hbitmap) {
  FreeNative();
  BITMAP info{};
  if (!hbitmap || GetObjectW(hbitmap, sizeof(info), &info) != sizeof(info)) return false;
  const int w = info.bmWidth, h = info.bmHeight;
  if (!SaneSize(w, h)) return false;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * 4 * h);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = info.bmPlanes;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = ::GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  if (!mem) return false;
  const int lines = GetDIBits(mem, hbitmap, 0, h, pixels.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(mem);
  if (lines != h) return false;
  gdip::GpBitmap* b = BitmapFromBottomUp(pixels.data(), w, h);
  StoreNative(b);
  return b != nullptr;
}

bool GpBitmap::FromHICON(HICON icon) {
  FreeNative();
  gdip::GpBitmap* b = nullptr;
  const bool ok = icon && Ok(GdipCreateBitmapFromHICON(icon, &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromHICONWithAlpha(HICON icon) {
  FreeNative();
  ICONINFO ii{};
  if (!icon || !GetIconInfo(icon, &ii)) return false;
  BITMAP mask{};
  const bool sized = ii.hbmMask && GetObjectW(ii.hbmMask, sizeof(mask), &mask) == sizeof(mask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  if (ii.hbmMask) DeleteObject(ii.hbmMask);
  if (!sized || !SaneSize(mask.bmWidth, mask.bmHeight)) return false;
  void* bits = nullptr;
  HBITMAP dib = gfx_detail::IconToDib(icon, mask.bmWidth, mask.bmHeight, &bits);
  if (!dib) return false;
  gdip::GpBitmap* b = BitmapFromBottomUp(static_cast<const std::uint8_t*>(bits), mask.bmWidth, mask.bmHeight);
  DeleteObject(dib);
  StoreNative(b);
  return b != nullptr;
}

bool GpBitmap::FromResource(WideView name) {
  FreeNative();
  std::wstring n = WideZ(name);
  gdip::GpBitmap* b = nullptr;
  const bool ok = Ok(GdipCreateBitmapFromResource(GetModuleHandleW(nullptr), n.c_str(), &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

bool GpBitmap::FromResource(TextView name) {
  std::u16string w = AnsiToWide(name);
  return FromResource(WideView(w));
}

bool GpBitmap::FromResource(int id) {
  FreeNative();
  gdip::GpBitmap* b = nullptr;
  const bool ok = Ok(GdipCreateBitmapFromResource(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

GpBitmap GpBitmap::CloneArea(const GpRectF& rect, int pixelFormat) const {
  GpBitmap copy;
  gdip::GpBitmap* b = nullptr;
  if (GetBitmap() &&
      Ok(GdipCloneBitmapArea(rect.x, rect.y, rect.width, rect.height, pixelFormat, GetBitmap(), &b)))
    copy.SetHandle(b);
  return copy;
}

bool GpBitmap::LockBits(GpBitmapData& data, GpRectI* bounds, std::optional<int> pixelFormat) {
  gdip::RectF r;
  gdip::Unit unit = gdip::UnitPixel;
  if (!Ok(GdipGetImageBounds(GetHandle(), &r, &unit))) return false;
  GpRectI whole{static_cast<int>(r.X), static_cast<int>(r.Y), static_cast<int>(r.Width),
                static_cast<int>(r.Height)};
  if (bounds) *bounds = whole;
  return LockBitsRect(data, whole, pixelFormat);
}

bool GpBitmap::LockBitsRect(GpBitmapData& data, const GpRectI& rect, std::optional<int> pixelFormat) {
  gdip::Rect r(rect.x, rect.y, rect.width, rect.height);
  const int format = pixelFormat ? *pixelFormat : GetPixelFormat();
  return Ok(GdipBitmapLockBits(GetBitmap(), &r, gdip::ImageLockModeRead | gdip::ImageLockModeWrite, format, &data));
}

bool GpBitmap::UnlockBits(GpBitmapData& data) { return Ok(GdipBitmapUnlockBits(GetBitmap(), &data)); }

bool GpBitmap::SetResolution(float dpiX, float dpiY) { return Ok(GdipBitmapSetResolution(GetBitmap(), dpiX, dpiY)); }

void GpBitmap::GetRotatedSize(float width, float height, int angle, float& outWidth, float& outHeight) {
  const double theta = angle * 3.1415926535 / 180.0;
  const float c = static_cast<float>(std::cos(theta));
  const float s = static_cast<float>(std::sin(theta));
  const float hw = (width - 1) / 2, hh = (height - 1) / 2;
  const GpPointF p[4] = {{-hw, hh}, {hw, hh}, {-hw, -hh}, {hw, -hh}};
  GpPointF q[4];
  for (int i = 0; i < 4; ++i) q[i] = {p[i].x * c + p[i].y * s, -p[i].x * s + p[i].y * c};
  outWidth = std::max(std::fabs(q[3].x - q[0].x), std::fabs(q[2].x - q[1].x));
  outHeight = std::max(std::fabs(q[3].y - q[0].y), std::fabs(q[2].y - q[1].y));
}

GpBitmap GpBitmap::Rotate(float angle, std::optional<Argb> background, std::optional<int> interpolation,
                          std::optional<GpSizeF> size) const {
  GpBitmap result;
  const float sw = static_cast<float>(GetWidth()), sh = static_cast<float>(GetHeight());
  if (!GetHandle() || sw <= 0 || sh <= 0) return result;
  GpSizeF target;
  if (size) {
    target = *size;
  } else {
    GetRotatedSize(sw, sh, static_cast<int>(angle), target.width, target.height);
  }
  const int W = static_cast<int>(target.width), H = static_cast<int>(target.height);
  if (!SaneSize(W, H)) return result;
  gdip::GpBitmap* b = nullptr;
  if (!Ok(GdipCreateBitmapFromScan0(W, H, 0, PixelFormat32bppARGB, nullptr, &b))) return result;
  gdip::GpGraphics* g = nullptr;
  gdip::GpMatrix* m = nullptr;
  bool ok = Ok(GdipBitmapSetResolution(b, GetHorizontalResolution(), GetVerticalResolution())) &&
            Ok(GdipGetImageGraphicsContext(b, &g));
  if (ok && background) {
    gdip::GpSolidFill* brush = nullptr;
    ok = Ok(GdipCreateSolidFill(*background, &brush)) && Ok(GdipFillRectangleI(g, brush, 0, 0, W, H));
    if (brush) GdipDeleteBrush(brush);
  }
  if (ok && interpolation) ok = Ok(GdipSetInterpolationMode(g, static_cast<gdip::InterpolationMode>(*interpolation)));
  const auto pre = gdip::MatrixOrderPrepend;
  ok = ok && Ok(GdipCreateMatrix(&m)) && Ok(GdipTranslateMatrix(m, W / 2.0f, H / 2.0f, pre)) &&
       Ok(GdipRotateMatrix(m, angle, pre)) && Ok(GdipTranslateMatrix(m, -W / 2.0f, -H / 2.0f, pre)) &&
       Ok(GdipTranslateMatrix(m, (W - sw) / 2, (H - sh) / 2, pre)) && Ok(GdipSetWorldTransform(g, m)) &&
       Ok(GdipDrawImage(g, GetHandle(), 0, 0));
  if (g) GdipResetWorldTransform(g);
  if (m) GdipDeleteMatrix(m);
  if (g) GdipDeleteGraphics(g);
  if (!ok) {
    GdipDisposeImage(b);
    return result;
  }
  result.SetHandle(b);
  return result;
}

Argb GpBitmap::GetPixel(int x, int y) const {
  gdip::ARGB c = 0;
  return Ok(GdipBitmapGetPixel(GetBitmap(), x, y, &c)) ? c : 0;
}

bool GpBitmap::SetPixel(int x, int y, Argb color) { return Ok(GdipBitmapSetPixel(GetBitmap(), x, y, color)); }

}  // namespace quelvo

/*
 * Creates GDI+ bitmaps from buffers, files, memory, GDI handles and resources, and locks, copies,
 * rotates and edits them. Most creators hand ResetWith a lambda that returns a GDI+ status and
 * fills in the new pointer, so a bad argument becomes InvalidParameter there instead of an early
 * return. The two loaders that keep alpha call FreeNative first, build the bitmap from raw pixels
 * and pass it to StoreNative. Results come back as a bool or, from CloneArea and Rotate, as a new
 * object.
 */
#include "gfx/GpBitmap.h"

#include <cmath>
#include <cstring>

#include "gfx/GpGraphics.h"
#include "gfx/GpIcon.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

namespace gfx_detail {
// Copies tightly packed 32-bit rows, stored bottom row first as GDI delivers them, into a new
// top-down ARGB bitmap. The caller owns the result, which is null when creating or locking fails.
// The null scan pointer makes GDI+ allocate the pixels itself, so bits may be freed afterwards.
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
    // Source row height - 1 - i goes to row i: with three rows, row 0 is filled from source row 2.
    // The target advances by Stride, which GDI+ chooses and which need not equal the row's byte
    // count.
    std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(i) * data.Stride,
                bits + static_cast<size_t>(height - 1 - i) * row, row);
  }
  GdipBitmapUnlockBits(bitmap, &data);
  return bitmap;
}
}  // namespace gfx_detail

namespace {

// GDI+ refuses sizes it cannot hold; these are refused before any allocation is tried.
bool SaneSize(long long width, long long height) {
  // The limit is on the bytes at 4 per pixel: 23170 x 23170 takes 2147395600 and passes, 23171 x
  // 23171 takes 2147580964 and is refused.
  return width > 0 && height > 0 && width * height * 4 <= 0x7FFFFFFFLL;
}
}  // namespace

bool GpBitmap::CreateFromScan0(int width, int height, int pixelFormat) {
  // GDI+ itself computes the buffer size in 32 bits; sizes beyond that are refused here.
  const long long bitsPerPixel = std::max((pixelFormat >> 8) & 0xFF, 1);
  // Rows are rounded up to whole 4-byte units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 units, so 16 bytes a row.
  const bool fits = width > 0 && height > 0 && (width * bitsPerPixel + 31) / 32 * 4 * height <= 0x7FFFFFFFLL;
  return ResetWith<gdip::GpBitmap>([&](gdip::GpBitmap** b) {
    return fits ? GdipCreateBitmapFromScan0(width, height, 0, pixelFormat, nullptr, b) : gdip::InvalidParameter;
  });
}

// GDI+ keeps the file open for as long as the bitmap lives, so the file cannot be overwritten
// meanwhile.
bool GpBitmap::FromFile(WideView fileName) {
  const std::wstring name = WideZ(fileName);
  return ResetWith<gdip::GpBitmap>([&](gdip::GpBitmap** b) { return GdipCreateBitmapFromFile(name.c_str(), b); });
}

bool GpBitmap::FromFile(TextView fileName) {
  std::u16string w = AnsiToWide(fileName);
  return FromFile(WideView(w));
}

bool GpBitmap::FromMemory(const Bytes& data) {
  return LoadThroughStream(data.data(), data.size(), &GdipCreateBitmapFromStream);
}

// The new bitmap takes its resolution from the graphics object, not its pixels.
bool GpBitmap::FromGraphics(int width, int height, const GpGraphics& graphics) {
  return ResetWith<gdip::GpBitmap>([&](gdip::GpBitmap** b) {
    if (width <= 0 || height <= 0) return gdip::InvalidParameter;
    return GdipCreateBitmapFromGraphics(width, height, graphics.GetHandle(), b);
  });
}

bool GpBitmap::FromGdiDib(const BITMAPINFO* info, void* bits) {
  return ResetWith<gdip::GpBitmap>([&](gdip::GpBitmap** b) {
    return info && bits ? GdipCreateBitmapFromGdiDib(info, bits, b) : gdip::InvalidParameter;
  });
}

// GDI+ ignores an alpha channel in the HBITMAP here; FromHBITMAPWithAlpha is the one that carries
// it over. The caller still owns both handles.
bool GpBitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) {
  return ResetWith<gdip::GpBitmap>(
      [&](gdip::GpBitmap** b) { return GdipCreateBitmapFromHBITMAP(bitmap, palette, b); });
}

// Reads the pixels with GetDIBits as 32-bit rows and copies all four bytes of each, alpha
// included. The HBITMAP must not be selected into a device context during the call, and it stays
// the caller's. The former native bitmap is given up before the first check, so a failure does not
// bring it back.
bool GpBitmap::FromHBITMAPWithAlpha(HBITMAP hbitmap) {
  FreeNative();
  BITMAP info{};
  if (!hbitmap || GetObjectW(hbitmap, sizeof(info), &info) != sizeof(info)) return false;
  const int w = info.bmWidth, h = info.bmHeight;
  if (!SaneSize(w, h)) return false;
  std::vector<std::uint8_t> pixels(static_cast<size_t>(w) * 4 * h);
  BITMAPINFO bi = gfx_detail::Dib32Info(w, h);
  UniqueMemoryDc mem(CreateCompatibleDC(WindowDc().get()));
  // Anything but h copied rows counts as failure, so a partly filled buffer never becomes a
  // bitmap.
  if (!mem || GetDIBits(mem.get(), hbitmap, 0, h, pixels.data(), &bi, DIB_RGB_COLORS) != h) return false;
  gdip::GpBitmap* b = gfx_detail::BitmapFromBottomUp(pixels.data(), w, h);
  StoreNative(b);
  return b != nullptr;
}

bool GpBitmap::FromHICON(HICON icon) {
  return ResetWith<gdip::GpBitmap>(
      [&](gdip::GpBitmap** b) { return icon ? GdipCreateBitmapFromHICON(icon, b) : gdip::InvalidParameter; });
}

// The size comes from the icon's mask and must pass SaneSize before IconToArgbBitmap is asked for
// the pixels.
bool GpBitmap::FromHICONWithAlpha(HICON icon) {
  FreeNative();
  GpSizeI mask;
  if (!gfx_detail::IconMaskSize(icon, mask) || !SaneSize(mask.width, mask.height)) return false;
  gdip::GpBitmap* b = gfx_detail::IconToArgbBitmap(icon, mask.width, mask.height);
  StoreNative(b);
  return b != nullptr;
}

// Looks in the module of the running program's executable, so a bitmap resource held only by a DLL
// is not found.
bool GpBitmap::FromResource(WideView name) {
  const std::wstring n = WideZ(name);
  return ResetWith<gdip::GpBitmap>(
      [&](gdip::GpBitmap** b) { return GdipCreateBitmapFromResource(GetModuleHandleW(nullptr), n.c_str(), b); });
}

bool GpBitmap::FromResource(TextView name) {
  std::u16string w = AnsiToWide(name);
  return FromResource(WideView(w));
}

bool GpBitmap::FromResource(int id) {
  return ResetWith<gdip::GpBitmap>([&](gdip::GpBitmap** b) {
    // MAKEINTRESOURCEW keeps the low 16 bits of the id and passes them in place of a name pointer.
    return GdipCreateBitmapFromResource(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), b);
  });
}

// The area is in source pixels, and one that reaches outside the source makes the GDI+ call fail.
GpBitmap GpBitmap::CloneArea(const GpRectF& rect, int pixelFormat) const {
  return CloneWith<GpBitmap, gdip::GpBitmap>([&](gdip::GpImage* self, gdip::GpBitmap** b) {
    auto* source = static_cast<gdip::GpBitmap*>(self);
    return GdipCloneBitmapArea(rect.x, rect.y, rect.width, rect.height, pixelFormat, source, b);
  });
}

bool GpBitmap::LockBits(GpBitmapData& data, GpRectI* bounds, std::optional<int> pixelFormat) {
  gdip::RectF r;
  gdip::Unit unit = gdip::UnitPixel;
  if (!Ok(GdipGetImageBounds(GetHandle(), &r, &unit))) return false;
  GpRectI whole{static_cast<int>(r.X), static_cast<int>(r.Y), static_cast<int>(r.Width),
                static_cast<int>(r.Height)};
  // Written before the lock is tried, so the caller has the bounds even when locking fails.
  if (bounds) *bounds = whole;
  return LockBitsRect(data, whole, pixelFormat);
}

// Locks for reading and writing, so changes made through data reach the bitmap once UnlockBits is
// called with that same data. Without a pixelFormat the bitmap's own is used and nothing is
// converted; another format makes GDI+ convert on the way out and back.
bool GpBitmap::LockBitsRect(GpBitmapData& data, const GpRectI& rect, std::optional<int> pixelFormat) {
  gdip::Rect r(rect.x, rect.y, rect.width, rect.height);
  const int format = pixelFormat ? *pixelFormat : GetPixelFormat();
  return Ok(GdipBitmapLockBits(GetBitmap(), &r, gdip::ImageLockModeRead | gdip::ImageLockModeWrite, format, &data));
}

bool GpBitmap::UnlockBits(GpBitmapData& data) { return Ok(GdipBitmapUnlockBits(GetBitmap(), &data)); }

bool GpBitmap::SetResolution(float dpiX, float dpiY) { return Ok(GdipBitmapSetResolution(GetBitmap(), dpiX, dpiY)); }

// Turns the centres of the four corner pixels about the origin and takes the larger extent of the
// two diagonals on each axis. Because it measures between pixel centres, 100 x 50 gives 99 x 49 at
// 0 degrees and about 49 x 99 at 90.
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

// Draws this bitmap, turned about its centre, into a new ARGB bitmap and leaves this one
// unchanged. A given size is used as the canvas without scaling the picture, so parts outside it
// are cut off. Any failure returns the empty result.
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
  // GdipDrawImage scales by resolution, so the source's is copied to keep one source pixel to one
  // target pixel. This comes before the graphics object is created, since that takes its
  // resolution from the bitmap.
  bool ok = Ok(GdipBitmapSetResolution(b, GetHorizontalResolution(), GetVerticalResolution())) &&
            Ok(GdipGetImageGraphicsContext(b, &g));
  if (ok && background) {
    gdip::GpSolidFill* brush = nullptr;
    // Filled before the world transform is set, so the colour covers the whole canvas and not a
    // turned rectangle.
    ok = Ok(GdipCreateSolidFill(*background, &brush)) && Ok(GdipFillRectangleI(g, brush, 0, 0, W, H));
    if (brush) GdipDeleteBrush(brush);
  }
  if (ok && interpolation) ok = Ok(GdipSetInterpolationMode(g, static_cast<gdip::InterpolationMode>(*interpolation)));
  const auto pre = gdip::MatrixOrderPrepend;
  // With prepend order the last call acts on a point first: centre the picture, move the canvas
  // centre to the origin, rotate, move back. A 100 x 50 picture on a 200 x 200 canvas is shifted
  // by (50, 75), which puts its centre at (100, 100), the point that rotation leaves fixed.
  ok = ok && Ok(GdipCreateMatrix(&m)) && Ok(GdipTranslateMatrix(m, W / 2.0f, H / 2.0f, pre)) &&
       Ok(GdipRotateMatrix(m, angle, pre)) && Ok(GdipTranslateMatrix(m, -W / 2.0f, -H / 2.0f, pre)) &&
       Ok(GdipTranslateMatrix(m, (W - sw) / 2, (H - sh) / 2, pre)) && Ok(GdipSetWorldTransform(g, m)) &&
       Ok(GdipDrawImage(g, GetHandle(), 0, 0));
  if (g) GdipResetWorldTransform(g);
  if (m) GdipDeleteMatrix(m);
  // Runs on success and failure alike, and the graphics object goes before the bitmap it draws on
  // is disposed of or handed over.
  if (g) GdipDeleteGraphics(g);
  if (!ok) {
    GdipDisposeImage(b);
    return result;
  }
  result.SetHandle(b);
  return result;
}

// A failed read, such as a point outside the bitmap, gives 0, which a fully transparent black
// pixel gives too.
Argb GpBitmap::GetPixel(int x, int y) const {
  gdip::ARGB c = 0;
  return Ok(GdipBitmapGetPixel(GetBitmap(), x, y, &c)) ? c : 0;
}

bool GpBitmap::SetPixel(int x, int y, Argb color) { return Ok(GdipBitmapSetPixel(GetBitmap(), x, y, color)); }

}  // namespace quelvo

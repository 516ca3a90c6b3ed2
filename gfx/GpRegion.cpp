/*
 * Builds, combines and queries GDI+ regions through the flat API, and turns bitmaps into GDI
 * regions. The creating methods use ResetWith, so the former region is gone even when the new one
 * cannot be made. Shapes that start as a GDI region, from a bitmap or an ellipse, pass through
 * FromPassingHrgn, which frees the intermediate handle. The Combine methods, Translate and
 * Transform change the native region in place, and so for copies that share the holder.
 */
#include "gfx/GpRegion.h"

#include <algorithm>
#include <cstring>

#include "gfx/GpBitmap.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpMatrix.h"
#include "gfx/GpPath.h"
#include "runtime/WinHandles.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::ToNative;

namespace {
gdip::CombineMode CM(int mode) { return static_cast<gdip::CombineMode>(mode); }
gdip::GpGraphics* G(const GpGraphics* g) { return g ? g->GetHandle() : nullptr; }
// A region made from a GDI region that is only a step on the way: GDI+ keeps a copy of
// its own, so the GDI one is deleted here.
gdip::GpStatus FromPassingHrgn(HRGN made, gdip::GpRegion** r) {
  UniqueHrgn rgn(made);
  // A null handle, such as the one for a bitmap without visible pixels, becomes an error status,
  // so ResetWith leaves the wrapper empty.
  return rgn ? GdipCreateRegionHrgn(rgn.get(), r) : gdip::InvalidParameter;
}
}  // namespace

bool GpRegion::Create() { return ResetWith(&GdipCreateRegion); }

bool GpRegion::CreateFromRect(const GpRectF& rect) {
  gdip::RectF n = ToNative(rect);
  return ResetWith([&](gdip::GpRegion** r) { return GdipCreateRegionRect(&n, r); });
}

bool GpRegion::CreateFromPath(const GpPath& path) {
  return ResetWith([&](gdip::GpRegion** r) { return GdipCreateRegionPath(path.GetHandle(), r); });
}

// GDI+ copies the region, so the handle passed in stays with the caller, who must still delete it.
bool GpRegion::CreateFromHrgn(HRGN region) {
  return ResetWith([&](gdip::GpRegion** r) { return GdipCreateRegionHrgn(region, r); });
}

bool GpRegion::CreateFromData(const Bytes& data) {
  return ResetWith([&](gdip::GpRegion** r) {
    if (data.empty()) return gdip::InvalidParameter;
    return GdipCreateRegionRgnData(const_cast<BYTE*>(data.data()), static_cast<INT>(data.size()), r);
  });
}

bool GpRegion::CreateFromImage(const GpBitmap& bitmap, std::optional<Argb> transparent) {
  return ResetWith([&](gdip::GpRegion** r) { return FromPassingHrgn(RegionFromBitmap(bitmap, transparent), r); });
}

// GDI wants edges rather than sizes: x 10 with width 20 gives a right edge of 30.
bool GpRegion::CreateEllipse(int x, int y, int width, int height) {
  return ResetWith(
      [&](gdip::GpRegion** r) { return FromPassingHrgn(CreateEllipticRgn(x, y, x + width, y + height), r); });
}

GpRegion GpRegion::Clone() const { return CloneWith<GpRegion>(&GdipCloneRegion); }

bool GpRegion::MakeInfinite() { return Ok(GdipSetInfinite(GetHandle())); }
bool GpRegion::MakeEmpty() { return Ok(GdipSetEmpty(GetHandle())); }

bool GpRegion::CombineRect(const GpRectF& rect, int mode) {
  gdip::RectF n = ToNative(rect);
  return Ok(GdipCombineRegionRect(GetHandle(), &n, CM(mode)));
}
bool GpRegion::CombineRegion(const GpRegion& other, int mode) {
  return Ok(GdipCombineRegionRegion(GetHandle(), other.GetHandle(), CM(mode)));
}
bool GpRegion::CombinePath(const GpPath& path, int mode) {
  return Ok(GdipCombineRegionPath(GetHandle(), path.GetHandle(), CM(mode)));
}
bool GpRegion::Translate(float dx, float dy) { return Ok(GdipTranslateRegion(GetHandle(), dx, dy)); }
bool GpRegion::Transform(const GpMatrix& matrix) { return Ok(GdipTransformRegion(GetHandle(), matrix.GetHandle())); }

// The graphics object is needed because the bounds depend on its transformation and resolution. A
// failed call gives an all-zero rectangle, as an empty region does.
GpRectF GpRegion::GetBounds(const GpGraphics& graphics) const {
  gdip::RectF r;
  if (!Ok(GdipGetRegionBounds(GetHandle(), graphics.GetHandle(), &r))) return {};
  return {r.X, r.Y, r.Width, r.Height};
}

unsigned GpRegion::GetDataSize() const {
  UINT n = 0;
  return Ok(GdipGetRegionDataSize(GetHandle(), &n)) ? n : 0;
}

// The size is asked first and the buffer made to fit. On failure the result is empty and filled,
// when given, is set to 0.
Bytes GpRegion::GetData(unsigned* filled) const {
  const unsigned size = GetDataSize();
  Bytes data(size);
  UINT written = 0;
  if (size == 0 || !Ok(GdipGetRegionData(GetHandle(), data.data(), size, &written))) {
    if (filled) *filled = 0;
    return {};
  }
  if (filled) *filled = written;
  return data;
}

// The caller owns the returned handle and must delete it with DeleteObject. Null comes back on
// failure and also for an infinite region, which GDI cannot express.
HRGN GpRegion::GetHRGN(const GpGraphics& graphics) const {
  HRGN r = nullptr;
  return Ok(GdipGetRegionHRgn(GetHandle(), graphics.GetHandle(), &r)) ? r : nullptr;
}

// A failed call gives false too, so false does not prove that the region has content; the other
// yes-or-no queries here behave alike.
bool GpRegion::IsEmpty(const GpGraphics& graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsEmptyRegion(GetHandle(), graphics.GetHandle(), &f)) && f;
}
bool GpRegion::IsInfinite(const GpGraphics& graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsInfiniteRegion(GetHandle(), graphics.GetHandle(), &f)) && f;
}
bool GpRegion::Equals(const GpRegion& other, const GpGraphics& graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsEqualRegion(GetHandle(), other.GetHandle(), graphics.GetHandle(), &f)) && f;
}
bool GpRegion::IsVisiblePoint(const GpPointF& p, const GpGraphics* graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsVisibleRegionPoint(GetHandle(), p.x, p.y, G(graphics), &f)) && f;
}
bool GpRegion::IsVisibleRect(const GpRectF& r, const GpGraphics* graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsVisibleRegionRect(GetHandle(), r.x, r.y, r.width, r.height, G(graphics), &f)) && f;
}

unsigned GpRegion::GetScansCount(const GpMatrix& matrix) const {
  UINT n = 0;
  return Ok(GdipGetRegionScansCount(GetHandle(), &n, matrix.GetHandle())) ? n : 0;
}

// Both calls must use the same matrix, since the number of rectangles depends on it. If the count
// cannot be read, scans is left untouched; if the second call fails, it holds zeroed rectangles
// and the result is 0. Use the returned number, not the size of scans, as the count of valid
// entries.
int GpRegion::GetScans(const GpMatrix& matrix, std::vector<GpRectF>& scans) const {
  UINT n = 0;
  if (!Ok(GdipGetRegionScansCount(GetHandle(), &n, matrix.GetHandle()))) return 0;
  scans.assign(n, GpRectF{});
  if (n == 0) return 0;
  std::vector<gdip::RectF> native(n);
  INT got = static_cast<INT>(n);
  if (!Ok(GdipGetRegionScans(GetHandle(), native.data(), &got, matrix.GetHandle()))) return 0;
  // Keeps the copy loop inside both arrays, whatever count GDI+ reports.
  got = std::min<INT>(got, static_cast<INT>(n));
  for (INT i = 0; i < got; ++i) scans[i] = {native[i].X, native[i].Y, native[i].Width, native[i].Height};
  return got;
}

// Collects the pixels that differ from the transparent colour as one-row rectangles and makes a
// single region of them. The comparison covers all 32 bits, alpha included, so 0x00FF0000 does not
// match opaque red 0xFFFF0000. The caller owns the result; null means no usable bitmap, no visible
// pixel or a failed call.
HRGN RegionFromBitmap(const GpBitmap& bitmap, std::optional<Argb> transparent) {
  gdip::GpBitmap* b = bitmap.GetBitmap();
  const int w = static_cast<int>(bitmap.GetWidth()), h = static_cast<int>(bitmap.GetHeight());
  if (!b || w <= 0 || h <= 0) return nullptr;
  gdip::Rect all(0, 0, w, h);
  gdip::BitmapData data{};
  // Asking for 32-bit ARGB makes GDI+ convert other formats, so each pixel can be read as one
  // Argb.
  if (!Ok(GdipBitmapLockBits(b, &all, gdip::ImageLockModeRead, PixelFormat32bppARGB, &data))) return nullptr;
  auto pixel = [&](int x, int y) {
    // The offset is signed because the stride is negative for bitmaps stored bottom-up. The
    // pointer is valid only until the bits are unlocked.
    return static_cast<const Argb*>(static_cast<const void*>(static_cast<const std::uint8_t*>(data.Scan0) +
                                                              static_cast<ptrdiff_t>(y) * data.Stride))[x];
  };
  std::vector<RECT> rects;
  for (int y = 0; y < h; ++y) {
    // Without a given colour each row's own first pixel is its transparent colour.
    const Argb clear = transparent ? *transparent : pixel(0, y);
    int x = 0;
    // Each pass skips a clear run and then takes a visible one. In a row of six where pixels 2, 3
    // and 5 are visible, this gives the spans 2 to 4 and 5 to 6, right edge excluded.
    while (x < w) {
      while (x < w && pixel(x, y) == clear) ++x;
      const int start = x;
      while (x < w && pixel(x, y) != clear) ++x;
      // A row that ends in clear pixels leaves x equal to start, and no empty rectangle is stored.
      if (x > start) rects.push_back({start, y, x, y + 1});
    }
  }
  GdipBitmapUnlockBits(b, &data);
  if (rects.empty()) return nullptr;
  // ExtCreateRegion expects the header and the rectangles in one block: three rectangles take 32 +
  // 3 * 16 = 80 bytes.
  std::vector<std::uint8_t> block(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  auto* rd = reinterpret_cast<RGNDATA*>(block.data());
  rd->rdh.dwSize = sizeof(RGNDATAHEADER);
  rd->rdh.iType = RDH_RECTANGLES;
  rd->rdh.nCount = static_cast<DWORD>(rects.size());
  rd->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  // The whole bitmap serves as the bound, since the rectangles found all lie inside it.
  rd->rdh.rcBound = {0, 0, w, h};
  std::memcpy(rd->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(block.size()), rd);
}

}  // namespace quelvo

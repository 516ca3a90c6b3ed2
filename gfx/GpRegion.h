#pragma once
// A GDI+ region: areas made of rectangles, paths, GDI regions and images.
#include "gfx/GpObject.h"

namespace quelvo {

class GpPath;
class GpMatrix;
class GpGraphics;
class GpBitmap;

class GpRegion : public GpDeletedBy<gdip::GpRegion, &gdip::DllExports::GdipDeleteRegion> {
 public:
  bool Create();
  bool CreateFromRect(const GpRectF& rect);
  bool CreateFromPath(const GpPath& path);
  // GDI+ copies the region; the caller keeps its handle.
  bool CreateFromHrgn(HRGN region);
  bool CreateFromData(const Bytes& data);
  // Every run of pixels in a row that differs from the transparent colour (by default
  // the first pixel's) becomes a rectangle of the region.
  bool CreateFromImage(const GpBitmap& bitmap, std::optional<Argb> transparent = {});
  bool CreateEllipse(int x, int y, int width, int height);
  GpRegion Clone() const;
  bool MakeInfinite();
  bool MakeEmpty();
  bool CombineRect(const GpRectF& rect, int combineMode = 1);
  bool CombineRegion(const GpRegion& other, int combineMode = 1);
  bool CombinePath(const GpPath& path, int combineMode = 1);
  bool Translate(float dx, float dy);
  bool Transform(const GpMatrix& matrix);
  GpRectF GetBounds(const GpGraphics& graphics) const;
  unsigned GetDataSize() const;
  Bytes GetData(unsigned* filled = nullptr) const;
  // The caller owns the answered region.
  HRGN GetHRGN(const GpGraphics& graphics) const;
  bool IsEmpty(const GpGraphics& graphics) const;
  bool IsInfinite(const GpGraphics& graphics) const;
  bool Equals(const GpRegion& other, const GpGraphics& graphics) const;
  bool IsVisiblePoint(const GpPointF& point, const GpGraphics* graphics = nullptr) const;
  bool IsVisibleRect(const GpRectF& rect, const GpGraphics* graphics = nullptr) const;
  unsigned GetScansCount(const GpMatrix& matrix) const;
  int GetScans(const GpMatrix& matrix, std::vector<GpRectF>& scans) const;
};

// The image-to-region conversion: a GDI region of the bitmap's non-transparent runs, or 0.
HRGN RegionFromBitmap(const GpBitmap& bitmap, std::optional<Argb> transparent = {});

}  // namespace quelvo

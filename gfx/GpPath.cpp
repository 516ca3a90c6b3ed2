/*
 * Builds and queries GDI+ paths through the flat API on the native path in cell 0. Point lists
 * given to the Add methods and to Warp are converted first, and an empty one reaches GDI+ as null
 * with count 0. The Add methods extend the path, while Transform, Flatten, Widen, Outline, Warp
 * and Reverse rewrite it in place, which also shows in copies sharing the holder. Clone the path
 * beforehand to keep the original shape.
 */
#include "gfx/GpPath.h"

#include <algorithm>

#include "gfx/GpFontFamily.h"
#include "gfx/GpGraphics.h"
#include "gfx/GpMatrix.h"

namespace quelvo {
using namespace gdip::DllExports;
using namespace gfx_detail;  // the conversions and status helpers shared by the wrappers

namespace {
// An absent matrix is handed on as null, which GDI+ takes as no transformation.
gdip::GpMatrix* M(const GpMatrix* m) { return m ? m->GetHandle() : nullptr; }
}  // namespace

bool GpPath::Create(int fillMode) {
  return ResetWith([&](gdip::GpPath** p) { return GdipCreatePath(static_cast<gdip::FillMode>(fillMode), p); });
}

bool GpPath::CreateFromData(const std::vector<GpPointF>& points, const Bytes& types, int fillMode) {
  // GDI+ reads as many points as there are type bytes.
  const auto n = ToNative(points);
  return ResetWith([&](gdip::GpPath** p) {
    // The check sits inside the creator so that bad input ends like a failed call: the former path
    // is already freed and the wrapper stays empty. Four type bytes with three points are refused;
    // with five points the last one is ignored.
    if (types.empty() || points.size() < types.size()) return gdip::InvalidParameter;
    return GdipCreatePath2(n.data(), types.data(), static_cast<INT>(types.size()),
                           static_cast<gdip::FillMode>(fillMode), p);
  });
}

GpPath GpPath::Clone() const { return CloneWith<GpPath>(&GdipClonePath); }

bool GpPath::Reset() { return Ok(GdipResetPath(GetHandle())); }

// A failed call also gives 0, which is the alternate fill mode, so the result alone does not show
// the failure.
int GpPath::GetFillMode() const {
  gdip::FillMode m{};
  return Ok(GdipGetPathFillMode(GetHandle(), &m)) ? m : 0;
}

bool GpPath::SetFillMode(int mode) { return Ok(GdipSetPathFillMode(GetHandle(), static_cast<gdip::FillMode>(mode))); }

// Reads the count first to size the arrays. An empty path gives false with data emptied; if the
// second read fails, data keeps the count with zeroed points and types.
bool GpPath::GetPathData(GpPathData& data) const {
  INT count = 0;
  if (!Ok(GdipGetPointCount(GetHandle(), &count)) || count < 0) return false;
  data.count = count;
  data.points.assign(count, GpPointF{});
  data.types.assign(count, 0);
  if (count == 0) return false;
  std::vector<gdip::PointF> points(count);
  Bytes types(count);
  // This has the layout of the GDI+ PathData class. That class deletes its arrays in its
  // destructor, whereas these belong to the two vectors, so a plain struct is used.
  struct {
    INT Count;
    gdip::PointF* Points;
    BYTE* Types;
  } native{count, points.data(), types.data()};
  if (!Ok(GdipGetPathData(GetHandle(), reinterpret_cast<gdip::GpPathData*>(&native)))) return false;
  for (INT i = 0; i < count; ++i) data.points[i] = {points[i].X, points[i].Y};
  data.types = types;
  return true;
}

bool GpPath::StartFigure() { return Ok(GdipStartPathFigure(GetHandle())); }
bool GpPath::CloseFigure() { return Ok(GdipClosePathFigure(GetHandle())); }
bool GpPath::CloseAllFigures() { return Ok(GdipClosePathFigures(GetHandle())); }
bool GpPath::SetMarker() { return Ok(GdipSetPathMarker(GetHandle())); }
bool GpPath::ClearMarkers() { return Ok(GdipClearPathMarkers(GetHandle())); }
bool GpPath::Reverse() { return Ok(GdipReversePath(GetHandle())); }

// Gives (0, 0) when the call fails, for instance on a path without points.
GpPointF GpPath::GetLastPoint() const {
  gdip::PointF p;
  return Ok(GdipGetPathLastPoint(GetHandle(), &p)) ? GpPointF{p.X, p.Y} : GpPointF{};
}

bool GpPath::AddLine(float x1, float y1, float x2, float y2) {
  return Ok(GdipAddPathLine(GetHandle(), x1, y1, x2, y2));
}
bool GpPath::AddArc(float x, float y, float w, float h, float start, float sweep) {
  return Ok(GdipAddPathArc(GetHandle(), x, y, w, h, start, sweep));
}
bool GpPath::AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  return Ok(GdipAddPathBezier(GetHandle(), x1, y1, x2, y2, x3, y3, x4, y4));
}
bool GpPath::AddCurve(const std::vector<GpPointF>& points, std::optional<float> tension) {
  auto n = ToNative(points);
  if (tension) return Ok(GdipAddPathCurve2(GetHandle(), Data(n), Count(n), *tension));
  return Ok(GdipAddPathCurve(GetHandle(), Data(n), Count(n)));
}
bool GpPath::AddClosedCurve(const std::vector<GpPointF>& points, std::optional<float> tension) {
  auto n = ToNative(points);
  if (tension) return Ok(GdipAddPathClosedCurve2(GetHandle(), Data(n), Count(n), *tension));
  return Ok(GdipAddPathClosedCurve(GetHandle(), Data(n), Count(n)));
}
bool GpPath::AddRectangle(float x, float y, float w, float h) {
  return Ok(GdipAddPathRectangle(GetHandle(), x, y, w, h));
}

// Corner sizes are cut to whole units: 25 percent of a 55 by 30 rectangle gives 13.75 and 7.5, so
// the corners become 13 by 7. At 100 percent a rectangle with whole sizes turns into an ellipse.
bool GpPath::AddRoundRectPercent(float x, float y, float w, float h, int percent) {
  const int p = std::clamp(percent, 1, 100);
  const float cw = static_cast<float>(static_cast<int>(w * p / 100));
  const float ch = static_cast<float>(static_cast<int>(h * p / 100));
  return AddRoundRect(x, y, w, h, cw, ch);
}

// Four quarter arcs run clockwise from the top right corner, and GDI+ joins each to the one before
// with a straight edge. With x 0, w 100 and cw 20 the right-hand arcs start at x 80. An open
// figure already in the path is joined to the first arc, so call StartFigure beforehand to keep
// them apart.
bool GpPath::AddRoundRect(float x, float y, float w, float h, float cw, float ch) {
  gdip::GpPath* p = GetHandle();
  GdipAddPathArc(p, x + w - cw, y, cw, ch, 270, 90);
  GdipAddPathArc(p, x + w - cw, y + h - ch, cw, ch, 0, 90);
  GdipAddPathArc(p, x, y + h - ch, cw, ch, 90, 90);
  GdipAddPathArc(p, x, y, cw, ch, 180, 90);
  // Closing draws the top edge, from the end of the top left arc back to the start of the first
  // one.
  return Ok(GdipClosePathFigure(p));
}

bool GpPath::AddEllipse(float x, float y, float w, float h) { return Ok(GdipAddPathEllipse(GetHandle(), x, y, w, h)); }
bool GpPath::AddPie(float x, float y, float w, float h, float start, float sweep) {
  return Ok(GdipAddPathPie(GetHandle(), x, y, w, h, start, sweep));
}
bool GpPath::AddPolygon(const std::vector<GpPointF>& points) {
  auto n = ToNative(points);
  return Ok(GdipAddPathPolygon(GetHandle(), Data(n), Count(n)));
}
// With connect set, GDI+ joins the first figure of the other path to the last figure of this one,
// provided both are open.
bool GpPath::AddPath(const GpPath& other, bool connect) {
  return Ok(GdipAddPathPath(GetHandle(), other.GetHandle(), connect));
}

namespace {
// Both AddString overloads end here once their text is wide.
bool AddStringZ(gdip::GpPath* path, const std::wstring& text, const GpFontFamily& family, int emSize,
                const GpRectF& layout, int style, const GpObject* format) {
  gdip::RectF r(layout.x, layout.y, layout.width, layout.height);
  // No format means the default one; it is passed explicitly because some GDI+
  // implementations refuse a null format here although the call allows one.
  gdip::GpStringFormat* f = Native<gdip::GpStringFormat>(format);
  // The generic default format belongs to GDI+, so it is not deleted after use.
  if (!f) GdipStringFormatGetGenericDefault(&f);
  // The length is counted up to the first zero unit, so text behind an embedded zero adds nothing
  // to the path.
  return Ok(GdipAddPathString(path, text.c_str(), lstrlenW(text.c_str()), family.GetHandle(), style,
                              static_cast<gdip::REAL>(emSize), &r, f));
}
}  // namespace

bool GpPath::AddString(TextView text, const GpFontFamily& family, int emSize, const GpRectF& layout, int style,
                       const GpObject* format) {
  return AddStringZ(GetHandle(), WideZ(text), family, emSize, layout, style, format);
}
bool GpPath::AddString(WideView text, const GpFontFamily& family, int emSize, const GpRectF& layout, int style,
                       const GpObject* format) {
  return AddStringZ(GetHandle(), WideZ(text), family, emSize, layout, style, format);
}

bool GpPath::Transform(const GpMatrix& matrix) { return Ok(GdipTransformPath(GetHandle(), matrix.GetHandle())); }

// Without a pen the bounds cover the bare shape; with one they leave room for its line. A failed
// call gives an all-zero rectangle.
GpRectF GpPath::GetWorldBounds(const GpMatrix* matrix, const GpObject* pen) const {
  gdip::RectF r;
  if (!Ok(GdipGetPathWorldBounds(GetHandle(), &r, M(matrix), Native<gdip::GpPen>(pen)))) return {};
  return {r.X, r.Y, r.Width, r.Height};
}

bool GpPath::Flatten(const GpMatrix* matrix, float flatness) {
  return Ok(GdipFlattenPath(GetHandle(), M(matrix), flatness));
}
// The path is replaced by the outline of the area the pen would cover, so it no longer holds the
// original line.
bool GpPath::Widen(const GpObject& pen, const GpMatrix* matrix, float flatness) {
  return Ok(GdipWidenPath(GetHandle(), Native<gdip::GpPen>(pen), M(matrix), flatness));
}
bool GpPath::Outline(const GpMatrix* matrix, float flatness) {
  return Ok(GdipWindingModeOutline(GetHandle(), M(matrix), flatness));
}
bool GpPath::Warp(const std::vector<GpPointF>& points, const GpRectF& source, const GpMatrix* matrix, int warpMode,
                  float flatness) {
  auto n = ToNative(points);
  return Ok(GdipWarpPath(GetHandle(), M(matrix), Data(n), Count(n), source.x, source.y, source.width, source.height,
                         static_cast<gdip::WarpMode>(warpMode), flatness));
}

int GpPath::GetPointCount() const {
  INT n = 0;
  return Ok(GdipGetPointCount(GetHandle(), &n)) ? n : 0;
}

bool GpPath::IsVisiblePoint(float x, float y, const GpGraphics* graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsVisiblePathPoint(GetHandle(), x, y, graphics ? graphics->GetHandle() : nullptr, &f)) && f;
}

// Tests the line drawn by the pen, not the inside of the shape. For a horizontal line at y 20 and
// a pen 10 wide, y 24 hits and y 26 misses.
bool GpPath::IsOutlineVisiblePoint(float x, float y, const GpObject& pen, const GpGraphics* graphics) const {
  BOOL f = FALSE;
  return Ok(GdipIsOutlineVisiblePathPoint(GetHandle(), x, y, Native<gdip::GpPen>(pen),
                                          graphics ? graphics->GetHandle() : nullptr, &f)) &&
         f;
}

}  // namespace quelvo

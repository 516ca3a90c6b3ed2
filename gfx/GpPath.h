/*
 * Declares a wrapper around one native GDI+ path, made by Create or CreateFromData and then
 * extended piece by piece. Lines, arcs and open curves join the current figure until StartFigure
 * or CloseFigure ends it, so the order of calls shapes the result. Copies share the native path,
 * while Clone gives a separate one. Pens and string formats come in as GpObject and are read from
 * cell 0 without a type check, so the caller must pass the right kind of wrapper.
 */
#pragma once
// A GDI+ graphics path: lines, curves, figures and text outlines.
#include "gfx/GpObject.h"

namespace quelvo {

// Forward declarations are enough because these types appear here only as pointers and references.
class GpMatrix;
class GpGraphics;
class GpFontFamily;

// Entry i of points and entry i of types describe the same point; GetPathData gives both arrays
// count entries.
struct GpPathData {
  std::int32_t count = 0;
  std::vector<GpPointF> points;
  Bytes types;
};

class GpPath : public GpDeletedBy<gdip::GpPath, &gdip::DllExports::GdipDeletePath> {
 public:
  bool Create(int fillMode = 0);
  // The point count is the number of type bytes; false when there are fewer points.
  bool CreateFromData(const std::vector<GpPointF>& points, const Bytes& types, int fillMode = 0);
  GpPath Clone() const;
  bool Reset();
  int GetFillMode() const;
  bool SetFillMode(int mode);
  bool GetPathData(GpPathData& data) const;
  bool StartFigure();
  bool CloseFigure();
  bool CloseAllFigures();
  bool SetMarker();
  bool ClearMarkers();
  bool Reverse();
  GpPointF GetLastPoint() const;
  bool AddLine(float x1, float y1, float x2, float y2);
  bool AddArc(float x, float y, float width, float height, float start, float sweep);
  bool AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
  // Without a tension GDI+ uses its default of 0.5; a tension of 0 gives straight segments.
  bool AddCurve(const std::vector<GpPointF>& points, std::optional<float> tension = {});
  bool AddClosedCurve(const std::vector<GpPointF>& points, std::optional<float> tension = {});
  bool AddRectangle(float x, float y, float width, float height);
  // Corner ellipses of percent (1..100) of the width and height.
  bool AddRoundRectPercent(float x, float y, float width, float height, int percent);
  // The corner sizes are those of the full ellipse, not radii: a corner radius of 8 needs 16.
  bool AddRoundRect(float x, float y, float width, float height, float cornerWidth, float cornerHeight);
  bool AddEllipse(float x, float y, float width, float height);
  bool AddPie(float x, float y, float width, float height, float start, float sweep);
  bool AddPolygon(const std::vector<GpPointF>& points);
  bool AddPath(const GpPath& other, bool connect = false);
  bool AddString(TextView text, const GpFontFamily& family, int emSize, const GpRectF& layout, int style = 0,
                 const GpObject* format = nullptr);
  bool AddString(WideView text, const GpFontFamily& family, int emSize, const GpRectF& layout, int style = 0,
                 const GpObject* format = nullptr);
  bool Transform(const GpMatrix& matrix);
  GpRectF GetWorldBounds(const GpMatrix* matrix = nullptr, const GpObject* pen = nullptr) const;
  // Flatness is the largest allowed gap between a curve and the lines that replace it, so smaller
  // values give more points.
  bool Flatten(const GpMatrix* matrix = nullptr, float flatness = 0.25f);
  bool Widen(const GpObject& pen, const GpMatrix* matrix = nullptr, float flatness = 0.25f);
  bool Outline(const GpMatrix* matrix = nullptr, float flatness = 0.25f);
  bool Warp(const std::vector<GpPointF>& points, const GpRectF& source, const GpMatrix* matrix = nullptr,
            int warpMode = 0, float flatness = 0.25f);
  int GetPointCount() const;
  bool IsVisiblePoint(float x, float y, const GpGraphics* graphics = nullptr) const;
  bool IsOutlineVisiblePoint(float x, float y, const GpObject& pen, const GpGraphics* graphics = nullptr) const;
};

}  // namespace quelvo

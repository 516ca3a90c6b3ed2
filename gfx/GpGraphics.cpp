/*
 * Forwards drawing, transform, text and clipping requests to the flat GDI+ API, on the native
 * graphics that FromHDC, FromHWND or FromImage put in place. Small converters turn wrappers, ints
 * and float structs into native types on the way in. Narrow and wide text overloads meet in shared
 * helpers once the text is a zero-terminated wide string, and the stretched, fitted and nine-part
 * image calls compute rectangles and end in DrawRectRect. Transform, clip and modes live in the
 * native graphics, so each change affects later calls until it is reset or a saved state is
 * restored.
 */
#include "gfx/GpGraphics.h"

#include "gfx/GpFont.h"
#include "gfx/GpImage.h"
#include "gfx/GpImageAttributes.h"
#include "gfx/GpMatrix.h"
#include "gfx/GpPath.h"
#include "gfx/GpRegion.h"

namespace quelvo {
using namespace gdip::DllExports;
using namespace gfx_detail;  // the conversions and status helpers shared by the wrappers

namespace {
// The caller must pass a wrapper of the matching kind: GpObject in the signature carries no pen or
// brush type that the compiler could check.
gdip::GpPen* Pen(const GpObject& o) { return Native<gdip::GpPen>(o); }
gdip::GpBrush* Brush(const GpObject& o) { return Native<gdip::GpBrush>(o); }
gdip::GpImage* Img(const GpImage& i) { return i.GetHandle(); }
// Attributes are optional, and a null native pointer tells GDI+ to draw without colour or wrap
// adjustments.
gdip::GpImageAttributes* Attr(const GpImageAttributes* a) { return a ? a->GetHandle() : nullptr; }
// The cast does no range check, so callers use GDI+'s own numbering and GDI+ judges the value.
gdip::Unit U(int unit) { return static_cast<gdip::Unit>(unit); }
gdip::CombineMode CM(int mode) { return static_cast<gdip::CombineMode>(mode); }

GpRectF FromNative(const gdip::RectF& r) { return {r.X, r.Y, r.Width, r.Height}; }
}  // namespace

bool GpGraphics::FromHDC(HDC dc, int, int) {
  return ResetWith([&](gdip::GpGraphics** g) { return GdipCreateFromHDC(dc, g); });
}

bool GpGraphics::FromHWND(HWND window) {
  return ResetWith([&](gdip::GpGraphics** g) { return GdipCreateFromHWND(window, g); });
}

bool GpGraphics::FromImage(const GpImage& image, std::optional<Argb>) {
  return ResetWith([&](gdip::GpGraphics** g) {
    // An image wrapper with no native image is answered here with an error status, so ResetWith
    // handles it like any other GDI+ failure.
    return Img(image) ? GdipGetImageGraphicsContext(Img(image), g) : gdip::InvalidParameter;
  });
}

// GDI+ may batch drawing. Intention 0 starts the pending work and returns, while 1
// (FlushIntentionSync) waits for it to finish.
void GpGraphics::Flush(int intention) { GdipFlush(GetHandle(), static_cast<gdip::FlushIntention>(intention)); }

// While the device context is out, GDI+ refuses other calls on this graphics as busy, so plain GDI
// drawing goes between GetDC and ReleaseDC and nothing else does.
HDC GpGraphics::GetDC() {
  HDC dc = nullptr;
  return Ok(GdipGetDC(GetHandle(), &dc)) ? dc : nullptr;
}

// Takes the handle that GetDC returned; GDI+ drawing on this graphics can resume after it.
bool GpGraphics::ReleaseDC(HDC dc) { return Ok(GdipReleaseDC(GetHandle(), dc)); }

bool GpGraphics::SetTextRenderingHint(int hint) {
  return Ok(GdipSetTextRenderingHint(GetHandle(), static_cast<gdip::TextRenderingHint>(hint)));
}
// 0 stands for a failed call but is also the enum's default value, so it does not prove failure.
// The same holds for the interpolation, smoothing and pixel offset getters below.
int GpGraphics::GetTextRenderingHint() const {
  gdip::TextRenderingHint v{};
  return Ok(GdipGetTextRenderingHint(GetHandle(), &v)) ? v : 0;
}
bool GpGraphics::SetInterpolationMode(int mode) {
  return Ok(GdipSetInterpolationMode(GetHandle(), static_cast<gdip::InterpolationMode>(mode)));
}
int GpGraphics::GetInterpolationMode() const {
  gdip::InterpolationMode v{};
  return Ok(GdipGetInterpolationMode(GetHandle(), &v)) ? v : 0;
}
bool GpGraphics::SetSmoothingMode(int mode) {
  return Ok(GdipSetSmoothingMode(GetHandle(), static_cast<gdip::SmoothingMode>(mode)));
}
int GpGraphics::GetSmoothingMode() const {
  gdip::SmoothingMode v{};
  return Ok(GdipGetSmoothingMode(GetHandle(), &v)) ? v : 0;
}
bool GpGraphics::SetPixelOffsetMode(int mode) {
  return Ok(GdipSetPixelOffsetMode(GetHandle(), static_cast<gdip::PixelOffsetMode>(mode)));
}
int GpGraphics::GetPixelOffsetMode() const {
  gdip::PixelOffsetMode v{};
  return Ok(GdipGetPixelOffsetMode(GetHandle(), &v)) ? v : 0;
}

// Replaces the whole world transform instead of multiplying into it. GDI+ copies the matrix, so
// later changes to the wrapper have no effect here.
bool GpGraphics::SetTransform(const GpMatrix& matrix) {
  return Ok(GdipSetWorldTransform(GetHandle(), matrix.GetHandle()));
}

GpMatrix GpGraphics::GetTransform() const {
  GpMatrix m;
  // GDI+ fills an existing matrix, so one is created first. If the read fails it is freed again,
  // so that the fresh matrix is not mistaken for the real transform.
  if (m.Create() && !Ok(GdipGetWorldTransform(GetHandle(), m.GetHandle()))) m.FreeNative();
  return m;
}

bool GpGraphics::ResetTransform() { return Ok(GdipResetWorldTransform(GetHandle())); }

// Order 0 prepends and 1 appends. With a scale of 2 already set, a prepended shift by 10 moves
// output by 20, because it is scaled too, while an appended one moves it by 10.
bool GpGraphics::TranslateTransform(float dx, float dy, int order) {
  return Ok(GdipTranslateWorldTransform(GetHandle(), dx, dy, static_cast<gdip::MatrixOrder>(order)));
}

bool GpGraphics::ScaleTransform(float sx, float sy, int order) {
  return Ok(GdipScaleWorldTransform(GetHandle(), sx, sy, static_cast<gdip::MatrixOrder>(order)));
}

namespace {
// Runs a scale or rotation so that the point p stays fixed, by shifting p to the origin, applying
// op and shifting back. Scaling by 2 about x = 10 takes 12 to 2, then 4, then 14, while 10 stays
// at 10.
template <class Op>
bool WorldAtPoint(gdip::GpGraphics* g, GpPointF p, int order, Op op) {
  const auto o = static_cast<gdip::MatrixOrder>(order);
  // Prepended steps act on a point in the reverse of their call order, so the shift by +p comes
  // first in code and acts last. Appended steps act in call order and need -p first.
  const float sign = order != 0 ? -1.0f : 1.0f;
  GdipTranslateWorldTransform(g, sign * p.x, sign * p.y, o);
  const bool ok = Ok(op(o));
  // The second shift runs whether or not op succeeded, so a refused scale or rotation does not
  // leave the origin displaced.
  GdipTranslateWorldTransform(g, -sign * p.x, -sign * p.y, o);
  return ok;
}
}  // namespace

bool GpGraphics::ScaleTransformAt(float sx, float sy, GpPointF centre, int order) {
  gdip::GpGraphics* g = GetHandle();
  return WorldAtPoint(g, centre, order, [&](gdip::MatrixOrder o) { return GdipScaleWorldTransform(g, sx, sy, o); });
}

// The rotation is prepended, so it acts on points before the transform already set. Angles are in
// degrees, clockwise for positive values in the default coordinate system.
bool GpGraphics::RotateTransform(float angle) {
  return Ok(GdipRotateWorldTransform(GetHandle(), angle, gdip::MatrixOrderPrepend));
}

bool GpGraphics::RotateTransformAt(float angle, GpPointF centre, int order) {
  gdip::GpGraphics* g = GetHandle();
  return WorldAtPoint(g, centre, order, [&](gdip::MatrixOrder o) { return GdipRotateWorldTransform(g, angle, o); });
}

bool GpGraphics::SetPageUnit(int unit) { return Ok(GdipSetPageUnit(GetHandle(), U(unit))); }
int GpGraphics::GetPageUnit() const {
  gdip::Unit v{};
  return Ok(GdipGetPageUnit(GetHandle(), &v)) ? v : 0;
}
bool GpGraphics::SetPageScale(float scale) { return Ok(GdipSetPageScale(GetHandle(), scale)); }
float GpGraphics::GetPageScale() const {
  gdip::REAL v = 0;
  return Ok(GdipGetPageScale(GetHandle(), &v)) ? v : 0.0f;
}
float GpGraphics::GetDpiX() const {
  gdip::REAL v = 0;
  return Ok(GdipGetDpiX(GetHandle(), &v)) ? v : 0.0f;
}
float GpGraphics::GetDpiY() const {
  gdip::REAL v = 0;
  return Ok(GdipGetDpiY(GetHandle(), &v)) ? v : 0.0f;
}

// Works on a native copy and writes back only after success, so a failed call leaves the caller's
// points as they were. An empty vector is passed as a null pointer with count 0, and GDI+ decides
// the result.
bool GpGraphics::TransformPoints(int destSpace, int srcSpace, std::vector<GpPointF>& points) {
  std::vector<gdip::PointF> n = ToNative(points);
  if (!Ok(GdipTransformPoints(GetHandle(), static_cast<gdip::CoordinateSpace>(destSpace),
                              static_cast<gdip::CoordinateSpace>(srcSpace), n.empty() ? nullptr : n.data(),
                              Count(n))))
    return false;
  for (size_t i = 0; i < n.size(); ++i) points[i] = {n[i].X, n[i].Y};
  return true;
}

// Integer version of the above. Fractions are lost in the results, so converting to another space
// and back need not return the starting points.
bool GpGraphics::TransformPointsI(int destSpace, int srcSpace, std::vector<GpPointI>& points) {
  std::vector<gdip::Point> n(points.size());
  for (size_t i = 0; i < n.size(); ++i) n[i] = gdip::Point(points[i].x, points[i].y);
  if (!Ok(GdipTransformPointsI(GetHandle(), static_cast<gdip::CoordinateSpace>(destSpace),
                               static_cast<gdip::CoordinateSpace>(srcSpace), n.empty() ? nullptr : n.data(),
                               static_cast<INT>(n.size()))))
    return false;
  for (size_t i = 0; i < n.size(); ++i) points[i] = {n[i].X, n[i].Y};
  return true;
}

// The color argument is both input and output: it is overwritten with the nearest colour the
// surface can show. After a failure it keeps its value, and that same value is returned.
Argb GpGraphics::GetNearestColor(Argb& color) const {
  gdip::ARGB c = color;
  if (Ok(GdipGetNearestColor(GetHandle(), &c))) color = c;
  return color;
}

bool GpGraphics::DrawLine(const GpObject& pen, float x1, float y1, float x2, float y2) {
  return Ok(GdipDrawLine(GetHandle(), Pen(pen), x1, y1, x2, y2));
}
// The arc is a piece of the ellipse inscribed in the box. Start and sweep are in degrees, measured
// clockwise from the x axis, so start 0 and sweep 90 run from the right edge to the bottom.
bool GpGraphics::DrawArc(const GpObject& pen, float x, float y, float w, float h, float start, float sweep) {
  return Ok(GdipDrawArc(GetHandle(), Pen(pen), x, y, w, h, start, sweep));
}
// The curve runs from point 1 to point 4; points 2 and 3 only pull it towards them and normally do
// not lie on it.
bool GpGraphics::DrawBezier(const GpObject& pen, float x1, float y1, float x2, float y2, float x3, float y3,
                            float x4, float y4) {
  return Ok(GdipDrawBezier(GetHandle(), Pen(pen), x1, y1, x2, y2, x3, y3, x4, y4));
}
bool GpGraphics::DrawRectangle(const GpObject& pen, float x, float y, float w, float h) {
  return Ok(GdipDrawRectangle(GetHandle(), Pen(pen), x, y, w, h));
}
bool GpGraphics::DrawEllipse(const GpObject& pen, float x, float y, float w, float h) {
  return Ok(GdipDrawEllipse(GetHandle(), Pen(pen), x, y, w, h));
}
bool GpGraphics::DrawPie(const GpObject& pen, float x, float y, float w, float h, float start, float sweep) {
  return Ok(GdipDrawPie(GetHandle(), Pen(pen), x, y, w, h, start, sweep));
}
// GDI+ joins the last point to the first, so the starting point need not be repeated.
bool GpGraphics::DrawPolygon(const GpObject& pen, const std::vector<GpPointF>& points) {
  auto n = ToNative(points);
  return Ok(GdipDrawPolygon(GetHandle(), Pen(pen), Data(n), Count(n)));
}
bool GpGraphics::DrawPath(const GpObject& pen, const GpPath& path) {
  return Ok(GdipDrawPath(GetHandle(), Pen(pen), path.GetHandle()));
}
bool GpGraphics::DrawCurve(const GpObject& pen, const std::vector<GpPointF>& points, std::optional<float> tension) {
  auto n = ToNative(points);
  // A given tension selects the variant that takes one, even when it is 0, which draws straight
  // segments. Without one the plain call uses GDI+'s default of 0.5.
  if (tension) return Ok(GdipDrawCurve2(GetHandle(), Pen(pen), Data(n), Count(n), *tension));
  return Ok(GdipDrawCurve(GetHandle(), Pen(pen), Data(n), Count(n)));
}
bool GpGraphics::DrawClosedCurve(const GpObject& pen, const std::vector<GpPointF>& points,
                                 std::optional<float> tension) {
  auto n = ToNative(points);
  if (tension) return Ok(GdipDrawClosedCurve2(GetHandle(), Pen(pen), Data(n), Count(n), *tension));
  return Ok(GdipDrawClosedCurve(GetHandle(), Pen(pen), Data(n), Count(n)));
}
// Sets pixels instead of blending over them, so a colour with alpha 0 makes an image with an alpha
// channel transparent.
bool GpGraphics::Clear(Argb color) { return Ok(GdipGraphicsClear(GetHandle(), color)); }
bool GpGraphics::FillRectangle(const GpObject& brush, float x, float y, float w, float h) {
  return Ok(GdipFillRectangle(GetHandle(), Brush(brush), x, y, w, h));
}
// Fill mode matters where the outline crosses itself: 0 (alternate) leaves areas enclosed an even
// number of times unfilled, and 1 (winding) goes by the direction of the edges.
bool GpGraphics::FillPolygon(const GpObject& brush, const std::vector<GpPointF>& points, int fillMode) {
  auto n = ToNative(points);
  return Ok(GdipFillPolygon(GetHandle(), Brush(brush), Data(n), Count(n), static_cast<gdip::FillMode>(fillMode)));
}
bool GpGraphics::FillEllipse(const GpObject& brush, float x, float y, float w, float h) {
  return Ok(GdipFillEllipse(GetHandle(), Brush(brush), x, y, w, h));
}
bool GpGraphics::FillPie(const GpObject& brush, float x, float y, float w, float h, float start, float sweep) {
  return Ok(GdipFillPie(GetHandle(), Brush(brush), x, y, w, h, start, sweep));
}
bool GpGraphics::FillPath(const GpObject& brush, const GpPath& path) {
  return Ok(GdipFillPath(GetHandle(), Brush(brush), path.GetHandle()));
}
// Takes neither tension nor fill mode, so GDI+'s defaults apply; FillClosedCurveTension sets both.
bool GpGraphics::FillClosedCurve(const GpObject& brush, const std::vector<GpPointF>& points) {
  auto n = ToNative(points);
  return Ok(GdipFillClosedCurve(GetHandle(), Brush(brush), Data(n), Count(n)));
}
bool GpGraphics::FillClosedCurveTension(const GpObject& brush, const std::vector<GpPointF>& points, float tension,
                                        int fillMode) {
  auto n = ToNative(points);
  return Ok(GdipFillClosedCurve2(GetHandle(), Brush(brush), Data(n), Count(n), tension,
                                 static_cast<gdip::FillMode>(fillMode)));
}
bool GpGraphics::FillRegion(const GpObject& brush, const GpRegion& region) {
  return Ok(GdipFillRegion(GetHandle(), Brush(brush), region.GetHandle()));
}

namespace {
// Common end of both DrawString overloads. The layout's x and y place the text and its size sets
// where lines wrap; a width of 0 turns wrapping off.
bool DrawStringZ(gdip::GpGraphics* g, const std::wstring& text, const GpFont& font, const GpObject& brush,
                 const GpRectF& layout, const GpObject* format) {
  gdip::RectF r = ToNative(layout);
  // lstrlenW counts up to the first zero, so text after an embedded zero is not drawn, whatever
  // text.size() says.
  return Ok(GdipDrawString(g, text.c_str(), static_cast<INT>(lstrlenW(text.c_str())), font.GetHandle(), &r,
                           Native<gdip::GpStringFormat>(format), Brush(brush)));
}
bool MeasureStringZ(gdip::GpGraphics* g, const std::wstring& text, const GpFont& font, const GpRectF& layout,
                    const GpObject* format, GpRectF& result) {
  gdip::RectF r = ToNative(layout), out;
  if (!Ok(GdipMeasureString(g, text.c_str(), lstrlenW(text.c_str()), font.GetHandle(), &r,
                            Native<gdip::GpStringFormat>(format), &out, nullptr, nullptr)))
    return false;
  // The caller's rectangle is written only after success, so a failed measurement leaves its old
  // value in place.
  result = FromNative(out);
  return true;
}
// Fills one region per measurable range of the format. GDI+ writes into regions that already
// exist, so all of them are created first and handed to wrappers at the end.
bool MeasureRangesZ(gdip::GpGraphics* g, const std::wstring& text, const GpFont& font, const GpRectF& layout,
                    const GpObject& format, int count, std::vector<GpRegion>& regions) {
  if (count <= 0) return false;
  std::vector<gdip::GpRegion*> native(count, nullptr);
  for (int i = 0; i < count; ++i) {
    if (!Ok(GdipCreateRegion(&native[i]))) {
      // Only entries below i were created, so only those are deleted. With a failure at i = 2,
      // regions 0 and 1 are released.
      for (int j = 0; j < i; ++j) GdipDeleteRegion(native[j]);
      return false;
    }
  }
  gdip::RectF r = ToNative(layout);
  if (!Ok(GdipMeasureCharacterRanges(g, text.c_str(), lstrlenW(text.c_str()), font.GetHandle(), r,
                                     Native<gdip::GpStringFormat>(format), count, native.data()))) {
    // No wrapper holds the native regions yet, so they must be deleted here or they would leak.
    for (auto* n : native) GdipDeleteRegion(n);
    return false;
  }
  // The old contents of the output vector go only once measuring has succeeded. After SetHandle
  // the regions belong to the wrappers and must not be deleted here.
  regions.clear();
  regions.resize(count);
  for (int i = 0; i < count; ++i) regions[i].SetHandle(native[i]);
  return true;
}
// Draws characters at explicit positions, with no layout rectangle and no wrapping. The optional
// matrix applies to this call only and leaves the world transform alone.
bool DriverStringZ(gdip::GpGraphics* g, const std::wstring& text, const GpFont& font, const GpObject& brush,
                   const std::vector<GpPointF>& positions, int flags, const GpMatrix* matrix) {
  const INT length = lstrlenW(text.c_str());
  // GDI+ reads one position per character (or only the first with the realized-advance
  // flag), so a short array is refused rather than read past.
  const bool oneOrigin = (flags & gdip::DriverStringOptionsRealizedAdvance) != 0;
  // A text of 5 units needs 5 positions, or 1 when GDI+ advances by itself. An empty list is
  // refused even for empty text, so n.data() refers to at least one point.
  if (positions.empty() || (!oneOrigin && positions.size() < static_cast<size_t>(length))) return false;
  auto n = ToNative(positions);
  return Ok(GdipDrawDriverString(g, reinterpret_cast<const UINT16*>(text.c_str()), length, font.GetHandle(),
                                 Brush(brush), n.data(), flags, matrix ? matrix->GetHandle() : nullptr));
}
}  // namespace

bool GpGraphics::DrawString(TextView text, const GpFont& font, const GpObject& brush, const GpRectF& layout,
                            const GpObject* format) {
  // The string made by WideZ lives until the whole return expression is done, so the helper may
  // keep using its c_str() pointer during the GDI+ call.
  return DrawStringZ(GetHandle(), WideZ(text), font, brush, layout, format);
}
bool GpGraphics::DrawString(WideView text, const GpFont& font, const GpObject& brush, const GpRectF& layout,
                            const GpObject* format) {
  return DrawStringZ(GetHandle(), WideZ(text), font, brush, layout, format);
}
bool GpGraphics::MeasureString(TextView text, const GpFont& font, const GpRectF& layout, const GpObject* format,
                               GpRectF& result) {
  return MeasureStringZ(GetHandle(), WideZ(text), font, layout, format, result);
}
bool GpGraphics::MeasureString(WideView text, const GpFont& font, const GpRectF& layout, const GpObject* format,
                               GpRectF& result) {
  return MeasureStringZ(GetHandle(), WideZ(text), font, layout, format, result);
}
bool GpGraphics::MeasureCharacterRanges(TextView text, const GpFont& font, const GpRectF& layout,
                                        const GpObject& format, int count, std::vector<GpRegion>& regions) {
  // Checked before the call as well as in the helper, which spares the text conversion when there
  // is nothing to measure.
  if (count <= 0) return false;
  return MeasureRangesZ(GetHandle(), WideZ(text), font, layout, format, count, regions);
}
bool GpGraphics::MeasureCharacterRanges(WideView text, const GpFont& font, const GpRectF& layout,
                                        const GpObject& format, int count, std::vector<GpRegion>& regions) {
  if (count <= 0) return false;
  return MeasureRangesZ(GetHandle(), WideZ(text), font, layout, format, count, regions);
}
bool GpGraphics::DrawDriverString(TextView text, const GpFont& font, const GpObject& brush,
                                  const std::vector<GpPointF>& positions, int flags, const GpMatrix* matrix) {
  return DriverStringZ(GetHandle(), WideZ(text), font, brush, positions, flags, matrix);
}
bool GpGraphics::DrawDriverString(WideView text, const GpFont& font, const GpObject& brush,
                                  const std::vector<GpPointF>& positions, int flags, const GpMatrix* matrix) {
  return DriverStringZ(GetHandle(), WideZ(text), font, brush, positions, flags, matrix);
}

// Draws at the image's physical size, not its pixel size: a 300-pixel-wide image marked 300 dpi
// covers 96 pixels on a 96 dpi surface. Use a call that takes a width and height when the output
// size must be fixed.
bool GpGraphics::DrawImage(const GpImage& image, float x, float y) {
  return Ok(GdipDrawImage(GetHandle(), Img(image), x, y));
}

// Common end of the calls that map a source rectangle onto a destination. Unit applies to the
// source values only, while the destination is in world coordinates. The two null pointers mean no
// abort callback and no data for it.
bool GpGraphics::DrawRectRect(const GpImage& image, float x, float y, float w, float h, float sx, float sy,
                              float sw, float sh, int unit, const GpImageAttributes* attributes) {
  return Ok(GdipDrawImageRectRect(GetHandle(), Img(image), x, y, w, h, sx, sy, sw, sh, U(unit), Attr(attributes),
                                  nullptr, nullptr));
}

// The source is the whole image, given by its width and height as numbers, so they must make sense
// in the chosen unit.
bool GpGraphics::DrawImageStretched(const GpImage& image, float x, float y, float w, float h, int unit,
                                    const GpImageAttributes* attributes) {
  return DrawRectRect(image, x, y, w, h, 0, 0, static_cast<float>(image.GetWidth()),
                      static_cast<float>(image.GetHeight()), unit, attributes);
}

bool GpGraphics::DrawImageFit(const GpImage& image, int x, int y, int width, int height, int unit,
                              const GpImageAttributes* attributes) {
  const float iw = static_cast<float>(image.GetWidth());
  const float ih = static_cast<float>(image.GetHeight());
  // Rejecting empty sizes first keeps both divisions below from dividing by zero.
  if (iw <= 0 || ih <= 0 || width <= 0 || height <= 0) return false;
  // Both ratios are height over width, so r above rb means the image is more upright than the box.
  const double r = ih / iw;
  const double rb = static_cast<double>(height) / width;
  int dx = x, dy = y, dw = width, dh = height;
  // Upright image: the height fills the box and the width shrinks. A 100x200 image in a 100x100
  // box has r = 2 and rb = 1, so w2 = 50 and dx = x + 25. The small tolerance lets nearly equal
  // ratios fill the box without rounding a side down.
  if (r - rb > 0.0000001) {
    const int w2 = static_cast<int>(height / r);
    dx = x + (width - w2) / 2;
    dw = w2;
  } else if (r - rb < -0.0000001) {
    // Flat image: the width fills the box and the height shrinks. A 200x100 image in a 100x100 box
    // has r = 0.5, so h2 = 50 and dy = y + 25.
    const int h2 = static_cast<int>(width * r);
    dy = y + (height - h2) / 2;
    dh = h2;
  }
  return DrawRectRect(image, static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dw),
                      static_cast<float>(dh), 0, 0, iw, ih, unit, attributes);
}

bool GpGraphics::DrawImageNineGrid(const GpImage& image, float x, float y, float width, float height, float left,
                                   std::optional<float> right, std::optional<float> top,
                                   std::optional<float> bottom, int unit, const GpImageAttributes* attributes) {
  // Margins are sizes in the source image and are reused unscaled in the destination, which is
  // what keeps the corners from stretching.
  float L = left, R = right.value_or(left), T = top.value_or(left), B = bottom.value_or(left);
  const float iw = static_cast<float>(image.GetWidth());
  const float ih = static_cast<float>(image.GetHeight());
  // Margins that together exceed the image would overlap, so both become half of it, rounded down,
  // even if they differed before. For a 15-wide image with margins 10 and 10, both become 7 and a
  // middle of 1 remains.
  if (L + R - iw > 0.0000001f) L = R = static_cast<float>(static_cast<int>(iw / 2));
  if (T + B - ih > 0.0000001f) T = B = static_cast<float>(static_cast<int>(ih / 2));
  const float mw = iw - L - R, mh = ih - T - B;   // middle of the source
  // With a 30x30 image, margins of 10 and a 100x50 destination, the 10x10 source middle is
  // stretched to 80x30.
  const float dw = width - L - R, dh = height - T - B;  // middle of the destination
  // The pieces go row by row, left to right. Edges stretch along one axis and the centre along
  // both; right and bottom pieces are placed from the far side by subtracting R or B.
  DrawRectRect(image, x, y, L, T, 0, 0, L, T, unit, attributes);
  DrawRectRect(image, x + L, y, dw, T, L, 0, mw, T, unit, attributes);
  DrawRectRect(image, x + width - R, y, R, T, iw - R, 0, R, T, unit, attributes);
  DrawRectRect(image, x, y + T, L, dh, 0, T, L, mh, unit, attributes);
  DrawRectRect(image, x + L, y + T, dw, dh, L, T, mw, mh, unit, attributes);
  DrawRectRect(image, x + width - R, y + T, R, dh, iw - R, T, R, mh, unit, attributes);
  DrawRectRect(image, x, y + height - B, L, B, 0, ih - B, L, B, unit, attributes);
  DrawRectRect(image, x + L, y + height - B, dw, B, L, ih - B, mw, B, unit, attributes);
  return DrawRectRect(image, x + width - R, y + height - B, R, B, iw - R, ih - B, R, B, unit, attributes);
}

bool GpGraphics::DrawImageRect(const GpImage& image, float x, float y, float w, float h) {
  return Ok(GdipDrawImageRect(GetHandle(), Img(image), x, y, w, h));
}

bool GpGraphics::DrawImagePoints(const GpImage& image, float x1, float y1, float x2, float y2, float x3, float y3) {
  // The points are where the image's upper left, upper right and lower left corners land, and GDI+
  // derives the fourth. From (0,0), (10,0) and (5,10) the last corner falls at (15,10), which
  // gives a sheared image.
  gdip::PointF p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  return Ok(GdipDrawImagePoints(GetHandle(), Img(image), p, 3));
}

bool GpGraphics::DrawImagePointRect(const GpImage& image, float x, float y, float sx, float sy, float sw, float sh,
                                    int unit) {
  // There is no destination size, so the chosen part is drawn at its own physical size with its
  // corner at x, y.
  return Ok(GdipDrawImagePointRect(GetHandle(), Img(image), x, y, sx, sy, sw, sh, U(unit)));
}

bool GpGraphics::DrawImageRectRect(const GpImage& image, float x, float y, float w, float h, float sx, float sy,
                                   std::optional<float> sw, std::optional<float> sh, int unit,
                                   const GpImageAttributes* attributes) {
  // A missing source width or height is replaced by that of the whole image.
  return DrawRectRect(image, x, y, w, h, sx, sy, sw.value_or(static_cast<float>(image.GetWidth())),
                      sh.value_or(static_cast<float>(image.GetHeight())), unit, attributes);
}

bool GpGraphics::DrawImagePointsRect(const GpImage& image, float x1, float y1, float x2, float y2, float x3,
                                     float y3, float sx, float sy, float sw, float sh, int unit,
                                     const GpImageAttributes* attributes) {
  gdip::PointF p[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
  return Ok(GdipDrawImagePointsRect(GetHandle(), Img(image), p, 3, sx, sy, sw, sh, U(unit), Attr(attributes),
                                    nullptr, nullptr));
}

// Uses the clip of another graphics as the operand; mode says how it combines with the clip
// already set here, as in the other SetClip calls.
bool GpGraphics::SetClipGraphics(const GpGraphics& other, int mode) {
  return Ok(GdipSetClipGraphics(GetHandle(), other.GetHandle(), CM(mode)));
}
bool GpGraphics::SetClipPath(const GpPath& path, int mode) {
  return Ok(GdipSetClipPath(GetHandle(), path.GetHandle(), CM(mode)));
}
bool GpGraphics::SetClipRect(float x, float y, float w, float h, int mode) {
  return Ok(GdipSetClipRect(GetHandle(), x, y, w, h, CM(mode)));
}
bool GpGraphics::SetClipRegion(const GpRegion& region, int mode) {
  return Ok(GdipSetClipRegion(GetHandle(), region.GetHandle(), CM(mode)));
}
// Unlike the other shapes, a GDI region is in device units, so the world transform does not move
// it.
bool GpGraphics::SetClipHrgn(HRGN region, int mode) { return Ok(GdipSetClipHrgn(GetHandle(), region, CM(mode))); }
bool GpGraphics::ResetClip() { return Ok(GdipResetClip(GetHandle())); }
bool GpGraphics::TranslateClip(float dx, float dy) { return Ok(GdipTranslateClip(GetHandle(), dx, dy)); }

// Returns a copy of the clip. The target changes only after success, and a region that could not
// be filled is deleted here because no wrapper owns it yet.
bool GpGraphics::GetClip(GpRegion& target) const {
  gdip::GpRegion* r = nullptr;
  if (!Ok(GdipCreateRegion(&r))) return false;
  if (!Ok(GdipGetClip(GetHandle(), r))) {
    GdipDeleteRegion(r);
    return false;
  }
  target.SetHandle(r);
  return true;
}

// Bounds are in world coordinates, so they change with the transform even when the clip itself
// does not. An unrestricted clip gives a huge rectangle, not the size of the surface.
GpRectF GpGraphics::GetClipBounds() const {
  gdip::RectF r;
  return Ok(GdipGetClipBounds(GetHandle(), &r)) ? FromNative(r) : GpRectF{};
}
// Intersects the clip with the visible area of the surface, which makes it the better limit for
// deciding what to repaint.
GpRectF GpGraphics::GetVisibleClipBounds() const {
  gdip::RectF r;
  return Ok(GdipGetVisibleClipBounds(GetHandle(), &r)) ? FromNative(r) : GpRectF{};
}
bool GpGraphics::IsClipEmpty() const {
  BOOL f = FALSE;
  // Both the status and the flag must hold, so a failed call also reads as "not empty".
  return Ok(GdipIsClipEmpty(GetHandle(), &f)) && f;
}
bool GpGraphics::IsVisibleClipEmpty() const {
  BOOL f = FALSE;
  return Ok(GdipIsVisibleClipEmpty(GetHandle(), &f)) && f;
}
bool GpGraphics::IsVisiblePoint(float x, float y) const {
  BOOL f = FALSE;
  // Here a failed call reads as "not visible". The point is in world coordinates and is tested
  // against the visible clip.
  return Ok(GdipIsVisiblePoint(GetHandle(), x, y, &f)) && f;
}
bool GpGraphics::IsVisibleRect(float x, float y, float w, float h) const {
  BOOL f = FALSE;
  return Ok(GdipIsVisibleRect(GetHandle(), x, y, w, h, &f)) && f;
}
// Stores transform, clip and quality modes inside the graphics and returns a token for Restore; 0
// means nothing was saved.
unsigned GpGraphics::Save() {
  gdip::GraphicsState s = 0;
  return Ok(GdipSaveGraphics(GetHandle(), &s)) ? s : 0;
}
// Restoring an outer state also discards the states saved after it, so nested tokens are used in
// reverse order.
bool GpGraphics::Restore(unsigned state) { return Ok(GdipRestoreGraphics(GetHandle(), state)); }
// Opens a nested coordinate system in which src maps onto dest. A src of 100x100 with a dest of
// 200x200 at the same origin doubles whatever is drawn until EndContainer.
unsigned GpGraphics::BeginContainer(const GpRectF& dest, const GpRectF& src, int unit) {
  gdip::RectF d = ToNative(dest), s = ToNative(src);
  gdip::GraphicsContainer c = 0;
  return Ok(GdipBeginContainer(GetHandle(), &d, &s, U(unit), &c)) ? c : 0;
}
// Opens a container without any mapping, which isolates changes of state while coordinates stay as
// they are.
unsigned GpGraphics::BeginContainerPlain() {
  gdip::GraphicsContainer c = 0;
  return Ok(GdipBeginContainer2(GetHandle(), &c)) ? c : 0;
}
bool GpGraphics::EndContainer(unsigned state) { return Ok(GdipEndContainer(GetHandle(), state)); }

}  // namespace quelvo

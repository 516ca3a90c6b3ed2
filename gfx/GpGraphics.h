/*
 * Wraps GDI+ drawing in one object that is first bound to a target and then drawn on. Transform,
 * clip and quality settings live in the native graphics and affect later calls until they are
 * changed or a saved state is restored. Creation is virtual, so a derived surface can put its own
 * target behind the same drawing calls; GpBufferedGraphics does so with an off-screen bitmap. Such
 * a class also passes its own dispose function to the protected constructor.
 */
#pragma once
// The drawing surface: a GDI+ graphics on a device context, a window or an image, with
// every drawing, text, image and clipping operation. Results are true exactly when GDI+
// answered Ok. Pens, brushes and string formats are any wrapper whose cell 0 holds the
// native pen, brush or format (GpPen, GpSolidBrush, GpStringFormat or another).
#include <memory>
#include <vector>

#include "gfx/GpObject.h"

namespace quelvo {

// Forward declarations are enough for the signatures below, even for GpMatrix returned by value,
// but a caller of those methods needs the full class definitions.
class GpImage;
class GpMatrix;
class GpPath;
class GpRegion;
class GpFont;
class GpImageAttributes;

class GpGraphics : public GpDeletedBy<gdip::GpGraphics, &gdip::DllExports::GdipDeleteGraphics> {
 public:
  // Has to be spelled out, because the protected constructor below suppresses the implicit one.
  GpGraphics() = default;

  // width and height are for the off-screen variant; this class does not use them.
  virtual bool FromHDC(HDC dc, int width = 0, int height = 0);
  virtual bool FromHWND(HWND window);
  // The background colour is for the off-screen variant; this class does not use it.
  virtual bool FromImage(const GpImage& image, std::optional<Argb> background = std::nullopt);
  // GDI+ takes 0 as starting the pending drawing without waiting, and 1 as waiting until it is
  // done.
  void Flush(int intention = 0);
  // GDI+ refuses other operations on this graphics while its DC is out, so every successful GetDC
  // needs a ReleaseDC with the same handle before drawing goes on. A null result needs no release.
  HDC GetDC();
  bool ReleaseDC(HDC dc);

  // The hints and modes here are GDI+'s own enumeration numbers.
  bool SetTextRenderingHint(int hint);
  int GetTextRenderingHint() const;
  bool SetInterpolationMode(int mode);
  int GetInterpolationMode() const;
  bool SetSmoothingMode(int mode);
  int GetSmoothingMode() const;
  bool SetPixelOffsetMode(int mode);
  int GetPixelOffsetMode() const;

  bool SetTransform(const GpMatrix& matrix);
  GpMatrix GetTransform() const;
  bool ResetTransform();
  // Order 0 prepends, so the newest transform meets the point first. After a translation by 10 and
  // then a scale by 2, x = 5 becomes 5 * 2 + 10 = 20; with order 1 (append) it becomes (5 + 10) *
  // 2 = 30.
  bool TranslateTransform(float dx, float dy, int order = 0);
  bool ScaleTransform(float sx, float sy, int order = 0);
  bool ScaleTransformAt(float sx, float sy, GpPointF centre, int order = 0);
  bool RotateTransform(float angle);
  bool RotateTransformAt(float angle, GpPointF centre, int order = 0);
  // Page settings apply after the world transform. With inches as the unit, a scale of 0.5 and 96
  // dpi, a length of 2 covers 2 * 0.5 * 96 = 96 pixels.
  bool SetPageUnit(int unit);
  int GetPageUnit() const;
  bool SetPageScale(float scale);
  float GetPageScale() const;
  float GetDpiX() const;
  float GetDpiY() const;
  // GDI+ numbers the spaces 0 world, 1 page and 2 device. The points are converted in place, so
  // keep a copy if the old ones are still needed.
  bool TransformPoints(int destSpace, int srcSpace, std::vector<GpPointF>& points);
  bool TransformPointsI(int destSpace, int srcSpace, std::vector<GpPointI>& points);
  // The colour is a non-const reference because GDI+ writes the nearest colour back through it.
  Argb GetNearestColor(Argb& color) const;

  bool DrawLine(const GpObject& pen, float x1, float y1, float x2, float y2);
  // Angles are in degrees, clockwise from the x axis. In a 100 x 100 box at the origin, start 0
  // and sweep 90 run from (100, 50) to (50, 100).
  bool DrawArc(const GpObject& pen, float x, float y, float width, float height, float start, float sweep);
  // The first and fourth points are the ends; the second and third are control points that the
  // curve generally does not touch.
  bool DrawBezier(const GpObject& pen, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                  float y4);
  bool DrawRectangle(const GpObject& pen, float x, float y, float width, float height);
  bool DrawEllipse(const GpObject& pen, float x, float y, float width, float height);
  bool DrawPie(const GpObject& pen, float x, float y, float width, float height, float start, float sweep);
  bool DrawPolygon(const GpObject& pen, const std::vector<GpPointF>& points);
  bool DrawPath(const GpObject& pen, const GpPath& path);
  // An empty tension is not the same as 0, with which GDI+ joins the points by straight lines.
  bool DrawCurve(const GpObject& pen, const std::vector<GpPointF>& points, std::optional<float> tension = {});
  bool DrawClosedCurve(const GpObject& pen, const std::vector<GpPointF>& points,
                       std::optional<float> tension = {});
  // Overwrites pixels within the clip, alpha included, instead of blending over them.
  bool Clear(Argb color);
  bool FillRectangle(const GpObject& brush, float x, float y, float width, float height);
  // Fill mode 0 alternates, leaving areas enclosed an even number of times unfilled; 1 is the
  // winding rule.
  bool FillPolygon(const GpObject& brush, const std::vector<GpPointF>& points, int fillMode = 0);
  bool FillEllipse(const GpObject& brush, float x, float y, float width, float height);
  bool FillPie(const GpObject& brush, float x, float y, float width, float height, float start, float sweep);
  bool FillPath(const GpObject& brush, const GpPath& path);
  bool FillClosedCurve(const GpObject& brush, const std::vector<GpPointF>& points);
  bool FillClosedCurveTension(const GpObject& brush, const std::vector<GpPointF>& points, float tension,
                              int fillMode = 0);
  bool FillRegion(const GpObject& brush, const GpRegion& region);

  bool DrawString(TextView text, const GpFont& font, const GpObject& brush, const GpRectF& layout,
                  const GpObject* format = nullptr);
  bool DrawString(WideView text, const GpFont& font, const GpObject& brush, const GpRectF& layout,
                  const GpObject* format = nullptr);
  bool MeasureString(TextView text, const GpFont& font, const GpRectF& layout, const GpObject* format,
                     GpRectF& result);
  bool MeasureString(WideView text, const GpFont& font, const GpRectF& layout, const GpObject* format,
                     GpRectF& result);
  // The format must carry count measurable character ranges already.
  bool MeasureCharacterRanges(TextView text, const GpFont& font, const GpRectF& layout, const GpObject& format,
                              int count, std::vector<GpRegion>& regions);
  bool MeasureCharacterRanges(WideView text, const GpFont& font, const GpRectF& layout, const GpObject& format,
                              int count, std::vector<GpRegion>& regions);
  // Flag 1 tells GDI+ that the text holds characters; without it the values are taken as glyph
  // indices. Positions are baseline origins, one for each character.
  bool DrawDriverString(TextView text, const GpFont& font, const GpObject& brush,
                        const std::vector<GpPointF>& positions, int flags = 1, const GpMatrix* matrix = nullptr);
  bool DrawDriverString(WideView text, const GpFont& font, const GpObject& brush,
                        const std::vector<GpPointF>& positions, int flags = 1, const GpMatrix* matrix = nullptr);

  bool DrawImage(const GpImage& image, float x, float y);
  // GDI+'s unit 2 is the pixel.
  bool DrawImageStretched(const GpImage& image, float x, float y, float width, float height, int unit = 2,
                          const GpImageAttributes* attributes = nullptr);
  // The whole image into the box, aspect ratio kept, centred.
  bool DrawImageFit(const GpImage& image, int x, int y, int width, int height, int unit = 2,
                    const GpImageAttributes* attributes = nullptr);
  // A nine-part grid whose corners keep their size; a missing right, top or bottom
  // margin is the left one.
  bool DrawImageNineGrid(const GpImage& image, float x, float y, float width, float height, float left,
                         std::optional<float> right = {}, std::optional<float> top = {},
                         std::optional<float> bottom = {}, int unit = 2,
                         const GpImageAttributes* attributes = nullptr);
  bool DrawImageRect(const GpImage& image, float x, float y, float width, float height);
  // The points are the upper left, upper right and lower left corners; GDI+ derives the fourth.
  // (0, 0), (100, 0) and (20, 50) put it at (120, 50), so the image may be sheared.
  bool DrawImagePoints(const GpImage& image, float x1, float y1, float x2, float y2, float x3, float y3);
  bool DrawImagePointRect(const GpImage& image, float x, float y, float srcX, float srcY, float srcWidth,
                          float srcHeight, int unit = 2);
  bool DrawImageRectRect(const GpImage& image, float x, float y, float width, float height, float srcX,
                         float srcY, std::optional<float> srcWidth = {}, std::optional<float> srcHeight = {},
                         int unit = 2, const GpImageAttributes* attributes = nullptr);
  bool DrawImagePointsRect(const GpImage& image, float x1, float y1, float x2, float y2, float x3, float y3,
                           float srcX, float srcY, float srcWidth, float srcHeight, int unit = 2,
                           const GpImageAttributes* attributes = nullptr);

  // Combine mode 0 replaces the present clip; 1 intersects with it.
  bool SetClipGraphics(const GpGraphics& other, int combineMode = 0);
  bool SetClipPath(const GpPath& path, int combineMode = 0);
  bool SetClipRect(float x, float y, float width, float height, int combineMode = 0);
  bool SetClipRegion(const GpRegion& region, int combineMode = 0);
  bool SetClipHrgn(HRGN region, int combineMode = 0);
  bool ResetClip();
  bool TranslateClip(float dx, float dy);
  bool GetClip(GpRegion& target) const;
  GpRectF GetClipBounds() const;
  GpRectF GetVisibleClipBounds() const;
  bool IsClipEmpty() const;
  bool IsVisibleClipEmpty() const;
  bool IsVisiblePoint(float x, float y) const;
  // For GDI+ a rectangle is visible as soon as part of it meets the visible clip; it need not lie
  // wholly inside.
  bool IsVisibleRect(float x, float y, float width, float height) const;
  // The number identifies the saved state for Restore. Restoring an outer state also discards the
  // ones saved after it, so their numbers must not be used again.
  unsigned Save();
  bool Restore(unsigned state);
  // Maps src onto dest until EndContainer gets the returned number: a 10 x 10 source on a 100 x 50
  // destination scales x by 10 and y by 5.
  unsigned BeginContainer(const GpRectF& dest, const GpRectF& src, int unit = 0);
  unsigned BeginContainerPlain();
  bool EndContainer(unsigned state);

 protected:
  // The given function becomes responsible for deleting the graphics as well as whatever the
  // derived class keeps in its cells.
  explicit GpGraphics(GpHolder::DisposeFn dispose) : GpHandle(dispose) {}
  // Takes every size explicitly, with none of the defaults that DrawImageRectRect offers.
  bool DrawRectRect(const GpImage& image, float x, float y, float w, float h, float sx, float sy, float sw,
                    float sh, int unit, const GpImageAttributes* attributes);
};

}  // namespace quelvo

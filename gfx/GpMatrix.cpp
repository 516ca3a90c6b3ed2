/*
 * Passes matrix operations to the GDI+ flat API on the native matrix in cell 0 and turns the
 * status into a bool. The creating methods go through ResetWith, which frees the former matrix
 * first, so a failed creation leaves the wrapper empty. The other changes work in place and show
 * in the copies that share the holder. Operations about a centre run through AtPoint, and point
 * lists are copied to GDI+ points and back by ThroughNative.
 */
#include "gfx/GpMatrix.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;

namespace {
// Moves an operation's centre to a point: appended, the steps run translate(-p), op,
// translate(p); prepended, they are given in the reverse order so the effect is the same.
template <class Op>
bool AtPoint(gdip::GpMatrix* m, GpPointF p, int order, Op op) {
  const auto o = static_cast<gdip::MatrixOrder>(order);
  // GDI+ numbers prepend 0 and append 1. Appended, scaling by 2 about (10, 0) takes the point (12,
  // 0) to (2, 0), then (4, 0), then (14, 0), while the centre itself stays in place.
  if (order != 0) {
    GdipTranslateMatrix(m, -p.x, -p.y, o);
    const bool ok = Ok(op(o));
    GdipTranslateMatrix(m, p.x, p.y, o);
    return ok;
  }
  // A prepended step acts on points before the steps already in the matrix, so the call made last
  // acts first.
  GdipTranslateMatrix(m, p.x, p.y, o);
  const bool ok = Ok(op(o));
  GdipTranslateMatrix(m, -p.x, -p.y, o);
  return ok;
}
}  // namespace

bool GpMatrix::Create() { return ResetWith(&GdipCreateMatrix); }

bool GpMatrix::CreateFromElements(float m11, float m12, float m21, float m22, float dx, float dy) {
  return ResetWith([&](gdip::GpMatrix** m) { return GdipCreateMatrix2(m11, m12, m21, m22, dx, dy, m); });
}

// The points say where the upper-left, upper-right and lower-left corners go; the fourth corner
// follows from them. The rectangle (0, 0, 10, 10) with (5, 5), (25, 5), (5, 25) gives a scale of 2
// and an offset of 5.
bool GpMatrix::CreateFromRect(const GpRectF& rect, const GpPointF (&points)[3]) {
  gdip::RectF r(rect.x, rect.y, rect.width, rect.height);
  gdip::PointF p[3] = {{points[0].x, points[0].y}, {points[1].x, points[1].y}, {points[2].x, points[2].y}};
  return ResetWith([&](gdip::GpMatrix** m) { return GdipCreateMatrix3(&r, p, m); });
}

GpMatrix GpMatrix::Clone() const { return CloneWith<GpMatrix>(&GdipCloneMatrix); }

bool GpMatrix::SetElements(float m11, float m12, float m21, float m22, float dx, float dy) {
  return Ok(GdipSetMatrixElements(GetHandle(), m11, m12, m21, m22, dx, dy));
}

bool GpMatrix::GetElements(std::vector<float>& elements) const {
  // GDI+ writes six floats into the buffer, so it must have that size before the call. The caller
  // gets six entries even on failure.
  elements.assign(6, 0.0f);
  return Ok(GdipGetMatrixElements(GetHandle(), elements.data()));
}

// Element 4 is dx and element 5 is dy. A failed read also gives 0, so it looks the same as a
// matrix without an offset.
float GpMatrix::GetOffsetX() const {
  std::vector<float> e;
  return GetElements(e) ? e[4] : 0.0f;
}

float GpMatrix::GetOffsetY() const {
  std::vector<float> e;
  return GetElements(e) ? e[5] : 0.0f;
}

// Writes the identity into the existing native matrix instead of making a new one, so the wrapper
// must already hold one.
bool GpMatrix::Reset() { return SetElements(1, 0, 0, 1, 0, 0); }

bool GpMatrix::Multiply(const GpMatrix& other, int order) {
  return Ok(GdipMultiplyMatrix(GetHandle(), other.GetHandle(), static_cast<gdip::MatrixOrder>(order)));
}

bool GpMatrix::Translate(float dx, float dy, int order) {
  return Ok(GdipTranslateMatrix(GetHandle(), dx, dy, static_cast<gdip::MatrixOrder>(order)));
}

bool GpMatrix::Rotate(float angle, int order) {
  return Ok(GdipRotateMatrix(GetHandle(), angle, static_cast<gdip::MatrixOrder>(order)));
}

bool GpMatrix::RotateAt(float angle, GpPointF centre, int order) {
  gdip::GpMatrix* m = GetHandle();
  return AtPoint(m, centre, order, [&](gdip::MatrixOrder o) { return GdipRotateMatrix(m, angle, o); });
}

// Fails for a matrix that has no inverse; IsInvertible tells this beforehand.
bool GpMatrix::Invert() { return Ok(GdipInvertMatrix(GetHandle())); }

bool GpMatrix::Scale(float sx, float sy, int order) {
  return Ok(GdipScaleMatrix(GetHandle(), sx, sy, static_cast<gdip::MatrixOrder>(order)));
}

bool GpMatrix::ScaleAt(float sx, float sy, GpPointF centre, int order) {
  gdip::GpMatrix* m = GetHandle();
  return AtPoint(m, centre, order, [&](gdip::MatrixOrder o) { return GdipScaleMatrix(m, sx, sy, o); });
}

bool GpMatrix::Shear(float shearX, float shearY, int order) {
  return Ok(GdipShearMatrix(GetHandle(), shearX, shearY, static_cast<gdip::MatrixOrder>(order)));
}

bool GpMatrix::ShearAt(float shearX, float shearY, GpPointF centre, int order) {
  gdip::GpMatrix* m = GetHandle();
  return AtPoint(m, centre, order, [&](gdip::MatrixOrder o) { return GdipShearMatrix(m, shearX, shearY, o); });
}

namespace {
// The call works on a copy and the results are written back only after it succeeds, so a failure
// leaves the caller's points as they were.
template <class Fn>
bool ThroughNative(std::vector<GpPointF>& points, Fn fn) {
  std::vector<gdip::PointF> n(points.size());
  for (size_t i = 0; i < points.size(); ++i) n[i] = gdip::PointF(points[i].x, points[i].y);
  if (!Ok(fn(n.data(), static_cast<INT>(n.size())))) return false;
  for (size_t i = 0; i < points.size(); ++i) points[i] = {n[i].X, n[i].Y};
  return true;
}
}  // namespace

bool GpMatrix::TransformPoints(std::vector<GpPointF>& points) const {
  return ThroughNative(points, [&](gdip::PointF* p, INT n) { return GdipTransformMatrixPoints(GetHandle(), p, n); });
}

// Vectors ignore the offset: with a scale of 2 and an offset of (5, 5), (1, 1) becomes (2, 2) here
// but (7, 7) in TransformPoints.
bool GpMatrix::TransformVectors(std::vector<GpPointF>& points) const {
  return ThroughNative(points,
                       [&](gdip::PointF* p, INT n) { return GdipVectorTransformMatrixPoints(GetHandle(), p, n); });
}

// False means either that the matrix has no inverse or that the call failed; IsIdentity and Equals
// fold the two cases together in the same way.
bool GpMatrix::IsInvertible() const {
  BOOL flag = FALSE;
  return Ok(GdipIsMatrixInvertible(GetHandle(), &flag)) && flag;
}

bool GpMatrix::IsIdentity() const {
  BOOL flag = FALSE;
  return Ok(GdipIsMatrixIdentity(GetHandle(), &flag)) && flag;
}

bool GpMatrix::Equals(const GpMatrix& other) const {
  BOOL flag = FALSE;
  return Ok(GdipIsMatrixEqual(GetHandle(), other.GetHandle(), &flag)) && flag;
}

}  // namespace quelvo

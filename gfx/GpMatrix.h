/*
 * Wraps a GDI+ matrix whose native object lives in a holder shared by copies, so a change through
 * one copy shows in the others, while Clone makes an independent matrix. A new wrapper is empty
 * until one of the Create methods succeeds.
 */
#pragma once
// A GDI+ 3x2 transform matrix.
#include "gfx/GpObject.h"

namespace quelvo {

class GpMatrix : public GpDeletedBy<gdip::GpMatrix, &gdip::DllExports::GdipDeleteMatrix> {
 public:
  bool Create();
  bool CreateFromElements(float m11, float m12, float m21, float m22, float dx, float dy);
  bool CreateFromRect(const GpRectF& rect, const GpPointF (&points)[3]);
  GpMatrix Clone() const;
  bool SetElements(float m11, float m12, float m21, float m22, float dx, float dy);
  // Replaces the array by the six elements m11, m12, m21, m22, dx, dy.
  bool GetElements(std::vector<float>& elements) const;
  float GetOffsetX() const;
  float GetOffsetY() const;
  bool Reset();
  bool Multiply(const GpMatrix& other, int order = 0);
  // Order 0 puts the new step before the existing ones, 1 after them. On a matrix that scales by
  // 2, a translation by (10, 0) takes the point (1, 0) to (22, 0) with order 0 and to (12, 0) with
  // order 1.
  bool Translate(float dx, float dy, int order = 0);
  bool Rotate(float angle, int order = 0);
  bool RotateAt(float angle, GpPointF centre, int order = 0);
  bool Invert();
  bool Scale(float sx, float sy, int order = 0);
  bool ScaleAt(float sx, float sy, GpPointF centre, int order = 0);
  bool Shear(float shearX, float shearY, int order = 0);
  bool ShearAt(float shearX, float shearY, GpPointF centre, int order = 0);
  bool TransformPoints(std::vector<GpPointF>& points) const;
  bool TransformVectors(std::vector<GpPointF>& points) const;
  bool IsInvertible() const;
  bool IsIdentity() const;
  bool Equals(const GpMatrix& other) const;
};

}  // namespace quelvo

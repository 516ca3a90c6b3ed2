#pragma once
// Small wrappers for the pens, brushes and string formats the drawing operations take.
#include "gfx/GpObject.h"

namespace quelvo {

class GpPen : public GpObject {
 public:
  GpPen();
  void FreeNative() noexcept;
  gdip::GpPen* GetHandle() const noexcept { return gfx_detail::Native<gdip::GpPen>(*this); }
  void SetHandle(gdip::GpPen* pen) noexcept;
  // A solid pen; unit 2 is pixels.
  bool Create(Argb color, float width = 1.0f, int unit = 2);
};

class GpSolidBrush : public GpObject {
 public:
  GpSolidBrush();
  void FreeNative() noexcept;
  gdip::GpBrush* GetHandle() const noexcept { return gfx_detail::Native<gdip::GpBrush>(*this); }
  void SetHandle(gdip::GpBrush* brush) noexcept;
  bool Create(Argb color);
};

class GpStringFormat : public GpObject {
 public:
  GpStringFormat();
  void FreeNative() noexcept;
  gdip::GpStringFormat* GetHandle() const noexcept { return gfx_detail::Native<gdip::GpStringFormat>(*this); }
  void SetHandle(gdip::GpStringFormat* format) noexcept;
  bool Create(int flags = 0, int language = 0);
  // Horizontal and vertical alignment: 0 near, 1 centre, 2 far.
  bool SetAlignment(int horizontal, int vertical);
  // Character ranges as {first, length} pairs, for MeasureCharacterRanges.
  bool SetMeasurableRanges(const std::vector<std::pair<int, int>>& ranges);
};

}  // namespace quelvo

#pragma once
// Small wrappers for the pens, brushes and string formats the drawing operations take.
#include "gfx/GpObject.h"

namespace quelvo {

class GpPen : public GpDeletedBy<gdip::GpPen, &gdip::DllExports::GdipDeletePen> {
 public:
  // A solid pen; unit 2 is pixels.
  bool Create(Argb color, float width = 1.0f, int unit = 2);
};

class GpSolidBrush : public GpDeletedBy<gdip::GpBrush, &gdip::DllExports::GdipDeleteBrush> {
 public:
  bool Create(Argb color);
};

class GpStringFormat : public GpDeletedBy<gdip::GpStringFormat, &gdip::DllExports::GdipDeleteStringFormat> {
 public:
  bool Create(int flags = 0, int language = 0);
  // Horizontal and vertical alignment: 0 near, 1 centre, 2 far.
  bool SetAlignment(int horizontal, int vertical);
  // Character ranges as {first, length} pairs, for MeasureCharacterRanges.
  bool SetMeasurableRanges(const std::vector<std::pair<int, int>>& ranges);
};

}  // namespace quelvo

/*
 * Creates pens, solid brushes and string formats through ResetWith, so a failed creation leaves
 * the wrapper empty, and sets alignment and character ranges on an existing format.
 */
#include "gfx/GpPen.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;

bool GpPen::Create(Argb color, float width, int unit) {
  return ResetWith([&](gdip::GpPen** p) { return GdipCreatePen1(color, width, static_cast<gdip::Unit>(unit), p); });
}

bool GpSolidBrush::Create(Argb color) {
  // The creator fills in a GpSolidFill, which derives from GpBrush, so ResetWith is told the made
  // type and stores the result as a brush.
  return ResetWith<gdip::GpSolidFill>([&](gdip::GpSolidFill** b) { return GdipCreateSolidFill(color, b); });
}

bool GpStringFormat::Create(int flags, int language) {
  return ResetWith([&](gdip::GpStringFormat** f) {
    return GdipCreateStringFormat(flags, static_cast<LANGID>(language), f);
  });
}
// The vertical call runs only after the horizontal one succeeded; if it then fails, the horizontal
// change stays.
bool GpStringFormat::SetAlignment(int horizontal, int vertical) {
  return Ok(GdipSetStringFormatAlign(GetHandle(), static_cast<gdip::StringAlignment>(horizontal))) &&
         Ok(GdipSetStringFormatLineAlign(GetHandle(), static_cast<gdip::StringAlignment>(vertical)));
}
bool GpStringFormat::SetMeasurableRanges(const std::vector<std::pair<int, int>>& ranges) {
  std::vector<gdip::CharacterRange> n;
  for (auto [first, length] : ranges) n.emplace_back(first, length);
  return Ok(GdipSetStringFormatMeasurableCharacterRanges(GetHandle(), static_cast<INT>(n.size()),
                                                         n.empty() ? nullptr : n.data()));
}

}  // namespace quelvo

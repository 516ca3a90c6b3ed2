#include "gfx/GpPen.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;

namespace {
constexpr auto FreePen = &gfx_detail::FreeCell<gdip::GpPen, &GdipDeletePen>;
constexpr auto FreeBrush = &gfx_detail::FreeCell<gdip::GpBrush, &GdipDeleteBrush>;
constexpr auto FreeFormat = &gfx_detail::FreeCell<gdip::GpStringFormat, &GdipDeleteStringFormat>;
}  // namespace

GpPen::GpPen() : GpObject(&gfx_detail::DisposeWith<FreePen>) {}
void GpPen::FreeNative() noexcept { FreePen(*holder_); }
void GpPen::SetHandle(gdip::GpPen* pen) noexcept {
  FreeNative();
  StoreNative(pen);
}
bool GpPen::Create(Argb color, float width, int unit) {
  FreeNative();
  gdip::GpPen* p = nullptr;
  const bool ok = Ok(GdipCreatePen1(color, width, static_cast<gdip::Unit>(unit), &p));
  StoreNative(ok ? p : nullptr);
  return ok;
}

GpSolidBrush::GpSolidBrush() : GpObject(&gfx_detail::DisposeWith<FreeBrush>) {}
void GpSolidBrush::FreeNative() noexcept { FreeBrush(*holder_); }
void GpSolidBrush::SetHandle(gdip::GpBrush* brush) noexcept {
  FreeNative();
  StoreNative(brush);
}
bool GpSolidBrush::Create(Argb color) {
  FreeNative();
  gdip::GpSolidFill* b = nullptr;
  const bool ok = Ok(GdipCreateSolidFill(color, &b));
  StoreNative(ok ? b : nullptr);
  return ok;
}

GpStringFormat::GpStringFormat() : GpObject(&gfx_detail::DisposeWith<FreeFormat>) {}
void GpStringFormat::FreeNative() noexcept { FreeFormat(*holder_); }
void GpStringFormat::SetHandle(gdip::GpStringFormat* format) noexcept {
  FreeNative();
  StoreNative(format);
}
bool GpStringFormat::Create(int flags, int language) {
  FreeNative();
  gdip::GpStringFormat* f = nullptr;
  const bool ok = Ok(GdipCreateStringFormat(flags, static_cast<LANGID>(language), &f));
  StoreNative(ok ? f : nullptr);
  return ok;
}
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

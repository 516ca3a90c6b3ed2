/*
 * Makes GDI+ font families, by name or from the generic ones, and answers questions about their
 * name, styles and metrics. The creators hand a GDI+ creation function to ResetWith, and the
 * queries then read the native family through GetHandle. A failed query shows up as false, 0 or an
 * empty name.
 */
#include "gfx/GpFontFamily.h"

#include "gfx/GpFontCollection.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

bool GpFontFamily::CreateByName(WideView name, const GpFontCollection* collection) {
  const std::wstring n = WideZ(name);
  return ResetWith([&](gdip::GpFontFamily** f) {
    if (n.empty()) return gdip::InvalidParameter;
    return GdipCreateFontFamilyFromName(n.c_str(), collection ? collection->GetHandle() : nullptr, f);
  });
}

bool GpFontFamily::CreateByName(TextView name, const GpFontCollection* collection) {
  // The view passed on points into w, so the converted text needs a named string that outlives the
  // call.
  std::u16string w = AnsiToWide(name);
  return CreateByName(WideView(w), collection);
}

bool GpFontFamily::GenericSansSerif() { return ResetWith(&GdipGetGenericFontFamilySansSerif); }
bool GpFontFamily::GenericSerif() { return ResetWith(&GdipGetGenericFontFamilySerif); }
bool GpFontFamily::GenericMonospace() { return ResetWith(&GdipGetGenericFontFamilyMonospace); }

GpFontFamily GpFontFamily::Clone() const { return CloneWith<GpFontFamily>(&GdipCloneFontFamily); }

Wide GpFontFamily::GetNameWide() const {
  WCHAR buffer[LF_FACESIZE] = {};
  // Clearing the buffer makes a failed call yield an empty name.
  if (!Ok(GdipGetFamilyName(GetHandle(), buffer, 0))) std::fill(std::begin(buffer), std::end(buffer), 0);
  buffer[LF_FACESIZE - 1] = 0;
  return Wide(reinterpret_cast<const char16_t*>(buffer), LF_FACESIZE);
}

Text GpFontFamily::GetName() const {
  Wide w = GetNameWide();
  // The view built from c_str() ends at the first zero, so "Arial" gives 5 characters instead of
  // 32.
  return WideToAnsi(WideView(w.c_str()));
}

bool GpFontFamily::IsStyleAvailable(int style) const {
  BOOL f = FALSE;
  return Ok(GdipIsStyleAvailable(GetHandle(), style, &f)) && f;
}

// Metrics are in design units: with em 2048 and ascent 1536, a 16-pixel font rises 12 pixels.
int GpFontFamily::GetEmHeight(int style) const {
  UINT16 v = 0;
  return Ok(GdipGetEmHeight(GetHandle(), style, &v)) ? v : 0;
}
int GpFontFamily::GetCellAscent(int style) const {
  UINT16 v = 0;
  return Ok(GdipGetCellAscent(GetHandle(), style, &v)) ? v : 0;
}
int GpFontFamily::GetCellDescent(int style) const {
  UINT16 v = 0;
  return Ok(GdipGetCellDescent(GetHandle(), style, &v)) ? v : 0;
}
int GpFontFamily::GetLineSpacing(int style) const {
  UINT16 v = 0;
  return Ok(GdipGetLineSpacing(GetHandle(), style, &v)) ? v : 0;
}

}  // namespace quelvo

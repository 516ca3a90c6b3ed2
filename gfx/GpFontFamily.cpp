#include "gfx/GpFontFamily.h"

#include "gfx/GpFontCollection.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

namespace {
constexpr auto FreeFamily = &gfx_detail::FreeCell<gdip::GpFontFamily, &GdipDeleteFontFamily>;
}

GpFontFamily::GpFontFamily() : GpObject(&gfx_detail::DisposeWith<FreeFamily>) {}

void GpFontFamily::FreeNative() noexcept { FreeFamily(*holder_); }

void GpFontFamily::SetHandle(gdip::GpFontFamily* family) noexcept {
  FreeNative();
  StoreNative(family);
}

bool GpFontFamily::CreateByName(WideView name, const GpFontCollection* collection) {
  FreeNative();
  std::wstring n = WideZ(name);
  gdip::GpFontFamily* f = nullptr;
  const bool ok = !n.empty() &&
                  Ok(GdipCreateFontFamilyFromName(n.c_str(), collection ? collection->GetHandle() : nullptr, &f));
  StoreNative(ok ? f : nullptr);
  return ok;
}

bool GpFontFamily::CreateByName(TextView name, const GpFontCollection* collection) {
  std::u16string w = AnsiToWide(name);
  return CreateByName(WideView(w), collection);
}

#define QV_GENERIC(fn)                 \
  FreeNative();                        \
  gdip::GpFontFamily* f = nullptr;     \
  const bool ok = Ok(fn(&f));          \
  StoreNative(ok ? f : nullptr);       \
  return ok

bool GpFontFamily::GenericSansSerif() { QV_GENERIC(GdipGetGenericFontFamilySansSerif); }
bool GpFontFamily::GenericSerif() { QV_GENERIC(GdipGetGenericFontFamilySerif); }
bool GpFontFamily::GenericMonospace() { QV_GENERIC(GdipGetGenericFontFamilyMonospace); }
#undef QV_GENERIC

GpFontFamily GpFontFamily::Clone() const {
  GpFontFamily copy;
  gdip::GpFontFamily* f = nullptr;
  if (GetHandle() && Ok(GdipCloneFontFamily(GetHandle(), &f))) copy.SetHandle(f);
  return copy;
}

Wide GpFontFamily::GetNameWide() const {
  WCHAR buffer[LF_FACESIZE] = {};
  if (!Ok(GdipGetFamilyName(GetHandle(), buffer, 0))) std::fill(std::begin(buffer), std::end(buffer), 0);
  buffer[LF_FACESIZE - 1] = 0;
  return Wide(reinterpret_cast<const char16_t*>(buffer), LF_FACESIZE);
}

Text GpFontFamily::GetName() const {
  Wide w = GetNameWide();
  return WideToAnsi(WideView(w.c_str()));
}

bool GpFontFamily::IsStyleAvailable(int style) const {
  BOOL f = FALSE;
  return Ok(GdipIsStyleAvailable(GetHandle(), style, &f)) && f;
}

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

#include "gfx/GpFont.h"

#include "gfx/GpFontCollection.h"
#include "gfx/GpFontFamily.h"
#include "gfx/GpGraphics.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;

namespace {
constexpr auto FreeFont = &gfx_detail::FreeCell<gdip::GpFont, &GdipDeleteFont>;

// Runs fn with the given graphics, or with one made on a screen DC for the call.
template <class Fn>
bool WithGraphics(const GpGraphics* graphics, Fn fn) {
  if (graphics) return fn(graphics->GetHandle());
  HDC screen = GetDC(nullptr);
  gdip::GpGraphics* g = nullptr;
  bool ok = false;
  if (screen && Ok(GdipCreateFromHDC(screen, &g))) {
    ok = fn(g);
    GdipDeleteGraphics(g);
  }
  if (screen) ReleaseDC(nullptr, screen);
  return ok;
}
}  // namespace

GpFont::GpFont() : GpObject(&gfx_detail::DisposeWith<FreeFont>) {}

void GpFont::FreeNative() noexcept { FreeFont(*holder_); }

void GpFont::SetHandle(gdip::GpFont* font) noexcept {
  FreeNative();
  StoreNative(font);
}

bool GpFont::Create(const GpFontFamily& family, float emSize, int style, int unit) {
  FreeNative();
  gdip::GpFont* f = nullptr;
  const bool ok = family.GetHandle() &&
                  Ok(GdipCreateFont(family.GetHandle(), emSize, style, static_cast<gdip::Unit>(unit), &f));
  StoreNative(ok ? f : nullptr);
  return ok;
}

bool GpFont::CreateDefault(HDC dc) {
  FreeNative();
  LOGFONTW lf{};
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf) != sizeof(lf)) return false;
  HDC use = dc ? dc : GetDC(nullptr);
  gdip::GpFont* f = nullptr;
  const bool ok = use && Ok(GdipCreateFontFromLogfontW(use, &lf, &f));
  if (!dc && use) ReleaseDC(nullptr, use);
  StoreNative(ok ? f : nullptr);
  return ok;
}

bool GpFont::CreateByName(WideView familyName, float emSize, int style, int unit) {
  FreeNative();
  GpFontFamily family;
  GpFontCollection none;
  if (!family.CreateByName(familyName, &none)) return false;
  return Create(family, emSize, style, unit);
}

bool GpFont::CreateByName(TextView familyName, float emSize, int style, int unit) {
  std::u16string w = AnsiToWide(familyName);
  return CreateByName(WideView(w), emSize, style, unit);
}

bool GpFont::FromDC(HDC dc) {
  FreeNative();
  gdip::GpFont* f = nullptr;
  const bool ok = Ok(GdipCreateFontFromDC(dc, &f));
  StoreNative(ok ? f : nullptr);
  return ok;
}

bool GpFont::FromHFONT(HDC dc, HFONT font) {
  LOGFONTW lf{};
  if (font && GetObjectW(font, sizeof(lf), &lf) == sizeof(lf)) return FromLogFontW(dc, &lf);
  return FromDC(dc);
}

bool GpFont::FromLogFontA(HDC dc, const LOGFONTA* logFont) {
  if (!logFont) return FromDC(dc);
  FreeNative();
  LOGFONTA copy = *logFont;
  gdip::GpFont* f = nullptr;
  const bool ok = Ok(GdipCreateFontFromLogfontA(dc, &copy, &f));
  StoreNative(ok ? f : nullptr);
  return ok;
}

bool GpFont::FromLogFontW(HDC dc, const LOGFONTW* logFont) {
  if (!logFont) return FromDC(dc);
  FreeNative();
  LOGFONTW copy = *logFont;
  gdip::GpFont* f = nullptr;
  const bool ok = Ok(GdipCreateFontFromLogfontW(dc, &copy, &f));
  StoreNative(ok ? f : nullptr);
  return ok;
}

GpFont GpFont::Clone() const {
  GpFont copy;
  gdip::GpFont* f = nullptr;
  if (GetHandle() && Ok(GdipCloneFont(GetHandle(), &f))) copy.SetHandle(f);
  return copy;
}

bool GpFont::GetLogFontW(const GpGraphics* graphics, LOGFONTW* logFont) const {
  if (!logFont || !GetHandle()) return false;
  return WithGraphics(graphics, [&](gdip::GpGraphics* g) { return Ok(GdipGetLogFontW(GetHandle(), g, logFont)); });
}

bool GpFont::GetLogFontA(const GpGraphics* graphics, LOGFONTA* logFont) const {
  if (!logFont || !GetHandle()) return false;
  return WithGraphics(graphics, [&](gdip::GpGraphics* g) { return Ok(GdipGetLogFontA(GetHandle(), g, logFont)); });
}

HFONT GpFont::ToHFONT(const GpGraphics* graphics) const {
  LOGFONTW lf{};
  if (!GetLogFontW(graphics, &lf)) return nullptr;
  return CreateFontIndirectW(&lf);
}

GpFontFamily GpFont::GetFamily() const {
  GpFontFamily family;
  gdip::GpFontFamily* f = nullptr;
  if (GetHandle() && Ok(GdipGetFamily(GetHandle(), &f))) family.SetHandle(f);
  return family;
}

int GpFont::GetStyle() const {
  INT s = 0;
  return Ok(GdipGetFontStyle(GetHandle(), &s)) ? s : 0;
}
float GpFont::GetSize() const {
  gdip::REAL s = 0;
  return Ok(GdipGetFontSize(GetHandle(), &s)) ? s : 0.0f;
}
int GpFont::GetUnit() const {
  gdip::Unit u{};
  return Ok(GdipGetFontUnit(GetHandle(), &u)) ? u : 0;
}
float GpFont::GetHeight(const GpGraphics& graphics) const {
  gdip::REAL h = 0;
  return Ok(GdipGetFontHeight(GetHandle(), graphics.GetHandle(), &h)) ? h : 0.0f;
}
float GpFont::GetHeightGivenDpi(float dpi) const {
  gdip::REAL h = 0;
  return Ok(GdipGetFontHeightGivenDPI(GetHandle(), dpi, &h)) ? h : 0.0f;
}

}  // namespace quelvo

/*
 * Builds GDI+ fonts from families, names, DCs and GDI font descriptions, and converts them back.
 * The creating methods end in a GDI+ call run by ResetWith, with the name and HFONT forms first
 * reducing their input to a family or a LOGFONT. Going back to GDI needs a graphics for its
 * resolution, which WithGraphics supplies when the caller has none. The getters answer 0 on
 * failure.
 */
#include "gfx/GpFont.h"

#include "gfx/GpFontCollection.h"
#include "gfx/GpFontFamily.h"
#include "gfx/GpGraphics.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;

namespace {
// Runs fn with the given graphics, or with one made on a screen DC for the call.
template <class Fn>
bool WithGraphics(const GpGraphics* graphics, Fn fn) {
  // A given graphics is used even if its handle is null; the screen stands in only for a null
  // pointer.
  if (graphics) return fn(graphics->GetHandle());
  WindowDc screen;
  // Declared after the DC, so it is destroyed before the DC it draws on.
  GpGraphics onScreen;
  return screen && onScreen.FromHDC(screen.get()) && fn(onScreen.GetHandle());
}
}  // namespace

bool GpFont::Create(const GpFontFamily& family, float emSize, int style, int unit) {
  return ResetWith([&](gdip::GpFont** f) {
    if (!family.GetHandle()) return gdip::InvalidParameter;
    return GdipCreateFont(family.GetHandle(), emSize, style, static_cast<gdip::Unit>(unit), f);
  });
}

bool GpFont::CreateDefault(HDC dc) {
  FreeNative();
  LOGFONTW lf{};
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf) != sizeof(lf)) return false;
  // Held outside the if, so the screen DC lives until the font has been made.
  std::optional<WindowDc> screen;
  if (!dc) dc = screen.emplace().get();
  return ResetWith([&](gdip::GpFont** f) { return dc ? GdipCreateFontFromLogfontW(dc, &lf, f) : gdip::Win32Error; });
}

bool GpFont::CreateByName(WideView familyName, float emSize, int style, int unit) {
  FreeNative();
  GpFontFamily family;
  GpFontCollection none;
  if (!family.CreateByName(familyName, &none)) return false;
  // The local family may go once the font exists, as a GDI+ font does not need the family object
  // it was made from.
  return Create(family, emSize, style, unit);
}

bool GpFont::CreateByName(TextView familyName, float emSize, int style, int unit) {
  std::u16string w = AnsiToWide(familyName);
  return CreateByName(WideView(w), emSize, style, unit);
}

bool GpFont::FromDC(HDC dc) {
  return ResetWith([&](gdip::GpFont** f) { return GdipCreateFontFromDC(dc, f); });
}

bool GpFont::FromHFONT(HDC dc, HFONT font) {
  LOGFONTW lf{};
  // A null or unreadable font falls back to the one selected in the DC.
  if (font && GetObjectW(font, sizeof(lf), &lf) == sizeof(lf)) return FromLogFontW(dc, &lf);
  return FromDC(dc);
}

bool GpFont::FromLogFontA(HDC dc, const LOGFONTA* logFont) {
  if (!logFont) return FromDC(dc);
  LOGFONTA copy = *logFont;
  return ResetWith([&](gdip::GpFont** f) { return GdipCreateFontFromLogfontA(dc, &copy, f); });
}

bool GpFont::FromLogFontW(HDC dc, const LOGFONTW* logFont) {
  if (!logFont) return FromDC(dc);
  LOGFONTW copy = *logFont;
  return ResetWith([&](gdip::GpFont** f) { return GdipCreateFontFromLogfontW(dc, &copy, f); });
}

GpFont GpFont::Clone() const { return CloneWith<GpFont>(&GdipCloneFont); }

// LOGFONT heights are in pixels, so the result depends on the resolution of the graphics: 12
// points at 96 dpi are 12 * 96 / 72 = 16 pixels.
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
  if (GetHandle()) family.ResetWith([&](gdip::GpFontFamily** f) { return GdipGetFamily(GetHandle(), f); });
  return family;
}

// A failure looks the same as the regular style, which is 0 as well.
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
// Line spacing grows with dpi: going from 96 to 144 makes it 1.5 times as large for a font sized
// in points.
float GpFont::GetHeightGivenDpi(float dpi) const {
  gdip::REAL h = 0;
  return Ok(GdipGetFontHeightGivenDPI(GetHandle(), dpi, &h)) ? h : 0.0f;
}

}  // namespace quelvo

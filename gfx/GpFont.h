#pragma once
// A GDI+ font, made from a family, a name, a device context or a GDI font.
#include "gfx/GpObject.h"

namespace quelvo {

class GpFontFamily;
class GpGraphics;

class GpFont : public GpDeletedBy<gdip::GpFont, &gdip::DllExports::GdipDeleteFont> {
 public:
  bool Create(const GpFontFamily& family, float emSize, int style = 0, int unit = 0);
  // The stock DEFAULT_GUI_FONT, on the given DC or the screen.
  bool CreateDefault(HDC dc = nullptr);
  // False (font empty) when no installed font has that family name.
  bool CreateByName(TextView familyName, float emSize, int style = 0, int unit = 0);
  bool CreateByName(WideView familyName, float emSize, int style = 0, int unit = 0);
  bool FromDC(HDC dc);
  bool FromHFONT(HDC dc, HFONT font);
  bool FromLogFontA(HDC dc, const LOGFONTA* logFont);
  bool FromLogFontW(HDC dc, const LOGFONTW* logFont);
  GpFont Clone() const;
  // A GDI font of the same face, owned by the caller; 0 on failure.
  HFONT ToHFONT(const GpGraphics* graphics = nullptr) const;
  bool GetLogFontA(const GpGraphics* graphics, LOGFONTA* logFont) const;
  bool GetLogFontW(const GpGraphics* graphics, LOGFONTW* logFont) const;
  GpFontFamily GetFamily() const;
  int GetStyle() const;
  float GetSize() const;
  int GetUnit() const;
  float GetHeight(const GpGraphics& graphics) const;
  float GetHeightGivenDpi(float dpi) const;
};

}  // namespace quelvo

#pragma once
// A GDI+ font family, from the installed fonts, a collection or the generic families.
#include "gfx/GpObject.h"

namespace quelvo {

class GpFontCollection;

class GpFontFamily : public GpDeletedBy<gdip::GpFontFamily, &gdip::DllExports::GdipDeleteFontFamily> {
 public:
  // An empty collection or none means the installed fonts.
  bool CreateByName(TextView name, const GpFontCollection* collection = nullptr);
  bool CreateByName(WideView name, const GpFontCollection* collection = nullptr);
  bool GenericSansSerif();
  bool GenericSerif();
  bool GenericMonospace();
  GpFontFamily Clone() const;
  Text GetName() const;
  // The whole 32-unit name buffer (64 bytes), zero-padded after the name.
  Wide GetNameWide() const;
  bool IsStyleAvailable(int style) const;
  int GetEmHeight(int style = 0) const;
  int GetCellAscent(int style = 0) const;
  int GetCellDescent(int style = 0) const;
  int GetLineSpacing(int style = 0) const;
};

}  // namespace quelvo

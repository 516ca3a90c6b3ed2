#pragma once
// The installed fonts, or a private collection of font files and memory fonts. Only a
// private collection made here is ever deleted; the installed one belongs to GDI+.
#include "gfx/GpObject.h"

namespace quelvo {

class GpFontFamily;

class GpFontCollection : public GpObject {
 public:
  GpFontCollection();

  void FreeNative() noexcept;
  gdip::GpFontCollection* GetHandle() const noexcept { return gfx_detail::Native<gdip::GpFontCollection>(*this); }
  // Takes a collection as the installed kind (never deleted).
  void SetHandle(gdip::GpFontCollection* collection) noexcept;

  bool CreateInstalled();
  bool CreatePrivate();
  bool AddFontFile(WideView fileName);
  bool AddFontFile(TextView fileName);
  bool AddMemoryFont(const Bytes& data);
  int GetFamilyCount() const;
  // Rebuilds the array with one family per font family in the collection (each its own
  // clone); answers how many GDI+ reported, 0 (array untouched) for none.
  int GetFamilies(std::vector<GpFontFamily>& families) const;
  bool IsPrivate() const noexcept { return GetCell(1) != 0; }
};

}  // namespace quelvo

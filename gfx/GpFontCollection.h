#pragma once
// The installed fonts, or a private collection of font files and memory fonts. Only a
// private collection made here is ever deleted; the installed one belongs to GDI+.
#include "gfx/GpObject.h"

namespace quelvo {

class GpFontFamily;

namespace gfx_detail {
// Deletes a private collection (cell 1 set); forgets the installed one.
void FreeCollectionCells(GpHolder& holder) noexcept;
}  // namespace gfx_detail

// SetHandle takes a collection as the installed kind (never deleted).
class GpFontCollection : public GpHandle<gdip::GpFontCollection, &gfx_detail::FreeCollectionCells> {
 public:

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

/*
 * Wraps a GDI+ font collection and lists its families. Cell 0 holds the collection and cell 1
 * marks a private one; that mark decides both whether fonts may be added and whether the
 * collection is deleted.
 */
#include "gfx/GpFontCollection.h"

#include "gfx/GpFontFamily.h"
#include "text/Encoding.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;
using gfx_detail::WideZ;

namespace gfx_detail {
// Only a private collection made here is deleted; the installed one is GDI+'s.
void FreeCollectionCells(GpHolder& holder) noexcept {
  auto* c = reinterpret_cast<gdip::GpFontCollection*>(holder[0]);
  // Read before the cells are cleared, since the mark is still needed for the choice below.
  const bool own = holder[1] != 0;
  holder[0] = 0;
  holder[1] = 0;
  if (!c) return;
  if (own) GdipDeletePrivateFontCollection(&c);
  NoteNativeFreed();
}
}  // namespace gfx_detail

bool GpFontCollection::CreateInstalled() { return ResetWith(&GdipNewInstalledFontCollection); }

bool GpFontCollection::CreatePrivate() {
  const bool ok = ResetWith(&GdipNewPrivateFontCollection);
  // Without this mark the new collection would refuse fonts and not be deleted.
  if (ok) SetCell(1, 1);
  return ok;
}

bool GpFontCollection::AddFontFile(WideView fileName) {
  std::wstring n = WideZ(fileName);
  return IsPrivate() && Ok(GdipPrivateAddFontFile(GetHandle(), n.c_str()));
}

bool GpFontCollection::AddFontFile(TextView fileName) {
  std::u16string w = AnsiToWide(fileName);
  return AddFontFile(WideView(w));
}

bool GpFontCollection::AddMemoryFont(const Bytes& data) {
  return IsPrivate() && !data.empty() &&
         Ok(GdipPrivateAddMemoryFont(GetHandle(), data.data(), static_cast<INT>(data.size())));
}

int GpFontCollection::GetFamilyCount() const {
  INT n = 0;
  return Ok(GdipGetFontCollectionFamilyCount(GetHandle(), &n)) ? n : 0;
}

int GpFontCollection::GetFamilies(std::vector<GpFontFamily>& families) const {
  const int n = GetFamilyCount();
  if (n <= 0) return 0;
  // Clearing first gives fresh, empty elements instead of reusing the caller's old ones.
  families.clear();
  families.resize(n);
  std::vector<gdip::GpFontFamily*> native(n, nullptr);
  INT found = 0;
  if (!Ok(GdipGetFontCollectionFamilyList(GetHandle(), n, native.data(), &found))) return found;
  for (int i = 0; i < n && i < found; ++i) {
    gdip::GpFontFamily* clone = nullptr;
    // Each element owns its clone. One whose clone fails stays empty but still counts in the
    // answer.
    if (native[i] && Ok(GdipCloneFontFamily(native[i], &clone))) families[i].SetHandle(clone);
  }
  return found;
}

}  // namespace quelvo

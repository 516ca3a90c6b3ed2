#pragma once
// One icon or cursor handle, shared by copies and destroyed once (as an icon or as a
// cursor, whichever it is), loaded from files, file bytes, resources and images, and
// turned into 32-bit GDI or GDI+ bitmaps with its alpha channel.
#include "gfx/GpObject.h"
#include "runtime/WinHandles.h"

namespace quelvo {

class GpImage;
class GpBitmap;

namespace gfx_detail {
// Destroys the icon or cursor in cell 0 as what it is.
void FreeIconCell(GpHolder& holder) noexcept;
}  // namespace gfx_detail

class GpIcon : public GpHandle<HICON__, &gfx_detail::FreeIconCell> {
 public:
  // Image index of an .ico/.cur file held in memory; desired size 0 x 0 is the system's
  // default. False, without reading outside the bytes, for a directory that lies.
  bool LoadFromFileData(const Bytes& data, int index = 0, int width = 0, int height = 0);
  bool LoadFromFile(WideView fileName, bool cursor = false, int width = 0, int height = 0);
  bool LoadFromFile(TextView fileName, bool cursor = false, int width = 0, int height = 0);
  bool FromImage(const GpImage& image);
  bool LoadSystemCursor(LPCWSTR id);
  bool LoadCursorResource(LPCWSTR nameOrId);
  bool LoadSystemIcon(LPCWSTR id);
  bool LoadIconResource(LPCWSTR nameOrId);
  GpIcon Clone() const;
  // A CopyIcon copy owned by the caller.
  HICON Copy() const;
  int GetWidth() const;
  // The mask's height: twice the icon's for a monochrome icon.
  int GetHeight() const;
  GpPointI GetHotspot() const;
  bool IsIcon() const;
  // A 32-bit bottom-up DIB section with the icon drawn into it, owned by the caller, or
  // 0. Without a size the mask's size is used and written into *usedSize.
  HBITMAP ToHBITMAP(std::optional<GpSizeI> size = {}, GpSizeI* usedSize = nullptr) const;
  // The icon drawn at the size (the mask's when none), alpha kept, colours straight.
  GpBitmap ToBitmap(std::optional<GpSizeI> size = {}, GpSizeI* usedSize = nullptr) const;
  bool Draw(HDC dc, int x, int y, int width, int height, UINT flags = DI_NORMAL) const;

 private:
  // Owns the icon (after the caller freed the previous one); true when there is one.
  bool Store(HICON icon) noexcept;
  // Frees the present icon, then loads a cursor or an icon from the module (0: the system's).
  bool LoadShared(HINSTANCE module, LPCWSTR id, bool cursor);
};

namespace gfx_detail {
// Destroys an icon or cursor handle as what it is.
void DestroyIconOrCursor(HICON icon) noexcept;
// GetIconInfo, with the two bitmaps it makes owned here: they go with this object.
struct OwnedIconInfo {
  ICONINFO info{};
  UniqueHbitmap color, mask;
  // False (nothing read) for a null icon or one the system does not know.
  bool Read(HICON icon) noexcept;
};
// The size of the icon's mask bitmap (twice the icon's height for a monochrome icon).
bool IconMaskSize(HICON icon, GpSizeI& size);
// Draws the icon into a new 32-bit bottom-up DIB section of the size; 0 on failure. The
// pixels are premultiplied by their alpha, as DrawIconEx blends them.
HBITMAP IconToDib(HICON icon, int width, int height, void** bits);
// A new 32-bit ARGB bitmap (straight, not premultiplied, colours) of the icon at the size,
// alpha as drawn; the caller owns it. Null on failure.
gdip::GpBitmap* IconToArgbBitmap(HICON icon, int width, int height);
}  // namespace gfx_detail

}  // namespace quelvo

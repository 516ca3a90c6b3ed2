#pragma once
// One icon or cursor handle, shared by copies and destroyed once (as an icon or as a
// cursor, whichever it is), loaded from files, file bytes, resources and images, and
// turned into 32-bit GDI or GDI+ bitmaps with its alpha channel.
#include "gfx/GpObject.h"

namespace quelvo {

class GpImage;
class GpBitmap;

class GpIcon : public GpObject {
 public:
  GpIcon();

  void FreeNative() noexcept;
  HICON GetHandle() const noexcept { return reinterpret_cast<HICON>(GetCell(0)); }
  // Releases the present icon and owns the given one.
  void SetHandle(HICON icon) noexcept;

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
  GpBitmap ToBitmap(std::optional<GpSizeI> size = {}, GpSizeI* usedSize = nullptr) const;
  bool Draw(HDC dc, int x, int y, int width, int height, UINT flags = DI_NORMAL) const;

 private:
  bool Store(HICON icon) noexcept;
};

namespace gfx_detail {
// Destroys an icon or cursor handle as what it is.
void DestroyIconOrCursor(HICON icon) noexcept;
// Draws the icon into a new 32-bit bottom-up DIB section of the size; 0 on failure.
HBITMAP IconToDib(HICON icon, int width, int height, void** bits);
}  // namespace gfx_detail

}  // namespace quelvo

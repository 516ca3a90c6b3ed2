#pragma once
// A drawing surface on a 32-bit off-screen DIB section: draw with every GpGraphics
// operation, then copy the finished picture out in one call (plain, stretched, alpha
// blended, or as a layered window's content).
//
// State lives in the shared holder's cells: 0 native graphics (0 while no buffer exists),
// 1 memory DC, 2 buffer bitmap, 3 width, 4 height, 5 the bitmap selected into the memory
// DC before the buffer's. The holder owns all of them; the last copy's release (or
// FreeNative) frees them. Every creating operation first frees the previous buffer.
// Results are true exactly when the native calls succeeded.
#include "gfx/GpGraphics.h"
#include "runtime/WinHandles.h"

namespace quelvo {

class GpBufferedGraphics : public GpGraphics {
 public:
  GpBufferedGraphics();

  // Frees the graphics, the buffer bitmap and the memory DC, and clears every cell.
  void FreeNative() noexcept override;
  // A buffer of width x height (0 means the screen's width or height) holding a copy of
  // the DC's present content at (0, 0).
  bool FromHDC(HDC dc, int width = 0, int height = 0) override;
  // A screen-compatible buffer of the window's client size; nothing is copied.
  bool FromHWND(HWND window) override;
  // A buffer holding the image, transparent pixels over the background colour (ARGB).
  bool FromImage(const GpImage& image, std::optional<Argb> background = std::nullopt) override;

  // A buffer compatible with dc (the screen when none). False for sizes that are not
  // positive or that GDI refuses; nothing is kept then.
  bool CreateBuffer(int width, int height, HDC dc = nullptr);
  HDC GetMemoryDC() const noexcept { return reinterpret_cast<HDC>(GetCell(1)); }
  HBITMAP GetBufferBitmap() const noexcept { return reinterpret_cast<HBITMAP>(GetCell(2)); }
  int GetBufferWidth() const noexcept { return static_cast<int>(GetCell(3)); }
  int GetBufferHeight() const noexcept { return static_cast<int>(GetCell(4)); }

  // Sizes default to the buffer's, the raster operation to SRCCOPY.
  bool BitBltTo(HDC dc, int x, int y, std::optional<int> width = {}, std::optional<int> height = {}, int srcX = 0,
                int srcY = 0, std::optional<DWORD> rop = {}) const;
  // Destination sizes default to the buffer's, source sizes to the destination's; sets
  // the destination's stretch mode to HALFTONE first (and leaves it so).
  bool StretchBltTo(HDC dc, int x, int y, std::optional<int> width = {}, std::optional<int> height = {},
                    int srcX = 0, int srcY = 0, std::optional<int> srcWidth = {},
                    std::optional<int> srcHeight = {}, std::optional<DWORD> rop = {}) const;
  // Through the destination graphics' own DC, given back afterwards.
  bool BitBltToGraphics(GpGraphics& target, int x, int y, std::optional<int> width = {},
                        std::optional<int> height = {}, int srcX = 0, int srcY = 0,
                        std::optional<DWORD> rop = {}) const;
  // Per-pixel alpha with a constant alpha on top; every size defaults to the buffer's.
  bool AlphaBlendTo(HDC dc, int x, int y, std::optional<int> width = {}, std::optional<int> height = {},
                    int srcX = 0, int srcY = 0, std::optional<int> srcWidth = {}, std::optional<int> srcHeight = {},
                    std::optional<int> alpha = {}) const;
  bool AlphaBlendToGraphics(GpGraphics& target, int x, int y, std::optional<int> width = {},
                            std::optional<int> height = {}, int srcX = 0, int srcY = 0,
                            std::optional<int> srcWidth = {}, std::optional<int> srcHeight = {},
                            std::optional<int> alpha = {}) const;
  // The buffer as the layered window's content (ULW_ALPHA); the window keeps its position.
  // An empty size takes the buffer's, which is written into it.
  bool UpdateLayered(HWND window, HDC dc, std::optional<SIZE>& size, POINT& source,
                     std::optional<int> alpha = {}) const;

 private:
  // Selects the bitmap into the DC, makes the graphics on it and keeps all of it.
  bool Adopt(UniqueMemoryDc memory, UniqueHbitmap bitmap, int width, int height);
};

}  // namespace quelvo

#pragma once
// A GDI+ bitmap: creation from pixels, files, memory, GDI bitmaps and icons (alpha kept
// where asked), pixel access, cloning of areas and rotation.
#include "gfx/GpImage.h"

namespace quelvo {

class GpGraphics;

using GpBitmapData = gdip::BitmapData;  // width, height, stride, pixel format, first scan line, reserved

class GpBitmap : public GpImage {
 public:
  gdip::GpBitmap* GetBitmap() const noexcept { return gfx_detail::Native<gdip::GpBitmap>(*this); }

  bool CreateFromScan0(int width, int height, int pixelFormat = kPixelFormat32bppARGB);
  bool FromFile(TextView fileName);
  bool FromFile(WideView fileName);
  bool FromMemory(const Bytes& data);
  bool FromGraphics(int width, int height, const GpGraphics& graphics);
  bool FromGdiDib(const BITMAPINFO* info, void* bits);
  // GDI+'s own conversion: the alpha channel is lost.
  bool FromHBITMAP(HBITMAP bitmap, HPALETTE palette = nullptr);
  // 32-bit pixels copied as they are, alpha byte included.
  bool FromHBITMAPWithAlpha(HBITMAP bitmap);
  bool FromHICON(HICON icon);
  // The icon drawn at its mask's size, alpha kept, colours straight (not premultiplied).
  bool FromHICONWithAlpha(HICON icon);
  bool FromResource(WideView name);
  bool FromResource(TextView name);
  bool FromResource(int id);
  GpBitmap CloneArea(const GpRectF& rect, int pixelFormat = kPixelFormat32bppARGB) const;
  // Locks the whole bitmap for reading and writing and writes its bounds into *bounds.
  bool LockBits(GpBitmapData& data, GpRectI* bounds = nullptr, std::optional<int> pixelFormat = {});
  bool LockBitsRect(GpBitmapData& data, const GpRectI& rect, std::optional<int> pixelFormat = {});
  bool UnlockBits(GpBitmapData& data);
  bool SetResolution(float dpiX, float dpiY);
  // A new bitmap holding this one turned by angle degrees about its centre.
  GpBitmap Rotate(float angle, std::optional<Argb> background = {}, std::optional<int> interpolation = {},
                  std::optional<GpSizeF> size = {}) const;
  static void GetRotatedSize(float width, float height, int angle, float& outWidth, float& outHeight);

  // Pixel access without locking (GdipBitmapGetPixel / GdipBitmapSetPixel).
  Argb GetPixel(int x, int y) const;
  bool SetPixel(int x, int y, Argb color);
};

namespace gfx_detail {
// A new 32-bit ARGB bitmap filled from the pixels of a bottom-up 32-bit DIB (rows
// flipped, alpha kept); the caller owns it. Null on failure.
gdip::GpBitmap* BitmapFromBottomUp(const std::uint8_t* bits, int width, int height);
}  // namespace gfx_detail

}  // namespace quelvo

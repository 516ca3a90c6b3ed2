#pragma once
// A GDI+ image loaded from a file or from memory, saved by encoder, converted to GDI
// bitmaps and icons, and blitted to device contexts. Cell 1 holds the stream an image
// loaded from memory reads from for its whole life.
#include "gfx/GpObject.h"

namespace quelvo {

// Format GUID texts as StringFromGUID2 writes them.
namespace gpformat {
inline constexpr TextView kBmp = "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kJpeg = "{B96B3CAE-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kGif = "{B96B3CB0-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kTiff = "{B96B3CB1-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kPng = "{B96B3CAF-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kIcon = "{B96B3CB5-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kMemoryBmp = "{B96B3CAA-0728-11D3-9D7B-0000F81EF32E}";
inline constexpr TextView kFrameDimensionPage = "{7462DC86-6180-4C7E-8E3F-EE7333A7A483}";
inline constexpr TextView kFrameDimensionTime = "{6AEDBD6D-3FB5-418A-83A6-7F45229DC872}";
}  // namespace gpformat

inline constexpr int kPixelFormat32bppARGB = 0x0026200A;

namespace gfx_detail {
// Disposes the image (cell 0), then releases the stream it read from (cell 1).
void FreeImageCells(GpHolder& holder) noexcept;
// A delete-on-release stream over a zero-initialised moveable global block holding a
// copy of the bytes (a zero-filled block when data is null); 0 on failure.
IStream* StreamFromBytes(const void* data, std::size_t length);
// The header of a 32-bit BI_RGB DIB (a negative height is top-down).
BITMAPINFO Dib32Info(int width, int height);
// An icon of the image's pixels: straight ARGB in a 32-bit colour bitmap, and a mask that
// is transparent where alpha is 0; the caller owns it. 0 when the image is not a bitmap.
HICON IconFromImage(gdip::GpImage* image);
}  // namespace gfx_detail

// FreeNative disposes the image and releases the stream it was loaded from.
class GpImage : public GpHandle<gdip::GpImage, &gfx_detail::FreeImageCells> {
 public:
  GpImage() = default;

  bool LoadFromFile(WideView fileName);
  bool LoadFromFile(TextView fileName);
  bool LoadFromMemory(const Bytes& data);
  bool LoadFromPointer(const void* address, std::size_t length);
  GpImage Clone() const;
  Text GetRawFormat() const;
  int GetPixelFormat() const;
  // Bytes in the format named by its GUID text (empty: the image's own); empty when no
  // encoder has exactly that format text.
  Bytes SaveToMemory(TextView formatGuid = {}) const;
  GpSizeF GetDimension() const;
  GpRectF GetBounds(int* unit = nullptr) const;
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  float GetHorizontalResolution() const;
  float GetVerticalResolution() const;
  bool GetThumbnail(unsigned width, unsigned height, GpImage& target) const;
  unsigned GetFrameCount(TextView dimensionGuid) const;
  bool SelectActiveFrame(TextView dimensionGuid, unsigned index);
  // The caller owns the answered bitmap or icon. The icon keeps the pixels' colours and
  // alpha as they are (not premultiplied).
  HBITMAP CreateHBITMAP(Argb background = 0) const;
  HICON CreateHICON() const;
  bool BitBltTo(HDC dc, int x, int y, int width, int height, int srcX, int srcY, DWORD rop = SRCCOPY,
                Argb background = 0) const;
  bool AlphaBlendTo(HDC dc, int x, int y, int width, int height, int srcX, int srcY,
                    std::optional<int> srcWidth = {}, std::optional<int> srcHeight = {}, int alpha = 255,
                    Argb background = 0) const;

 protected:
  explicit GpImage(GpHolder::DisposeFn dispose) : GpHandle(dispose) {}
  // Stores an image together with the stream it reads from (either may be 0).
  void StoreImage(gdip::GpImage* image, IStream* stream) noexcept;
  // Frees the present image, then loads one with load from a stream over a copy of the
  // bytes; the stream stays with the image for its whole life. False (empty) on failure.
  template <class Made>
  bool LoadThroughStream(const void* data, std::size_t length, gdip::GpStatus(WINGDIPAPI* load)(IStream*, Made**)) {
    FreeNative();
    IStream* stream = gfx_detail::StreamFromBytes(data, length);
    if (!stream) return false;
    Made* image = nullptr;
    if (!gfx_detail::Ok(load(stream, &image)) || !image) {
      stream->Release();
      return false;
    }
    StoreImage(image, stream);
    return true;
  }
};

namespace gfx_detail {
Bytes BytesFromStream(IStream* stream);
Text GuidToText(const GUID& guid);
bool TextToGuid(TextView text, GUID& guid);
}  // namespace gfx_detail

}  // namespace quelvo

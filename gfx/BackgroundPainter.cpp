/*
 * Paints a window's client area from a colour and an optional image. PaintWindowBackground fills
 * an off-screen buffer with the colour, lets DrawPlaced lay the image over it, then copies the
 * result to the window in one blit, so the bare colour never flashes before the image. Image
 * problems are not reported; they leave just the colour.
 */
#include "gfx/BackgroundPainter.h"

#include "gfx/GpBufferedGraphics.h"
#include "gfx/GpImage.h"
#include "runtime/UniqueHandle.h"

namespace quelvo {
using namespace gdip::DllExports;

namespace {

// Drops the status GdipDeleteBrush returns, to give UniqueHandle a deleter that returns nothing.
void DeleteBrush(gdip::GpBrush* brush) noexcept { GdipDeleteBrush(brush); }
using UniqueGpBrush = UniqueHandle<gdip::GpBrush*, &DeleteBrush>;

constexpr int kUnitPixel = 2;

void DrawPlaced(GpBufferedGraphics& buffer, const GpImage& image, int placement, int width, int height) {
  const float iw = static_cast<float>(image.GetWidth()), ih = static_cast<float>(image.GetHeight());
  switch (placement) {
    case kPlaceTile: {
      gdip::GpTexture* texture = nullptr;
      if (GdipCreateTexture(image.GetHandle(), gdip::WrapModeTile, &texture) != gdip::Ok) return;
      // Owns the texture from here on, so it is released when the case returns.
      UniqueGpBrush brush(texture);
      GdipFillRectangleI(buffer.GetHandle(), brush.get(), 0, 0, width, height);
      return;
    }
    case kPlaceNatural:
      // Nearest neighbour with a half-pixel offset maps source pixels one to one, without
      // blending. Passing the pixel size for both rectangles keeps the image's own resolution from
      // scaling it.
      buffer.SetInterpolationMode(gdip::InterpolationModeNearestNeighbor);
      buffer.SetPixelOffsetMode(gdip::PixelOffsetModeHalf);
      buffer.DrawImageRectRect(image, 0, 0, iw, ih, 0, 0, iw, ih, kUnitPixel);
      return;
    case kPlaceStretch:
    case kPlaceFit:
      buffer.SetSmoothingMode(gdip::SmoothingModeHighQuality);
      buffer.SetInterpolationMode(gdip::InterpolationModeHighQualityBilinear);
      buffer.SetPixelOffsetMode(gdip::PixelOffsetModeHalf);
      if (placement == kPlaceStretch)
        buffer.DrawImageStretched(image, 0, 0, static_cast<float>(width), static_cast<float>(height), kUnitPixel);
      else
        buffer.DrawImageFit(image, 0, 0, width, height, kUnitPixel);
      return;
    default:
      return;  // an unknown placement shows the colour only
  }
}

}  // namespace

// Returns false only if the source has neither image nor colour; a buffer that cannot be created
// still gives true.
bool PaintWindowBackground(const BackgroundSource& source, HWND window, HDC dc) {
  if (!source.hasImage && !source.hasColor) return false;
  RECT client{};
  GetClientRect(window, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  GpBufferedGraphics buffer;
  if (!buffer.CreateBuffer(width, height, dc)) return true;
  // A colour value of 0 selects the system button face, which also serves a source with just an
  // image. Opaque black is 0xFF000000, so it is not mistaken for unset.
  buffer.Clear(source.color ? source.color : ToArgb(GetSysColor(COLOR_BTNFACE)));
  GpImage image;
  if (source.image && image.AttachHolder(source.image) && image.GetHandle())
    DrawPlaced(buffer, image, source.placement, width, height);
  buffer.BitBltTo(dc, client.left, client.top, width, height, 0, 0, SRCCOPY);
  return true;
}

}  // namespace quelvo

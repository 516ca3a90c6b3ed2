/*
 * Builds an off-screen picture and copies it onto device contexts, other graphics and layered
 * windows. Creating operations free the old buffer, make a memory DC and a 32-bit bitmap, and pass
 * both to Adopt, which ties a GDI+ graphics to them and fills the holder's cells. Copying
 * operations read the DC and sizes back from those cells and answer false without a DC. A creating
 * call must therefore have succeeded before anything is copied out.
 */
#include "gfx/GpBufferedGraphics.h"

#include <utility>

#include "gfx/GpImage.h"

namespace quelvo {
using namespace gdip::DllExports;
using gfx_detail::Ok;

namespace {

// The header's accessors use the numbers 1 to 4 directly, so a change of order here must be made
// there too.
enum Cell { kGraphics = 0, kMemoryDc = 1, kBitmap = 2, kWidth = 3, kHeight = 4, kPrevious = 5 };

// The graphics goes first: it may still write to its DC while being deleted.
void FreeBuffer(GpHolder& holder) noexcept {
  // The graphics cell doubles as the sign that a buffer exists: when it is 0, nothing else is
  // looked at, so a second call does nothing.
  auto* graphics = reinterpret_cast<gdip::GpGraphics*>(holder[kGraphics]);
  if (!graphics) return;
  auto dc = reinterpret_cast<HDC>(holder[kMemoryDc]);
  GdipDeleteGraphics(graphics);
  gfx_detail::NoteNativeFreed();
  // GDI does not delete a bitmap that is still selected into a DC, so the former bitmap goes back
  // in before the buffer's is deleted.
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(holder[kPrevious]));
  DeleteObject(reinterpret_cast<HGDIOBJ>(holder[kBitmap]));
  DeleteDC(dc);
  for (int i = 0; i < GpHolder::kCellCount; ++i) holder[i] = 0;
}

// AC_SRC_ALPHA expects colours already multiplied by their alpha. The constant alpha scales that
// again: a pixel of alpha 200 blended with 128 counts as about 200 * 128 / 255 = 100. Values
// belong in 0 to 255; the cast keeps the low eight bits, so 256 would become 0.
BLENDFUNCTION Blend(std::optional<int> alpha) {
  return {AC_SRC_OVER, 0, static_cast<BYTE>(alpha.value_or(255)), AC_SRC_ALPHA};
}

}  // namespace

// Replaces the base class's plain deletion of the graphics, which would leave the DC and the
// bitmap behind.
GpBufferedGraphics::GpBufferedGraphics() : GpGraphics(&gfx_detail::DisposeWith<FreeBuffer>) {}

// Acts on the shared holder itself, so copies of this object lose the buffer as well.
void GpBufferedGraphics::FreeNative() noexcept { FreeBuffer(*holder_); }

// Owns both handles from the start, so each early return frees them. They are released into the
// cells only once the graphics exists.
bool GpBufferedGraphics::Adopt(UniqueMemoryDc memory, UniqueHbitmap bitmap, int width, int height) {
  HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
  if (!previous || previous == HGDI_ERROR) return false;
  gdip::GpGraphics* graphics = nullptr;
  if (!Ok(GdipCreateFromHDC(memory.get(), &graphics))) {
    // Takes the bitmap out of the DC again so that both can be deleted when the parameters are
    // destroyed.
    SelectObject(memory.get(), previous);
    return false;
  }
  StoreNative(graphics);
  SetCell(reinterpret_cast<GpHolder::Cell>(memory.release()), kMemoryDc);
  SetCell(reinterpret_cast<GpHolder::Cell>(bitmap.release()), kBitmap);
  SetCell(static_cast<GpHolder::Cell>(width), kWidth);
  SetCell(static_cast<GpHolder::Cell>(height), kHeight);
  SetCell(reinterpret_cast<GpHolder::Cell>(previous), kPrevious);
  return true;
}

bool GpBufferedGraphics::CreateBuffer(int width, int height, HDC dc) {
  // Runs before the size check, so even a refused size leaves the object without its old buffer.
  FreeNative();
  if (width <= 0 || height <= 0) return false;
  UniqueMemoryDc memory(CreateCompatibleDC(dc));
  if (!memory) return false;
  BITMAPINFO info = gfx_detail::Dib32Info(width, height);
  void* bits = nullptr;
  // A new memory DC holds a monochrome bitmap, so a bitmap merely compatible with it would be
  // monochrome too; the DIB section fixes the format at 32 bits whatever the screen uses.
  UniqueHbitmap bitmap(CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return false;
  return Adopt(std::move(memory), std::move(bitmap), width, height);
}

bool GpBufferedGraphics::FromHDC(HDC dc, int width, int height) {
  // Only 0 is replaced by the screen's size; a negative size reaches CreateBuffer and is refused
  // there.
  if (width == 0) width = GetSystemMetrics(SM_CXSCREEN);
  if (height == 0) height = GetSystemMetrics(SM_CYSCREEN);
  if (!CreateBuffer(width, height, dc)) return false;
  BitBlt(GetMemoryDC(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
  return true;
}

bool GpBufferedGraphics::FromHWND(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client)) {
    FreeNative();
    return false;
  }
  return CreateBuffer(client.right - client.left, client.bottom - client.top);
}

bool GpBufferedGraphics::FromImage(const GpImage& image, std::optional<Argb> background) {
  FreeNative();
  auto* native = reinterpret_cast<gdip::GpBitmap*>(image.GetHandle());
  if (!native) return false;
  HBITMAP made = nullptr;
  // Without a background the colour is 0, transparent black.
  if (!Ok(GdipCreateHBITMAPFromBitmap(native, &made, background.value_or(0)))) return false;
  UniqueHbitmap bitmap(made);
  UniqueMemoryDc memory(CreateCompatibleDC(nullptr));
  if (!memory) return false;
  return Adopt(std::move(memory), std::move(bitmap), static_cast<int>(image.GetWidth()),
               static_cast<int>(image.GetHeight()));
}

bool GpBufferedGraphics::BitBltTo(HDC dc, int x, int y, std::optional<int> width, std::optional<int> height,
                                  int srcX, int srcY, std::optional<DWORD> rop) const {
  if (!GetMemoryDC()) return false;
  return BitBlt(dc, x, y, width.value_or(GetBufferWidth()), height.value_or(GetBufferHeight()), GetMemoryDC(), srcX,
                srcY, rop.value_or(SRCCOPY)) != 0;
}

bool GpBufferedGraphics::StretchBltTo(HDC dc, int x, int y, std::optional<int> width, std::optional<int> height,
                                      int srcX, int srcY, std::optional<int> srcWidth,
                                      std::optional<int> srcHeight, std::optional<DWORD> rop) const {
  if (!GetMemoryDC()) return false;
  const int w = width.value_or(GetBufferWidth()), h = height.value_or(GetBufferHeight());
  // Changes the mode only when it differs.
  if (GetStretchBltMode(dc) != HALFTONE) SetStretchBltMode(dc, HALFTONE);
  return StretchBlt(dc, x, y, w, h, GetMemoryDC(), srcX, srcY, srcWidth.value_or(w), srcHeight.value_or(h),
                    rop.value_or(SRCCOPY)) != 0;
}

bool GpBufferedGraphics::BitBltToGraphics(GpGraphics& target, int x, int y, std::optional<int> width,
                                          std::optional<int> height, int srcX, int srcY,
                                          std::optional<DWORD> rop) const {
  HDC dc = target.GetDC();
  if (!dc) return false;
  // The result is kept in a variable so that the DC goes back to the target whether or not the
  // copy worked.
  const bool ok = BitBltTo(dc, x, y, width, height, srcX, srcY, rop);
  target.ReleaseDC(dc);
  return ok;
}

bool GpBufferedGraphics::AlphaBlendTo(HDC dc, int x, int y, std::optional<int> width, std::optional<int> height,
                                      int srcX, int srcY, std::optional<int> srcWidth,
                                      std::optional<int> srcHeight, std::optional<int> alpha) const {
  if (!GetMemoryDC()) return false;
  // Source and destination default separately: for a 200 x 100 buffer, a width of 400 alone
  // stretches the picture to twice its width.
  const int bw = GetBufferWidth(), bh = GetBufferHeight();
  return AlphaBlend(dc, x, y, width.value_or(bw), height.value_or(bh), GetMemoryDC(), srcX, srcY,
                    srcWidth.value_or(bw), srcHeight.value_or(bh), Blend(alpha)) != 0;
}

bool GpBufferedGraphics::AlphaBlendToGraphics(GpGraphics& target, int x, int y, std::optional<int> width,
                                              std::optional<int> height, int srcX, int srcY,
                                              std::optional<int> srcWidth, std::optional<int> srcHeight,
                                              std::optional<int> alpha) const {
  HDC dc = target.GetDC();
  if (!dc) return false;
  const bool ok = AlphaBlendTo(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, alpha);
  target.ReleaseDC(dc);
  return ok;
}

bool GpBufferedGraphics::UpdateLayered(HWND window, HDC dc, std::optional<SIZE>& size, POINT& source,
                                       std::optional<int> alpha) const {
  if (!GetMemoryDC()) return false;
  // Must come before the call below, which dereferences the optional.
  if (!size) size = SIZE{GetBufferWidth(), GetBufferHeight()};
  BLENDFUNCTION blend = Blend(alpha);
  return UpdateLayeredWindow(window, dc, nullptr, &*size, GetMemoryDC(), &source, 0, &blend, ULW_ALPHA) != 0;
}

}  // namespace quelvo

#include "ui/WindowShape.h"

#include "gfx/BackgroundPainter.h"
#include "gfx/GpGraphics.h"
#include "runtime/WinHandles.h"
#include "ui/WindowBackground.h"

namespace quelvo::shape {
namespace {

// Hands the region to the window manager, which owns it only when the call succeeds.
bool GiveRegion(HWND window, UniqueHrgn region) {
  if (!region || !IsWindow(window)) return false;
  if (!SetWindowRgn(window, region.get(), TRUE)) return false;
  (void)region.release();
  return true;
}

}  // namespace

bool SetRegion(qvWindowBase& window, const GpRegion& region) {
  HWND handle = window.GetHwnd();
  if (!IsWindow(handle) || !region.GetHandle()) return false;
  const GpGraphics noTransform;  // no native graphics: region units are window pixels
  return GiveRegion(handle, UniqueHrgn(region.GetHRGN(noTransform)));
}

bool FromImage(qvWindowBase& window, const GpBitmap& bitmap, std::optional<Argb> transparent) {
  HWND handle = window.GetHwnd();
  if (!IsWindow(handle) || !bitmap.GetHandle()) return false;
  if (!GiveRegion(handle, UniqueHrgn(RegionFromBitmap(bitmap, transparent)))) return false;
  background::SetImage(window, bitmap);
  background::Placement(window, kPlaceNatural);
  return true;
}

bool RoundCorners(qvWindowBase& window, int diameter) {
  HWND handle = window.GetHwnd();
  RECT r{};
  if (!IsWindow(handle) || !GetWindowRect(handle, &r)) return false;
  const int width = r.right - r.left, height = r.bottom - r.top;
  // Without rounding, a plain rectangle of the whole window (the round-rectangle call
  // leaves out the last column and row).
  HRGN region = diameter < 2 ? CreateRectRgn(0, 0, width, height)
                             : CreateRoundRectRgn(0, 0, width, height, diameter, diameter);
  return GiveRegion(handle, UniqueHrgn(region));
}

}  // namespace quelvo::shape

#pragma once
// The flicker-free erase-background painter of top-level windows: the background colour,
// then the background image placed by mode, drawn into an off-screen buffer of the client
// size and copied to the DC in one BitBlt at the client origin.
#include "gfx/GpObject.h"

namespace quelvo {

// What a window's properties say about its background.
struct BackgroundSource {
  bool hasImage = false;      // an image property exists (its value may still be 0)
  bool hasColor = false;      // a colour property exists
  GpHolder* image = nullptr;  // shared holder of a GpImage, or 0; borrowed, not released
  Argb color = 0;             // 0: the system button-face colour
  int placement = 0;          // 0 tile, 1 natural size, 2 stretch, 3 fit; other: no image
};

enum BackgroundPlacement : int { kPlaceTile = 0, kPlaceNatural = 1, kPlaceStretch = 2, kPlaceFit = 3 };

// False (nothing drawn, default erasing should run) when neither an image nor a colour
// property exists; otherwise true, also when nothing could be drawn (zero-sized client
// area, window gone): the background is then left unpainted rather than erased.
bool PaintWindowBackground(const BackgroundSource& source, HWND window, HDC dc);

}  // namespace quelvo

#pragma once
// Window shapes: a region given to the window manager (which owns it from then on), a
// shape cut from a bitmap's non-transparent pixels, and rounded corners. Each answers
// whether SetWindowRgn succeeded; on failure the window keeps its shape.
#include <optional>

#include "gfx/GpBitmap.h"
#include "gfx/GpRegion.h"
#include "ui/qvWindowBase.h"

namespace quelvo::shape {

// The GDI+ region in window coordinates; false for an empty region object.
bool SetRegion(qvWindowBase& window, const GpRegion& region);
// Each row's runs of pixels that differ from the transparent colour (a whole 0xAARRGGBB
// value; by default each row's first pixel) become the shape; the bitmap then becomes the
// background image at natural size, so it is painted under the shape. False (nothing
// changed) for an empty or fully transparent bitmap or a window that is gone.
bool FromImage(qvWindowBase& window, const GpBitmap& bitmap, std::optional<Argb> transparent = std::nullopt);
// CreateRoundRectRgn over the whole window rectangle; 0 gives a plain rectangle.
bool RoundCorners(qvWindowBase& window, int diameter);

}  // namespace quelvo::shape

#pragma once
// A top-level window's background: the colour ("BackColor", stored as ARGB, 0 = button
// face), the image ("pBackImage", a counted reference to the shared holder of a GpImage,
// owned by the property) and its placement ("ShowImageType" 0 tile, 1 natural, 2 stretch,
// 3 fit), and the erase-background painter that reads them. Setters invalidate the window.
#include <optional>

#include "gfx/BackgroundPainter.h"
#include "gfx/GpImage.h"
#include "ui/qvWindowBase.h"

namespace quelvo::background {

// Paints at WM_ERASEBKGND; true when it painted (answer the message with 1), false when the
// window has neither an image nor a colour property (default erasing runs).
bool Paint(WindowRecord* record, HWND window, HDC dc);
bool Paint(const qvWindowBase& window, HWND handle, HDC dc);

// Shares the image (the property holds one reference; the previous one is released). An
// empty image object clears the image. False without a record.
bool SetImage(qvWindowBase& window, const GpImage& image);
// A new image object sharing the stored image (empty when there is none).
GpImage GetImage(const qvWindowBase& window);
// The image from encoded bytes; false (nothing changed) when they do not decode.
bool SetImageBytes(qvWindowBase& window, const Bytes& bytes);
// The stored image encoded in its own format (PNG for a bitmap made in memory); empty
// when there is none.
Bytes GetImageBytes(const qvWindowBase& window);

// Without a value the current placement; with one stores it, invalidates and answers the
// previous one.
int Placement(qvWindowBase& window, std::optional<int> placement = std::nullopt);
// Windows colours 0x00BBGGRR in and out (stored as ARGB with alpha 255); same get/set form.
COLORREF Color(qvWindowBase& window, std::optional<COLORREF> color = std::nullopt);

// Releases the image reference and sets the property to 0 (top-level clean-up).
void Release(WindowRecord* record);

}  // namespace quelvo::background

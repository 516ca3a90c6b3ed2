#pragma once
// Window-wrapper forms of the graphics and menu operations that take a window: each one
// calls the handle form with the wrapper's window and answers what it answers. A wrapper
// without a window (never created, or destroyed) gets false from the surface, layered,
// system-menu and menu-bar forms and changes nothing: the handle forms would take a null
// handle as the screen (a surface on the whole desktop) or answer what the system answers
// for it. The item geometry and pop-up forms pass the handle on as it is.
#include <windows.h>

#include <optional>

#include "gfx/GpBufferedGraphics.h"
#include "gfx/GpGraphics.h"
#include "gfx/qvMenu.h"
#include "ui/qvWindowBase.h"

namespace quelvo {

// A drawing surface on the window's client area (GdipCreateFromHWND).
inline bool FromWindow(GpGraphics& graphics, const qvWindowBase& window) {
  return window.GetHwnd() && graphics.FromHWND(window.GetHwnd());
}
// A screen-compatible buffer of the window's client size; the window's content is not copied.
inline bool FromWindow(GpBufferedGraphics& buffer, const qvWindowBase& window) {
  return window.GetHwnd() && buffer.FromHWND(window.GetHwnd());
}
// The buffer as the content of the layered window; an empty size takes the buffer's.
inline bool UpdateLayered(const GpBufferedGraphics& buffer, const qvWindowBase& window, HDC dc,
                          std::optional<SIZE>& size, POINT& source, std::optional<int> alpha = {}) {
  return window.GetHwnd() && buffer.UpdateLayered(window.GetHwnd(), dc, size, source, alpha);
}

// The window's system menu, its reset, and the menu bar.
inline bool FromSystemMenu(qvMenu& menu, const qvWindowBase& window) {
  return window.GetHwnd() && menu.FromSystemMenu(window.GetHwnd());
}
inline bool ResetSystemMenu(const qvWindowBase& window) {
  return window.GetHwnd() && qvMenu::ResetSystemMenu(window.GetHwnd());
}
inline bool AttachToWindow(qvMenu& menu, const qvWindowBase& window) {
  return window.GetHwnd() && menu.AttachToWindow(window.GetHwnd());
}
// The pop-up menu at a screen point, owned by the window (brought to the foreground first).
inline int TrackPopup(qvMenu& menu, int x, int y, const qvWindowBase& owner, UINT flags = 0) {
  return menu.TrackPopup(x, y, owner.GetHwnd(), flags);
}
// An item's screen rectangle and the item at a screen point, for the window's menu.
inline RECT GetItemRect(const qvMenu& menu, const qvWindowBase& window, int position) {
  return menu.GetItemRect(window.GetHwnd(), position);
}
inline int ItemFromPoint(const qvMenu& menu, const qvWindowBase& window, int x, int y) {
  return menu.ItemFromPoint(window.GetHwnd(), x, y);
}

}  // namespace quelvo

#pragma once
// The owned and borrowed Win32 handles that the window and graphics code share: one
// alias per kind on UniqueHandle, and guards for the pairs that borrow and give back.
#ifdef _WIN32
#include <windows.h>

#include "runtime/UniqueHandle.h"

namespace quelvo {

namespace win_detail {
template <class H>
inline void DeleteGdiObject(H h) noexcept { ::DeleteObject(h); }
inline void DeleteDc(HDC h) noexcept { ::DeleteDC(h); }
inline void DestroyIconHandle(HICON h) noexcept { ::DestroyIcon(h); }
inline void DestroyWindowHandle(HWND h) noexcept { ::DestroyWindow(h); }
inline void DestroyMenuHandle(HMENU h) noexcept { ::DestroyMenu(h); }
inline void CloseKernelHandle(HANDLE h) noexcept { ::CloseHandle(h); }
}  // namespace win_detail

template <class H>
using UniqueGdiObject = UniqueHandle<H, &win_detail::DeleteGdiObject<H>>;
using UniqueHbitmap = UniqueGdiObject<HBITMAP>;
using UniqueHbrush = UniqueGdiObject<HBRUSH>;
using UniqueHfont = UniqueGdiObject<HFONT>;
using UniqueHrgn = UniqueGdiObject<HRGN>;
using UniqueHpen = UniqueGdiObject<HPEN>;
using UniqueMemoryDc = UniqueHandle<HDC, &win_detail::DeleteDc>;  // CreateCompatibleDC
using UniqueHicon = UniqueHandle<HICON, &win_detail::DestroyIconHandle>;
using UniqueHwnd = UniqueHandle<HWND, &win_detail::DestroyWindowHandle>;
using UniqueHmenu = UniqueHandle<HMENU, &win_detail::DestroyMenuHandle>;
using UniqueKernelHandle = UniqueHandle<HANDLE, &win_detail::CloseKernelHandle>;

// A window's (or, for null, the screen's) device context, given back when the scope ends.
class WindowDc {
 public:
  explicit WindowDc(HWND window = nullptr) noexcept : window_(window), dc_(::GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// Selects an object into a DC and puts the previous one back when the scope ends.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object) noexcept : dc_(dc), old_(dc && object ? ::SelectObject(dc, object) : nullptr) {}
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;
  ~SelectGuard() {
    if (old_ && old_ != HGDI_ERROR) ::SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// BeginPaint/EndPaint as one scope.
class PaintScope {
 public:
  explicit PaintScope(HWND window) noexcept : window_(window), dc_(::BeginPaint(window, &ps_)) {}
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope() { ::EndPaint(window_, &ps_); }
  HDC dc() const noexcept { return dc_; }
  const PAINTSTRUCT& info() const noexcept { return ps_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

}  // namespace quelvo
#endif

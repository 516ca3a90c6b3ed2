#pragma once
// Window-base tests: a window class whose procedure binds the record given at creation
// (as the framework's own classes do), a wrapper class with a small top-level-like stage
// (background painting at WM_ERASEBKGND, background and tray clean-up), and pixel capture
// of a window's client area from its DC.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "runtime/WinHandles.h"
#include "ui/MessageDispatch.h"
#include "ui/PropNames.h"
#include "ui/TrayIcon.h"
#include "ui/WindowBackground.h"
#include "ui/WindowRegistry.h"
#include "ui/qvWindowBase.h"
#include "UiTestSupport.h"

namespace quelvo::test {

inline LRESULT CALLBACK BindingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (auto* record = static_cast<WindowRecord*>(create->lpCreateParams)) {
      record->Set(props::kHWnd, reinterpret_cast<std::intptr_t>(window));
      WindowRegistry::Add(window, record);
    }
  }
  if (WindowRecord* record = WindowRegistry::Find(window)) {
    int handled = 0;
    LRESULT result = RunMessageHandler(record, window, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

inline const wchar_t* BindingClass() {
  static bool registered = [] {
    WindowRegistry::Create();
    return RegisterTestClass(L"QvBaseTest", &BindingProc, CS_HREDRAW | CS_VREDRAW,
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  }();
  (void)registered;
  return L"QvBaseTest";
}

class TestWindow : public qvWindowBase {
 public:
  TestWindow() {
    BindingClass();
    InstallStages(&Stage, nullptr, &Destroy);
  }

  // A visible popup (or, with a parent, a child) at the given place.
  bool Make(POINT position = {60, 60}, SIZE size = {300, 200}, HWND parent = nullptr,
            DWORD style = WS_POPUP | WS_VISIBLE, DWORD exStyle = 0) {
    if (parent) style = (style & ~static_cast<DWORD>(WS_POPUP)) | WS_CHILD;
    return CreateNative(parent, u"base test", position, size, 0, style, exStyle, u"QvBaseTest");
  }

  static void Destroy(WindowRecord* record) {
    background::Release(record);
    tray::Release(record);
    BaseDestroyHandler(record);
  }
  static LRESULT Stage(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       int* handled) {
    if (message == WM_NCDESTROY) {
      background::Release(record);
      tray::Release(record);
    } else if (message != 0 && message == tray::TaskbarCreatedMessage(record)) {
      tray::ReAdd(record);
    } else if (message == WM_ERASEBKGND) {
      if (background::Paint(record, window, reinterpret_cast<HDC>(wParam))) {
        *handled = 1;
        return 1;
      }
    }
    return BaseMessageHandler(record, window, message, wParam, lParam, handled);
  }

};

inline void PumpAll() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The client area's pixels as 0x00RRGGBB, top row first, read from the window's DC after
// a real paint (erase included).
struct Capture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

inline Capture CaptureClient(HWND window) {
  Capture c;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  PumpAll();
  RECT r{};
  GetClientRect(window, &r);
  c.width = r.right;
  c.height = r.bottom;
  if (c.width <= 0 || c.height <= 0) return c;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = c.width;
  info.bmiHeader.biHeight = -c.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueHbitmap dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  UniqueMemoryDc memory(CreateCompatibleDC(nullptr));
  if (!dib || !memory) return c;
  {
    SelectGuard select(memory.get(), dib.get());
    WindowDc dc(window);
    BitBlt(memory.get(), 0, 0, c.width, c.height, dc.get(), 0, 0, SRCCOPY);
  }
  GdiFlush();
  const auto* p = static_cast<const std::uint32_t*>(bits);
  c.pixels.assign(p, p + static_cast<size_t>(c.width) * c.height);
  return c;
}

// 0x00BBGGRR as the 0x00RRGGBB a capture holds.
constexpr std::uint32_t Rgb(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

}  // namespace quelvo::test

// Start-up with the framework: the application object's initialisation (registry, GDI+,
// ActiveX host class, common controls), a qvWindow and Run. It exits at the window's first
// paint with the microseconds since the performance-counter value given as its argument.
#include <windows.h>

#include <cwchar>

#include "ui/qvApplication.h"
#include "ui/qvWindow.h"

namespace {

LONGLONG g_start = 0;
int g_elapsedUs = 0;

quelvo::EventResult FirstPaint(HWND window, HDC, int, int, int, int) {
  if (!g_elapsedUs && IsWindowVisible(window)) {
    LARGE_INTEGER f, now;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&now);
    g_elapsedUs = static_cast<int>((now.QuadPart - g_start) * 1000000 / f.QuadPart);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR args, int) {
  g_start = _wcstoi64(args, nullptr, 10);
  quelvo::qvApplication app;
  app.Initialise();
  quelvo::qvWindow window;
  window.OnPaint(&FirstPaint);
  // Hidden until Run shows it, as the tool's own start-up does.
  if (!window.CreateW(u"", quelvo::TopLevelOptions().Style(WS_CAPTION | WS_SYSMENU))) return -1;
  app.Run(window);
  return g_elapsedUs;
}

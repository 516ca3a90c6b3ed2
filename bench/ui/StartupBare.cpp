// Start-up peer: a bare program that registers a class and shows a window. It exits at
// its first WM_PAINT with the microseconds since the performance-counter value given as
// its argument (taken by the benchmark just before it started this process); with the
// argument "stay" it keeps its window until it is ended from outside.
#include <windows.h>

#include <cwchar>

namespace {

LONGLONG g_start = 0;
int g_elapsedUs = 0;
bool g_stay = false;

int MicrosecondsSinceStart() {
  LARGE_INTEGER f, now;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&now);
  return static_cast<int>((now.QuadPart - g_start) * 1000000 / f.QuadPart);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    if (!g_stay && !g_elapsedUs && IsWindowVisible(window)) {
      g_elapsedUs = MicrosecondsSinceStart();
      DestroyWindow(window);
    }
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR args, int) {
  g_stay = std::wcscmp(args, L"stay") == 0;
  g_start = _wcstoi64(args, nullptr, 10);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &Proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"BareStartup";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, L"BareStartup", L"", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                50, 50, 380, 250, nullptr, nullptr, instance, nullptr);
  if (!window) return -1;
  UpdateWindow(window);
  ShowWindow(window, SW_SHOW);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return g_elapsedUs;
}

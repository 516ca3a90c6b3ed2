#pragma once
// Shared pieces of the window tests: a logging window class whose procedure records
// every message it sees (the "previous procedure" of attached windows), message pumping
// and small window helpers.
#include <windows.h>

#include <functional>
#include <vector>

#include "ui/WindowRegistry.h"

namespace quelvo::test {

struct LoggedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<LoggedMessage>& Log() {
  static std::vector<LoggedMessage> log;
  return log;
}

// What the logging procedure answers for messages it sees (it calls DefWindowProc too).
constexpr LRESULT kPreviousResult = 0x77;

// Registers a test window class once per name (the arrow cursor; no brush unless given).
inline bool RegisterTestClass(const wchar_t* name, WNDPROC procedure, UINT style = 0, HBRUSH background = nullptr) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

inline LRESULT CALLBACK LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back({window, message, wParam, lParam});
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_TIMER:
    case WM_SYSCHAR:
    case WM_CTLCOLORBTN:
    case WM_HSCROLL:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      DefWindowProcW(window, message, wParam, lParam);
      return kPreviousResult;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

inline const wchar_t* LoggingClass() {
  static bool registered =
      RegisterTestClass(L"QvTestLogging", &LoggingProc, CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  (void)registered;
  return L"QvTestLogging";
}

inline bool Saw(HWND window, UINT message) {
  for (const auto& m : Log())
    if (m.window == window && m.message == message) return true;
  return false;
}

inline int CountSeen(HWND window, UINT message) {
  int n = 0;
  for (const auto& m : Log())
    if (m.window == window && m.message == message) ++n;
  return n;
}

inline HWND MakeTopWindow(const wchar_t* className = LoggingClass(), DWORD style = WS_OVERLAPPEDWINDOW,
                          int x = 100, int y = 100, int w = 300, int h = 200) {
  return CreateWindowExW(0, className, L"test", style, x, y, w, h, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

inline HWND MakeChild(HWND parent, const wchar_t* className, const wchar_t* text, int id, DWORD style = 0,
                      int x = 10, int y = 10, int w = 80, int h = 24) {
  return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps messages until the condition holds or the wait gives up (a missing event is
// then a failure of the caller's assertion, not a speed check).
inline bool PumpUntil(const std::function<bool()>& done, int giveUpMs = 5000) {
  ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(giveUpMs);
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
  }
  return true;
}

// Brings the window to the front and waits until the system says it is there.
inline bool BringToFront(HWND window) {
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
  return PumpUntil([window] { return GetForegroundWindow() == window; }, 3000);
}

inline void MouseTo(int x, int y) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
  in.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
  in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &in, sizeof(INPUT));
}

inline void EnsureRegistry() { WindowRegistry::Create(); }

}  // namespace quelvo::test

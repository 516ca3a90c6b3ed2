#pragma once
// Shared pieces of the control tests: a framework parent window with a known background
// and a known answer to the colour messages, real mouse and keyboard input, reading back
// painted pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "UiTestSupport.h"
#include "gfx/GpObject.h"
#include "runtime/WinHandles.h"
#include "ui/qvWindowBase.h"

namespace quelvo::test {

// GDI+ started for the whole test program, as the application object starts it for the
// tool (never shut down). Register once per program: a global initialised with it.
class GdiplusStarted : public ::testing::Environment {
 public:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }

 private:
  ULONG_PTR token_ = 0;
};
inline ::testing::Environment* StartGdiplusOnce() {
  return ::testing::AddGlobalTestEnvironment(new GdiplusStarted);
}

// The parent's own background and the brush its procedure answers to colour messages
// nobody else answered (the text colour is left as the control set it).
constexpr COLORREF kParentColour = RGB(0, 128, 0);

inline HBRUSH ParentBrush() {
  static HBRUSH brush = CreateSolidBrush(kParentColour);
  return brush;
}

inline LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    SetBkColor(reinterpret_cast<HDC>(wParam), kParentColour);
    return reinterpret_cast<LRESULT>(ParentBrush());
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

inline const wchar_t* ParentClass() {
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = ParentBrush();
    wc.lpszClassName = L"QvTestControlParent";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return L"QvTestControlParent";
}

// A visible top-level parent attached to a framework wrapper, so it reflects its
// children's notifications; destroyed with the object.
class FrameworkParent {
 public:
  explicit FrameworkParent(int width = 360, int height = 240) {
    EnsureRegistry();
    window_ = CreateWindowExW(WS_EX_TOPMOST, ParentClass(), L"controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_) wrapper_.Attach(window_);
    Pump();
  }
  ~FrameworkParent() {
    if (IsWindow(window_)) DestroyWindow(window_);
    Pump();
  }
  FrameworkParent(const FrameworkParent&) = delete;
  FrameworkParent& operator=(const FrameworkParent&) = delete;
  HWND hwnd() const { return window_; }
  qvWindowBase& wrapper() { return wrapper_; }

 private:
  HWND window_ = nullptr;
  qvWindowBase wrapper_;
};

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

// A left click with real mouse input, at the given fraction of the window's width (the
// middle by default). Two clicks on one spot in quick succession make a double click, so
// repeated clicks on one control go to different spots.
inline void ClickCentre(HWND window, double across = 0.5) {
  RECT r{};
  GetWindowRect(window, &r);
  MouseTo(r.left + static_cast<int>((r.right - r.left) * across), (r.top + r.bottom) / 2);
  Pump();
  INPUT in[2]{};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, in, sizeof(INPUT));
}

inline void SendKey(WORD vk, bool up) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = vk;
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &i, sizeof(INPUT));
}

// Presses and releases a key with real keyboard input.
inline void PressKey(WORD vk) {
  SendKey(vk, false);
  SendKey(vk, true);
}

// Holds Shift down (as a person does) until the key press has been handled.
inline bool PressWithShift(WORD vk, const std::function<bool()>& handled) {
  SendKey(VK_SHIFT, false);
  PressKey(vk);
  bool done = PumpUntil(handled);
  SendKey(VK_SHIFT, true);
  Pump();
  return done;
}

// The painted pixels of a window's client area (row-major, 0x00RRGGBB as COLORREF
// 0x00BBGGRR), copied from its device context after every pending paint ran.
struct Pixels {
  int width = 0, height = 0;
  std::vector<COLORREF> data;
  COLORREF at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
  int Count(const std::function<bool(COLORREF)>& test) const {
    int n = 0;
    for (COLORREF c : data) n += test(c) ? 1 : 0;
    return n;
  }
};

inline Pixels ReadPixels(HWND window) {
  RedrawWindow(GetAncestor(window, GA_ROOT), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Pump();
  Pixels out;
  RECT client{};
  GetClientRect(window, &client);
  out.width = client.right;
  out.height = client.bottom;
  if (out.width <= 0 || out.height <= 0) return out;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = out.width;
  info.bmiHeader.biHeight = -out.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  WindowDc source(window);
  UniqueHbitmap dib(CreateDIBSection(source.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  UniqueMemoryDc memory(CreateCompatibleDC(source.get()));
  {
    SelectGuard select(memory.get(), dib.get());
    BitBlt(memory.get(), 0, 0, out.width, out.height, source.get(), 0, 0, SRCCOPY);
    GdiFlush();
  }
  const auto* p = static_cast<const DWORD*>(bits);
  out.data.resize(static_cast<std::size_t>(out.width) * out.height);
  for (std::size_t i = 0; i < out.data.size(); ++i) {
    DWORD v = p[i];  // 0x00RRGGBB in a DIB
    out.data[i] = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  return out;
}

inline bool Near(COLORREF a, COLORREF b, int tolerance) {
  auto d = [](int x, int y) { return x > y ? x - y : y - x; };
  return d(GetRValue(a), GetRValue(b)) <= tolerance && d(GetGValue(a), GetGValue(b)) <= tolerance &&
         d(GetBValue(a), GetBValue(b)) <= tolerance;
}

}  // namespace quelvo::test

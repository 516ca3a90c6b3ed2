#pragma once
// Shared pieces of the control tests: a framework parent window with a known background
// and a known answer to the colour messages, real mouse and keyboard input, reading back
// painted pixels.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BaseTestSupport.h"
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
  static bool registered = RegisterTestClass(L"QvTestControlParent", &ParentProc, 0, ParentBrush());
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

// The painted client area of a window (0x00RRGGBB, as CaptureClient gives it) after
// the whole top-level window was repainted, so a transparent control shows what its
// parent painted under it.
inline Capture ReadPixels(HWND window) {
  RedrawWindow(GetAncestor(window, GA_ROOT), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  Pump();
  return CaptureClient(window);
}

// How many pixels of the capture lie within tolerance of the colour (0x00BBGGRR).
inline int CountNear(const Capture& capture, COLORREF colour, int tolerance) {
  const std::uint32_t want = Rgb(colour);
  auto channel = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
  int n = 0;
  for (std::uint32_t p : capture.pixels) {
    bool close = true;
    for (int shift : {0, 8, 16}) {
      int d = channel(p, shift) - channel(want, shift);
      close = close && d <= tolerance && d >= -tolerance;
    }
    n += close ? 1 : 0;
  }
  return n;
}

// The whole window text, read from the system.
inline std::u16string TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return std::u16string(text.begin(), text.end());
}

}  // namespace quelvo::test

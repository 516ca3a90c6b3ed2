// Dispatch cost: 1,000,000 SendMessageW calls of WM_LBUTTONDOWN to a framework window
// with an "OnLButtonDown" callback, against a bare window procedure that does the same
// work (decodes x and y, reads the key state, calls the same callback, returns its value).
#include <windows.h>

#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "ui/WindowRegistry.h"
#include "ui/qvWindowBase.h"

namespace {

using namespace quelvo;

// Volatile makes the compiler carry out each read and write, so the callbacks' additions cannot be
// optimised away even though the total is never printed.
volatile long g_sum = 0;

// The non-zero result marks the message as handled: the bare procedures return it at once and do
// not go on to DefWindowProcW.
EventResult OnDown(HWND, int x, int y, int keys) {
  g_sum = g_sum + x + y + keys;
  return 1;
}

// Points at the same function that main gives to wrapper.OnLButtonDown, so both sides end in
// identical work and differ only in how they reach it.
MouseCallback g_bareCallback = &OnDown;

// The macros sign-extend the two halves of lParam, so negative coordinates survive. A zero from
// the callback falls through to DefWindowProcW.
LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    if (EventResult r = g_bareCallback(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), KeyState())) return r;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

EventResult OnChar(HWND, int code) {
  g_sum = g_sum + code;
  return 1;
}

CharCallback g_bareCharCallback = &OnChar;

// For WM_CHAR the code is in wParam; the 'a' sent by Seconds adds 97 to g_sum per call.
LRESULT CALLBACK BareCharProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR) {
    if (EventResult r = g_bareCharCallback(window, static_cast<int>(wParam))) return r;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Same path as BareProc but with a constant 0 for the keys, so the gap between the two timings is
// the price of KeyState().
LRESULT CALLBACK BareNoKeysProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    if (EventResult r = g_bareCallback(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0)) return r;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Each caller needs its own class name, because a second registration under the same name fails
// and the window would get the earlier procedure. A failed creation comes back as null, which main
// tests. Without WS_VISIBLE the window stays hidden.
HWND MakeWindow(const wchar_t* className, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
  return CreateWindowExW(0, className, L"bench", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Sending to a window of the calling thread runs its procedure directly, without the message
// queue, so the elapsed ticks divided by the frequency give pure dispatch time in seconds.
double Seconds(HWND window, int calls, UINT message = WM_LBUTTONDOWN) {
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  // The x coordinate cycles through 0 to 255 while y stays 7: i = 300 gives x = 44.
  for (int i = 0; i < calls; ++i) SendMessageW(window, message, message == WM_CHAR ? 'a' : MK_LBUTTON, MAKELPARAM(i & 255, 7));
  QueryPerformanceCounter(&b);
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int main() {
  const int kCalls = 1000000;
  WindowRegistry::Create();
  HWND bare = MakeWindow(L"QvBenchBare", &BareProc);
  HWND bareNoKeys = MakeWindow(L"QvBenchBareNoKeys", &BareNoKeysProc);
  HWND framed = MakeWindow(L"QvBenchFramework", &DefWindowProcW);
  HWND bareChar = MakeWindow(L"QvBenchBareChar", &BareCharProc);
  HWND framedChar = MakeWindow(L"QvBenchFrameworkChar", &DefWindowProcW);
  qvWindowBase wrapper, charWrapper;
  // The null tests come first, so Attach is reached only when all five windows exist.
  if (!bare || !bareNoKeys || !framed || !bareChar || !framedChar || wrapper.Attach(framed) != 1 ||
      charWrapper.Attach(framedChar) != 1) {
    std::printf("could not create the windows\n");
    return 1;
  }
  wrapper.OnLButtonDown(&OnDown);
  // Properties a real window carries, so the lookups walk realistic chains.
  wrapper.SetProp("Type", 0);
  wrapper.SetProp("BackColor", 0xF0F0F0);
  wrapper.SetProp("TextColor", 0);
  wrapper.SetProp("qvStyle", 0);
  charWrapper.OnChar(&OnChar);
  charWrapper.SetProp("BackColor", 0xF0F0F0);
  charWrapper.SetProp("TextColor", 0);

  // A tenth of the calls, with the times thrown away, so first-use costs stay out of round one.
  Seconds(bare, kCalls / 10);  // warm-up
  Seconds(framed, kCalls / 10);
  // Seeds far above any real time, so the first round replaces each of them.
  double bestBare = 1e9, bestFramed = 1e9, bestNoKeys = 1e9, bestBareChar = 1e9, bestFramedChar = 1e9;
  // The variants take turns within a round, so a passing load on the machine does not hit just
  // one; the minimum then drops disturbed rounds.
  for (int round = 0; round < 3; ++round) {
    bestBareChar = std::min(bestBareChar, Seconds(bareChar, kCalls, WM_CHAR));
    bestFramedChar = std::min(bestFramedChar, Seconds(framedChar, kCalls, WM_CHAR));
    bestBare = std::min(bestBare, Seconds(bare, kCalls));
    bestFramed = std::min(bestFramed, Seconds(framed, kCalls));
    bestNoKeys = std::min(bestNoKeys, Seconds(bareNoKeys, kCalls));
  }
  std::printf("%d SendMessageW(WM_LBUTTONDOWN) calls, best of 3 rounds\n", kCalls);
  // Seconds times 1e9 over the call count: 0.25 s for 1,000,000 calls prints as 250.0 ns/call.
  std::printf("  bare window procedure (same work): %8.3f s  %7.1f ns/call\n", bestBare, bestBare * 1e9 / kCalls);
  std::printf("  framework \"OnLButtonDown\":         %8.3f s  %7.1f ns/call\n", bestFramed,
              bestFramed * 1e9 / kCalls);
  std::printf("  bare procedure without key state:  %8.3f s  %7.1f ns/call (for reference)\n", bestNoKeys,
              bestNoKeys * 1e9 / kCalls);
  std::printf("ratio framework / bare: %.3f (target at most 1.5)\n", bestFramed / bestBare);
  // With the key-state read gone from the bare side only, this ratio also charges that read to the
  // framework.
  std::printf("ratio framework / bare without key state: %.3f\n", bestFramed / bestNoKeys);
  // WM_CHAR needs no key state: the framework's own dispatch cost, undiluted.
  std::printf("%d SendMessageW(WM_CHAR) calls, \"OnChar\" (no key state read)\n", kCalls);
  std::printf("  bare window procedure:              %8.3f s  %7.1f ns/call\n", bestBareChar,
              bestBareChar * 1e9 / kCalls);
  std::printf("  framework \"OnChar\":                 %8.3f s  %7.1f ns/call\n", bestFramedChar,
              bestFramedChar * 1e9 / kCalls);
  std::printf("ratio framework / bare (OnChar): %.3f\n", bestFramedChar / bestBareChar);
  DestroyWindow(bare);
  DestroyWindow(bareNoKeys);
  DestroyWindow(framed);
  DestroyWindow(bareChar);
  DestroyWindow(framedChar);
  return 0;
}

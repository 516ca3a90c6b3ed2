#include "ui/qvApplication.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "runtime/DelayLoad.h"
#include "text/Encoding.h"
#include "ui/AppInstance.h"
#include "ui/MessageLoop.h"
#include "ui/WindowRegistry.h"

namespace quelvo {
namespace {

// ATL is not part of the build: its window-class registration is looked up by name.
void RegisterActiveXHostClass() {
  // The lookup runs once per process and its result is kept. The library is not unloaded, since
  // the stored function pointer points into it.
  static auto init = [] {
    HMODULE atl = LoadLibraryW(L"atl.dll");
    return atl ? reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")))
               : nullptr;
  }();
  if (init) init();
}

std::u16string ModulePath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(AppInstance(), path, MAX_PATH);
  return reinterpret_cast<const char16_t*>(path);
}

// PathRemoveFileSpecW cuts the path by writing a terminator into the buffer, so the work is done
// on a copy. The string's own length does not change, so the result is rebuilt from the pointer
// and stops at that terminator. For C:\App\tool.exe the answers are C:\App and tool.exe.
std::u16string Narrowed(const std::u16string& path, bool directory) {
  std::u16string copy = path;
  auto* buffer = reinterpret_cast<wchar_t*>(copy.data());
  if (directory) {
    PathRemoveFileSpecW(buffer);
    return reinterpret_cast<const char16_t*>(buffer);
  }
  return reinterpret_cast<const char16_t*>(PathFindFileNameW(buffer));
}

}  // namespace

bool qvApplication::Initialise(std::optional<HINSTANCE> instance, std::optional<int> activeX,
                               std::optional<DWORD> classFlags) {
  WindowRegistry::Create();
  SetAppInstance(GetModuleHandleW(nullptr));
  // Once per process; where gdiplus.dll is delay-loaded, it starts with the first GDI+ call.
  const bool gdiplus = runtime::StartGdiplus();
  if (instance) SetAppInstance(*instance);
  if (!activeX || *activeX == 1) RegisterActiveXHostClass();
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), classFlags.value_or(0xFFFF)};
  InitCommonControlsEx(&classes);
  return gdiplus;
}

HINSTANCE qvApplication::Instance() { return AppInstance(); }

int qvApplication::CommandLineArgsW(std::vector<std::u16string>& args) const {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!split) return 0;
  args.clear();
  args.reserve(static_cast<std::size_t>(count));
  // Each argument is copied, because LocalFree below releases the whole array together with its
  // strings.
  for (int i = 0; i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(split[i]));
  LocalFree(split);
  return count;
}

int qvApplication::CommandLineArgs(std::vector<Text>& args) const {
  std::vector<std::u16string> wide;
  int count = CommandLineArgsW(wide);
  if (count == 0) return 0;
  args.clear();
  for (const auto& arg : wide) args.push_back(WideToAnsi(arg, kCodePageGbk));
  return count;
}

std::u16string qvApplication::ProgramDirectoryW() const { return Narrowed(ModulePath(), true); }
Text qvApplication::ProgramDirectory() const { return WideToAnsi(ProgramDirectoryW(), kCodePageGbk); }
std::u16string qvApplication::ProgramFileNameW() const { return Narrowed(ModulePath(), false); }
Text qvApplication::ProgramFileName() const { return WideToAnsi(ProgramFileNameW(), kCodePageGbk); }

HWND qvApplication::TopLevelParent(HWND window) {
  if (!window) return nullptr;
  // For an owned popup GetParent answers the owner, so the climb can go from a dialog to the
  // window that owns it.
  for (HWND up = GetParent(window); up; up = GetParent(up)) window = up;
  return window;
}

void qvApplication::FocusNextTabStop(HWND window) {
  HWND parent = GetParent(window);
  if (!parent) return;
  HWND focus = GetFocus();
  HWND first = nullptr;
  bool passedFocus = false;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LONG style = GetWindowLongW(child, GWL_STYLE);
    bool eligible = (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
    if (eligible && !first) first = child;
    if (eligible && passedFocus) {
      SetFocus(child);
      return;
    }
    // Set after the eligibility test, so the focused child cannot pick itself. With tab stops A,
    // B, C and the focus on B, B sets the flag and C gets the focus. With the focus on C, the loop
    // runs out and A gets it.
    if (child == focus) passedFocus = eligible;
  }
  // The focused child was the last tab stop: wrap.
  if (passedFocus && first) SetFocus(first);
}

int qvApplication::Run(const qvWindow& mainWindow, std::optional<bool> show) {
  return RunLoop<false>(mainWindow, show);
}

int qvApplication::RunDialogNavigation(const qvWindow& mainWindow, std::optional<bool> show) {
  return RunLoop<true>(mainWindow, show);
}

void qvApplication::Quit() { PostQuitMessage(0); }

template <bool DialogNavigation>
int qvApplication::RunLoop(const qvWindow& mainWindow, std::optional<bool> show) {
  mainWindow_ = mainWindow;
  HWND main = mainWindow_.GetHwnd();
  if (!main || !IsWindow(main)) return 1;
  if (show.value_or(true)) {
    UpdateWindow(main);
    ShowWindow(main, SW_SHOW);
  }
  MSG msg{};
  for (;;) {
    // GetMessageW has three outcomes: 0 for WM_QUIT, -1 for an error and nonzero for a message. A
    // plain truth test would treat the error as a message.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return 1;
    // Every path below ends with this check: a key that the dialog-key step consumed may
    // have clicked a button that closed the main window.
    if constexpr (DialogNavigation)
      ProcessDialogNavigationMessage(msg);
    else
      ProcessFrameworkMessage(msg);
    // Read again after every message, since handling it may have destroyed the window. The loop
    // can therefore end without a quit message.
    main = mainWindow_.GetHwnd();
    if (!main || !IsWindow(main)) return 0;
  }
}

}  // namespace quelvo

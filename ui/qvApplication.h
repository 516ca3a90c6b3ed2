#pragma once
// The application object: starts the process-wide services of the window framework (the
// window registry, GDI+, the ActiveX host class, the common-control classes), answers
// questions about the process, and runs the main message loop with the framework's
// keyboard navigation until the main window is gone. One per process, on the thread that
// creates the windows. Nothing is torn down again: GDI+ stays started, the registry stays.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "text/Text.h"
#include "ui/qvWindow.h"

namespace quelvo {

class qvApplication {
 public:
  qvApplication() = default;
  qvApplication(const qvApplication&) = default;
  qvApplication& operator=(const qvApplication&) = default;
  virtual ~qvApplication() = default;

  // Once at start-up, before any window is created; running it again keeps the registry
  // and GDI+ and registers the classes again. GDI+ is started once per process
  // (runtime/DelayLoad.h: in a program that delay-loads gdiplus.dll, at its first call).
  // The ActiveX host class is registered unless activeX is given with a value other than
  // 1; classFlags default to every common-control class (0xFFFF). False when GDI+ could
  // not be started.
  bool Initialise(std::optional<HINSTANCE> instance = {}, std::optional<int> activeX = {},
                  std::optional<DWORD> classFlags = {});
  // The instance every framework window is created with.
  static HINSTANCE Instance();

  // The command line split into arguments, the program first. The array is replaced and
  // the count returned; 0 (array unchanged) when the line cannot be split.
  int CommandLineArgsW(std::vector<std::u16string>& args) const;
  int CommandLineArgs(std::vector<Text>& args) const;
  // The program's directory without a trailing separator (a drive root keeps it).
  std::u16string ProgramDirectoryW() const;
  Text ProgramDirectory() const;
  // The program's file name without its directory.
  std::u16string ProgramFileNameW() const;
  Text ProgramFileName() const;

  // The last window reached through GetParent (the window itself without a parent; 0 for 0).
  static HWND TopLevelParent(HWND window);
  // Moves the focus to the next visible, enabled tab stop among the window's siblings,
  // wrapping to the first; nothing when no eligible sibling has the focus.
  static void FocusNextTabStop(HWND window);

  // Watches a copy of mainWindow, shows it (unless show is given as false) and runs the
  // loop until a quit message arrives (its exit code is the result) or the main window is
  // gone (result 0). 1 at once when the main window does not exist.
  int Run(const qvWindow& mainWindow, std::optional<bool> show = {});
  // The same loop with the window manager's dialog navigation (IsDialogMessageW).
  int RunDialogNavigation(const qvWindow& mainWindow, std::optional<bool> show = {});
  // Posts a quit message with exit code 0.
  static void Quit();

  const qvWindow& MainWindow() const { return mainWindow_; }

 private:
  template <bool DialogNavigation>
  int RunLoop(const qvWindow& mainWindow, std::optional<bool> show);

  qvWindow mainWindow_;
};

}  // namespace quelvo

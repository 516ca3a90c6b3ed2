#pragma once
// The tool's one window: the application object, the main window and its six controls as
// the program's global objects, the creation handler that builds the form, the resolve
// command and the two service choices.
//
// Ownership: MainFormObjects owns the eight wrappers; exactly one may exist at a time,
// and the callbacks below reach the form through it (they do nothing without one).
#include <windows.h>

#include <optional>

#include "ui/qvApplication.h"
#include "ui/qvButton.h"
#include "ui/qvEdit.h"
#include "ui/qvLabel.h"
#include "ui/qvRadio.h"
#include "ui/qvWindow.h"

namespace quelvo::app {

class MainFormObjects {
 public:
  // Constructs the wrappers in form order: application, main window, resolve button,
  // input box, output box, room label, Huya choice, Douyu choice. No window exists yet.
  MainFormObjects();
  // Destroys them in the same order.
  ~MainFormObjects();
  MainFormObjects(const MainFormObjects&) = delete;
  MainFormObjects& operator=(const MainFormObjects&) = delete;

  // The live set (null when none exists).
  static MainFormObjects* Current() noexcept;

  std::optional<qvApplication> application;
  std::optional<qvWindow> mainWindow;
  std::optional<qvButton> resolveButton;
  std::optional<qvEdit> inputBox;
  std::optional<qvEdit> outputBox;
  std::optional<qvLabel> roomLabel;
  std::optional<qvRadio> huyaChoice;
  std::optional<qvRadio> douyuChoice;
};

// Main window creation values.
inline constexpr char kMainCaption[] = "Quelvo";
inline constexpr char kMainClassName[] = "KLVmain";
inline constexpr POINT kMainPosition{557, 340};
inline constexpr SIZE kMainSize{325, 219};

// The room each choice puts into the input box.
inline constexpr char kHuyaDefaultRoom[] = "lpl";
inline constexpr char kDouyuDefaultRoom[] = "288016";

// The main window's "OnCreate": sets Esc to close, centres the window on the screen,
// creates the six controls and shows the start-up notice, all before the window is
// visible. Answers 0.
EventResult MainFormCreated(HWND window);
// The resolve button's "OnClick": the checked service's resolver on the room the input
// box names (RoomFromInput: spaces around dropped, a room page address of that service
// gives its room); its result text replaces the output box's text, scrolled so the
// address line is in sight. The wait cursor shows over the main window from the first
// resolve that starts to the last nested one that ends. Answers 0.
EventResult ResolveCommand(HWND control, int id);
// The output box's "OnLButtonDblClk": a double-click on the shown stream address selects
// the whole address line (across its wrap) and answers 1; anywhere else 0, so the box
// selects a word as usual.
EventResult OutputBoxDoubleClicked(HWND box, int x, int y, int keys);
// The output box's "OnWndMsg": its context menu replaces the edit box's own: 复制地址
// (the shown address to the clipboard), 复制, 全选 and 用播放器打开 (OpenWithPlayer); the
// address items are greyed when no address is shown, 复制 without a selection.
EventResult OutputBoxMessage(HWND box, UINT message, WPARAM wParam, LPARAM lParam, int* handled);
// The choices' "OnClick": the input box gets that service's sample room. Answer 0.
EventResult HuyaChosen(HWND control, int id);
EventResult DouyuChosen(HWND control, int id);

}  // namespace quelvo::app

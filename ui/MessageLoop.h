#pragma once
// The per-message steps shared by the application's loops and the modal run of top-level
// windows: root translation (MDI system keys, accelerators), forwarding of input to
// hosted ActiveX controls, the framework's dialog-key step and the filter in front of
// IsDialogMessageW. All of them read record properties through the WindowRegistry and
// change nothing when a property they need is 0.
#include <windows.h>

#include <vector>

#include "ui/FrameworkMessages.h"
#include "ui/WindowRecord.h"

namespace quelvo {

constexpr bool IsKeyboardMessage(UINT message) { return message >= WM_KEYFIRST && message <= 0x108; }
constexpr bool IsMouseMessage(UINT message) { return message >= 0x200 && message <= 0x209; }

// "ATLWindows": the ActiveX host windows of a top-level window, in forwarding order. The
// property holds the address of a list the window owns; FreeAtlWindows frees it at clean-up.
using AtlWindowList = std::vector<HWND>;
AtlWindowList* AtlWindows(const WindowRecord* record);
void FreeAtlWindows(WindowRecord* record);

// The accelerator handle of the table object stored under "pAccelTable" (0 without one).
HACCEL RecordAccelerators(const WindowRecord* record);

// True when the root's MDI client ("hWndMDIClient") or accelerator table ("pAccelTable")
// translated the message; rootRecord may be null.
bool TranslateRootKeys(HWND root, const WindowRecord* rootRecord, MSG& msg);

// Sends kForwardMessage to the first window, from the message's own up through its
// parents, whose record has a non-zero "qvOCX"; its answer, 0 when there is none.
LRESULT ForwardToActiveXHost(MSG& msg);
// Sends kForwardMessage to the first host of the root's "ATLWindows" list that has the
// message's window as a descendant; its answer, 0 without a list or a host.
LRESULT ForwardToAtlWindows(const WindowRecord* rootRecord, MSG& msg);

// Outcome of the key steps.
enum class KeyStep { Consumed, Continue };

// The framework's keyboard navigation for one message (WM_KEYDOWN only): Tab and
// Shift+Tab move the focus among the root's tab stops, Enter becomes the OK command
// (identifier 1) and Esc the cancel command (identifier 2) sent to the root. target is the
// record of the message's window (null outside the framework); its "qvStyle" bit 1 keeps
// Tab for the control, bit 2 keeps Enter.
KeyStep DialogKeyStep(HWND root, const WindowRecord* target, const MSG& msg);

// Whether IsDialogMessageW should see the message (the dialog-navigation loop). Esc on
// WM_KEYDOWN sends the cancel command to the focused window's parent and answers false.
bool DialogFilter(const WindowRecord* target, const MSG& msg);

// One retrieved message through the framework's steps, then TranslateMessage and
// DispatchMessageW unless a step consumed it. Without modalRoot (the application loop)
// the root is the message window's top-level ancestor, whose MDI client and accelerators
// translate first; with it (a modal run) the modal window is the root and only its
// accelerators translate. Then ActiveX forwarding and the dialog-key step.
void ProcessFrameworkMessage(MSG& msg, HWND modalRoot = nullptr);
// The dialog-navigation loop's form: ActiveX forwarding through the root's "ATLWindows",
// MDI and accelerator translation, then IsDialogMessageW behind DialogFilter.
void ProcessDialogNavigationMessage(MSG& msg);

}  // namespace quelvo

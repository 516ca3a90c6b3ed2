/*
 * Takes one retrieved message through the steps that may consume it before TranslateMessage and
 * DispatchMessageW see it. ProcessFrameworkMessage translates the root's keys first, then offers
 * input to an ActiveX host and last runs DialogKeyStep. ProcessDialogNavigationMessage offers
 * input to the hosts first and leaves navigation to IsDialogMessageW behind DialogFilter. The
 * settings come from window records looked up for each message, and a window without a record
 * counts as having no flags set.
 */
#include "ui/MessageLoop.h"

#include "runtime/GpHolder.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"

namespace quelvo {
namespace {

constexpr PropName kHWndMDIClient{"hWndMDIClient"};
constexpr PropName kPAccelTable{"pAccelTable"};
constexpr PropName kATLWindows{"ATLWindows"};
constexpr PropName kQvOCX{"qvOCX"};

int KeyFlags(const WindowRecord* target) {
  return target ? static_cast<int>(target->Get(props::kQvStyle)) : 0;
}

// Shift as it was when the Tab was queued, not as it is now: the asynchronous state sends a
// Shift+Tab that was typed ahead (or injected as one burst) the wrong way.
bool ShiftHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

AtlWindowList* AtlWindows(const WindowRecord* record) {
  return record ? reinterpret_cast<AtlWindowList*>(record->Get(kATLWindows)) : nullptr;
}

// The property is cleared before the list is deleted, so AtlWindows cannot return a dangling
// address and a second call does nothing.
void FreeAtlWindows(WindowRecord* record) {
  if (AtlWindowList* list = AtlWindows(record)) {
    record->Set(kATLWindows, 0);
    delete list;
  }
}

HACCEL RecordAccelerators(const WindowRecord* record) {
  if (!record) return nullptr;
  auto* holder = reinterpret_cast<const GpHolder*>(record->Get(kPAccelTable));
  return holder ? reinterpret_cast<HACCEL>(holder->Handle()) : nullptr;
}

bool TranslateRootKeys(HWND root, const WindowRecord* rootRecord, MSG& msg) {
  if (!rootRecord) return false;
  if (auto client = reinterpret_cast<HWND>(rootRecord->Get(kHWndMDIClient)))
    if (TranslateMDISysAccel(client, &msg)) return true;
  if (HACCEL table = RecordAccelerators(rootRecord))
    if (TranslateAcceleratorW(root, table, &msg)) return true;
  return false;
}

LRESULT ForwardToActiveXHost(MSG& msg) {
  // GetParent answers the owner for an owned popup, so the walk can go on from a popup into its
  // owner. The first host ends the walk even when its answer is 0.
  for (HWND w = msg.hwnd; w; w = GetParent(w)) {
    const WindowRecord* record = WindowRegistry::Find(w);
    if (record && record->Get(kQvOCX))
      return SendMessageW(w, kForwardMessage, 0, reinterpret_cast<LPARAM>(&msg));
  }
  return 0;
}

LRESULT ForwardToAtlWindows(const WindowRecord* rootRecord, MSG& msg) {
  const AtlWindowList* list = AtlWindows(rootRecord);
  if (!list) return 0;
  for (HWND host : *list)
    if (host && IsChild(host, msg.hwnd)) return SendMessageW(host, kForwardMessage, 0, reinterpret_cast<LPARAM>(&msg));
  return 0;
}

KeyStep DialogKeyStep(HWND root, const WindowRecord* target, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return KeyStep::Continue;
  switch (msg.wParam) {
    case VK_TAB: {
      if (KeyFlags(target) & 1) return KeyStep::Continue;
      // Navigation starts from the window that has the key. A window outside the
      // framework has no "hWnd" of its own; starting from nothing would send every Tab
      // back to the first tab stop, so its own handle is the start as well.
      HWND from = msg.hwnd == root ? nullptr : msg.hwnd;
      HWND next = GetNextDlgTabItem(root, from, ShiftHeld());
      if (!next) return KeyStep::Continue;
      SetFocus(next);
      return KeyStep::Consumed;
    }
    // Esc is still dispatched after the command, whatever the root answers, while Enter is
    // consumed only on a non-zero answer.
    case VK_ESCAPE:
      SendMessageW(root, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return KeyStep::Continue;
    case VK_RETURN:
      if (KeyFlags(target) & 2) return KeyStep::Continue;
      return SendMessageW(root, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0) ? KeyStep::Consumed : KeyStep::Continue;
    default:
      return KeyStep::Continue;
  }
}

bool DialogFilter(const WindowRecord* target, const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return IsMouseMessage(msg.message);
  // Bit 1 withholds Tab, Enter and the arrows, bit 2 Enter alone, bit 4 the arrows alone. With
  // flags 4, Tab gives !(4 & 1) = true and goes to IsDialogMessageW, while an arrow gives !(4 & 5)
  // = false and stays with the control.
  const int flags = KeyFlags(target);
  switch (msg.wParam) {
    case VK_TAB:
      return !(flags & 1);
    case VK_RETURN:
      return !(flags & 3);
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      return !(flags & 5);
    case VK_ESCAPE:
      // Only the key press sends the command, so the release does not repeat it. Answering false
      // keeps IsDialogMessageW from adding a cancel command of its own.
      if (msg.message == WM_KEYDOWN) {
        HWND parent = GetParent(msg.hwnd);
        SendMessageW(IsWindow(parent) ? parent : msg.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      }
      return false;
    default:
      return false;
  }
}

void ProcessFrameworkMessage(MSG& msg, HWND modalRoot) {
  // Stays null for a thread message outside a modal run, and the root's key steps are then
  // skipped.
  HWND root = modalRoot;
  if (root) {
    if (HACCEL table = RecordAccelerators(WindowRegistry::Find(root)))
      if (TranslateAcceleratorW(root, table, &msg)) return;
  } else if (msg.hwnd) {
    root = GetAncestor(msg.hwnd, GA_ROOT);
    if (TranslateRootKeys(root, WindowRegistry::Find(root), msg)) return;
  }
  const bool keyboard = IsKeyboardMessage(msg.message);
  if (keyboard || IsMouseMessage(msg.message)) {
    if (ForwardToActiveXHost(msg)) return;  // the control consumed it
    if (keyboard && root && DialogKeyStep(root, WindowRegistry::Find(msg.hwnd), msg) == KeyStep::Consumed) return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void ProcessDialogNavigationMessage(MSG& msg) {
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  const WindowRecord* rootRecord = root ? WindowRegistry::Find(root) : nullptr;
  const bool input = IsKeyboardMessage(msg.message) || IsMouseMessage(msg.message);
  // The answer is only kept here: accelerators still get the message after a host has taken it,
  // and a non-zero answer then stops the dialog step and the dispatch.
  LRESULT forwarded = input ? ForwardToAtlWindows(rootRecord, msg) : 0;
  if (TranslateRootKeys(root, rootRecord, msg)) return;
  if (forwarded) return;
  // DialogFilter may itself send the cancel command, so it must run only once per message.
  if (input && root && DialogFilter(WindowRegistry::Find(msg.hwnd), msg) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace quelvo

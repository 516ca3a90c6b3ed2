/*
 * Dispatches window messages through the record registered for each window. SubclassProc finds the
 * record, runs its message handler and, while the handled flag stays 0, passes the message to the
 * procedure it replaced. BaseMessageHandler deals with the cursor and owned resources, then hands
 * over to DefaultMessageHandler, which calls callbacks stored as record properties, reflects
 * control notifications to the child's record and informs the layout. Callbacks may destroy the
 * window or drop references, so the entry points hold a reference while handlers run. DetachRecord
 * undoes the subclassing and must run before the record's own data goes.
 */
#include "ui/MessageDispatch.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>
#include <string>
#include <vector>

#include "runtime/Fatal.h"
#include "ui/FrameworkMessages.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"

namespace quelvo {
namespace {


template <class Fn>
Fn Callback(WindowRecord* record, const PropName& name) {
  // The property holds a bare integer, so Fn must be the signature that belongs to this name; a
  // value of 0 becomes a null callback.
  return reinterpret_cast<Fn>(record->Get(name));
}

// Coordinates are read as signed: lParam 0xFFFF0005 gives x = 5, y = -1. A nonzero answer ends the
// message and becomes its result; 0 leaves it to the replaced procedure.
LRESULT MouseEvent(WindowRecord* record, const PropName& name, HWND window, LPARAM lParam, int* handled) {
  auto callback = Callback<MouseCallback>(record, name);
  if (!callback) return 0;
  EventResult result = callback(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), KeyState());
  if (!result) return 0;
  *handled = 1;
  return result;
}

void WindowEvent(WindowRecord* record, const PropName& name, HWND window) {
  if (auto callback = Callback<WindowCallback>(record, name)) callback(window);
}

// The callback's answer only decides whether the key is swallowed; its value is not passed back.
LRESULT KeyEvent(WindowRecord* record, const PropName& name, HWND window, WPARAM wParam, int* handled) {
  auto callback = Callback<KeyCallback>(record, name);
  if (!callback) return 0;
  if (callback(window, static_cast<int>(wParam), KeyState())) *handled = 1;  // swallowed, result 0
  return 0;
}

void ReleaseLayout(WindowRecord* record) {
  auto* layout = reinterpret_cast<WindowRecord*>(record->Get(props::kQvLayout));
  if (!layout) return;
  // Cleared before the release, so code run by that release no longer finds the layout here and
  // the reference is given up once.
  record->Set(props::kQvLayout, 0);
  layout->Release();
}

void ApplyStoredRegion(WindowRecord* record, HWND window) {
  auto region = reinterpret_cast<HRGN>(record->Get(props::kWindowRgn));
  if (!region) return;
  // The window manager takes the region it is given; the record keeps its own.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  if (!copy) return;
  // After a successful SetWindowRgn the system owns the copy, so it is deleted only when one of
  // the two calls fails.
  if (CombineRgn(copy, region, nullptr, RGN_COPY) == ERROR || !SetWindowRgn(window, copy, TRUE)) DeleteObject(copy);
}

// The region is applied even when there is no paint callback.
LRESULT Paint(WindowRecord* record, HWND window, int* handled) {
  ApplyStoredRegion(record, window);
  auto callback = Callback<PaintCallback>(record, props::kOnPaint);
  // Leaving before BeginPaint keeps the update region intact for the replaced procedure. Once
  // BeginPaint has run, the message counts as handled whatever the callback answers.
  if (!callback) return 0;
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  EventResult result =
      callback(window, dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  EndPaint(window, &ps);
  *handled = 1;
  return result;
}

LRESULT DropFiles(WindowRecord* record, HWND window, WPARAM wParam, int* handled) {
  auto callback = Callback<DropFilesCallback>(record, props::kOnDropFiles);
  // Without a callback the drop handle stays untouched, because the message goes on to the next
  // procedure.
  if (!callback) return 0;
  auto drop = reinterpret_cast<HDROP>(wParam);
  // The index 0xFFFFFFFF asks for the number of files.
  UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  std::wstring paths;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (UINT i = 0; i < count; ++i) {
    // Paths longer than MAX_PATH are read whole rather than cut.
    UINT length = DragQueryFileW(drop, i, nullptr, 0);
    // The length excludes the terminator: a path of 260 units needs 261, one more than the initial
    // MAX_PATH buffer.
    if (length + 1 > buffer.size()) buffer.resize(length + 1);
    // If the query fails, an empty string is appended instead of the previous path.
    buffer[0] = L'\0';
    DragQueryFileW(drop, i, buffer.data(), static_cast<UINT>(buffer.size()));
    // Breaks stand only between paths, so two files give "a\r\nb" with none at the end.
    if (i) paths += L"\r\n";
    paths += buffer.data();
  }
  // Frees the drop handle, so the message must then be marked handled and not reach another
  // procedure.
  DragFinish(drop);
  callback(window, paths.c_str());
  *handled = 1;
  return 0;
}

// Expects a needle already in lower case; "E&xit" is lowered to "e&xit" and so contains "&x".
// Texts under two units cannot hold a mnemonic.
bool TextHasMnemonic(HWND window, const wchar_t* needle) {
  int length = GetWindowTextLengthW(window);
  if (length < 2) return false;
  std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
  int got = GetWindowTextW(window, text.data(), length + 1);
  if (got <= 0) return false;
  CharLowerBuffW(text.data(), static_cast<DWORD>(got));
  return std::wcsstr(text.data(), needle) != nullptr;
}

// Depth first, siblings in Z order: each child, then that child's descendants.
HWND FindMnemonicButton(HWND parent, const wchar_t* className, const wchar_t* needle) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[260];
    // Window class names ignore case, so "button" also finds "Button".
    if (GetClassNameW(child, name, 260) > 0 && lstrcmpiW(name, className) == 0 && TextHasMnemonic(child, needle))
      return child;
    if (HWND inner = FindMnemonicButton(child, className, needle)) return inner;
  }
  return nullptr;
}

LRESULT MnemonicClick(HWND window, WPARAM wParam, int* handled) {
  HWND root = GetAncestor(window, GA_ROOT);
  if (!root) root = window;
  // Alt+X builds "&X", lowered to "&x" below to match the lowered button texts.
  wchar_t needle[3] = {L'&', static_cast<wchar_t>(wParam), L'\0'};
  CharLowerBuffW(needle, 2);
  // The whole tree is searched for standard buttons first, so one of them wins over a "qvButton"
  // that stands earlier in Z order.
  HWND button = FindMnemonicButton(root, L"button", needle);
  if (!button) button = FindMnemonicButton(root, L"qvButton", needle);
  if (!button) return 0;
  int id = GetDlgCtrlID(button);
  // Imitates a click: notification code 0 is BN_CLICKED, and it goes to the button's direct
  // parent, which need not be the root. If that parent has a record, its WM_COMMAND case can
  // reflect the click to the button.
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(button));
  *handled = 1;
  return 0;
}

void InformLayout(WindowRecord* record, HWND window, LPARAM lParam) {
  auto* layout = reinterpret_cast<WindowRecord*>(record->Get(props::kQvLayout));
  if (!layout) return;
  // Keeps the layout alive for both calls, even if the first one makes the window drop it.
  RecordRef hold = RecordRef::Share(layout);
  int flag = 0;
  // The size goes first because the arrange message carries no measurements. The local flag is
  // discarded, so a layout cannot mark WM_SIZE as handled.
  layout->handlers.message(layout, window, kLayoutSizeChanged,
                           static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                           static_cast<LPARAM>(static_cast<short>(HIWORD(lParam))), &flag);
  flag = 0;
  layout->handlers.message(layout, window, kLayoutArrange, 0, 0, &flag);
}

}  // namespace

// Reads the keys as they are now, not as they were when the message was queued. Bit 0x8000 means
// down; the results combine, so Ctrl+Shift gives kKeyCtrl | kKeyShift.
int KeyState() {
  int state = 0;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) state |= kKeyCtrl;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) state |= kKeyShift;
  if (GetAsyncKeyState(VK_MENU) & 0x8000) state |= kKeyAlt;
  return state;
}

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = WindowRegistry::Find(window);
  if (!record) return DefWindowProcW(window, message, wParam, lParam);
  // The reference keeps the record alive even when a callback destroys the window or
  // releases the last wrapper; the release below may then free it.
  record->AddRef();
  // Saved before the handler runs, since detaching sets this property to 0.
  auto replaced = reinterpret_cast<WNDPROC>(record->Get(props::kOldWndProc));
  int handled = 0;
  LRESULT result = record->handlers.message(record, window, message, wParam, lParam, &handled);
  if (!handled) {
    WNDPROC next = nullptr;
    if (record->Window() == window) {
      // Read again rather than taken from the saved value, as the handler may have changed it
      // while the record stayed attached.
      next = reinterpret_cast<WNDPROC>(record->Get(props::kOldWndProc));
    } else if (message == WM_NCDESTROY || IsWindow(window)) {
      // Detached while this message ran (at WM_NCDESTROY always): the procedure we had
      // replaced still gets the message, so a control frees its own data.
      next = replaced;
    } else {
      next = nullptr;
      // This early exit needs its own release to balance the AddRef above.
      record->Release();
      return result;  // the window is gone
    }
    // With no replaced procedure the message gets the system's default treatment.
    result = next ? CallWindowProcW(next, window, message, wParam, lParam)
                  : DefWindowProcW(window, message, wParam, lParam);
  }
  record->Release();
  return result;
}

// Runs only the record's handler: the replaced procedure is not called and *handled is not reset.
// The caller starts it at 0 and decides what follows.
LRESULT RunMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                          int* handled) {
  RecordRef hold = RecordRef::Share(record);
  return record->handlers.message(record, window, message, wParam, lParam, handled);
}

// Runs at WM_NCDESTROY and again from BaseDestroyHandler. Each property is cleared as its resource
// is taken, so the second pass finds nothing to free twice.
void BaseReleaseOwned(WindowRecord* record) {
  if (auto cursor = reinterpret_cast<HCURSOR>(record->Get(props::kHCursor))) {
    record->Set(props::kHCursor, 0);
    DestroyCursor(cursor);
  }
  if (auto font = reinterpret_cast<HFONT>(record->Get(props::kHFont))) {
    record->Set(props::kHFont, 0);
    DeleteObject(font);
  }
  if (auto* controls = reinterpret_cast<PropertyTable*>(record->Get(props::kControls))) {
    record->Set(props::kControls, 0);
    // The children are gathered first and released after the table is gone, because a release may
    // run destroy code that must not meet a table in the middle of its iteration.
    std::vector<WindowRecord*> children;
    controls->ForEach([&](const PropertyTable::Entry& e) {
      if (e.value) children.push_back(reinterpret_cast<WindowRecord*>(e.value));
    });
    PropertyTable::Destroy(controls);
    for (WindowRecord* child : children) child->Release();
  }
  record->props->Remove(props::kBorder);
}

// Answers 1 if a window was attached and 0 otherwise, so a repeated call is harmless to the
// window.
int DetachRecord(WindowRecord* record, bool releaseLayout) {
  HWND window = record->Window();
  if (window) {
    if (LONG_PTR old = record->Get(props::kOldWndProc)) {
      SetWindowLongPtrW(window, GWLP_WNDPROC, old);
      record->Set(props::kOldWndProc, 0);
    }
    // Another record may have been registered for the window meanwhile; its entry is left alone.
    if (WindowRegistry::Find(window) == record) WindowRegistry::Remove(window);
    record->Set(props::kHWnd, 0);
  }
  // Stands outside the window test, so a record already detached still gives up its layout.
  if (releaseLayout) ReleaseLayout(record);
  return window ? 1 : 0;
}

LRESULT ReflectToControl(HWND control, HWND parent, UINT message, WPARAM wParam, LPARAM lParam, int* handled) {
  WindowRecord* record = WindowRegistry::Find(control);
  // A control without a record leaves *handled as it was, so the parent's normal processing
  // continues.
  if (!record) return 0;
  RecordRef hold = RecordRef::Share(record);
  return record->handlers.reflect(record, parent, message, wParam, lParam, handled);
}

LRESULT BaseMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled) {
  if (message == WM_NCDESTROY) {
    // Owned resources go first; the default handler below then detaches the record.
    BaseReleaseOwned(record);
  } else if (message == WM_SETCURSOR) {
    auto cursor = reinterpret_cast<HCURSOR>(record->Get(props::kHCursor));
    // Applies only over the client area of this very window. A parent is also asked about its
    // children's cursors, and wParam then names the child.
    if (cursor && static_cast<short>(LOWORD(lParam)) == HTCLIENT && reinterpret_cast<HWND>(wParam) == window) {
      if (HCURSOR previous = SetCursor(cursor)) {
        *handled = 1;
        return reinterpret_cast<LRESULT>(previous);
      }
    }
  }
  return DefaultMessageHandler(record, window, message, wParam, lParam, handled);
}

LRESULT BaseReflectHandler(WindowRecord*, HWND, UINT, WPARAM, LPARAM, int*) { return 0; }

// Detaches first, so no further window message reaches the record while its resources are freed.
// The name is freed only here, so it outlives WM_NCDESTROY.
void BaseDestroyHandler(WindowRecord* record) {
  DetachRecord(record, true);
  BaseReleaseOwned(record);
  if (void* name = reinterpret_cast<void*>(record->Get(props::kName))) {
    record->Set(props::kName, 0);
    runtime::HeapFreeBlock(name);
  }
}

LRESULT DefaultMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              int* handled) {
  if (auto onWndMsg = Callback<WndMsgCallback>(record, props::kOnWndMsg)) {
    // This callback sees messages before the cases below and ends the dispatch only by setting
    // *handled; otherwise its result is dropped.
    EventResult result = onWndMsg(window, message, wParam, lParam, handled);
    if (*handled) return result;
  }
  switch (message) {
    case WM_PAINT:
      return Paint(record, window, handled);
    case WM_LBUTTONDOWN:
      return MouseEvent(record, props::kOnLButtonDown, window, lParam, handled);
    case WM_LBUTTONUP:
      return MouseEvent(record, props::kOnLButtonUp, window, lParam, handled);
    case WM_LBUTTONDBLCLK:
      return MouseEvent(record, props::kOnLButtonDblClk, window, lParam, handled);
    case WM_RBUTTONDOWN:
      return MouseEvent(record, props::kOnRButtonDown, window, lParam, handled);
    case WM_RBUTTONUP:
      return MouseEvent(record, props::kOnRButtonUp, window, lParam, handled);
    case WM_MOUSEMOVE:
      // Only the first move after entering passes this test. It reports the entry and requests one
      // hover and one leave notice.
      if (record->Has(props::kEnableHover) && record->Get(props::kIsMoveIn) == 0) {
        record->Set(props::kIsMoveIn, 1);
        if (auto onIn = Callback<MouseCallback>(record, props::kOnMouseIn))
          onIn(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), KeyState());
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, window, HOVER_DEFAULT};
        TrackMouseEvent(&track);
      }
      return MouseEvent(record, props::kOnMouseMove, window, lParam, handled);
    case WM_MOUSELEAVE:
      // Makes the next move count as a new entry, which requests tracking again.
      if (record->Has(props::kIsMoveIn)) record->Set(props::kIsMoveIn, 0);
      WindowEvent(record, props::kOnMouseLeave, window);
      return 0;
    case WM_MOUSEHOVER:
      WindowEvent(record, props::kOnMouseHover, window);
      return 0;
    case WM_SETFOCUS:
      WindowEvent(record, props::kOnSetFocus, window);
      return 0;
    case WM_KILLFOCUS:
      WindowEvent(record, props::kOnKillFocus, window);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return KeyEvent(record, props::kOnKeyDown, window, wParam, handled);
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return KeyEvent(record, props::kOnKeyUp, window, wParam, handled);
    case WM_MOUSEWHEEL:
      // The callback's answer is ignored, so the window still scrolls as usual.
      if (auto onWheel = Callback<WheelCallback>(record, props::kOnMouseWheel))
        onWheel(window, GET_WHEEL_DELTA_WPARAM(wParam), KeyState());
      return 0;
    case WM_CHAR:
      if (auto onChar = Callback<CharCallback>(record, props::kOnChar)) {
        EventResult result = onChar(window, static_cast<int>(wParam));
        if (result) {
          *handled = 1;
          return result;
        }
      }
      return 0;
    case WM_DROPFILES:
      return DropFiles(record, window, wParam, handled);
    case WM_TIMER:
      if (auto onTimer = Callback<TimerCallback>(record, props::kOnTimer)) {
        onTimer(window, static_cast<UINT_PTR>(wParam));
        *handled = 1;
      }
      return 0;
    case WM_NCDESTROY:
      // Restores the old procedure during the window's last message; SubclassProc then forwards
      // that message through its saved copy.
      DetachRecord(record, true);
      return 0;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      // For these messages lParam is the control's handle; a menu command has 0 there.
      return ReflectToControl(reinterpret_cast<HWND>(lParam), window, message, wParam, lParam, handled);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return 0;
      // A tooltip's text request comes from the tooltip window, so it is reflected to this
      // window's own record instead.
      HWND target = header->code == TTN_GETDISPINFOW ? window : header->hwndFrom;
      return ReflectToControl(target, window, message, wParam, lParam, handled);
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return 0;
      return ReflectToControl(item->hwndItem, window, message, wParam, lParam, handled);
    }
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
      // Here the control is looked up by the id in wParam.
      return ReflectToControl(GetDlgItem(window, static_cast<int>(wParam)), window, message, wParam, lParam,
                              handled);
    case WM_SIZE:
      // *handled stays 0, so the replaced procedure also learns the new size.
      InformLayout(record, window, lParam);
      return 0;
    case WM_SYSCHAR:
      return MnemonicClick(window, wParam, handled);
    default:
      return 0;
  }
}

}  // namespace quelvo

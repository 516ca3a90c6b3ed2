#include "ui/qvWindow.h"

#include <windowsx.h>

#include "runtime/Fatal.h"
#include "text/Encoding.h"
#include "ui/AppInstance.h"
#include "ui/ControlPropNames.h"
#include "ui/FrameworkMessages.h"
#include "ui/MessageLoop.h"
#include "ui/PropNames.h"
#include "ui/TopLevelPropNames.h"
#include "ui/TrayIcon.h"
#include "ui/WindowBackground.h"
#include "ui/WindowRegistry.h"
#include "ui/WindowShape.h"

namespace quelvo {
namespace {

constexpr const char kTypeText[] = "窗口";
constexpr DWORD kDefaultStyle = WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
constexpr POINT kDefaultPosition{50, 50};
constexpr SIZE kDefaultSize{380, 250};
constexpr SIZE kHiddenOwnerSize{250, 110};

// The view must be zero-terminated, as only its pointer is passed on; callers here use a
// std::u16string or a literal.
const wchar_t* W(std::u16string_view s) { return reinterpret_cast<const wchar_t*>(s.data()); }

// The property holds a bare integer, so nothing checks the type: Fn must be the type the matching
// setter stored. Callers test the result for null, which stands for an event without a callback.
template <class Fn>
Fn Callback(const WindowRecord* record, const PropName& name) {
  return reinterpret_cast<Fn>(record->Get(name));
}

void RaiseWindowEvent(const WindowRecord* record, const PropName& name, HWND window) {
  if (auto callback = Callback<WindowCallback>(record, name)) callback(window);
}

// Clears the property before the caller releases the handle. A clean-up that runs twice, or is
// entered again while a window is being destroyed, therefore finds null the second time and frees
// nothing twice.
template <class H>
H TakeHandle(WindowRecord* record, const PropName& name) {
  auto h = reinterpret_cast<H>(record->Get(name));
  if (h) record->Set(name, 0);
  return h;
}

void ReleaseRecordProp(WindowRecord* record, const PropName& name) {
  if (auto* held = TakeHandle<WindowRecord*>(record, name)) held->Release();
}

void ReleaseHolderProp(WindowRecord* record, const PropName& name) {
  if (auto* held = TakeHandle<GpHolder*>(record, name)) held->Release();
}

// Falls back to the full primary screen when the work area cannot be read.
RECT WorkArea() {
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return area;
}

HWND OwnerOf(HWND window) { return reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_HWNDPARENT)); }

bool IsVisibleWindow(HWND window) { return window && IsWindow(window) && IsWindowVisible(window); }

// Can be called repeatedly: the first call takes the stored owner out of the record, and later
// calls find none. WM_DESTROY, the clean-up and the end of RunModalW all rely on this.
void EnableModalOwner(WindowRecord* record) {
  if (auto owner = TakeHandle<HWND>(record, props::kModalOwner))
    if (IsWindow(owner)) EnableWindow(owner, TRUE);
}

// Identifiers 1 and 2 of a menu command: the default and cancel buttons, Esc-to-close.
bool DefaultCancelStep(WindowRecord* record, HWND window, int id) {
  auto click = [](const WindowRecord* button) {
    if (HWND w = button ? button->Window() : nullptr) SendMessageW(w, BM_CLICK, 0, 0);
  };
  // Answers true even when no default button is set, so a menu command with identifier 1 does not
  // reach OnMenuItemClick. The same holds for identifier 2 below.
  if (id == IDOK) {
    click(reinterpret_cast<const WindowRecord*>(record->Get(props::kDefaultButton)));
    return true;
  }
  if (id == IDCANCEL) {
    click(reinterpret_cast<const WindowRecord*>(record->Get(props::kCancelButton)));
    // The cancel button is clicked first, so its handler has already run when WM_CLOSE is sent.
    if (record->Get(props::kEscClose)) SendMessageW(window, WM_CLOSE, 0, 0);
    return true;
  }
  return false;
}

// Translates the mouse or balloon message in lParam into the code passed to OnNotifIcon; 0 means
// that nothing is reported. The button-down messages are handled earlier, by NotifyIconEvent.
int NotifyIconCode(LPARAM lParam) {
  switch (static_cast<UINT>(lParam)) {
    case WM_MOUSEMOVE: return 5;
    case WM_LBUTTONUP: return 1;
    case WM_LBUTTONDBLCLK: return 3;
    case WM_RBUTTONUP: return 2;
    case WM_RBUTTONDBLCLK: return 4;
    case 0x402: return 6;  // balloon shown
    case 0x404: return 7;  // balloon timed out
    case 0x405: return 8;  // balloon clicked
    default: return 0;
  }
}

void NotifyIconEvent(const WindowRecord* record, HWND window, LPARAM lParam) {
  const UINT mouse = static_cast<UINT>(lParam);
  if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN) {
    SetCapture(window);
    return;
  }
  const int code = NotifyIconCode(lParam);
  if (!code) return;
  if (auto callback = Callback<NotifyIconCallback>(record, props::kOnNotifIcon)) callback(window, code);
  // Ends the capture taken at button-down, but only after the callback has returned. Codes 1 and 2
  // are the left and right button-up.
  if (code == 1 || code == 2) ReleaseCapture();
}

// Asks the layout for a minimum client size and converts it into a minimum window size. The layout
// packs width and height into one LRESULT, each as a signed 16-bit half. Without a layout, handled
// stays 0 and the message goes on to the base handler.
LRESULT MinimumSize(WindowRecord* record, HWND window, LPARAM lParam, int* handled) {
  auto* layout = reinterpret_cast<WindowRecord*>(record->Get(props::kQvLayout));
  if (!layout) return 0;
  // The extra reference keeps the layout's record alive while its own handler runs, even if that
  // handler makes the window drop the layout.
  RecordRef hold = RecordRef::Share(layout);
  int flag = 0;
  LRESULT answer = layout->handlers.message(layout, window, kLayoutMinimumSize, 0, 0, &flag);
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  // Adds the current frame, which is the outer size less the client size. For a window 380 wide
  // with a client width of 364 the frame takes 16, so a minimum client width of 200 gives a
  // minimum window width of 216.
  info->ptMinTrackSize.x = static_cast<short>(LOWORD(answer)) + (outer.right - outer.left) - client.right;
  info->ptMinTrackSize.y = static_cast<short>(HIWORD(answer)) + (outer.bottom - outer.top) - client.bottom;
  *handled = 1;
  return 0;
}

// A hidden owner carries the handle of the window it keeps off the taskbar, so it goes with
// that window however the window ends, also after the window's wrapper has gone.
constexpr wchar_t kOwnedWindowProp[] = L"qvOwnedWindow";

void MarkHiddenOwner(HWND owner, HWND window) { SetPropW(owner, kOwnedWindowProp, window); }

void DestroyHiddenOwnerOf(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  if (!owner || GetPropW(owner, kOwnedWindowProp) != window) return;
  RemovePropW(owner, kOwnedWindowProp);
  DestroyWindow(owner);
}

LRESULT Finish(int* handled, LRESULT result) {
  *handled = 1;
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Class, stage and clean-up

void RegisterFrameworkClass(std::u16string_view className, WNDPROC procedure, int backgroundColour) {
  // Copied so that the class name is zero-terminated for W.
  std::u16string name(className);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // Without CS_DBLCLKS the windows of this class would get no double-click messages; the two
  // redraw styles repaint the whole client area whenever its width or height changes.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = procedure;
  wc.hInstance = AppInstance();
  wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows expects a system colour index plus one here, so that index 0 differs from a null
  // brush. COLOR_BTNFACE, 15, is passed as 16.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(backgroundColour + 1));
  wc.lpszClassName = W(name);
  RegisterClassExW(&wc);  // an existing class is used unchanged
}

void RegisterTopLevelClass(std::u16string_view className) {
  RegisterFrameworkClass(className.empty() ? std::u16string_view(qvWindow::kDefaultClassName) : className,
                         &TopLevelClassProc, COLOR_BTNFACE);
}

LRESULT CALLBACK TopLevelClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (auto* record = static_cast<WindowRecord*>(create->lpCreateParams)) {
      record->Set(props::kHWnd, reinterpret_cast<std::intptr_t>(window));
      WindowRegistry::Add(window, record);
      if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) != &TopLevelClassProc)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TopLevelClassProc));
    }
  }
  if (WindowRecord* record = WindowRegistry::Find(window)) {
    int handled = 0;
    LRESULT result = RunMessageHandler(record, window, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  if (message == WM_NCDESTROY) DestroyHiddenOwnerOf(window);
  return DefWindowProcW(window, message, wParam, lParam);
}

void TopLevelReleaseOwned(WindowRecord* record) {
  background::Release(record);
  tray::Release(record);
  if (auto table = TakeHandle<HACCEL>(record, props::kHAccelTable)) DestroyAcceleratorTable(table);
  FreeAtlWindows(record);
  ReleaseRecordProp(record, props::kDefaultButton);
  ReleaseRecordProp(record, props::kCancelButton);
  if (auto icon = TakeHandle<HICON>(record, props::kBigIcon)) DestroyIcon(icon);
  if (auto icon = TakeHandle<HICON>(record, props::kSmallIcon)) DestroyIcon(icon);
  record->Set(props::kFirstActivate, 0);
  EnableModalOwner(record);
}

void TopLevelDestroyHandler(WindowRecord* record) {
  TopLevelReleaseOwned(record);
  // The accelerator table outlives each window of the wrapper, not the wrapper itself.
  ReleaseHolderProp(record, props::kPAccelTable);
  BaseDestroyHandler(record);
}

// The top-level step of the record's chain. Cases that return through Finish set handled, which
// stops both the base handler and the default procedure; cases that break go on to
// BaseMessageHandler. A callback's return value matters only for OnClose and OnUserClose, where
// non-zero cancels the action.
LRESULT TopLevelMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               int* handled) {
  switch (message) {
    case WM_NCDESTROY:
      TopLevelReleaseOwned(record);
      break;
    case WM_ERASEBKGND:
      // Answering 1 tells Windows that the background is already erased, so the class brush is not
      // painted over it.
      if (background::Paint(record, window, reinterpret_cast<HDC>(wParam))) return Finish(handled, 1);
      break;
    case WM_CREATE:
    case WM_INITDIALOG: {
      // Runs before OnCreate, so OnCreate already sees whatever this callback has set up.
      if (auto xml = Callback<XmlCreateCallback>(record, props::kXmlresOnCreate))
        xml(record, window, record->Get(props::kXmlNode));
      RaiseWindowEvent(record, props::kOnCreate, window);
      RECT client{};
      GetClientRect(window, &client);
      // Sent once more after the creation callbacks, so that OnSize and the handlers behind it
      // work with the real client size when the children made in those callbacks already exist.
      SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
      break;
    }
    case WM_CLOSE: {
      if (auto onClose = Callback<WindowCallback>(record, props::kOnClose))
        if (onClose(window)) return Finish(handled, 1);
      HWND owner = OwnerOf(window);
      if (IsVisibleWindow(owner)) {
        // The owner must be enabled before this window disappears; Windows cannot activate a
        // disabled window and would turn to another one. The hidden taskbar owner is not visible
        // and is skipped.
        if (!IsWindowEnabled(owner)) EnableWindow(owner, TRUE);
        // With a null insert-after handle and no SWP_NOZORDER, this also lifts the owner to the
        // top of its Z-order.
        SetWindowPos(owner, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
      }
      break;
    }
    case WM_DESTROY:
      // Enabled while this window still exists, so the activation goes back to the owner.
      EnableModalOwner(record);
      // Once OnDestory is set, WM_DESTROY ends here and does not reach BaseMessageHandler,
      // whatever the callback returns.
      if (auto onDestroy = Callback<WindowCallback>(record, props::kOnDestory)) {
        onDestroy(window);
        return Finish(handled, 0);
      }
      break;
    case WM_MOVE:
    case WM_SIZE:
      // The coordinates are read as signed values, because a window on a monitor left of or above
      // the primary one has negative positions.
      if (auto callback = Callback<PointCallback>(record, message == WM_MOVE ? props::kOnMove : props::kOnSize))
        callback(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      break;
    case WM_ACTIVATE:
      RaiseWindowEvent(record, LOWORD(wParam) ? props::kOnActivate : props::kOnUnActivate, window);
      break;
    case WM_SHOWWINDOW:
      RaiseWindowEvent(record, wParam ? props::kOnShow : props::kOnHide, window);
      break;
    case WM_COMMAND: {
      const int code = HIWORD(wParam);
      // With lParam 0, the high word is 0 for a menu command and 1 for an accelerator.
      if (lParam != 0 || code > 1) break;  // control notifications are the control's
      const int id = LOWORD(wParam);
      // Applies to code 0 only, so an accelerator with identifier 1 or 2 still reaches
      // OnMenuItemClick.
      if (code == 0 && DefaultCancelStep(record, window, id)) return Finish(handled, 1);
      if (auto onCommand = Callback<CommandCallback>(record, props::kOnMenuItemClick)) onCommand(window, id);
      break;
    }
    case kNotifyIconCallback:
      NotifyIconEvent(record, window, lParam);
      break;
    case WM_NCACTIVATE:
      // Ending the message here keeps the default procedure from drawing the caption as inactive,
      // while the non-zero answer still allows the deactivation.
      if (wParam == 0 && record->Get(props::kNCEverActive)) return Finish(handled, 1);
      break;
    case WM_LBUTTONDOWN:
      // Starts the system's own move loop as if the caption had been pressed, so the window can be
      // dragged by its client area.
      if (record->Get(props::kFreeMove)) SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
      break;
    case WM_GETMINMAXINFO: {
      LRESULT result = MinimumSize(record, window, lParam, handled);
      if (*handled) return result;
      break;
    }
    case WM_INITMENUPOPUP:
      if (auto callback = Callback<MenuPopupCallback>(record, props::kOnInitMenuPopup)) {
        callback(window, reinterpret_cast<HMENU>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return Finish(handled, 0);
      }
      break;
    case WM_MENUSELECT:
      if (auto callback = Callback<MenuSelectCallback>(record, props::kOnMenuSelect)) {
        callback(window, reinterpret_cast<HMENU>(lParam), static_cast<short>(LOWORD(wParam)),
                 static_cast<int>(wParam >> 16));
        return Finish(handled, 0);
      }
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command internally, so they are masked off before
      // comparing. OnUserClose therefore sees a close from the system menu, the close button or
      // Alt+F4, but not a WM_CLOSE sent directly.
      if ((wParam & 0xFFF0) == SC_CLOSE)
        if (auto onUserClose = Callback<WindowCallback>(record, props::kOnUserClose))
          if (onUserClose(window)) return Finish(handled, 0);
      break;
    case WM_ACTIVATEAPP:
      if (wParam && record->Get(props::kFirstActivate) == 0) {
        // Set before the callback, so an activation caused by the callback itself does not run it
        // a second time.
        record->Set(props::kFirstActivate, 1);
        if (auto first = Callback<WindowCallback>(record, props::kOnFirstActivate)) {
          SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
          first(window);
        }
      }
      break;
    case WM_SETCURSOR:
      // While the flag is on, the default procedure must not see this message, or it would put the
      // class's arrow cursor back at the next mouse move.
      if (record->Get(props::kWaitCursor))
        return Finish(handled, reinterpret_cast<LRESULT>(SetCursor(LoadCursorW(nullptr, IDC_WAIT))));
      break;
    default: {
      const UINT taskbarCreated = tray::TaskbarCreatedMessage(record);
      // The shell broadcasts this registered message when the taskbar is created anew and has lost
      // its icons. The check for zero keeps message 0, WM_NULL, from matching an identifier that
      // is not available.
      if (taskbarCreated && message == taskbarCreated) tray::ReAdd(record);
      break;
    }
  }
  return BaseMessageHandler(record, window, message, wParam, lParam, handled);
}

// ---------------------------------------------------------------------------------------
// Placement

POINT StartPositionFor(int startPosition, HWND owner, SIZE size, POINT given) {
  if (startPosition == kStartWorkArea) {
    RECT area = WorkArea();
    return POINT{((area.right - area.left) - size.cx) / 2, ((area.bottom - area.top) - size.cy) / 2};
  }
  if (startPosition == kStartOwner) {
    // Centres on the owner, or on the work area when there is no usable owner. An owner at 100,100
    // that measures 800 x 600 puts a 380 x 250 window at 100 + 420 / 2 = 310 and 100 + 350 / 2 =
    // 275.
    RECT r{};
    if (!(owner && IsWindow(owner) && GetWindowRect(owner, &r))) r = WorkArea();
    return POINT{r.left + ((r.right - r.left) - size.cx) / 2, r.top + ((r.bottom - r.top) - size.cy) / 2};
  }
  return given;
}

// Centres on a visible owner, otherwise on the whole primary screen. On a 1920 x 1080 screen a 380
// x 250 window goes to 770, 415. The size is kept, and nothing happens when the window's rectangle
// cannot be read.
void CentreWindow(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return;
  const int w = r.right - r.left, h = r.bottom - r.top;
  HWND owner = OwnerOf(window);
  RECT o{};
  int x, y;
  if (IsVisibleWindow(owner) && GetWindowRect(owner, &o)) {
    x = o.left + ((o.right - o.left) - w) / 2;
    y = o.top + ((o.bottom - o.top) - h) / 2;
  } else {
    x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  }
  MoveWindow(window, x, y, w, h, TRUE);
}

// ---------------------------------------------------------------------------------------
// qvWindow

struct qvWindow::Placement {
  std::u16string className;
  POINT position{};
  SIZE size{};
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND owner = nullptr;
  bool hiddenOwner = false;  // made for this window, which then owns it
};

qvWindow::qvWindow() {
  InstallStages(&TopLevelMessageHandler, nullptr, &TopLevelDestroyHandler);
  SetProp(props::kStartPosition.view(), kStartOwner);
  SetType(kTypeText);
}

bool qvWindow::PrepareCreate(std::u16string_view className, const TopLevelOptions& options,
                             const char16_t* ownerCaption, Placement& out) {
  WindowRecord* record = Record();
  if (!record || record->Window()) return false;
  out.className = className.empty() ? std::u16string(kDefaultClassName) : std::u16string(className);
  RegisterTopLevelClass(out.className);
  out.size = options.size.value_or(kDefaultSize);
  out.style = options.style.value_or(kDefaultStyle);
  out.exStyle = options.exStyle.value_or(0);
  out.owner = options.parent;
  if (!out.owner && options.hideFromTaskbar) {
    out.owner = CreateWindowExW(0, W(out.className), W(ownerCaption), WS_POPUP, 0, 0, kHiddenOwnerSize.cx,
                                kHiddenOwnerSize.cy, nullptr, nullptr, AppInstance(), nullptr);
    out.hiddenOwner = out.owner != nullptr;
  }
  out.position = StartPositionFor(static_cast<int>(record->Get(props::kStartPosition)), out.owner, out.size,
                                  options.position.value_or(kDefaultPosition));
  return true;
}

int qvWindow::CreatePrepared(std::u16string_view caption, Placement& p) {
  const bool created = CreateNative(p.owner, caption, p.position, p.size, 0, p.style, p.exStyle, p.className);
  if (p.hiddenOwner) {
    HWND window = created ? GetHwnd() : nullptr;
    if (window && IsWindow(window))
      MarkHiddenOwner(p.owner, window);
    else
      DestroyWindow(p.owner);
  }
  return created ? 1 : 0;
}

int qvWindow::CreateW(std::u16string_view caption, const TopLevelOptions& options, std::u16string_view className) {
  Placement p;
  if (!PrepareCreate(className, options, u"qvShowTaskbar", p)) return 0;
  p.style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  return CreatePrepared(caption, p);
}

int qvWindow::Create(TextView caption, const TopLevelOptions& options, TextView className) {
  return CreateW(AnsiToWide(caption), options, AnsiToWide(className));
}

// Creates the window, disables its owner and pumps messages until the window is gone, then returns
// the record's dialog result. A refused or failed creation returns 0, which a caller cannot tell
// from a stored result of 0.
std::intptr_t qvWindow::RunModalW(std::u16string_view caption, const TopLevelOptions& options,
                                  std::u16string_view className) {
  Placement p;
  if (!PrepareCreate(className, options, u"ShowTaskbar", p)) return 0;
  p.style |= WS_CLIPCHILDREN;
  // Remembered before creation, because the new window may take the focus.
  HWND focus = GetFocus();
  if (!CreatePrepared(caption, p)) return 0;
  WindowRecord* record = Record();
  RecordRef hold = RecordRef::Share(record);  // the loop reads the record after the window is gone
  HWND modal = record->Window();
  // Done only after creation succeeded, so a failure leaves the owner enabled. An owner that was
  // already disabled, for instance by an outer modal run, is not recorded, so EnableModalOwner has
  // nothing to undo for it.
  if (IsVisibleWindow(p.owner) && IsWindowEnabled(p.owner)) {
    EnableWindow(p.owner, FALSE);
    record->Set(props::kModalOwner, reinterpret_cast<std::intptr_t>(p.owner));
  }

  bool quit = false;
  WPARAM exitCode = 0;
  MSG msg{};
  // Closing during OnCreate can leave modal null, and then the loop is skipped. The comparison
  // with the record also ends the run when the record has let go of this window.
  while (modal && record->Window() == modal && IsWindow(modal)) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // The quit belongs to the loop outside: end this run and hand it on.
      quit = true;
      exitCode = msg.wParam;
      break;
    }
    ProcessFrameworkMessage(msg, modal);
  }
  // Reached with a live window after a quit or a GetMessageW error. Destroying it runs the normal
  // clean-up before the quit message is posted again.
  if (record->Window() == modal && IsWindow(modal)) DestroyWindow(modal);
  EnableModalOwner(record);
  if (quit) PostQuitMessage(static_cast<int>(exitCode));
  // Comes after the owner is enabled, since a disabled window or its children cannot take the
  // focus.
  if (focus && IsWindow(focus)) SetFocus(focus);
  return record->Get(props::kDialogResult);
}

std::intptr_t qvWindow::RunModal(TextView caption, const TopLevelOptions& options, TextView className) {
  return RunModalW(AnsiToWide(caption), options, AnsiToWide(className));
}

// Looks the child up by key in the window's table of controls and makes the wrapper take over that
// child's record. It answers false when there is no table, when the key has no record or when the
// wrapper refuses it.
bool qvWindow::GetControl(TextView key, qvWindowBase& wrapper) const {
  const WindowRecord* record = Record();
  auto* controls = record ? reinterpret_cast<const PropertyTable*>(record->Get(props::kControls)) : nullptr;
  if (!controls) return false;
  auto* child = reinterpret_cast<WindowRecord*>(controls->Get(key));
  return child && wrapper.ReplaceRecord(child) == 1;
}

// Entries without a record are left out. No references are added here, so a caller that keeps a
// pointer must take its own.
std::vector<WindowRecord*> qvWindow::ListControls() const {
  std::vector<WindowRecord*> children;
  const WindowRecord* record = Record();
  auto* controls = record ? reinterpret_cast<const PropertyTable*>(record->Get(props::kControls)) : nullptr;
  if (controls)
    controls->ForEach([&](const PropertyTable::Entry& e) {
      if (e.value) children.push_back(reinterpret_cast<WindowRecord*>(e.value));
    });
  return children;
}

// Returns the value from before the call, also when a new one is set. EscClose, FreeMove,
// NCEverActive and DialogResult follow the same pattern.
int qvWindow::StartPosition(std::optional<int> value) {
  int previous = static_cast<int>(GetProp(props::kStartPosition.view()));
  if (value) SetProp(props::kStartPosition.view(), *value);
  return previous;
}

void qvWindow::SetFlag(const PropName& name, bool flag) { SetProp(name.view(), flag ? 1 : 0); }

bool qvWindow::EscClose(std::optional<bool> flag) {
  bool previous = GetProp(props::kEscClose.view()) != 0;
  if (flag) SetFlag(props::kEscClose, *flag);
  return previous;
}

bool qvWindow::FreeMove(std::optional<bool> flag) {
  bool previous = GetProp(props::kFreeMove.view()) != 0;
  if (flag) SetFlag(props::kFreeMove, *flag);
  return previous;
}

bool qvWindow::NCEverActive(std::optional<bool> flag) {
  bool previous = GetProp(props::kNCEverActive.view()) != 0;
  if (flag) SetFlag(props::kNCEverActive, *flag);
  return previous;
}

std::intptr_t qvWindow::DialogResult(std::optional<std::intptr_t> value) {
  std::intptr_t previous = GetProp(props::kDialogResult.view());
  if (value) SetProp(props::kDialogResult.view(), *value);
  return previous;
}

// Answers the state before any change: 1 minimised, 2 maximised, otherwise 0, which also covers a
// hidden window. A request of 3 centres the window, and any value outside 0 to 3 hides it.
int qvWindow::WindowState(std::optional<int> state) {
  HWND window = GetHwnd();
  const int current = IsIconic(window) ? 1 : IsZoomed(window) ? 2 : 0;
  if (!state) return current;
  switch (*state) {
    case 0: ShowWindow(window, SW_SHOWNORMAL); break;
    case 1: ShowWindow(window, SW_MINIMIZE); break;
    case 2: ShowWindow(window, SW_SHOWMAXIMIZED); break;
    case 3: CentreWindow(window); break;
    default: ShowWindow(window, SW_HIDE); break;
  }
  return current;
}

bool qvWindow::SetIcon(const GpIcon& icon, bool big) {
  WindowRecord* record = Record();
  HWND window = LiveHwnd();
  if (!record || !window) return false;
  const PropName& name = big ? props::kBigIcon : props::kSmallIcon;
  if (auto old = TakeHandle<HICON>(record, name)) DestroyIcon(old);
  HICON copy = icon.GetHandle() ? icon.Copy() : nullptr;
  record->Set(name, reinterpret_cast<std::intptr_t>(copy));
  SendMessageW(window, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(copy));
  return true;
}

GpIcon qvWindow::GetIcon(bool big) const {
  GpIcon result;
  HWND window = LiveHwnd();
  if (!window) return result;
  auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
  if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
  if (icon) result.SetHandle(CopyIcon(icon));
  return result;
}

GpImage qvWindow::BackImage() const { return background::GetImage(*this); }
bool qvWindow::BackImage(const GpImage& image) { return background::SetImage(*this, image); }
Bytes qvWindow::BackImageBytes() const { return background::GetImageBytes(*this); }
bool qvWindow::BackImageBytes(const Bytes& bytes) { return background::SetImageBytes(*this, bytes); }
int qvWindow::ImagePlacement(std::optional<int> value) { return background::Placement(*this, value); }
COLORREF qvWindow::BackColor(std::optional<COLORREF> color) { return background::Color(*this, color); }

bool qvWindow::SetRegion(const GpRegion& region) { return shape::SetRegion(*this, region); }
bool qvWindow::SetShapeFromImage(const GpBitmap& bitmap, std::optional<Argb> transparent) {
  return shape::FromImage(*this, bitmap, transparent);
}
bool qvWindow::RoundCorners(int diameter) { return shape::RoundCorners(*this, diameter); }

bool qvWindow::AddTrayIconW(const GpIcon& icon, std::optional<std::u16string_view> tip) {
  return tray::Add(*this, icon, tip);
}
bool qvWindow::AddTrayIcon(const GpIcon& icon, TextView tip) { return tray::Add(*this, icon, tip); }
bool qvWindow::SetTrayTipW(std::u16string_view tip) { return tray::SetTip(*this, tip); }
bool qvWindow::SetTrayTip(TextView tip) { return tray::SetTip(*this, tip); }
bool qvWindow::SetTrayIcon(const GpIcon& icon) { return tray::SetIcon(*this, icon); }
bool qvWindow::ShowTrayBalloonW(std::u16string_view text, std::u16string_view title, std::optional<UINT> iconFlags,
                                std::optional<UINT> timeoutMs) {
  return tray::ShowBalloon(*this, text, title, iconFlags, timeoutMs);
}
bool qvWindow::ShowTrayBalloon(TextView text, TextView title, std::optional<UINT> iconFlags,
                               std::optional<UINT> timeoutMs) {
  return tray::ShowBalloon(*this, text, title, iconFlags, timeoutMs);
}
bool qvWindow::DeleteTrayIcon() { return tray::Delete(*this); }

bool qvWindow::SetAccelerators(const qvAccelerators& table) {
  WindowRecord* record = Record();
  if (!record) return false;
  GpHolder* holder = table.GetHolder();
  // The new reference is taken before the old one is released; setting the same table again could
  // otherwise free it in between.
  if (holder) holder->AddRef();
  ReleaseHolderProp(record, props::kPAccelTable);
  record->Set(props::kPAccelTable, reinterpret_cast<std::intptr_t>(holder));
  return true;
}

qvMenu qvWindow::GetWindowMenu() const { return qvMenu(GetMenu(GetHwnd())); }

// An absent menu removes the current one. SetMenu does not destroy the menu it replaces, so that
// one remains its owner's responsibility.
bool qvWindow::SetWindowMenu(std::optional<qvMenu> menu) {
  HWND window = GetHwnd();
  if (!window) return false;
  if (!SetMenu(window, menu ? menu->GetHandle() : nullptr)) return false;
  DrawMenuBar(window);
  return true;
}

bool qvWindow::RedrawMenuBar() { return DrawMenuBar(GetHwnd()) != 0; }

// GetDlgItem(nullptr, id) can answer a top-level window of the desktop (Wine).
bool qvWindow::BindDlgItem(int id, qvWindowBase& wrapper) {
  HWND child = GetDlgItemHandle(id);
  return child && wrapper.Attach(child) == 1;
}

HWND qvWindow::GetDlgItemHandle(int id) const {
  HWND window = LiveHwnd();
  return window ? GetDlgItem(window, id) : nullptr;
}

void qvWindow::BeginWaitCursor() {
  if (!LiveHwnd()) return;  // no window to show it over
  HCURSOR replaced = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // "WaitCursor" must read non-zero while the wait cursor is on, even when no cursor was set.
  SetProp(props::kWaitCursor.view(), replaced ? reinterpret_cast<std::intptr_t>(replaced) : 1);
}

// Only clears the flag; the visible cursor changes at the next WM_SETCURSOR, when the default
// handling applies again.
void qvWindow::EndWaitCursor() { SetProp(props::kWaitCursor.view(), 0); }

// Each setter writes the property whose constant has the same name with a k in front, so the
// setter's name and the constant must stay in step. Passing null switches the event off, because
// the handler tests the property before calling. Type must be the one the handler uses when it
// reads that property.
#define QV_TOP_EVENT_SETTER(Name, Type) \
  void qvWindow::Name(Type callback) { SetProp(props::k##Name.view(), reinterpret_cast<std::intptr_t>(callback)); }

QV_TOP_EVENT_SETTER(OnCreate, WindowCallback)
QV_TOP_EVENT_SETTER(OnClose, WindowCallback)
QV_TOP_EVENT_SETTER(OnMenuItemClick, CommandCallback)
QV_TOP_EVENT_SETTER(OnDestory, WindowCallback)
QV_TOP_EVENT_SETTER(OnMove, PointCallback)
QV_TOP_EVENT_SETTER(OnSize, PointCallback)
QV_TOP_EVENT_SETTER(OnActivate, WindowCallback)
QV_TOP_EVENT_SETTER(OnUnActivate, WindowCallback)
QV_TOP_EVENT_SETTER(OnFirstActivate, WindowCallback)
QV_TOP_EVENT_SETTER(OnShow, WindowCallback)
QV_TOP_EVENT_SETTER(OnHide, WindowCallback)
QV_TOP_EVENT_SETTER(OnNotifIcon, NotifyIconCallback)
QV_TOP_EVENT_SETTER(OnInitMenuPopup, MenuPopupCallback)
QV_TOP_EVENT_SETTER(OnMenuSelect, MenuSelectCallback)
QV_TOP_EVENT_SETTER(OnUserClose, WindowCallback)

#undef QV_TOP_EVENT_SETTER

}  // namespace quelvo

#include "ui/qvWindowBase.h"

#include <shellapi.h>

#include <cstring>

#include "gfx/GpGraphics.h"
#include "runtime/Fatal.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"
#include "ui/AppInstance.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"

namespace quelvo {

// Create hands over a record that already carries one reference; the destructor gives that one
// back, so no AddRef is needed here.
qvWindowBase::qvWindowBase() : record_(WindowRecord::Create()) {}

qvWindowBase::qvWindowBase(const qvWindowBase& other) : record_(other.record_) {
  if (record_) record_->AddRef();
}

qvWindowBase& qvWindowBase::operator=(const qvWindowBase& other) {
  // Two wrappers on the same record need no work, which covers self-assignment too. Otherwise the
  // new record gains its reference before the old one loses its own.
  if (other.record_ != record_) {
    WindowRecord* old = record_;
    record_ = other.record_;
    if (record_) record_->AddRef();
    if (old) old->Release();
  }
  return *this;
}

qvWindowBase::~qvWindowBase() {
  if (WindowRecord* r = record_) {
    // Cleared before Release, so code reached while the record is being freed finds an empty
    // wrapper instead of a dying record.
    record_ = nullptr;
    r->Release();
  }
}

// Moves this wrapper to another record; other wrappers of the old one keep it. AddRef comes before
// Release, so passing the record already held leaves the count as it was instead of dropping it to
// zero in between.
int qvWindowBase::ReplaceRecord(WindowRecord* record) {
  if (!record || !record_) return 0;
  record->AddRef();
  WindowRecord* old = record_;
  record_ = record;
  old->Release();
  return 1;
}

long qvWindowBase::RefCount() const { return record_ ? record_->RefCount() : 0; }

// 0 is the answer without a record as well as for a stored 0; HasProp tells whether the name is
// present.
std::intptr_t qvWindowBase::GetProp(TextView name) const { return record_ ? record_->props->Get(name) : 0; }

int qvWindowBase::SetProp(TextView name, std::intptr_t value) {
  if (!record_) return 0;
  record_->props->Set(name, value);
  return 1;
}

int qvWindowBase::RemoveProp(TextView name) { return record_ ? record_->props->Remove(name) : 0; }

int qvWindowBase::HasProp(TextView name) const { return record_ && record_->props->Has(name) ? 1 : 0; }

std::vector<Text> qvWindowBase::PropNames() const {
  return record_ ? record_->props->KeyTexts() : std::vector<Text>{};
}

// Stores the pointer, not a copy, so the text must outlive the record; a string literal does.
// Attach may pass the same pointer on to a second record.
void qvWindowBase::SetType(const char* constantText) {
  if (record_) record_->Set(props::kType, reinterpret_cast<std::intptr_t>(constantText));
}

Text qvWindowBase::GetType() const {
  if (!record_) return {};
  const char* type = reinterpret_cast<const char*>(record_->Get(props::kType));
  return type ? Text(type) : Text();
}

// The record owns a zero-terminated heap copy: "abc" takes 4 bytes. The copy is made before the
// old block is freed, so a view into the stored name is still valid input. GetName reads up to the
// first zero byte, so a name with one inside comes back shortened.
int qvWindowBase::SetName(TextView name) {
  if (!record_) return 0;
  char* copy = static_cast<char*>(runtime::HeapAllocOrDie(name.size() + 1));
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  runtime::HeapFreeBlock(reinterpret_cast<void*>(record_->Get(props::kName)));
  record_->Set(props::kName, reinterpret_cast<std::intptr_t>(copy));
  return 1;
}

Text qvWindowBase::GetName() const {
  if (!record_) return {};
  const char* name = reinterpret_cast<const char*>(record_->Get(props::kName));
  return name ? Text(name) : Text();
}

HWND qvWindowBase::GetHwnd() const { return record_ ? record_->Window() : nullptr; }

HWND qvWindowBase::LiveHwnd() const {
  HWND window = GetHwnd();
  return window && IsWindow(window) ? window : nullptr;
}

// Binds the wrapper to an existing window. A window with a record is joined by sharing that
// record; an unknown one is registered and subclassed, so its messages reach this record. Answers
// 1 when bound, else 0.
int qvWindowBase::Attach(HWND window) {
  if (!record_ || !window || !IsWindow(window)) return 0;
  if (!WindowRegistry::Exists()) return 0;  // nothing could reach the record
  if (WindowRecord* known = WindowRegistry::Find(window)) {
    // The wrapper's former record is let go here, with the properties and callbacks set on it; the
    // window's own record counts from now on.
    ReplaceRecord(known);
    return 1;
  }
  if (record_->Window()) {
    if (record_->RefCount() == 1) {
      record_->handlers.destroy(record_);
    } else {
      // The other wrappers keep the record and its window; this one goes on with a fresh
      // record of the same class.
      WindowRecord* fresh = WindowRecord::Create();
      // A fresh record needs the handler stages of the wrapper's class, or the window would lose
      // that behaviour. Apart from the type, properties such as name, border kind and event
      // callbacks stay with the old record.
      fresh->handlers.message = record_->handlers.message;
      fresh->handlers.reflect = record_->handlers.reflect;
      fresh->handlers.destroy = record_->handlers.destroy;
      if (record_->Has(props::kType)) fresh->Set(props::kType, record_->Get(props::kType));
      // The fresh record's first reference becomes this wrapper's own, and the wrapper's reference
      // to the old record is returned. The count was not 1 on this branch, so other holders keep
      // the old record alive.
      WindowRecord* old = record_;
      record_ = fresh;
      old->Release();
    }
  }
  auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  // Saving SubclassProc as the old procedure would make CallDefault call back into it without end,
  // so such a window is refused.
  if (current == &SubclassProc) return 0;
  // Registered first, so a message sent while the procedure is replaced already finds it.
  WindowRegistry::Add(window, record_);
  record_->Set(props::kHWnd, reinterpret_cast<std::intptr_t>(window));
  // SetWindowLongPtrW answers 0 on failure but also when the previous value was 0. Clearing the
  // error first lets the test below tell the two apart.
  SetLastError(0);
  LONG_PTR replaced = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
  if (!replaced && GetLastError() != 0) {
    // Undoes both steps taken before the replacement, so the record does not claim a window whose
    // messages it cannot receive.
    WindowRegistry::Remove(window);
    record_->Set(props::kHWnd, 0);
    return 0;
  }
  // CallDefault forwards to this procedure; without it the window would lose its original
  // behaviour.
  record_->Set(props::kOldWndProc, replaced);
  return 1;
}

int qvWindowBase::Detach() { return record_ ? DetachRecord(record_, false) : 0; }

// Unlike Attach, this joins a window that has a record already and does not subclass anything; an
// unknown window gives 0 and leaves the wrapper unchanged.
int qvWindowBase::BindExisting(HWND window) {
  if (!record_ || !window || !IsWindow(window)) return 0;
  WindowRecord* known = WindowRegistry::Find(window);
  if (!known) return 0;
  return ReplaceRecord(known);
}

namespace {

// Win32 wants zero-terminated wchar_t text, and a view need not end in a zero; hence a copy at
// each call.
std::wstring Z(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::wstring Z(TextView text) { return Z(AnsiToWide(text)); }

// The frame refresh after a style change: nothing moves, nothing else changes.
constexpr UINT kRestyleFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

// A child's position is relative to its parent's client area; a top-level window's
// (owned or not) is on the screen, which is what MoveWindow takes for it.
HWND CoordinateParent(HWND window) {
  // The style is tested first because GetParent answers the owner for an owned top-level window,
  // and an owner's client area is not what such a window is placed by.
  return (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
}

}  // namespace

// One record serves one window, so a record with a handle is refused. The stored border kind
// changes the local copies of style and exStyle before the window is made. For a WS_CHILD style
// idOrMenu is the child identifier, otherwise a menu handle.
bool qvWindowBase::CreateNative(HWND parent, WideTextView caption, POINT position, SIZE size,
                                std::intptr_t idOrMenu, DWORD style, DWORD exStyle, WideTextView className) {
  if (!record_ || record_->Window()) return false;
  ApplyBorderKind(style, exStyle);
  const std::wstring text = Z(caption), cls = Z(className);
  // The record travels as the creation parameter, which the window procedure can read from the
  // CREATESTRUCT at WM_NCCREATE. The handle is not stored here; the result is just whether a
  // window came out.
  HWND window = CreateWindowExW(exStyle, cls.c_str(), text.c_str(), style, position.x, position.y, size.cx, size.cy,
                                parent, reinterpret_cast<HMENU>(idOrMenu), AppInstance(), record_);
  return window != nullptr;
}

std::uint32_t qvWindowBase::GetKeyFlags() const {
  return record_ ? static_cast<std::uint32_t>(record_->Get(props::kQvStyle)) : 0;
}

// Replaces the whole set and answers the previous one; AddKeyFlags and RemoveKeyFlags build on it.
// With 0x5 stored, adding 0x2 stores 0x7 and answers 0x5.
std::uint32_t qvWindowBase::SetKeyFlags(std::uint32_t value) {
  const std::uint32_t old = GetKeyFlags();
  if (record_) record_->Set(props::kQvStyle, static_cast<std::intptr_t>(value));
  return old;
}

std::uint32_t qvWindowBase::AddKeyFlags(std::uint32_t bits) { return SetKeyFlags(GetKeyFlags() | bits); }
std::uint32_t qvWindowBase::RemoveKeyFlags(std::uint32_t bits) { return SetKeyFlags(GetKeyFlags() & ~bits); }

bool qvWindowBase::Show(int command) { return ShowWindow(GetHwnd(), command) != 0; }
LRESULT qvWindowBase::SendMsg(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(GetHwnd(), message, wParam, lParam);
}
bool qvWindowBase::PostMsg(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = GetHwnd();
  // A null handle would post to the thread's queue instead.
  return window && PostMessageW(window, message, wParam, lParam) != 0;
}
// Without a window these would take the capture from whichever window of the thread has it.
HWND qvWindowBase::CaptureMouse() {
  HWND window = LiveHwnd();
  return window ? SetCapture(window) : nullptr;
}
bool qvWindowBase::ReleaseMouse() { return LiveHwnd() && ReleaseCapture() != 0; }

qvWindowBase::WideText qvWindowBase::ClassNameWide() const {
  // Window class names have at most 256 characters, so the buffer holds a full name and its
  // terminator.
  wchar_t buffer[260];
  const int n = GetClassNameW(GetHwnd(), buffer, 260);
  return n > 0 ? WideText(buffer, buffer + n) : WideText();
}
Text qvWindowBase::ClassName() const { return WideToAnsi(ClassNameWide()); }

bool qvWindowBase::SetClientCursor(const GpIcon& cursor) {
  HWND window = GetHwnd();
  if (!window || !IsWindow(window) || !cursor.GetHandle()) return false;
  // The record keeps its own copy, so the caller's icon object may go away. The copy is made
  // before the old cursor is destroyed; a failed copy leaves the old one in place.
  HICON copy = cursor.Copy();
  if (!copy) return false;
  if (auto old = reinterpret_cast<HICON>(record_->Get(props::kHCursor))) gfx_detail::DestroyIconOrCursor(old);
  record_->Set(props::kHCursor, reinterpret_cast<std::intptr_t>(copy));
  // Shows the new cursor at once instead of at the next mouse movement.
  SetCursor(copy);
  return true;
}

GpIcon qvWindowBase::GetClientCursor() const {
  GpIcon icon;
  if (auto held = record_ ? reinterpret_cast<HICON>(record_->Get(props::kHCursor)) : nullptr)
    icon.SetHandle(CopyIcon(held));
  return icon;
}

bool qvWindowBase::IsWindowAlive() const { return IsWindow(GetHwnd()) != 0; }
LRESULT qvWindowBase::Close() { return SendMsg(WM_CLOSE); }
// SetFocus(nullptr) would take the keyboard focus away from the application.
HWND qvWindowBase::Focus() {
  HWND window = LiveHwnd();
  return window ? SetFocus(window) : nullptr;
}
bool qvWindowBase::HasFocus() const {
  HWND window = GetHwnd();
  return window && GetFocus() == window;
}

RECT qvWindowBase::ClientRect() const {
  RECT r{};
  if (!GetClientRect(GetHwnd(), &r)) r = RECT{};
  return r;
}
int qvWindowBase::ClientWidth() const {
  const RECT r = ClientRect();
  return r.right - r.left;
}
int qvWindowBase::ClientHeight() const {
  const RECT r = ClientRect();
  return r.bottom - r.top;
}

// For a child window this is relative to the parent's client area, unlike GetWindowRect, which
// answers screen coordinates.
RECT qvWindowBase::WindowRect() const { return PlacementRect(); }

// The rectangle in the coordinates MoveWindow expects, so a value read here can be written back
// through Move. With the parent's client origin at screen (100, 200), a child at screen (110, 220)
// to (210, 250) gives (10, 20) to (110, 50). Empty without a window.
RECT qvWindowBase::PlacementRect() const {
  HWND window = GetHwnd();
  RECT r{};
  if (!GetWindowRect(window, &r)) return RECT{};
  // The rectangle is mapped as two points, its corners; MapWindowPoints needs the count 2 to treat
  // it properly under a mirrored parent.
  if (HWND parent = CoordinateParent(window)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void qvWindowBase::LockRedraw() { SendMsg(WM_SETREDRAW, 0); }
// Turning drawing on again is not a repaint in itself; call Invalidate afterwards to show what
// changed meanwhile.
void qvWindowBase::UnlockRedraw() { SendMsg(WM_SETREDRAW, 1); }

bool qvWindowBase::Invalidate(bool erase) {
  HWND window = GetHwnd();
  return IsWindow(window) && InvalidateRect(window, nullptr, erase) != 0;
}
bool qvWindowBase::InvalidateArea(const RECT& area, bool erase) {
  HWND window = GetHwnd();
  return IsWindow(window) && InvalidateRect(window, &area, erase) != 0;
}
// A null window would mean every window (Windows) or the desktop (Wine).
bool qvWindowBase::Validate() {
  HWND window = LiveHwnd();
  return window && ValidateRect(window, nullptr) != 0;
}
bool qvWindowBase::Update() {
  HWND window = LiveHwnd();
  return window && UpdateWindow(window) != 0;
}

bool qvWindowBase::MoveTo(int x, int y, int width, int height, bool repaint) {
  HWND window = GetHwnd();
  return IsWindow(window) && MoveWindow(window, x, y, width, height, repaint) != 0;
}

// Omitted values are filled from the current rectangle; the position and size setters below all
// come through here. For a window at (50, 50) of 380 x 250, Width(500) ends as MoveWindow(50, 50,
// 500, 250).
bool qvWindowBase::Move(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                        std::optional<int> height, bool repaint) {
  if (!IsWindowAlive()) return false;
  const RECT r = PlacementRect();
  return MoveTo(x.value_or(r.left), y.value_or(r.top), width.value_or(r.right - r.left),
                height.value_or(r.bottom - r.top), repaint);
}

bool qvWindowBase::RefreshFrame() {
  return SetWindowPos(GetHwnd(), nullptr, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED) != 0;
}

POINT qvWindowBase::GetPosition() const {
  const RECT r = PlacementRect();
  return {r.left, r.top};
}
bool qvWindowBase::SetPosition(POINT point, bool repaint) { return Move(point.x, point.y, {}, {}, repaint); }
SIZE qvWindowBase::GetSize() const {
  const RECT r = PlacementRect();
  return {r.right - r.left, r.bottom - r.top};
}
bool qvWindowBase::SetSize(SIZE size, bool repaint) { return Move({}, {}, size.cx, size.cy, repaint); }

int qvWindowBase::Left() const { return PlacementRect().left; }
bool qvWindowBase::Left(int value, bool repaint) { return Move(value, {}, {}, {}, repaint); }
int qvWindowBase::Top() const { return PlacementRect().top; }
bool qvWindowBase::Top(int value, bool repaint) { return Move({}, value, {}, {}, repaint); }
int qvWindowBase::Width() const { return GetSize().cx; }
bool qvWindowBase::Width(int value, bool repaint) { return Move({}, {}, value, {}, repaint); }
int qvWindowBase::Height() const { return GetSize().cy; }
bool qvWindowBase::Height(int value, bool repaint) { return Move({}, {}, {}, value, repaint); }

// 2 is the bottom, 3 topmost, 4 not topmost; other values mean the top. 4 takes the topmost state
// away again, which 2 does as well.
bool qvWindowBase::SetZOrder(int place) {
  HWND after = HWND_TOP;
  switch (place) {
    case 2: after = HWND_BOTTOM; break;
    case 3: after = HWND_TOPMOST; break;
    case 4: after = HWND_NOTOPMOST; break;
    default: break;
  }
  return SetWindowPos(GetHwnd(), after, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE) != 0;
}

// SetParent leaves WS_CHILD as it is, while PlacementRect goes by that bit to choose its
// coordinates; a caller turning a top-level window into a child has to change the style too.
HWND qvWindowBase::SetParentWindow(HWND parent) {
  HWND window = GetHwnd();
  return window ? SetParent(window, parent) : nullptr;
}
HWND qvWindowBase::SetParentWindow(const qvWindowBase& parent) { return SetParentWindow(parent.GetHwnd()); }
HWND qvWindowBase::GetParentWindow() const { return GetParent(GetHwnd()); }

bool qvWindowBase::Visible() const { return IsWindowVisible(GetHwnd()) != 0; }
bool qvWindowBase::Visible(bool flag) { return ShowWindow(GetHwnd(), flag ? SW_SHOW : SW_HIDE) != 0; }
bool qvWindowBase::Disabled() const {
  HWND window = LiveHwnd();
  return window && !IsWindowEnabled(window);
}
bool qvWindowBase::Disabled(bool flag) { return EnableWindow(GetHwnd(), !flag) != 0; }

// Writes a style word and refreshes the frame, since Windows caches frame data and shows some
// style changes only after SWP_FRAMECHANGED. Answers the previous value; 0 can also mean that
// there is no window.
DWORD qvWindowBase::WriteLong(int index, DWORD value) {
  HWND window = GetHwnd();
  if (!IsWindow(window)) return 0;
  const DWORD old = static_cast<DWORD>(SetWindowLongW(window, index, static_cast<LONG>(value)));
  SetWindowPos(window, nullptr, 0, 0, 0, 0, kRestyleFlags);
  return old;
}

DWORD qvWindowBase::GetStyle() const { return static_cast<DWORD>(GetWindowLongW(GetHwnd(), GWL_STYLE)); }
DWORD qvWindowBase::SetStyle(DWORD value) { return WriteLong(GWL_STYLE, value); }
// Reads, changes and writes the whole style word, so the other bits stay. Each call refreshes the
// frame; to change several bits, pass them together.
DWORD qvWindowBase::AddStyle(DWORD bits) { return SetStyle(GetStyle() | bits); }
DWORD qvWindowBase::RemoveStyle(DWORD bits) { return SetStyle(GetStyle() & ~bits); }
DWORD qvWindowBase::GetExStyle() const { return static_cast<DWORD>(GetWindowLongW(GetHwnd(), GWL_EXSTYLE)); }
DWORD qvWindowBase::SetExStyle(DWORD value) { return WriteLong(GWL_EXSTYLE, value); }
DWORD qvWindowBase::AddExStyle(DWORD bits) { return SetExStyle(GetExStyle() | bits); }
DWORD qvWindowBase::RemoveExStyle(DWORD bits) { return SetExStyle(GetExStyle() & ~bits); }

int qvWindowBase::TextLength() const { return GetWindowTextLengthW(GetHwnd()); }

qvWindowBase::WideText qvWindowBase::GetTextWide() const {
  HWND window = GetHwnd();
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One more for the terminator. The reported length may exceed the real one, so the count
  // GetWindowTextW answers sets the size of the result.
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  const int n = GetWindowTextW(window, buffer.data(), length + 1);
  return n > 0 ? WideText(buffer.begin(), buffer.begin() + n) : WideText();
}
Text qvWindowBase::GetText() const { return WideToAnsi(GetTextWide()); }
bool qvWindowBase::SetTextWide(WideTextView text) { return SetWindowTextW(GetHwnd(), Z(text).c_str()) != 0; }
bool qvWindowBase::SetText(TextView text) { return SetWindowTextW(GetHwnd(), Z(text).c_str()) != 0; }

int qvWindowBase::MessageBoxWide(WideTextView text, UINT flags, std::optional<WideTextView> title) {
  HWND window = LiveHwnd();
  // A null owner would show a box that belongs to no window.
  if (!window) return 0;
  return MessageBoxW(window, Z(text).c_str(), Z(title.value_or(u"信息：")).c_str(), flags);
}
int qvWindowBase::MessageBoxText(TextView text, UINT flags, std::optional<TextView> title) {
  const WideText wide = AnsiToWide(text);
  if (!title) return MessageBoxWide(wide, flags);
  return MessageBoxWide(wide, flags, WideText(AnsiToWide(*title)));
}

// Makes a GDI font from the GDI+ one, using the window's own device context, and gives it to the
// window. Each failure comes before the record is touched, so the earlier font then stays in use.
bool qvWindowBase::SetFont(const GpFont& font) {
  HWND window = GetHwnd();
  if (!IsWindow(window) || !font.GetHandle()) return false;
  WindowDc dc(window);
  GpGraphics graphics;
  if (!dc || !graphics.FromHDC(dc.get())) return false;
  HFONT made = font.ToHFONT(&graphics);
  if (!made) return false;
  if (auto old = reinterpret_cast<HFONT>(record_->Get(props::kHFont))) {
    // The window must not keep painting with the font being deleted.
    record_->Set(props::kHFont, 0);
    DeleteObject(old);
  }
  // WM_SETFONT does not hand the font over to the window; the record keeps the handle so that it
  // can be deleted later.
  record_->Set(props::kHFont, reinterpret_cast<std::intptr_t>(made));
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
  return true;
}

GpFont qvWindowBase::GetFont() const {
  GpFont font;
  HWND window = GetHwnd();
  if (!IsWindow(window)) return font;
  WindowDc dc(window);
  if (!dc) return font;
  // A window answers 0 when it uses the system font; the font selected in its device context is
  // taken then. An empty font object means no window or no device context.
  if (auto current = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)))
    font.FromHFONT(dc.get(), current);
  else
    font.FromDC(dc.get());
  return font;
}

void qvWindowBase::AcceptFiles(bool flag) {
  if (HWND window = LiveHwnd()) DragAcceptFiles(window, flag);
}
bool qvWindowBase::StartTimer(UINT interval, UINT_PTR id) {
  HWND window = GetHwnd();
  // Without a window SetTimer would make a thread timer nobody receives as "OnTimer".
  return window && SetTimer(window, id, interval, nullptr) != 0;
}
// KillTimer(nullptr, id) would end a thread timer that happens to have this identifier.
bool qvWindowBase::StopTimer(UINT_PTR id) {
  HWND window = LiveHwnd();
  return window && KillTimer(window, id) != 0;
}

LRESULT qvWindowBase::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = LiveHwnd();
  if (!window) return 0;
  if (auto old = record_ ? reinterpret_cast<WNDPROC>(record_->Get(props::kOldWndProc)) : nullptr)
    return CallWindowProcW(old, window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Native properties belong to the window itself and are separate from the record's property table.
// The leading :: matters because windows.h defines SetProp as a macro, so the class's own method
// can end up with the same name as the Win32 function and hide it.
bool qvWindowBase::SetNativePropWide(WideTextView name, HANDLE value) {
  return ::SetPropW(GetHwnd(), Z(name).c_str(), value) != 0;
}
bool qvWindowBase::SetNativeProp(TextView name, HANDLE value) { return ::SetPropW(GetHwnd(), Z(name).c_str(), value) != 0; }
HANDLE qvWindowBase::GetNativePropWide(WideTextView name) const { return ::GetPropW(GetHwnd(), Z(name).c_str()); }
HANDLE qvWindowBase::GetNativeProp(TextView name) const { return ::GetPropW(GetHwnd(), Z(name).c_str()); }
HANDLE qvWindowBase::RemoveNativePropWide(WideTextView name) { return ::RemovePropW(GetHwnd(), Z(name).c_str()); }
HANDLE qvWindowBase::RemoveNativeProp(TextView name) { return ::RemovePropW(GetHwnd(), Z(name).c_str()); }

namespace {

struct NativeProp {
  qvWindowBase::WideText name;
  std::intptr_t value;
};

// Adds one entry for each property to the vector passed through the last parameter and answers
// TRUE to go on.
BOOL CALLBACK CollectNativeProp(HWND, LPWSTR name, HANDLE value, ULONG_PTR list) {
  NativeProp entry{{}, reinterpret_cast<std::intptr_t>(value)};
  // A name is either a string pointer or a 16-bit atom. An atom such as 0xC01A leaves 0 after the
  // shift and must not be read as a pointer.
  if (reinterpret_cast<ULONG_PTR>(name) >> 16) {
    for (const wchar_t* p = name; *p; ++p) entry.name.push_back(static_cast<char16_t>(*p));
  } else {
    // Window properties named by atom live in the global atom table; the local table is
    // asked too, for atoms a caller added there.
    wchar_t buffer[10];
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    UINT n = GlobalGetAtomNameW(atom, buffer, 10);
    if (!n) n = GetAtomNameW(atom, buffer, 10);
    entry.name.assign(buffer, buffer + n);
  }
  reinterpret_cast<std::vector<NativeProp>*>(list)->push_back(std::move(entry));
  return TRUE;
}

// The window's native properties, or nothing when the enumeration reports -1.
std::optional<std::vector<NativeProp>> EnumNativeProps(HWND window) {
  std::vector<NativeProp> list;
  if (!window || EnumPropsExW(window, &CollectNativeProp, reinterpret_cast<LPARAM>(&list)) == -1)
    return std::nullopt;
  return list;
}

}  // namespace

// 0 with the caller's vector untouched means the enumeration gave nothing; otherwise the old
// contents are replaced. NativePropValues enumerates anew, so its entries pair with these by index
// only if the properties did not change between the calls.
int qvWindowBase::NativePropNames(std::vector<WideText>& names) const {
  auto list = EnumNativeProps(GetHwnd());
  if (!list) return 0;
  names.clear();
  for (auto& entry : *list) names.push_back(std::move(entry.name));
  return static_cast<int>(names.size());
}

int qvWindowBase::NativePropValues(std::vector<std::intptr_t>& values) const {
  auto list = EnumNativeProps(GetHwnd());
  if (!list) return 0;
  values.clear();
  for (const auto& entry : *list) values.push_back(entry.value);
  return static_cast<int>(values.size());
}

// Clears the edge bits first, so a new kind replaces the earlier one instead of adding to it. Kind
// 4 gives the extended bits 0x300, the client edge 0x200 with the window edge 0x100; 0 and unknown
// kinds leave no edge.
void qvWindowBase::ApplyControlBorderKind(int kind, DWORD& style, DWORD& exStyle) {
  style &= ~static_cast<DWORD>(WS_BORDER);
  exStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE | WS_EX_STATICEDGE);
  switch (kind) {
    case 1: exStyle |= WS_EX_CLIENTEDGE; break;
    case 2: exStyle |= WS_EX_WINDOWEDGE; break;
    case 3: exStyle |= WS_EX_STATICEDGE; break;
    case 4: exStyle |= WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE; break;
    case 5: style |= WS_BORDER; break;
    default: break;
  }
}

// Rebuilds the frame bits from the kind and keeps the rest, WS_VISIBLE among them. From style
// 0x10C80000 (visible, caption, system menu), kind 0 gives 0x90000000, a bare popup, and kind 1
// gives 0x10CC0000, a sizable window. Kind 2 and unknown values take the default, a captioned
// window of fixed size.
void qvWindowBase::ApplyWindowBorderKind(int kind, DWORD& style, DWORD& exStyle) {
  style &= ~static_cast<DWORD>(WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME);
  exStyle &= ~static_cast<DWORD>(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW);
  switch (kind) {
    case 0: style |= WS_POPUP; break;
    case 1: style |= WS_SYSMENU | WS_CAPTION | WS_THICKFRAME; exStyle |= WS_EX_WINDOWEDGE; break;
    case 3:
      style |= WS_SYSMENU | WS_CAPTION | WS_THICKFRAME;
      exStyle |= WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;
      break;
    case 4: style |= WS_SYSMENU | WS_CAPTION; exStyle |= WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE; break;
    case 5:
      style |= WS_SYSMENU | WS_CAPTION | WS_THICKFRAME;
      exStyle |= WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE;
      break;
    case 6: style |= WS_SYSMENU | WS_CAPTION; exStyle |= WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE; break;
    default: style |= WS_SYSMENU | WS_CAPTION; exStyle |= WS_EX_WINDOWEDGE; break;
  }
}

void qvWindowBase::ApplyBorderKind(DWORD& style, DWORD& exStyle) const {
  // Presence is tested, not the value, because 0 is a kind of its own. Without a stored kind the
  // caller's styles pass unchanged.
  if (record_ && record_->Has(props::kBorder))
    ApplyWindowBorderKind(static_cast<int>(record_->Get(props::kBorder)), style, exStyle);
}

// Applies the stored kind to a live window. Both style words are written before the single frame
// refresh, so the frame is not redrawn half changed.
void qvWindowBase::RestyleBorder() {
  HWND window = GetHwnd();
  if (!IsWindow(window)) return;
  auto style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
  auto exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
  ApplyBorderKind(style, exStyle);
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(style));
  SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(exStyle));
  SetWindowPos(window, nullptr, 0, 0, 0, 0, kRestyleFlags);
}

// Without a window the new kind is just stored, and CreateNative applies it later. The answer is
// the previous kind; it is 0 without a record too.
int qvWindowBase::Border(std::optional<int> kind) {
  if (!record_) return 0;
  const int old = static_cast<int>(record_->Get(props::kBorder));
  if (!kind) return old;
  record_->Set(props::kBorder, *kind);
  RestyleBorder();
  return old;
}

// A null argument keeps the stage already installed, so a class can replace one stage and leave
// the others as they are.
void qvWindowBase::InstallStages(MessageHandlerFn message, MessageHandlerFn reflect, DestroyHandlerFn destroy) {
  if (!record_) return;
  if (message) record_->handlers.message = message;
  if (reflect) record_->handlers.reflect = reflect;
  if (destroy) record_->handlers.destroy = destroy;
}

// Callbacks live in the record, so they may be set before the window exists and are shared by all
// wrappers of that record.
void qvWindowBase::SetEvent(const PropName& name, std::intptr_t callback) {
  if (record_) record_->Set(name, callback);
}

// Pastes the event name into the property name: OnPaint stores its callback under props::kOnPaint,
// so each event listed below needs a constant of that form.
#define QV_EVENT_SETTER(Name, Type)                          \
  void qvWindowBase::Name(Type callback) {                   \
    SetEvent(props::k##Name, reinterpret_cast<std::intptr_t>(callback)); \
  }
// Hover events also switch on the record's hover flag. Clearing a callback with null does not
// reset the flag, since it is shared with the other hover events.
#define QV_HOVER_SETTER(Name, Type)                          \
  void qvWindowBase::Name(Type callback) {                   \
    if (record_) record_->Set(props::kEnableHover, 1);       \
    SetEvent(props::k##Name, reinterpret_cast<std::intptr_t>(callback)); \
  }

QV_EVENT_SETTER(OnPaint, PaintCallback)
QV_EVENT_SETTER(OnLButtonDown, MouseCallback)
QV_EVENT_SETTER(OnLButtonUp, MouseCallback)
QV_EVENT_SETTER(OnLButtonDblClk, MouseCallback)
QV_EVENT_SETTER(OnRButtonDown, MouseCallback)
QV_EVENT_SETTER(OnRButtonUp, MouseCallback)
QV_EVENT_SETTER(OnMouseMove, MouseCallback)
QV_HOVER_SETTER(OnMouseIn, MouseCallback)
QV_HOVER_SETTER(OnMouseHover, WindowCallback)
QV_HOVER_SETTER(OnMouseLeave, WindowCallback)
QV_EVENT_SETTER(OnSetFocus, WindowCallback)
QV_EVENT_SETTER(OnKillFocus, WindowCallback)
QV_EVENT_SETTER(OnKeyDown, KeyCallback)
QV_EVENT_SETTER(OnKeyUp, KeyCallback)
QV_EVENT_SETTER(OnMouseWheel, WheelCallback)
QV_EVENT_SETTER(OnChar, CharCallback)
QV_EVENT_SETTER(OnDropFiles, DropFilesCallback)
QV_EVENT_SETTER(OnTimer, TimerCallback)
QV_EVENT_SETTER(OnWndMsg, WndMsgCallback)

#undef QV_EVENT_SETTER
#undef QV_HOVER_SETTER

}  // namespace quelvo

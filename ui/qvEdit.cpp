#include "ui/qvEdit.h"

#include <algorithm>
#include <cstring>

#include "runtime/Fatal.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"
#include "ui/ControlPropNames.h"
#include "ui/PropNames.h"

namespace quelvo {
namespace {

constexpr SIZE kEditSize{80, 20};
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr std::uint32_t kTakesTab = 0x1;
constexpr std::uint32_t kTakesEnter = 0x2;
// SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE even though the size stays the same, which is
// what reruns CentredClientArea. The zero position and size passed along are ignored because of
// the NOMOVE and NOSIZE flags.
constexpr UINT kRecalcFrame = SWP_NOOWNERZORDER | SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED;

// A key the box consumed in WM_KEYDOWN still has its WM_CHAR in the queue (the loop
// translated the key before dispatching it); that character must not reach the control,
// or a multi-line box would insert the line break or tab the key was taken for.
HWND g_swallowWindow = nullptr;
WPARAM g_swallowChar = 0;

// The pointer is valid only while the string lives and stays unchanged. The cast works because
// wchar_t is 16 bits wide on Windows.
const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Allocates the rectangle on first use and stores its address in the record, so later calls get
// the same block until FreeBlocks releases it.
RECT* Block(WindowRecord* record, const PropName& name) {
  auto* block = reinterpret_cast<RECT*>(record->Get(name));
  if (!block) {
    block = static_cast<RECT*>(runtime::HeapAllocOrDie(sizeof(RECT)));
    record->Set(name, reinterpret_cast<std::intptr_t>(block));
  }
  return block;
}

// Runs at WM_NCDESTROY and again when the record goes. Each property is set to 0 before its block
// is freed, so the second run finds nothing to free.
void FreeBlocks(WindowRecord* record) {
  for (const PropName* name : {&props::kRectNCTop, &props::kRectNCBottom}) {
    void* block = reinterpret_cast<void*>(record->Get(*name));
    if (!block) continue;
    record->Set(*name, 0);
    runtime::HeapFreeBlock(block);
  }
}

// WM_GETFONT answers null while the control uses the system font, hence the fallback. DT_CALCRECT
// only measures and draws nothing. The result is 0 when there is no device context.
int LineHeight(HWND window) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  WindowDc dc(window);
  if (!dc) return 0;
  SelectGuard select(dc.get(), font);
  RECT measured{};
  DrawTextA(dc.get(), "ky", 2, &measured, DT_CALCRECT);
  return measured.bottom - measured.top;
}

// The client area becomes one text line centred in the window; the bands above and below
// are remembered for painting.
LRESULT CentredClientArea(WindowRecord* record, HWND window, LPARAM lParam, int* handled) {
  const int textHeight = LineHeight(window);
  RECT outer{};
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  if (!record->Has(props::kUiCX)) {
    RECT client{};
    GetClientRect(window, &client);
    record->Set(props::kUiCX, (width - (client.right - client.left)) / 2);
    record->Set(props::kUiCY, (height - (client.bottom - client.top)) / 2);
  }
  const int cx = static_cast<int>(record->Get(props::kUiCX));
  const int cy = static_cast<int>(record->Get(props::kUiCY));
  // A box lower than one text line keeps its client area inside the window.
  const int gap = std::max(0, (height - textHeight) / 2);
  RECT* top = Block(record, props::kRectNCTop);
  RECT* bottom = Block(record, props::kRectNCBottom);
  if (width > 0 && height > 0) {
    *top = RECT{cx, cy, width, height - gap - textHeight};
    *bottom = RECT{cx, gap + textHeight, width, height - cy};
  }
  auto* proposed = reinterpret_cast<RECT*>(lParam);
  proposed->top += gap;
  proposed->bottom -= gap;
  proposed->left += cx;
  proposed->right -= cx;
  *handled = 1;
  return 0;
}

// The bands do not exist until the first centred WM_NCCALCSIZE. The default painting comes first
// because it draws the border; the fills then go inside it. The band coordinates count from the
// window's corner, as a window device context does.
void PaintBands(WindowRecord* record, HWND window, WPARAM wParam, LPARAM lParam) {
  auto* top = reinterpret_cast<const RECT*>(record->Get(props::kRectNCTop));
  auto* bottom = reinterpret_cast<const RECT*>(record->Get(props::kRectNCBottom));
  if (!top || !bottom) return;
  DefWindowProcW(window, WM_NCPAINT, wParam, lParam);
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  ScopeExit release([&] { ReleaseDC(window, dc); });
  UniqueHbrush brush(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
  FillRect(dc, top, brush.get());
  FillRect(dc, bottom, brush.get());
}

// True when the key belongs to the box. With "qvStyle" 2 and no ES_WANTRETURN, Enter is kept (2 &
// 2) while Tab still moves the focus (2 & 1 is 0).
bool KeepsKey(HWND window, WindowRecord* record, std::uint32_t flag) {
  return (GetWindowLongW(window, GWL_STYLE) & ES_WANTRETURN) || (record->Get(props::kQvStyle) & flag);
}

// Marks the key as handled and notes the character that its WM_CHAR will carry, so
// EditMessageHandler can drop exactly that one.
LRESULT Consume(HWND window, WPARAM character, int* handled) {
  g_swallowWindow = window;
  g_swallowChar = character;
  *handled = 1;
  return 0;
}

LRESULT OwnKeys(WindowRecord* record, HWND window, WPARAM key, int* handled) {
  if (key == VK_TAB && !KeepsKey(window, record, kTakesTab)) {
    const bool backwards = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    HWND next = GetNextDlgTabItem(GetAncestor(window, GA_ROOT), window, backwards);
    // With no control to move to, the key stays unhandled and goes on to the general handler, and
    // no character is noted.
    if (!next) return 0;
    SetFocus(next);
    return Consume(window, L'\t', handled);
  }
  if (key == VK_RETURN && !KeepsKey(window, record, kTakesEnter)) {
    // The parent gets the same command as from a dialog's default key: identifier IDOK,
    // notification code 0 and no control handle.
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    return Consume(window, L'\r', handled);
  }
  return 0;
}

}  // namespace

namespace control_detail {

// Relies on *handled being 0 on entry, since the key branch tests it after OwnKeys. Messages not
// finished here continue to ControlMessageHandler, including those that did some work first.
LRESULT EditMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled) {
  switch (message) {
    case WM_KEYDOWN: {
      // A new key press makes any noted character stale; keeping it could swallow a character
      // typed later.
      g_swallowWindow = nullptr;
      LRESULT result = OwnKeys(record, window, wParam, handled);
      if (*handled) return result;
      break;
    }
    case WM_CHAR:
      if (g_swallowWindow == window && g_swallowChar == wParam) {
        g_swallowWindow = nullptr;
        *handled = 1;
        return 0;
      }
      // A character that does not match also ends the wait, so at most one character is dropped
      // for each consumed key.
      g_swallowWindow = nullptr;
      break;
    case WM_NCCALCSIZE:
      if (record->Get(props::kVCenter)) return CentredClientArea(record, window, lParam, handled);
      break;
    case WM_NCPAINT:
      if (record->Get(props::kVCenter)) PaintBands(record, window, wParam, lParam);
      break;
    case WM_NCDESTROY:
      FreeBlocks(record);
      // Window handles are reused, so a leftover note could otherwise hit a new window.
      if (g_swallowWindow == window) g_swallowWindow = nullptr;
      break;
    default:
      break;
  }
  return ControlMessageHandler(record, window, message, wParam, lParam, handled);
}

// An edit control sends EN_CHANGE to its parent, with its own handle in lParam, so the event is
// raised from the reflected message. The general handler still sees the notification afterwards.
LRESULT EditReflectHandler(WindowRecord* record, HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                           int* handled) {
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
    RaiseControlEvent(record, props::kOnTextChange, reinterpret_cast<HWND>(lParam), wParam);
  return ControlReflectHandler(record, parent, message, wParam, lParam, handled);
}

// The blocks go first because their addresses are read from the record, which the general handler
// then tears down.
void EditDestroyHandler(WindowRecord* record) {
  FreeBlocks(record);
  ControlDestroyHandler(record);
}

}  // namespace control_detail

qvEdit::qvEdit() {
  InstallStages(&control_detail::EditMessageHandler, &control_detail::EditReflectHandler,
                &control_detail::EditDestroyHandler);
  SetType("编辑框");
}

RECT qvEdit::WindowRect() const {
  RECT rect{};
  SendMessageW(GetHwnd(), EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

bool qvEdit::Move(std::optional<int> x, std::optional<int> y, std::optional<int> width, std::optional<int> height,
                  bool repaint) {
  if (!qvWindowBase::Move(x, y, width, height, repaint)) return false;
  if (repaint) SetWindowPos(GetHwnd(), nullptr, 0, 0, 0, 0, kRecalcFrame);
  return true;
}

void qvEdit::Initialise() {
  BackColor(0xFFFFFF);
  // KeepsKey reads ES_WANTRETURN from the live window style; the flag recorded here keeps Enter in
  // the box even if that style is removed later.
  if (GetStyle() & ES_WANTRETURN) SetKeyFlags(kTakesEnter);
}

bool qvEdit::CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
                     std::optional<SIZE> size, std::optional<int> id, std::optional<DWORD> style,
                     std::optional<DWORD> exStyle) {
  // A given style replaces the default as a whole: passing ES_PASSWORD alone leaves out
  // ES_AUTOHSCROLL and WS_TABSTOP.
  if (!CreateClassControl(parent, title.value_or(u""), position, size, id, style.value_or(kEditStyle),
                          exStyle.value_or(WS_EX_CLIENTEDGE), kEditSize, u"Edit"))
    return false;
  Initialise();
  return true;
}

// SetSelection(0) selects the whole text, as end defaults to -1. A start of -1 removes the
// selection instead.
void qvEdit::SetSelection(int start, int end) { SendMsg(EM_SETSEL, static_cast<WPARAM>(start), end); }

void qvEdit::GetSelection(int& start, int& end) const {
  DWORD s = 0, e = 0;
  // The positions are fetched through pointers because the message's return value has only 16 bits
  // for each. Without a window both stay 0.
  SendMessageW(GetHwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

void qvEdit::AppendW(std::u16string_view text) {
  // A start of -1 would merely drop the current selection where it is. -2 counts as a position
  // past the text, so both ends are cut back to its end.
  SendMsg(EM_SETSEL, static_cast<WPARAM>(-2), -1);
  ReplaceSelectionW(text);
}

void qvEdit::Append(TextView text) { AppendW(AnsiToWide(text)); }

void qvEdit::ReplaceSelectionW(std::u16string_view text) {
  // The view need not be zero-terminated, but EM_REPLACESEL reads up to a zero, so a terminated
  // copy is sent. TRUE lets the user undo the replacement.
  const std::u16string z(text);
  SendMsg(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(W(z)));
}

void qvEdit::ReplaceSelection(TextView text) { ReplaceSelectionW(AnsiToWide(text)); }

int qvEdit::MaxLength(std::optional<int> count) {
  if (count) return static_cast<int>(SendMsg(EM_LIMITTEXT, static_cast<WPARAM>(*count)));
  return static_cast<int>(SendMsg(EM_GETLIMITTEXT));
}

std::u16string qvEdit::PasswordCharW() const {
  auto unit = static_cast<char16_t>(SendMessageW(GetHwnd(), EM_GETPASSWORDCHAR, 0, 0));
  return unit ? std::u16string(1, unit) : std::u16string();
}

Text qvEdit::PasswordChar() const { return WideToAnsi(PasswordCharW()); }

void qvEdit::SetPasswordCharW(std::u16string_view text) {
  SendMsg(EM_SETPASSWORDCHAR, text.empty() ? 0 : static_cast<WPARAM>(text.front()));
  Invalidate();
}

void qvEdit::SetPasswordChar(TextView text) { SetPasswordCharW(AnsiToWide(text)); }

// The answer tells whether the message succeeded, not the state: ReadOnly(false) answers true once
// the box is writable.
bool qvEdit::ReadOnly(std::optional<bool> value) { return SendMsg(EM_SETREADONLY, value.value_or(true)) != 0; }

// Only a multi-line edit control acts on EM_SETRECT.
void qvEdit::SetFormattingRect(const RECT& rect) { SendMsg(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&rect)); }

bool qvEdit::VCenter(std::optional<bool> value) {
  if (!value) return GetProp(props::kVCenter.view()) != 0;
  // The property must be stored before the frame is recalculated, because the WM_NCCALCSIZE branch
  // reads it. Without a window the value waits for the first calculation.
  SetProp(props::kVCenter.view(), *value ? 1 : 0);
  if (HWND window = GetHwnd()) SetWindowPos(window, nullptr, 0, 0, 0, 0, kRecalcFrame);
  return true;
}

bool qvEdit::CanUndo() const { return SendMessageW(GetHwnd(), EM_CANUNDO, 0, 0) != 0; }
// The last undo can itself be undone, so calling this twice brings the change back.
void qvEdit::Undo() { SendMsg(EM_UNDO); }
void qvEdit::EmptyUndoBuffer() { SendMsg(EM_EMPTYUNDOBUFFER); }
void qvEdit::Cut() { SendMsg(WM_CUT); }
void qvEdit::Copy() { SendMsg(WM_COPY); }
void qvEdit::Paste() { SendMsg(WM_PASTE); }
// Deletes the selected text only; the rest of the text and the clipboard stay as they are.
void qvEdit::Clear() { SendMsg(WM_CLEAR); }
bool qvEdit::Modified() const { return SendMessageW(GetHwnd(), EM_GETMODIFY, 0, 0) != 0; }
void qvEdit::SetModified(bool value) { SendMsg(EM_SETMODIFY, value); }
int qvEdit::FirstVisibleLine() const {
  return static_cast<int>(SendMessageW(GetHwnd(), EM_GETFIRSTVISIBLELINE, 0, 0));
}
bool qvEdit::ScrollLines(int columns, int lines) { return SendMsg(EM_LINESCROLL, columns, lines) != 0; }

bool qvEdit::ScrollToCaret() {
  int line = 0, column = 0;
  CaretLineColumn(line, column);
  const int first = FirstVisibleLine();
  return ScrollLines(column, line - first);
}

int qvEdit::LineCount() const { return static_cast<int>(SendMessageW(GetHwnd(), EM_GETLINECOUNT, 0, 0)); }

std::u16string qvEdit::GetLineW(int line) const {
  const int length = LineLength(line);
  if (length <= 0) return {};
  if (length > 0xFFFF) {
    // EM_GETLINE's size word holds at most 65,535 units: a longer line is cut from the text.
    const int start = LineIndex(line);
    const std::u16string text = GetTextWide();
    if (start < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(length) > text.size()) return {};
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  }
  // EM_GETLINE reads the buffer's size from its first unit and does not terminate it.
  std::u16string buffer(static_cast<std::size_t>(length) + 2, u'\0');
  buffer[0] = static_cast<char16_t>(length);
  auto copied = static_cast<int>(
      SendMessageW(GetHwnd(), EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer.data())));
  if (copied <= 0) return {};
  buffer.resize(static_cast<std::size_t>(copied < length ? copied : length));
  return buffer;
}

Text qvEdit::GetLine(int line) const { return WideToAnsi(GetLineW(line)); }

int qvEdit::LineLength(int line) const {
  return static_cast<int>(SendMessageW(GetHwnd(), EM_LINELENGTH, static_cast<WPARAM>(LineIndex(line)), 0));
}

int qvEdit::LineIndex(int line) const {
  return static_cast<int>(SendMessageW(GetHwnd(), EM_LINEINDEX, static_cast<WPARAM>(line), 0));
}

int qvEdit::LineFromChar(int index) const {
  return static_cast<int>(SendMessageW(GetHwnd(), EM_LINEFROMCHAR, static_cast<WPARAM>(index), 0));
}

POINT qvEdit::PosFromChar(int index) const {
  auto packed = static_cast<DWORD>(SendMessageW(GetHwnd(), EM_POSFROMCHAR, static_cast<WPARAM>(index), 0));
  // Each half is sign-extended because a character scrolled out of view has negative coordinates:
  // 0xFFFB becomes -5.
  return POINT{static_cast<short>(LOWORD(packed)), static_cast<short>(HIWORD(packed))};
}

int qvEdit::CharFromPos(int x, int y) const {
  auto packed = static_cast<DWORD>(SendMessageW(GetHwnd(), EM_CHARFROMPOS, 0, MAKELPARAM(x, y)));
  // The low word is the character position and the high word the line, which is dropped. A point
  // outside the client area gives -1.
  return static_cast<short>(LOWORD(packed));
}

void qvEdit::CaretLineColumn(int& line, int& column) const {
  int start = 0, end = 0;
  GetSelection(start, end);
  line = LineFromChar(start);
  column = start - LineIndex(line);
}

void qvEdit::SetOnTextChange(ControlCallback callback) {
  SetProp(props::kOnTextChange.view(), reinterpret_cast<std::intptr_t>(callback));
}

}  // namespace quelvo

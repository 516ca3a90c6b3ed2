/*
 * Creates child controls, answers their colour and click messages, and manages the brush and
 * region they own. Everything is kept as properties of the window's record, so colours and
 * callbacks can be set before a window exists and are read afresh whenever a message arrives.
 * Creation checks the record and parent, applies the border, makes the window, attaches it and
 * sets the font last. The parent sends colour and command messages back to the reflect stage,
 * which uses the stored values or passes the message to the base stage. Owned handles are released
 * from two places, so each release clears its property first.
 */
#include "ui/qvControl.h"

#include <vector>

#include "gfx/GpGraphics.h"
#include "gfx/GpRegion.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"
#include "ui/AppInstance.h"
#include "ui/ControlPropNames.h"
#include "ui/PropNames.h"

namespace quelvo {
namespace {

int g_lastAutomaticId = 0;

constexpr DWORD kChildStyles = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;

// A string view need not end in a terminator, but the window calls need one. The returned pointer
// is valid only while holder lives and is not changed.
const wchar_t* Wcs(std::u16string_view text, std::u16string& holder) {
  holder.assign(text);
  return reinterpret_cast<const wchar_t*>(holder.c_str());
}

void DeleteBackBrush(WindowRecord* record) {
  auto brush = reinterpret_cast<HBRUSH>(record->Get(props::kBackBrush));
  if (!brush) return;
  record->Set(props::kBackBrush, 0);
  // The stock null brush of a transparent control is not ours to delete.
  if (brush != static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))) DeleteObject(brush);
}

void DeleteRegion(WindowRecord* record) {
  auto region = reinterpret_cast<HRGN>(record->Get(props::kWindowRgn));
  if (!region) return;
  record->Set(props::kWindowRgn, 0);
  DeleteObject(region);
}

// Colours are 0x00BBGGRR, so -1 cannot be a real one and is free to mean transparent. For example,
// 255 gives a solid red brush and -1 the stock null brush.
HBRUSH BrushFor(std::int32_t colour) {
  if (colour == -1) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  return CreateSolidBrush(static_cast<COLORREF>(colour));
}

void Repaint(HWND window) {
  if (window) InvalidateRect(window, nullptr, TRUE);
}

void SetDefaultFont(HWND window) {
  // The font is a stock object, so nobody has to delete it.
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

// The colour messages have consecutive numbers from WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC, so a
// range test covers them all.
bool IsColourMessage(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }

}  // namespace

int NextAutomaticControlId() noexcept { return --g_lastAutomaticId; }

namespace control_detail {

void RaiseControlEvent(WindowRecord* record, const PropName& name, HWND control, WPARAM wParam) {
  // The cast to short restores negative identifiers: -1 arrives in the low word as 0xFFFF and
  // becomes -1 again. Without it the callback would see 65535 for the first automatic identifier.
  if (auto callback = reinterpret_cast<ControlCallback>(record->Get(name)))
    callback(control, static_cast<short>(LOWORD(wParam)));
}

LRESULT ControlMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              int* handled) {
  // WM_NCDESTROY is the last message a window receives, so the brush and region are no longer
  // needed for painting.
  if (message == WM_NCDESTROY) {
    DeleteBackBrush(record);
    DeleteRegion(record);
  }
  return BaseMessageHandler(record, window, message, wParam, lParam, handled);
}

LRESULT ControlReflectHandler(WindowRecord* record, HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                              int* handled) {
  // The high word is the notification code, and BN_CLICKED is 0. Other codes, such as EN_CHANGE
  // from an edit box, fall through to the base stage.
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    if (!record->Get(props::kOnClick)) return BaseReflectHandler(record, parent, message, wParam, lParam, handled);
    RaiseControlEvent(record, props::kOnClick, reinterpret_cast<HWND>(lParam), wParam);
    *handled = 1;
    return 0;
  }
  if (IsColourMessage(message)) {
    auto dc = reinterpret_cast<HDC>(wParam);
    // Set before the brush is looked up, so the text colour applies even when no background has
    // been chosen.
    SetTextColor(dc, static_cast<COLORREF>(record->Get(props::kTextColor)));
    auto brush = reinterpret_cast<HBRUSH>(record->Get(props::kBackBrush));
    if (!brush) return 0;  // the parent's default brush, with our text colour
    auto back = static_cast<std::int32_t>(record->Get(props::kBackColor));
    // With -1 there is no colour to paint behind the letters, so the background mode is switched
    // instead.
    if (back == -1)
      SetBkMode(dc, TRANSPARENT);
    else
      SetBkColor(dc, static_cast<COLORREF>(back));
    *handled = 1;
    // The system uses the brush but does not take it over; the record still owns it.
    return reinterpret_cast<LRESULT>(brush);
  }
  return BaseReflectHandler(record, parent, message, wParam, lParam, handled);
}

// Needed besides WM_NCDESTROY because a control may never get a window. One whose BackColor was
// set but which was never created still holds a brush.
void ControlDestroyHandler(WindowRecord* record) {
  DeleteBackBrush(record);
  DeleteRegion(record);
  BaseDestroyHandler(record);
}

}  // namespace control_detail

qvControl::qvControl() {
  InstallStages(&control_detail::ControlMessageHandler, &control_detail::ControlReflectHandler,
                &control_detail::ControlDestroyHandler);
  // Gives the record defined colours before any window exists. No brush is made here, so colour
  // messages stay with the parent's default background until a colour is set.
  ResetColors();
}

bool qvControl::CreateNative(HWND parent, WideTextView caption, POINT position, SIZE size, std::intptr_t idOrMenu,
                             DWORD style, DWORD exStyle, WideTextView className) {
  if (!qvWindowBase::CreateNative(parent, caption, position, size, idOrMenu, style | kChildStyles, exStyle,
                                  className))
    return false;
  SetDefaultFont(GetHwnd());
  return true;
}

bool qvControl::CreateControl(HWND parent, std::u16string_view title, POINT position, SIZE size, int id, DWORD style,
                              DWORD exStyle, std::u16string_view className) {
  WindowRecord* record = Record();
  // One object serves one window; a second create call is refused and leaves the first window in
  // place.
  if (!record || GetHwnd()) return false;
  if (!parent || !IsWindow(parent)) return false;
  ApplyBorderKind(style, exStyle);
  // Added after the border step, so no bit that step removes can take away a fixed child style.
  style |= kChildStyles;
  // Two holders are needed, because the class and title pointers are both in use during the same
  // call.
  std::u16string titleZ, classZ;
  // For a child window the menu parameter carries the control identifier, hence the cast.
  HWND window = CreateWindowExW(exStyle, Wcs(className, classZ), Wcs(title, titleZ), style, position.x, position.y,
                                size.cx, size.cy, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                AppInstance(), record);
  if (!window) return false;
  if (!Attach(window)) {
    DestroyWindow(window);  // a window nobody can reach would be left behind
    return false;
  }
  SetDefaultFont(window);
  return true;
}

bool qvControl::CreateClassControl(ControlParent parent, std::u16string_view title, POINT position,
                                   std::optional<SIZE> size, std::optional<int> id, DWORD style, DWORD exStyle,
                                   SIZE defaultSize, std::u16string_view className) {
  if (!Record() || GetHwnd() || !parent.window || !IsWindow(parent.window)) return false;
  const SIZE used = size.value_or(defaultSize);
  // The identifier is drawn only after the checks above. If the first call is refused for a bad
  // parent, the next successful one still gets -1.
  return CreateControl(parent.window, title, position, used, id ? *id : NextAutomaticControlId(), style, exStyle,
                       className);
}

bool qvControl::CreateW(ControlParent, std::optional<std::u16string_view>, POINT, std::optional<SIZE>,
                        std::optional<int>, std::optional<DWORD>, std::optional<DWORD>) {
  return false;
}

bool qvControl::Create(ControlParent parent, std::optional<TextView> title, POINT position, std::optional<SIZE> size,
                       std::optional<int> id, std::optional<DWORD> style, std::optional<DWORD> exStyle) {
  // An absent title is passed on as absent, so the concrete class can fill in its default caption.
  // An empty title is a value and stays empty.
  if (!title) return CreateW(parent, std::nullopt, position, size, id, style, exStyle);
  const std::u16string wide = AnsiToWide(*title);
  return CreateW(parent, wide, position, size, id, style, exStyle);
}

bool qvControl::AttachDialogItem(HWND parent, int id, std::optional<bool> fontFlag) {
  HWND item = GetDlgItem(parent, id);
  // The font goes in before attaching, while the item's messages do not yet pass through this
  // record's handlers.
  if (item && fontFlag.value_or(false)) SetDefaultFont(item);
  return Attach(item) != 0;
}

int qvControl::GetControlId() const { return static_cast<int>(GetWindowLongW(GetHwnd(), GWL_ID)); }

void qvControl::SetWindowRegion(const GpRegion* region) {
  WindowRecord* record = Record();
  if (!record) return;
  DeleteRegion(record);
  HRGN native = nullptr;
  if (region) {
    WindowDc screen;
    GpGraphics graphics;
    // If no graphics object can be set up, native stays null and 0 is stored. The previous region
    // has been deleted by then, so the control ends up without one.
    if (graphics.FromHDC(screen.get())) native = region->GetHRGN(graphics);
  }
  record->Set(props::kWindowRgn, reinterpret_cast<std::intptr_t>(native));
}

void qvControl::ApplyBorderKind(DWORD& style, DWORD& exStyle) const {
  WindowRecord* record = Record();
  // Tests for presence, not for a nonzero value. A stored kind 0 still strips the edge bits, while
  // a control with no stored kind keeps the caller's styles untouched.
  if (record && record->Has(props::kBorder))
    ApplyControlBorderKind(static_cast<int>(record->Get(props::kBorder)), style, exStyle);
}

void qvControl::ResetColors() {
  WindowRecord* record = Record();
  if (!record) return;
  record->Set(props::kBackColor, static_cast<std::int32_t>(GetSysColor(COLOR_BTNFACE)));
  record->Set(props::kTextColor, 0);
}

std::int32_t qvControl::TextColor(std::optional<std::int32_t> colour) {
  WindowRecord* record = Record();
  if (!record) return 0;
  auto previous = static_cast<std::int32_t>(record->Get(props::kTextColor));
  if (!colour) return previous;
  record->Set(props::kTextColor, *colour);
  // The reflect stage only marks a colour message as handled when a brush exists, so setting a
  // text colour creates one. After ResetColors, TextColor(255) stores red and makes a button-face
  // brush. A brush already present is kept, since it matches the stored BackColor.
  if (!record->Get(props::kBackBrush))
    record->Set(props::kBackBrush,
                reinterpret_cast<std::intptr_t>(BrushFor(static_cast<std::int32_t>(record->Get(props::kBackColor)))));
  Repaint(GetHwnd());
  return previous;
}

std::int32_t qvControl::BackColor(std::optional<std::int32_t> colour) {
  WindowRecord* record = Record();
  if (!record) return 0;
  auto previous = static_cast<std::int32_t>(record->Get(props::kBackColor));
  if (!colour) return previous;
  // The old brush must go before the new one is stored, since DeleteBackBrush finds it through the
  // property and would otherwise delete the new one.
  DeleteBackBrush(record);
  record->Set(props::kBackBrush, reinterpret_cast<std::intptr_t>(BrushFor(*colour)));
  record->Set(props::kBackColor, *colour);
  Repaint(GetHwnd());
  return previous;
}

void qvControl::SetOnClick(ControlCallback callback) {
  // Storing a null callback returns clicks to the base stage, because the reflect stage tests this
  // property for 0.
  SetProp(props::kOnClick.view(), reinterpret_cast<std::intptr_t>(callback));
}

std::u16string qvControl::TextW(std::optional<std::u16string_view> text) {
  // Only an absent value reads. An empty string is a value and clears the window text.
  if (!text) return GetTextWide();
  SetTextWide(*text);
  return {};
}

Text qvControl::Text(std::optional<TextView> text) {
  if (!text) return GetText();
  SetText(*text);
  return {};
}

}  // namespace quelvo

#pragma once
// The base of the child-control wrappers (push button, edit box, label, radio button):
// creation of a system control ("Button", "Edit", "Static") attached to the wrapper's
// record, with the fixed child styles and the default GUI font; automatic identifiers;
// the control border kinds; a window region; and the text and background colours with
// the answers to the colour messages the parent reflects. A click notification of the
// control becomes its "OnClick" event.
//
// All state lives in the record's properties: "BackColor" (0x00BBGGRR or -1 for
// transparent), "TextColor", "BackBrush" (owned: a solid brush, or the stock null brush
// for -1), "Border", "WindowhRgn" (owned), "qvStyle", "OnClick". The owned handles are
// freed at WM_NCDESTROY and when the last reference to the record goes.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/qvWindowBase.h"

namespace quelvo {

class GpRegion;

// "OnClick" and "OnTextChange": (control window, control identifier); the result is
// ignored.
using ControlCallback = EventResult (*)(HWND control, int id);

// The parent of a new control: a window handle, or a framework window whose attached
// window is used (none: 0, and the create call fails).
struct ControlParent {
  HWND window = nullptr;
  ControlParent(HWND handle) noexcept : window(handle) {}  // NOLINT: either form is a parent
  ControlParent(const qvWindowBase& owner) noexcept : window(owner.GetHwnd()) {}  // NOLINT
};

// Next automatic identifier: -1, -2, ... (one process-wide counter, moved only by create
// calls made without an identifier).
int NextAutomaticControlId() noexcept;

class qvControl : public qvWindowBase {
 public:
  qvControl();

  // A child window of a framework-registered class (its procedure binds the record):
  // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS added after the control border kind was
  // applied, DEFAULT_GUI_FONT set without redraw. False without a record, with a window
  // already attached, or when the system refuses the window.
  bool CreateNative(HWND parent, WideTextView caption, POINT position, SIZE size, std::intptr_t idOrMenu,
                    DWORD style, DWORD exStyle, WideTextView className) override;

  // The child window of class `className` created for this record and attached to it
  // (subclassed and registered), with WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS added to
  // the style after the stored border kind was applied, and DEFAULT_GUI_FONT set without
  // redraw. False, with nothing created or changed, when the object has no record or
  // already has a window, when the parent is not a window, when the system refuses the
  // window or when attaching fails (the new window is then destroyed again).
  bool CreateControl(HWND parent, std::u16string_view title, POINT position, SIZE size, int id, DWORD style,
                     DWORD exStyle, std::u16string_view className);
  // Attaches the dialog item `id` of `parent`; with fontFlag true the item first gets
  // DEFAULT_GUI_FONT. False when there is no such item or attaching fails.
  bool AttachDialogItem(HWND parent, int id, std::optional<bool> fontFlag = std::nullopt);
  // GWL_ID of the window (0 without one).
  int GetControlId() const;
  // Replaces the owned "WindowhRgn" by the region's native copy (no region: 0); it takes
  // effect at the next paint.
  void SetWindowRegion(const GpRegion* region = nullptr);

  // "BackColor" := button face, "TextColor" := black; the brush is left alone.
  void ResetColors();
  // Without a value the stored colour; with one, stores it, makes sure a background
  // brush exists (from the stored "BackColor") and repaints the window. Answers the
  // colour stored before the call.
  std::int32_t TextColor(std::optional<std::int32_t> colour = std::nullopt);
  // Without a value the stored colour; with one, replaces the brush (the stock null brush
  // for -1, transparent), stores the colour and repaints. Answers the previous colour.
  std::int32_t BackColor(std::optional<std::int32_t> colour = std::nullopt);

  void SetOnClick(ControlCallback callback);

  // The create operation of a concrete class: its defaults fill what is absent and the
  // window is its system control. A bare control has no class of its own (use
  // CreateControl), so here it answers false. False as CreateControl.
  virtual bool CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
                       std::optional<SIZE> size = std::nullopt, std::optional<int> id = std::nullopt,
                       std::optional<DWORD> style = std::nullopt, std::optional<DWORD> exStyle = std::nullopt);
  // The same with a GBK title: converts it and calls CreateW.
  bool Create(ControlParent parent, std::optional<TextView> title, POINT position,
              std::optional<SIZE> size = std::nullopt, std::optional<int> id = std::nullopt,
              std::optional<DWORD> style = std::nullopt, std::optional<DWORD> exStyle = std::nullopt);

  // The window text: without a value the whole text (empty when there is none or reading
  // fails); with one, SetWindowTextW and an empty answer. The second form is GBK.
  std::u16string TextW(std::optional<std::u16string_view> text = std::nullopt);
  quelvo::Text Text(std::optional<TextView> text = std::nullopt);

 protected:
  // The creation step of every concrete create operation: an absent size is
  // `defaultSize`, an absent identifier the next automatic one (taken only once the
  // record, the window and the parent have been checked, so a refused call moves no
  // counter); then CreateControl.
  bool CreateClassControl(ControlParent parent, std::u16string_view title, POINT position, std::optional<SIZE> size,
                          std::optional<int> id, DWORD style, DWORD exStyle, SIZE defaultSize,
                          std::u16string_view className);
  // The control border table, so Border and creation re-style with it: every edge bit
  // any kind adds is removed, then kind 1..5's bits are added (other kinds add none).
  void ApplyBorderKind(DWORD& style, DWORD& exStyle) const override;
};

namespace control_detail {
// The control stages; concrete classes chain to them.
LRESULT ControlMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              int* handled);
LRESULT ControlReflectHandler(WindowRecord* record, HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                              int* handled);
void ControlDestroyHandler(WindowRecord* record);
// Calls one event callback stored under `name` with (control, sign-extended low word).
void RaiseControlEvent(WindowRecord* record, const PropName& name, HWND control, WPARAM wParam);
}  // namespace control_detail

}  // namespace quelvo

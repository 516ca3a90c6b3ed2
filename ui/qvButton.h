#pragma once
// A push button (system class "Button"): creation defaults, caption, an icon shown on
// the button (a private copy, "BtnIcon", owned by the button), the default-button and
// cancel-button roles on the root window, and the Enter key (a WM_KEYDOWN for Enter that
// reaches the button clicks it).
//
// The roles: the root window (GetAncestor GA_ROOT) keeps "DefaultButton" and
// "CancelButton" in its record, each a WindowRecord* holding one reference to the
// button's record (released when replaced, and by the root at its own clean-up).
#include "ui/qvControl.h"

namespace quelvo {

class GpIcon;

class qvButton : public qvControl {
 public:
  qvButton();

  // Defaults: title "按钮", 80 x 32, the next automatic identifier, style WS_TABSTOP (a
  // given style replaces it), extended style 0. False as CreateControl.
  bool CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
               std::optional<SIZE> size = std::nullopt, std::optional<int> id = std::nullopt,
               std::optional<DWORD> style = std::nullopt, std::optional<DWORD> exStyle = std::nullopt) override;

  // Destroys the previous copy, adds BS_ICON, and shows a CopyIcon copy of the icon (an
  // icon without a handle stores and shows a null copy).
  void SetIcon(const GpIcon& icon);
  // A new icon object owning a copy of the image the button shows (null handle: none).
  GpIcon GetIcon() const;

  // Answers whether the style had BS_DEFPUSHBUTTON before the call. With a value, and
  // only when the button has a window whose root has a record: the root's previous
  // "DefaultButton" is released; true adds BS_DEFPUSHBUTTON and makes this button the
  // root's "DefaultButton", false removes the bit and stores 0.
  bool DefaultButton(std::optional<bool> value = std::nullopt);
  // Answers the button's "Cancel" from before the call. With a value, stores it; when the
  // root has a record, its "CancelButton" becomes this button (true) or 0 (false).
  bool CancelButton(std::optional<bool> value = std::nullopt);

};

namespace control_detail {
LRESULT ButtonMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             int* handled);
void ButtonDestroyHandler(WindowRecord* record);
// The root window's record of a control window (null: none, or not a framework window).
WindowRecord* RootRecord(HWND control);
}  // namespace control_detail

}  // namespace quelvo

#pragma once
// A radio button (system class "Button", non-automatic BS_RADIOBUTTON) whose group the
// framework keeps exclusive: a click on an unchecked radio button checks it and unchecks
// the other radio buttons of its group, then "OnClick" runs.
//
// A group: the parent's "Button" children of exactly the kind BS_RADIOBUTTON, in child
// order; WS_GROUP starts a new group (the radio buttons before the first one form a
// group of their own). The range handed to CheckRadioButton is taken from the group's
// sorted identifiers, so negative automatic identifiers work.
#include "ui/qvButton.h"

namespace quelvo {

class qvRadio : public qvButton {
 public:
  qvRadio();

  // Defaults: title "单选框", 80 x 32, the next automatic identifier; the style given
  // (0 when absent) with BS_RADIOBUTTON; no tab stop by default.
  bool CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
               std::optional<SIZE> size = std::nullopt, std::optional<int> id = std::nullopt,
               std::optional<DWORD> style = std::nullopt, std::optional<DWORD> exStyle = std::nullopt) override;

  // Without a value whether it is checked; with one, checks or unchecks this button only
  // (its partners are left alone) and answers false.
  bool Checked(std::optional<bool> value = std::nullopt);
};

namespace control_detail {
LRESULT RadioReflectHandler(WindowRecord* record, HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                            int* handled);
}  // namespace control_detail

}  // namespace quelvo

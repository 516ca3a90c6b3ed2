#pragma once
// A static text (system class "Static") with SS_NOTIFY, so a click on it raises
// "OnClick" like a button's. Its background is the button face with a brush from
// creation on, so its colour message is always answered; every resize repaints it
// without erasing, so a centred caption follows the new size.
#include "ui/qvControl.h"

namespace quelvo {

class qvLabel : public qvControl {
 public:
  qvLabel();

  // Runs after every successful creation: "BackColor" := the button-face colour.
  virtual void Initialise();
  // Defaults: title "标签", 80 x 24, the next automatic identifier, style SS_CENTERIMAGE
  // (a given style replaces it), always with SS_NOTIFY; extended style 0. False as
  // CreateControl, and then Initialise does not run.
  bool CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
               std::optional<SIZE> size = std::nullopt, std::optional<int> id = std::nullopt,
               std::optional<DWORD> style = std::nullopt, std::optional<DWORD> exStyle = std::nullopt) override;
};

namespace control_detail {
LRESULT LabelMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            int* handled);
}  // namespace control_detail

}  // namespace quelvo

/*
 * Creates a Static control and puts one message stage before the general handler to repaint it on
 * resize. Creation runs Initialise only after the window exists.
 */
#include "ui/qvLabel.h"

namespace quelvo {
namespace {
constexpr SIZE kLabelSize{80, 24};
}  // namespace

namespace control_detail {

LRESULT LabelMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                            int* handled) {
  // Growing a window may invalidate just the newly exposed part, which would leave a centred
  // caption in its old place. The message stays unhandled and continues below.
  if (message == WM_SIZE) InvalidateRect(window, nullptr, FALSE);
  return ControlMessageHandler(record, window, message, wParam, lParam, handled);
}

}  // namespace control_detail

qvLabel::qvLabel() {
  InstallStages(&control_detail::LabelMessageHandler, nullptr, nullptr);
  SetType("标签");
}

void qvLabel::Initialise() { BackColor(static_cast<std::int32_t>(GetSysColor(COLOR_BTNFACE))); }

bool qvLabel::CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
                      std::optional<SIZE> size, std::optional<int> id, std::optional<DWORD> style,
                      std::optional<DWORD> exStyle) {
  // SS_NOTIFY is added after the choice of style, so passing SS_RIGHT gives SS_RIGHT | SS_NOTIFY.
  if (!CreateClassControl(parent, title.value_or(u"标签"), position, size, id, style.value_or(SS_CENTERIMAGE) | SS_NOTIFY,
                          exStyle.value_or(0), kLabelSize, u"Static"))
    return false;
  Initialise();
  return true;
}

}  // namespace quelvo

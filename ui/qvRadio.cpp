/*
 * Keeps radio groups exclusive by hand, since Windows does not do it for BS_RADIOBUTTON. A click
 * reflected from the parent updates the whole group first and then goes on to
 * ControlReflectHandler, so later steps see the new check state.
 */
#include "ui/qvRadio.h"

#include <algorithm>
#include <vector>

namespace quelvo {
namespace {

constexpr SIZE kRadioSize{80, 32};

bool IsPlainRadio(HWND child) {
  return (static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & BS_TYPEMASK) == BS_RADIOBUTTON;
}

// The identifiers of the group that holds `clicked` (or, when no group holds it, of the
// last group found).
std::vector<int> GroupOf(HWND parent, int clicked) {
  // With buttons 10 (WS_GROUP), 11, 12 (WS_GROUP), 13 and a click on 11, the walk stops at 12 with
  // {10, 11}; a click on 13 clears the list at 12 and ends with {12, 13}.
  std::vector<int> ids;
  for (HWND child = FindWindowExA(parent, nullptr, "Button", nullptr); child;
       child = FindWindowExA(parent, child, "Button", nullptr)) {
    if (!IsPlainRadio(child)) continue;
    if (GetWindowLongW(child, GWL_STYLE) & WS_GROUP) {
      if (std::find(ids.begin(), ids.end(), clicked) != ids.end()) break;
      ids.clear();
    }
    ids.push_back(static_cast<int>(GetWindowLongW(child, GWL_ID)));
  }
  return ids;
}

}  // namespace

namespace control_detail {

LRESULT RadioReflectHandler(WindowRecord* record, HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                            int* handled) {
  auto control = reinterpret_cast<HWND>(lParam);
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && control &&
      SendMessageW(control, BM_GETCHECK, 0, 0) == BST_UNCHECKED) {
    // The cast restores the sign: identifier -3 arrives as 65533 and becomes -3 again.
    const int clicked = static_cast<short>(LOWORD(wParam));
    std::vector<int> ids = GroupOf(parent, clicked);
    if (!ids.empty()) {
      std::sort(ids.begin(), ids.end());
      // CheckRadioButton needs the lowest and highest identifier, and child order need not be
      // numeric: {-3, -5, -4} gives the range -5 to -3.
      CheckRadioButton(parent, ids.front(), ids.back(), clicked);
    }
  }
  return ControlReflectHandler(record, parent, message, wParam, lParam, handled);
}

}  // namespace control_detail

qvRadio::qvRadio() {
  InstallStages(nullptr, &control_detail::RadioReflectHandler, nullptr);
  SetType("单选框");
}

bool qvRadio::CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
                      std::optional<SIZE> size, std::optional<int> id, std::optional<DWORD> style,
                      std::optional<DWORD> exStyle) {
  return CreateClassControl(parent, title.value_or(u"单选框"), position, size, id, style.value_or(0) | BS_RADIOBUTTON,
                            exStyle.value_or(0), kRadioSize, u"Button");
}

bool qvRadio::Checked(std::optional<bool> value) {
  if (!value) return SendMsg(BM_GETCHECK) != BST_UNCHECKED;
  SendMsg(BM_SETCHECK, *value ? BST_CHECKED : BST_UNCHECKED);
  return false;
}

}  // namespace quelvo

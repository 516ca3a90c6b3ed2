/*
 * Adds a push button's icon, Enter key and dialog roles to the general control behaviour. The icon
 * copy and the cancel flag live in the button's own record, while the default and cancel roles are
 * counted references in the root window's record. Messages pass through the button stage first and
 * then on to the control stage, which frees the resources it owns itself.
 */
#include "ui/qvButton.h"

#include "gfx/GpIcon.h"
#include "ui/ControlPropNames.h"
#include "ui/WindowRegistry.h"

namespace quelvo {
namespace {

constexpr SIZE kButtonSize{80, 32};

void DestroyButtonIcon(WindowRecord* record) {
  // The property is cleared before the icon is destroyed. Both WM_NCDESTROY and the final clean-up
  // of the record come here, and the second call finds 0 and stops.
  auto icon = reinterpret_cast<HICON>(record->Get(props::kBtnIcon));
  if (!icon) return;
  record->Set(props::kBtnIcon, 0);
  DestroyIcon(icon);
}

// Makes `button` (or, null, nobody) the root's holder of `role`: the new reference is
// taken before the old one goes, so re-setting the same button never frees it.
void StoreRole(WindowRecord* root, const PropName& role, WindowRecord* button) {
  if (button) button->AddRef();
  auto* previous = reinterpret_cast<WindowRecord*>(root->Get(role));
  root->Set(role, reinterpret_cast<std::intptr_t>(button));
  if (previous) previous->Release();
}

}  // namespace

namespace control_detail {

LRESULT ButtonMessageHandler(WindowRecord* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             int* handled) {
  if (message == WM_NCDESTROY) DestroyButtonIcon(record);
  // BM_CLICK is sent, not posted, so the click has been handled before the Enter key itself goes
  // on to the control stage.
  if (message == WM_KEYDOWN && wParam == VK_RETURN) SendMessageW(window, BM_CLICK, 0, 0);
  return ControlMessageHandler(record, window, message, wParam, lParam, handled);
}

void ButtonDestroyHandler(WindowRecord* record) {
  DestroyButtonIcon(record);
  ControlDestroyHandler(record);
}

WindowRecord* RootRecord(HWND control) {
  if (!control || !IsWindow(control)) return nullptr;
  // GA_ROOT follows parents but not owners, so a button in an owned dialog finds the dialog's
  // record, not that of the dialog's owner.
  HWND root = GetAncestor(control, GA_ROOT);
  return root ? WindowRegistry::Find(root) : nullptr;
}

}  // namespace control_detail

qvButton::qvButton() {
  // The base constructor has already installed the control stages. Both handlers given here end by
  // calling their control counterparts, without which the brush and region would not be freed.
  InstallStages(&control_detail::ButtonMessageHandler, nullptr, &control_detail::ButtonDestroyHandler);
  SetType("按钮");
}

bool qvButton::CreateW(ControlParent parent, std::optional<std::u16string_view> title, POINT position,
                       std::optional<SIZE> size, std::optional<int> id, std::optional<DWORD> style,
                       std::optional<DWORD> exStyle) {
  // Absent and empty titles differ: only an absent one gets the default caption. WS_CHILD and
  // WS_VISIBLE are added later, in CreateControl, so a caller's style need not contain them.
  return CreateClassControl(parent, title.value_or(u"按钮"), position, size, id, style.value_or(WS_TABSTOP),
                            exStyle.value_or(0), kButtonSize, u"Button");
}

void qvButton::SetIcon(const GpIcon& icon) {
  WindowRecord* record = Record();
  if (!record) return;
  DestroyButtonIcon(record);
  AddStyle(BS_ICON);
  // The button keeps its own copy, so the caller's icon object may go away while the button still
  // shows the image.
  HICON copy = icon.GetHandle() ? icon.Copy() : nullptr;
  record->Set(props::kBtnIcon, reinterpret_cast<std::intptr_t>(copy));
  SendMsg(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(copy));
}

GpIcon qvButton::GetIcon() const {
  GpIcon icon;
  auto shown = reinterpret_cast<HICON>(SendMessageW(GetHwnd(), BM_GETIMAGE, IMAGE_ICON, 0));
  // Copied again, so that the returned object and the button each have their own handle to
  // destroy.
  if (shown) icon.SetHandle(CopyIcon(shown));
  return icon;
}

bool qvButton::DefaultButton(std::optional<bool> value) {
  const bool was = (GetStyle() & BS_DEFPUSHBUTTON) != 0;
  if (!value) return was;
  WindowRecord* root = control_detail::RootRecord(GetHwnd());
  if (!root) return was;
  if (*value) {
    AddStyle(BS_DEFPUSHBUTTON);
    StoreRole(root, props::kDefaultButton, Record());
  } else {
    RemoveStyle(BS_DEFPUSHBUTTON);
    StoreRole(root, props::kDefaultButton, nullptr);
  }
  return was;
}

bool qvButton::CancelButton(std::optional<bool> value) {
  WindowRecord* record = Record();
  if (!record) return false;
  const bool was = record->Get(props::kCancel) != 0;
  if (!value) return was;
  // The flag is stored even when the root has no record, whereas DefaultButton changes nothing in
  // that case.
  record->Set(props::kCancel, *value ? 1 : 0);
  if (WindowRecord* root = control_detail::RootRecord(GetHwnd()))
    StoreRole(root, props::kCancelButton, *value ? record : nullptr);
  return was;
}

}  // namespace quelvo

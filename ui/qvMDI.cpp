/*
 * Binds each MDI window to its framework record during WM_NCCREATE, so that later messages find
 * the record through WindowRegistry and run its chain first. The record travels in the creation
 * parameter: directly for the client, one level deeper for a child, in the lParam of the MDI
 * creation structure. CreateClient and CreateMDIChild both refuse a record that already has a
 * window. The client also relies on the system procedure stored in its record before creation,
 * because ClientProc hands it whatever the chain leaves.
 */
#include "ui/qvMDI.h"

#include <string>

#include "ui/AppInstance.h"
#include "ui/MessageDispatch.h"
#include "ui/PropNames.h"
#include "ui/WindowRegistry.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

constexpr PropName kMdiClientMenu{"MDIClientMenu"};
constexpr PropName kMdiClientFirstMenuId{"MDIClientFirstMenuId"};

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

void Bind(HWND window, WindowRecord* record) {
  record->Set(props::kHWnd, reinterpret_cast<std::intptr_t>(window));
  WindowRegistry::Add(window, record);
}

}  // namespace

namespace mdi {

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    if (auto* params = static_cast<const MdiClientCreate*>(create->lpCreateParams); params && params->record)
      Bind(window, params->record);
  }
  WindowRecord* record = WindowRegistry::Find(window);
  // Read before the chain runs: at WM_NCDESTROY the chain detaches and clears it.
  auto system = record ? reinterpret_cast<WNDPROC>(record->Get(props::kOldWndProc)) : nullptr;
  if (!system) return DefWindowProcW(window, message, wParam, lParam);
  int handled = 0;
  LRESULT result = RunMessageHandler(record, window, message, wParam, lParam, &handled);
  if (handled) return result;
  return CallWindowProcW(system, window, message, wParam, lParam);
}

LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    // An MDI child's creation parameter is the MDI creation structure; its lParam is ours.
    if ((create->dwExStyle & WS_EX_MDICHILD) && create->lpCreateParams)
      if (auto* record = reinterpret_cast<WindowRecord*>(
              static_cast<const MDICREATESTRUCTW*>(create->lpCreateParams)->lParam))
        Bind(window, record);
  }
  if (WindowRecord* record = WindowRegistry::Find(window)) {
    int handled = 0;
    LRESULT result = RunMessageHandler(record, window, message, wParam, lParam, &handled);
    if (handled) return result;
  }
  return DefMDIChildProcW(window, message, wParam, lParam);
}

bool RegisterChildClass(std::u16string_view className) {
  // The copy supplies the terminating zero that the Windows calls need; a string_view does not
  // promise one.
  std::u16string name(className.empty() ? std::u16string_view(kDefaultChildClass) : className);
  RegisterFrameworkClass(name, &ChildProc, COLOR_WINDOW);
  WNDCLASSEXW found{};
  found.cbSize = sizeof(found);
  // Registration has no effect when the name is already taken, so the class is looked up again.
  // With another procedure under this name, ChildProc would not run at WM_NCCREATE and the record
  // would stay unbound.
  return GetClassInfoExW(AppInstance(), W(name), &found) && found.lpfnWndProc == &ChildProc;
}

HWND CreateClient(qvControl& control, HWND parent, std::u16string_view caption, POINT position, SIZE size, int id,
                  DWORD style, DWORD exStyle, std::u16string_view className, std::u16string_view systemClass) {
  WindowRecord* record = control.Record();
  if (!record || record->Window()) return nullptr;
  std::u16string name(className.empty() ? std::u16string_view(kDefaultClientClass) : className);
  std::u16string system(systemClass);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExW(nullptr, W(system), &wc)) return nullptr;
  // Stored before CreateWindowExW, because ClientProc reads it as early as WM_NCCREATE. The later
  // changes to wc leave the system class's extra window bytes in place, which its procedure relies
  // on.
  record->Set(props::kOldWndProc, reinterpret_cast<std::intptr_t>(wc.lpfnWndProc));
  wc.lpfnWndProc = &ClientProc;
  wc.hInstance = AppInstance();
  wc.lpszClassName = W(name);
  RegisterClassExW(&wc);  // an existing class is used unchanged
  // The first two fields match CLIENTCREATESTRUCT, so the system procedure can read them through
  // the same pointer. A local variable is enough, since WM_NCCREATE and WM_CREATE are sent before
  // CreateWindowExW returns.
  MdiClientCreate params{reinterpret_cast<HANDLE>(record->Get(kMdiClientMenu)),
                         static_cast<UINT>(record->Get(kMdiClientFirstMenuId)), record};
  if (record->Has(props::kBorder))
    qvWindowBase::ApplyControlBorderKind(static_cast<int>(record->Get(props::kBorder)), style, exStyle);
  style |= WS_CHILD | WS_CLIPSIBLINGS;
  std::u16string title(caption);
  return CreateWindowExW(exStyle, W(name), W(title), style, position.x, position.y, size.cx, size.cy, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), AppInstance(), &params);
}

}  // namespace mdi

int qvWindowBase::CreateMDIChild(HWND client, WideTextView caption, POINT position, SIZE size, DWORD style,
                                 WideTextView className) {
  if (!record_ || record_->Window()) return 0;
  if (!mdi::RegisterChildClass(className)) return 0;
  std::u16string name(className.empty() ? std::u16string_view(mdi::kDefaultChildClass) : className);
  if (record_->Has(props::kBorder)) {
    // CreateMDIWindowW takes no extended style, so only changes made to style reach the child.
    DWORD ex = 0;
    ApplyWindowBorderKind(static_cast<int>(record_->Get(props::kBorder)), style, ex);
  }
  std::u16string title(caption);
  HWND child = CreateMDIWindowW(W(name), W(title), style, position.x, position.y, size.cx, size.cy, client,
                                AppInstance(), reinterpret_cast<LPARAM>(record_));
  return child ? 1 : 0;
}

}  // namespace quelvo

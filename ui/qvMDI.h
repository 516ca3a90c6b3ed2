#pragma once
// MDI windows behind framework records: the MDI client (a copy of the system "MDIClient"
// class whose procedure runs the record's chain before the system's), and MDI children of
// the framework's child classes (the record travels inside the MDI creation structure).
// The MDI keys (Ctrl+F6, Ctrl+F4...) are translated by the application loop for a root
// window whose "hWndMDIClient" names the client.
#include <windows.h>

#include <string_view>

#include "ui/qvControl.h"

namespace quelvo {

// The creation parameter of an MDI client: the system's CLIENTCREATESTRUCT followed by
// the record to bind.
struct MdiClientCreate {
  HANDLE windowMenu;   // "MDIClientMenu"
  UINT firstChildId;   // "MDIClientFirstMenuId"
  WindowRecord* record;
};

namespace mdi {

inline constexpr const char16_t* kDefaultClientClass = u"qvMDIClient";
inline constexpr const char16_t* kDefaultChildClass = u"qvMDIChild";

// Creates the MDI client as a child of parent, bound to the control's record; an empty
// class name is "qvMDIClient". The control border kind applies when "Border" is set, and
// WS_CHILD | WS_CLIPSIBLINGS are added. The new handle; 0 without a record, with a window
// already attached, when the system class's information is not found or creation fails.
// systemClass names the class copied (the system's "MDIClient" unless a test says else).
HWND CreateClient(qvControl& control, HWND parent, std::u16string_view caption, POINT position, SIZE size, int id,
                  DWORD style, DWORD exStyle = 0, std::u16string_view className = {},
                  std::u16string_view systemClass = u"MDIClient");

// The MDI client procedure: binds the record at WM_NCCREATE; runs the chain of a record
// with "oldWndProp" and passes what it leaves to that procedure; otherwise the default
// window procedure only.
LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The MDI child procedure: binds the record of the MDI creation structure at WM_NCCREATE
// and passes what the chain leaves to DefMDIChildProcW.
LRESULT CALLBACK ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a framework MDI child class (an existing class stays); true when the class
// under that name has the framework's child procedure.
bool RegisterChildClass(std::u16string_view className);

}  // namespace mdi
}  // namespace quelvo

#pragma once
// The framework's private window messages, by name. The layout messages go only to the
// MessageHandler of a window's "qvLayout" record (never through a window procedure); the
// notification-icon message comes back from the shell to the window that added the icon.
#include <windows.h>

namespace quelvo {

// Layout protocol. Parameters and answers:
inline constexpr UINT kLayoutArrange = WM_USER + 1;      // 0x401: (0, 0), right after every size change
inline constexpr UINT kLayoutSizeChanged = WM_USER + 2;  // 0x402: (client width, client height), signed
inline constexpr UINT kLayoutMinimumSize = WM_USER + 3;  // 0x403: (0, 0); answers the minimum client
                                                         // width (low word) and height (high word)

// The callback message of the notification-area icon; lParam carries the mouse or
// balloon code.
inline constexpr UINT kNotifyIconCallback = 0x3019;

// Sent by an ActiveX host window to have the loop pre-translate a message (lParam: MSG*).
inline constexpr UINT kForwardMessage = 0x37F;

}  // namespace quelvo

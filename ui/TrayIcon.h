#pragma once
// The notification-area icon of a top-level window: one icon (identifier 1, callback
// message kNotifyIconCallback) with a tooltip and balloon messages, sent to the shell with
// Shell_NotifyIconW. State in three record properties: "NotifyiconData" (a zeroed
// process-heap NOTIFYICONDATAW owned by the record, sent with size 936), "NotifyIcon"
// (the record's own CopyIcon copy of the icon shown) and "TaskbarCreatedMsg" (the
// registered "TaskbarCreated" message, registered on the first add).
//
// Every operation answers the shell's success. The modify operations answer false without
// calling the shell when no icon was ever added, and every operation answers false and
// changes nothing when the window is gone. Texts longer than their field are cut so that
// the field ends with its terminating zero (a tip keeps 127 characters). A wide text of no
// units at all copies nothing: the field keeps its content (the balloon title excepted,
// which an empty title clears). A byte text always converts to at least the terminating
// zero, so an empty byte text clears its field.
#include <windows.h>
#include <shellapi.h>

#include <optional>
#include <string_view>

#include "gfx/GpIcon.h"
#include "text/Text.h"
#include "ui/FrameworkMessages.h"
#include "ui/qvWindowBase.h"

namespace quelvo::tray {

inline constexpr UINT kIconId = 1;
inline constexpr DWORD kRecordSize = 936;

// A new record with the icon copy and the tip, then NIM_ADD (a second add while shown is
// refused by the shell but still stored). An empty icon object removes the icon instead
// and answers that removal's result.
bool Add(qvWindowBase& window, const GpIcon& icon, std::optional<std::u16string_view> tip = std::nullopt);
bool Add(qvWindowBase& window, const GpIcon& icon, TextView tip);
bool SetTip(qvWindowBase& window, std::u16string_view tip);
bool SetTip(qvWindowBase& window, TextView tip);
// False (nothing changed) for an empty icon object.
bool SetIcon(qvWindowBase& window, const GpIcon& icon);
// Wide form: icon flags default to NIIF_INFO, the time-out to 10000 ms. Byte form: a
// missing value is sent as 0 (no icon, time-out 0). An empty title clears the title.
bool ShowBalloon(qvWindowBase& window, std::u16string_view text, std::u16string_view title,
                 std::optional<UINT> iconFlags = std::nullopt, std::optional<UINT> timeoutMs = std::nullopt);
bool ShowBalloon(qvWindowBase& window, TextView text, TextView title, std::optional<UINT> iconFlags = std::nullopt,
                 std::optional<UINT> timeoutMs = std::nullopt);
// NIM_DELETE; the record and icon copy stay until Release.
bool Delete(qvWindowBase& window);

// For the top-level stage: the registered "TaskbarCreated" number (0 before the first add).
UINT TaskbarCreatedMessage(const WindowRecord* record);
// After the taskbar was re-created: NIM_DELETE, then NIM_ADD of the last icon and tip
// (balloon fields are not sent). False when no icon was ever added.
bool ReAdd(WindowRecord* record);
// Top-level clean-up: destroys the icon copy, removes the icon, frees the record and
// clears both properties.
void Release(WindowRecord* record);

// The stored record, or null (read-only; for callers that show its state).
const NOTIFYICONDATAW* Data(const WindowRecord* record);

}  // namespace quelvo::tray

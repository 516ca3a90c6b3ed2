/*
 * Gives each record property one shared constant, so a lookup made for every message passes a
 * ready hash instead of hashing the text again. The quoted text is the key, not the identifier:
 * changing one character names a different property, and code that uses the old text no longer
 * finds it.
 */
#pragma once
// Names of the record properties the framework core reads and writes (byte-wise,
// case-sensitive), with their hashes worked out at compile time.
#include "ui/PropertyTable.h"

namespace quelvo::props {

inline constexpr PropName kHWnd{"hWnd"};
inline constexpr PropName kOldWndProc{"oldWndProp"};
// PropHash turns "Type" into 2622298, which falls in bucket 8 of a new table with 11 buckets.
inline constexpr PropName kType{"Type"};
inline constexpr PropName kName{"Name"};
// The message loop reads bits here: 1 keeps Tab for the control, 2 keeps Enter, and 4 keeps the
// arrows from IsDialogMessageW.
inline constexpr PropName kQvStyle{"qvStyle"};
inline constexpr PropName kQvLayout{"qvLayout"};
inline constexpr PropName kHCursor{"hCursor"};
inline constexpr PropName kHFont{"hFont"};
inline constexpr PropName kControls{"Controls"};
inline constexpr PropName kBorder{"Border"};
inline constexpr PropName kWindowRgn{"WindowhRgn"};
inline constexpr PropName kEnableHover{"EnlableHover"};
inline constexpr PropName kIsMoveIn{"isMoveIn"};

// Event names of the generic dispatcher.
inline constexpr PropName kOnWndMsg{"OnWndMsg"};
inline constexpr PropName kOnPaint{"OnPaint"};
inline constexpr PropName kOnLButtonDown{"OnLButtonDown"};
inline constexpr PropName kOnLButtonUp{"OnLButtonUp"};
inline constexpr PropName kOnLButtonDblClk{"OnLButtonDblClk"};
inline constexpr PropName kOnRButtonDown{"OnRButtonDown"};
inline constexpr PropName kOnRButtonUp{"OnRButtonUp"};
inline constexpr PropName kOnMouseMove{"OnMouseMove"};
inline constexpr PropName kOnMouseIn{"OnMouseIn"};
inline constexpr PropName kOnMouseHover{"OnMouseHover"};
inline constexpr PropName kOnMouseLeave{"OnMouseLeave"};
inline constexpr PropName kOnSetFocus{"OnSetFocus"};
inline constexpr PropName kOnKillFocus{"OnKillFocus"};
inline constexpr PropName kOnKeyDown{"OnKeyDown"};
inline constexpr PropName kOnKeyUp{"OnKeyUp"};
inline constexpr PropName kOnMouseWheel{"OnMouseWheel"};
inline constexpr PropName kOnChar{"OnChar"};
inline constexpr PropName kOnDropFiles{"OnDropFiles"};
inline constexpr PropName kOnTimer{"OnTimer"};

}  // namespace quelvo::props

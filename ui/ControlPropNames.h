#pragma once
// Names of the record properties the child controls read and write (byte-wise,
// case-sensitive), next to the core's names in ui/PropNames.h.
#include "ui/PropertyTable.h"

namespace quelvo::props {

// Every control.
inline constexpr PropName kBackColor{"BackColor"};
inline constexpr PropName kTextColor{"TextColor"};
inline constexpr PropName kBackBrush{"BackBrush"};
inline constexpr PropName kOnClick{"OnClick"};

// Push and radio buttons; the two roles are kept on the root window and each holds one
// reference to the button's record.
inline constexpr PropName kBtnIcon{"BtnIcon"};
inline constexpr PropName kCancel{"Cancel"};
inline constexpr PropName kDefaultButton{"DefaultButton"};
inline constexpr PropName kCancelButton{"CancelButton"};

// Edit boxes.
inline constexpr PropName kVCenter{"vCenter"};
inline constexpr PropName kUiCX{"uiCX"};
inline constexpr PropName kUiCY{"uiCY"};
inline constexpr PropName kRectNCTop{"rectNCTop"};
inline constexpr PropName kRectNCBottom{"rectNCBottom"};
inline constexpr PropName kOnTextChange{"OnTextChange"};

}  // namespace quelvo::props

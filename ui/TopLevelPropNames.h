#pragma once
// Names of the record properties of top-level windows and their events ("DefaultButton"
// and "CancelButton" are the buttons', in ui/ControlPropNames.h).
#include "ui/PropertyTable.h"

namespace quelvo::props {

inline constexpr PropName kStartPosition{"StartPosition"};
inline constexpr PropName kEscClose{"EscClose"};
inline constexpr PropName kFreeMove{"FreeMove"};
inline constexpr PropName kNCEverActive{"NCEverActive"};
inline constexpr PropName kDialogResult{"DialogResult"};
inline constexpr PropName kWaitCursor{"WaitCursor"};
inline constexpr PropName kFirstActivate{"FirstActivte"};
inline constexpr PropName kBigIcon{"BigIcon"};
inline constexpr PropName kSmallIcon{"SmallIcon"};
inline constexpr PropName kPAccelTable{"pAccelTable"};
inline constexpr PropName kHAccelTable{"hAccelTable"};
inline constexpr PropName kXmlresOnCreate{"XmlresOnCreate"};
inline constexpr PropName kXmlNode{"XmlNode"};
// The owner a modal run disabled; enabled again however the modal window ends.
inline constexpr PropName kModalOwner{"ModalOwner"};

inline constexpr PropName kOnCreate{"OnCreate"};
inline constexpr PropName kOnClose{"OnClose"};
inline constexpr PropName kOnDestory{"OnDestory"};
inline constexpr PropName kOnMove{"OnMove"};
inline constexpr PropName kOnSize{"OnSize"};
inline constexpr PropName kOnActivate{"OnActivate"};
inline constexpr PropName kOnUnActivate{"OnUnActivate"};
inline constexpr PropName kOnShow{"OnShow"};
inline constexpr PropName kOnHide{"OnHide"};
inline constexpr PropName kOnMenuItemClick{"OnMenuItemClick"};
inline constexpr PropName kOnNotifIcon{"OnNotifIcon"};
inline constexpr PropName kOnInitMenuPopup{"OnInitMenuPopup"};
inline constexpr PropName kOnMenuSelect{"OnMenuSelect"};
inline constexpr PropName kOnUserClose{"OnUserClose"};
inline constexpr PropName kOnFirstActivate{"OnFirstActivate"};

}  // namespace quelvo::props

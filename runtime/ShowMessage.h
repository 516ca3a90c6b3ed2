#pragma once
// The notice box of the system: shows content with the given button and icon flags and
// title, and answers the pressed button's identifier minus 1 (OK gives 0; -1 when the
// box could not be shown). The owner is the parent window only when one is given.
// Texts are GBK; the box is shown through the wide interface after an explicit code
// page 936 conversion, so it reads the same under any system locale. Natively (tests
// of portable code) the box is printed to standard output and answers 0.
// Any other value is shown through the overload beside ValueToText (text/Text.h).
#include <optional>
#include <string_view>

namespace quelvo {

constexpr std::string_view kShowMessageDefaultTitle = "\xD0\xC5\xCF\xA2";  // 信息

int ShowMessage(std::string_view content, std::optional<int> flags = {}, std::optional<std::string_view> title = {},
                std::optional<void*> parent = {});

}  // namespace quelvo

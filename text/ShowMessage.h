#pragma once
// The notice box of the system: shows content with the given button and icon flags and
// title, and answers the pressed button's identifier minus 1 (OK gives 0). The owner is
// the parent window only when one is given. Texts are GBK; the box is shown through
// the wide interface after an explicit code page 936 conversion, so it reads the same
// under any system locale. Natively (tests of portable code) the box is printed.
#include <concepts>
#include <optional>

#include "text/Text.h"

namespace quelvo {

constexpr TextView kShowMessageDefaultTitle = "\xD0\xC5\xCF\xA2";  // 信息

int ShowMessage(TextView content, std::optional<int> flags = {}, std::optional<TextView> title = {},
                std::optional<void*> parent = {});

// Any other value is shown as ValueToText gives it.
template <class T>
  requires(!std::convertible_to<const T&, TextView>) && requires(const T& v) { ValueToText(v); }
int ShowMessage(const T& content, std::optional<int> flags = {}, std::optional<TextView> title = {},
                std::optional<void*> parent = {}) {
  Text text = ValueToText(content);
  return ShowMessage(TextView(text), flags, title, parent);
}

}  // namespace quelvo

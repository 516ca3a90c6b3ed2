#pragma once
// The one check a stream address passes before it is handed on to a script, a terminal
// or a player (as a printed address, a JSON url or an HTTP Location). Pure and portable.
#include <string_view>

namespace quelvo::app {

// True when the GBK text is an absolute "http://" or "https://" URL (scheme in any case)
// with a non-empty authority, and holds no control character (0x00-0x1F, 0x7F), no space
// and no backslash. Two-byte GBK characters are stepped over as units, so a trail byte
// that happens to equal "\" is not mistaken for one; a lead byte without its trail byte
// makes the text unclean.
bool IsCleanStreamAddress(std::string_view gbk);

}  // namespace quelvo::app

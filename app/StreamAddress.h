#pragma once
// The one check a stream address passes before it is handed on to a script, a terminal
// or a player (as a printed address, a JSON url or an HTTP Location). Pure and portable.
#include <cstddef>
#include <string_view>

namespace quelvo::app {

// Longer than this is no address a player takes (and a Location line players can read).
inline constexpr std::size_t kMaxStreamAddressBytes = 4096;

// True when the GBK text, at most kMaxStreamAddressBytes long, is an absolute "http://" or
// "https://" URL (scheme in any case) with a non-empty authority, and holds no control character (0x00-0x1F, 0x7F), no space
// and no backslash. Two-byte GBK characters are stepped over as units, so a trail byte
// that happens to equal "\" is not mistaken for one; a lead byte without its trail byte
// makes the text unclean.
bool IsCleanStreamAddress(std::string_view gbk);

}  // namespace quelvo::app

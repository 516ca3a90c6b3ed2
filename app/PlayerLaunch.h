#pragma once
// Handing a stream address on as a user does with one: to the clipboard, or to the
// player Windows opens .m3u playlists with.
#include <windows.h>

#include <string_view>

#include "text/Text.h"

namespace quelvo::app {

// The text on the clipboard as Unicode text; false when the clipboard could not be had.
bool CopyToClipboard(HWND owner, std::u16string_view text);

// Writes a one-entry .m3u playlist (UTF-8: "#EXTM3U", "#EXTINF:-1," and the title, the
// address) into the user's temporary folder and opens it with the program registered
// for .m3u, as Explorer would. False when the file could not be written or nothing was
// started for it.
bool OpenInPlayer(TextView gbkAddress, TextView gbkTitle);

}  // namespace quelvo::app

#pragma once
// Handing a stream address on as people do it on Windows: to the clipboard, or to the
// player the user registered for playlists. Used by the main window's menu; nothing here
// knows the form.
#include <windows.h>

#include <string>
#include <string_view>

#include "text/Text.h"

namespace quelvo::app {

// Replaces the clipboard's content with the text (CF_UNICODETEXT). owner: the window the
// clipboard is opened for (may be null). False when the clipboard cannot be opened (another
// program holds it) or the memory cannot be had; the clipboard is then left as it was.
bool CopyToClipboard(HWND owner, std::u16string_view text);

// The playlist file one address is opened through: "quelvo.m3u" in the user's temporary
// folder (GetTempPathW), as a wide path; empty when the system names no such folder.
std::wstring PlaylistPath();

// The playlist of one entry as written: "#EXTM3U", then the address (GBK, the code page
// an .m3u file is read in), each line ending "\r\n".
Text PlaylistText(TextView address);

// Writes the one-entry playlist of the address to PlaylistPath (replacing an older one)
// and opens it with the program registered for .m3u (ShellExecuteW with the default
// verb, as Explorer opens a file; with none registered, the system's "open with"
// chooser). False when the file cannot be written or the shell opens nothing; nothing is
// shown then, the caller decides.
bool OpenWithPlayer(HWND owner, TextView address);

}  // namespace quelvo::app

#pragma once
// quelvo.exe --watch ROOM... (or --watch-file FILE, one room a line): the room watcher
// in the notification area instead of the main window. No window and no notice show;
// the icon's tip names the live rooms' streamers (or how many are live when the names do
// not fit), a balloon says when a room goes live, and the icon's menu copies or plays a
// live room's address, refreshes every room or ends the program. A double-click on the
// icon resolves every room now.
#include <optional>
#include <string>
#include <vector>

#include "app/RoomWatcher.h"

namespace quelvo::app {

// The tip for the rooms' states: the streamers of the live rooms, or their count when
// the names do not fit in the tip's 127 characters.
std::u16string WatchTip(const RoomWatcher& watcher);

// The balloon of a room that went live: the title "STREAMER 开播了", the room name as text.
struct Balloon {
  std::u16string title, text;
};
Balloon LiveBalloon(const RoomWatcher& watcher, const RoomChange& change);

// Runs the watcher when the arguments (the program's, without the program name) ask for
// it and answers the exit code: 0 after 退出, 2 when the rooms are not understood (a
// message says why). Nothing when they do not ask for it.
std::optional<int> RunTrayWatcherIfAsked(const std::vector<std::u16string>& args);

}  // namespace quelvo::app

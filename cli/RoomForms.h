#pragma once
// Rooms as the console's commands take them:
//   douyu:288016, huya:lpl            the service and the room
//   https://www.douyu.com/288016      a room page address (it names its service)
//   288016                            a bare room, when the command names the service
//   -                                 the rooms of standard input, one a line
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RoomAddress.h"

namespace quelvo::cli {

// One room argument read: the room, or the usage problem, which names the argument.
struct RoomForm {
  std::optional<app::RoomRef> room;
  std::u16string problem;
};

// Reads one room argument; named is the service the command named (quelvo-cli douyu
// ROOM...), if any. With a service named, a bare argument is the room as given, and a
// room of the other service is a problem; without, the argument must name its service.
// The spaces around the argument are dropped; an empty room (spaces only too), and one
// that GBK cannot hold, are problems.
RoomForm ReadRoomForm(std::u16string_view arg, std::optional<app::Service> named);

// The arguments with each "-" replaced by the room lines of standard input (read once,
// as UTF-8, or as the console's text when it is a console).
std::vector<std::u16string> WithStandardInputRooms(std::vector<std::u16string> args);

}  // namespace quelvo::cli

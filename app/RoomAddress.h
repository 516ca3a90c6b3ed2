#pragma once
// Rooms as users name them: the services' names, plain room identifiers, and the room
// page addresses people copy from a browser's address bar. Pure and portable.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RoomResult.h"
#include "text/Text.h"

namespace quelvo::app {

inline constexpr std::size_t kMaxRoomLength = 64;

struct RoomRef {
  Service service = Service::kHuya;
  Text room;  // GBK
  bool operator==(const RoomRef&) const = default;
};

// "huya" or "douyu".
const char* ServiceName(Service service);
// The service a name means, in any case of its ASCII letters; nothing for any other text.
std::optional<Service> ServiceFromName(std::string_view name);

// Letters, digits, "_" and "-", 1 to kMaxRoomLength of them: all a room identifier of
// either service is, and nothing that could change the address a resolver asks.
bool IsPlainRoomIdentifier(std::string_view room);

// The text without the spaces and tabs around it.
TextView TrimSpaces(TextView text);

// The room a room page address names: an optional "http://" or "https://" (any case),
// a host of the service (douyu.com, www.douyu.com, m.douyu.com; huya.com, www.huya.com,
// m.huya.com; any case), then "/" and the room as the first path segment, which ends at
// the end of the text or at "/", "?" or "#"; the room must be a plain identifier.
// Nothing for any other text (spaces around it included).
std::optional<RoomRef> RoomFromPageAddress(TextView text);

// The room the main window resolves for the text of its input box with a service
// chosen: the text without the spaces around it; a room page address of the chosen
// service gives its room; anything else is used as typed.
Text RoomFromInput(TextView input, Service chosen);

// One room argument as the commands take it: "douyu:288016" or "huya:lpl" (the service in
// any case), a room page address, or, with a service named, the bare room as given. A
// room of another service than the named one, an argument that names no service when
// none is named, and an empty room are problems.
struct RoomArgument {
  std::optional<RoomRef> room;
  Text problem;  // GBK, naming the argument; empty when room is set
};
RoomArgument ReadRoomArgument(TextView arg, std::optional<Service> named);

// The room lines of a text: one a line (LF or CR LF), the spaces around each dropped,
// blank lines and lines starting with "#" skipped; a byte order mark at the start is not
// part of the first line.
std::vector<std::u16string> RoomLines(std::u16string_view text);

}  // namespace quelvo::app

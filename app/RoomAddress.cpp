#include "app/RoomAddress.h"

namespace quelvo::app {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::optional<Service> ServiceOfHost(std::string_view host) {
  for (std::string_view sub : {"", "www.", "m."}) {
    if (!StartsWithNoCase(host, sub)) continue;
    std::string_view domain = host.substr(sub.size());
    if (EqualsNoCase(domain, "douyu.com")) return Service::kDouyu;
    if (EqualsNoCase(domain, "huya.com")) return Service::kHuya;
  }
  return std::nullopt;
}

}  // namespace

const char* ServiceName(Service service) { return service == Service::kHuya ? "huya" : "douyu"; }

std::optional<Service> ServiceFromName(std::string_view name) {
  if (EqualsNoCase(name, "huya")) return Service::kHuya;
  if (EqualsNoCase(name, "douyu")) return Service::kDouyu;
  return std::nullopt;
}

bool IsPlainRoomIdentifier(std::string_view room) {
  if (room.empty() || room.size() > kMaxRoomLength) return false;
  for (char c : room) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

TextView TrimSpaces(TextView text) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<RoomRef> RoomFromPageAddress(TextView text) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (StartsWithNoCase(text, scheme)) {
      text.remove_prefix(scheme.size());
      break;
    }
  }
  const std::size_t slash = text.find('/');
  if (slash == TextView::npos) return std::nullopt;
  std::optional<Service> service = ServiceOfHost(text.substr(0, slash));
  if (!service) return std::nullopt;
  TextView room = text.substr(slash + 1);
  room = room.substr(0, room.find_first_of("/?#"));
  if (!IsPlainRoomIdentifier(room)) return std::nullopt;
  return RoomRef{*service, Text(room)};
}

Text RoomFromInput(TextView input, Service chosen) {
  TextView trimmed = TrimSpaces(input);
  if (std::optional<RoomRef> page = RoomFromPageAddress(trimmed); page && page->service == chosen) return page->room;
  return Text(trimmed);
}

RoomArgument ReadRoomArgument(TextView arg, std::optional<Service> named) {
  const Text quoted = "'" + Text(arg) + "'";
  std::optional<RoomRef> room = RoomFromPageAddress(arg);
  if (!room) {
    const std::size_t colon = arg.find(':');
    std::optional<Service> prefixed = colon == TextView::npos ? std::nullopt : ServiceFromName(arg.substr(0, colon));
    if (prefixed) {
      room = RoomRef{*prefixed, Text(arg.substr(colon + 1))};
    } else if (named) {
      room = RoomRef{*named, Text(arg)};
    } else {
      return {std::nullopt, quoted + " names no service: write douyu:ROOM, huya:ROOM or a room page address"};
    }
  }
  if (named && room->service != *named)
    return {std::nullopt, quoted + " is a " + ServiceName(room->service) + " room, not " + ServiceName(*named)};
  if (room->room.empty()) return {std::nullopt, "the room is empty in " + quoted};
  return {room, {}};
}

std::vector<std::u16string> RoomLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  // A file saved by Notepad starts with a byte order mark.
  if (!text.empty() && text.front() == u'\xFEFF') text.remove_prefix(1);
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  while (!text.empty()) {
    const std::size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
    while (!line.empty() && space(line.front())) line.remove_prefix(1);
    while (!line.empty() && space(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == u'#') continue;
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace quelvo::app

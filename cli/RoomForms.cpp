#include "cli/RoomForms.h"

#include <windows.h>

#include "cli/Console.h"
#include "text/Encoding.h"

namespace quelvo::cli {
namespace {

std::u16string Quoted(std::u16string_view arg) { return u"'" + std::u16string(arg) + u"'"; }

std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Standard input to its end: console input as typed, anything else as UTF-8 bytes.
std::u16string ReadStandardInput() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return {};
  DWORD mode = 0;
  if (GetFileType(in) == FILE_TYPE_CHAR && GetConsoleMode(in, &mode)) {
    std::u16string text;
    char16_t buffer[4096];
    DWORD got = 0;
    while (ReadConsoleW(in, buffer, 4096, &got, nullptr) && got > 0) {
      // Ctrl+Z at the start of a line ends console input.
      std::u16string_view piece(buffer, got);
      if (size_t z = piece.find(u'\x1A'); z != std::u16string_view::npos) {
        text.append(piece.substr(0, z));
        break;
      }
      text.append(piece);
    }
    return text;
  }
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  return AnsiToWide(bytes, kCodePageUtf8);
}

}  // namespace

RoomForm ReadRoomForm(std::u16string_view arg, std::optional<app::Service> named) {
  Text gbk;
  if (!ToGbk(arg, gbk)) return {std::nullopt, u"the room " + Quoted(arg) + u" holds characters GBK cannot hold"};
  std::optional<app::RoomRef> room = app::RoomFromPageAddress(gbk);
  if (!room) {
    const size_t colon = gbk.find(':');
    std::optional<app::Service> prefixed =
        colon == Text::npos ? std::nullopt : app::ServiceFromName(TextView(gbk).substr(0, colon));
    if (prefixed) {
      room = app::RoomRef{*prefixed, gbk.substr(colon + 1)};
    } else if (named) {
      room = app::RoomRef{*named, gbk};
    } else {
      return {std::nullopt, Quoted(arg) + u" names no service: write douyu:ROOM, huya:ROOM or a room page address"};
    }
  }
  if (named && room->service != *named) {
    return {std::nullopt, Quoted(arg) + u" is a " + Wide(app::ServiceName(room->service)) + u" room, not " +
                              Wide(app::ServiceName(*named))};
  }
  if (room->room.empty()) return {std::nullopt, u"the room is empty in " + Quoted(arg)};
  return {room, {}};
}

std::vector<std::u16string> RoomLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  while (!text.empty()) {
    size_t end = text.find(u'\n');
    std::u16string_view line = text.substr(0, end);
    text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
    auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (!line.empty() && space(line.front())) line.remove_prefix(1);
    while (!line.empty() && space(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == u'#') continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::vector<std::u16string> WithStandardInputRooms(std::vector<std::u16string> args) {
  std::vector<std::u16string> out;
  std::optional<std::vector<std::u16string>> input;
  for (std::u16string& arg : args) {
    if (arg != u"-") {
      out.push_back(std::move(arg));
      continue;
    }
    if (!input) input = RoomLines(ReadStandardInput());
    out.insert(out.end(), input->begin(), input->end());
  }
  return out;
}

}  // namespace quelvo::cli

#include "cli/RoomForms.h"

#include <windows.h>

#include "cli/Console.h"
#include "runtime/ReadToEnd.h"
#include "text/Encoding.h"

namespace quelvo::cli {
namespace {

std::u16string Quoted(std::u16string_view arg) { return u"'" + std::u16string(arg) + u"'"; }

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
  return AnsiToWide(ReadToEnd(in), kCodePageUtf8);
}

}  // namespace

RoomForm ReadRoomForm(std::u16string_view arg, std::optional<app::Service> named) {
  Text gbk;
  if (!ToGbk(arg, gbk)) return {std::nullopt, u"the room " + Quoted(arg) + u" holds characters GBK cannot hold"};
  // Spaces around a room are dropped as the window drops them ("  288016 ", a pasted address).
  app::RoomArgument read = app::ReadRoomArgument(app::TrimSpaces(gbk), named);
  return {read.room, AnsiToWide(read.problem)};
}

std::vector<std::u16string> WithStandardInputRooms(std::vector<std::u16string> args) {
  std::vector<std::u16string> out;
  std::optional<std::vector<std::u16string>> input;
  for (std::u16string& arg : args) {
    if (arg != u"-") {
      out.push_back(std::move(arg));
      continue;
    }
    if (!input) input = app::RoomLines(ReadStandardInput());
    out.insert(out.end(), input->begin(), input->end());
  }
  return out;
}

}  // namespace quelvo::cli

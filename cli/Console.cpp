#include "cli/Console.h"

#include <cstdio>

#include "text/Encoding.h"

namespace quelvo::cli {

ConsoleStream::ConsoleStream(DWORD which) : handle_(GetStdHandle(which)) {
  DWORD mode = 0;
  console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_CHAR &&
             GetConsoleMode(handle_, &mode);
}

void ConsoleStream::WriteWide(std::u16string_view text) {
  if (!console_) {
    WriteBytes(WideToAnsi(text, kCodePageUtf8));
    return;
  }
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(text.size() < 8192 ? text.size() : 8192);
    DWORD written = 0;
    if (!WriteConsoleW(handle_, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void ConsoleStream::WriteBytes(std::string_view bytes) {
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 20) ? bytes.size() : (1u << 20));
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

void ConsoleStream::WriteText(TextView gbk, bool rawGbk) {
  if (rawGbk) {
    WriteBytes(gbk);
  } else {
    WriteWide(AnsiToWide(gbk));
  }
}

void ConsoleStream::WriteUtf8(std::string_view utf8) {
  if (console_) {
    WriteWide(AnsiToWide(utf8, kCodePageUtf8));
  } else {
    WriteBytes(utf8);
  }
}

void ReplaceControlCharacters(Text& gbk) {
  for (char& ch : gbk) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = '?';
  }
}

Text TerminalText(RoomResult r) {
  for (Text* value : {&r.name, &r.streamer, &r.popularity, &r.address, &r.error}) ReplaceControlCharacters(*value);
  return ResultText(r);
}

std::string LocalTimeStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return stamp;
}

std::u16string Argument(const wchar_t* arg) { return std::u16string(reinterpret_cast<const char16_t*>(arg)); }

bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (x != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

bool ToGbk(std::u16string_view wide, Text& out) {
  out = WideToAnsi(wide);
  return AnsiToWide(out) == wide;
}

}  // namespace quelvo::cli

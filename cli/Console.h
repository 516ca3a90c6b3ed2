#pragma once
// The console program's standard handles and the shared forms of its output: a result
// as a terminal may show it, and the check every printed address passes.
#include <windows.h>

#include <string>
#include <string_view>

#include "app/Resolvers.h"
#include "app/RoomResult.h"
#include "text/Text.h"

namespace quelvo::cli {

using app::RefuseUncleanAddress;
using app::RoomResult;

// One of the standard handles: Unicode through the console when it is one, otherwise the
// bytes of the text (UTF-8, or whatever the caller made them). Writes never fail loudly:
// a closed handle swallows the output.
class ConsoleStream {
 public:
  explicit ConsoleStream(DWORD which);

  void WriteWide(std::u16string_view text);
  void WriteBytes(std::string_view bytes);
  // A GBK text, shown as Unicode on a console and written as UTF-8 elsewhere, or as its
  // own bytes when raw GBK was asked for.
  void WriteText(TextView gbk, bool rawGbk);
  void WriteUtf8(std::string_view utf8);

 private:
  HANDLE handle_;
  bool console_ = false;
};

// A value from an answer as a terminal may show it: every control character becomes
// "?", line breaks included. GBK trail bytes are 0x40 or above, so no byte of a two-byte
// character is touched.
void ReplaceControlCharacters(Text& gbk);

// The result text of the console: the result's lines with their values cleaned.
Text TerminalText(RoomResult r);

// The local time as the commands' log lines begin: "2027-01-02 21:15:00".
std::string LocalTimeStamp();

// An argument as the program received it.
std::u16string Argument(const wchar_t* arg);

// ASCII letters compared without case: "Douyu" names the service "douyu".
bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b);

// The tool's texts are GBK; an argument GBK cannot hold would silently turn into a
// different identifier or address, so it is refused (false).
bool ToGbk(std::u16string_view wide, Text& out);

}  // namespace quelvo::cli

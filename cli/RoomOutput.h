#pragma once
// A command's results as it prints them, the same way for every command that prints
// rooms: the result text, one JSON object a line (JSON Lines), or the bare address. Every
// line ends with CR LF, as the result text separates its lines.
#include <string_view>

#include "app/RoomResult.h"
#include "cli/Console.h"
#include "text/Text.h"

namespace quelvo::cli {

enum class OutputMode { kText, kJson, kUrlOnly };

struct OutputOptions {
  OutputMode mode = OutputMode::kText;
  bool gbk = false;      // text as GBK bytes instead of UTF-8 (JSON stays UTF-8)
  bool headed = false;   // several rooms: text results are headed "service:room" and
                         // separated by a blank line
};

// The console's line ending.
inline constexpr char kLineEnd[] = "\r\n";

// A text of LF-separated lines with each line ending CR LF (a CR LF already there stays).
std::string WithCrLf(std::string_view text);

// The line standard error gets for a room without an address: the service, the room and
// the failure line the window shows (FailureLineOf),
// "quelvo-cli: douyu 288016: 获取失败:房间未开播" (GBK, controls shown as "?").
Text FailureNotice(const RoomResult& r);

// The rates a result lists, as the text shows them: "原画 0, 蓝光 4" (GBK).
Text QualitiesText(const RoomResult& r);

// Writes one room's result. index is its place among the rooms printed (0 first).
// Text: the result text (with a "清晰度:" line before the address when the answer listed
// rates); JSON: the object on one line; URL only: the address, nothing for a failure.
// In text and URL-only modes a failure also writes FailureNotice to err.
void WriteRoomResult(ConsoleStream& out, ConsoleStream& err, const RoomResult& r, std::size_t index,
                     const OutputOptions& options);

}  // namespace quelvo::cli

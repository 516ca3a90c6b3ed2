#include "cli/RoomOutput.h"

#include <string>

#include "app/RoomAddress.h"

namespace quelvo::cli {
namespace {

// GBK, as escapes, so every compiler reads the same bytes.
constexpr char kQualitiesLabel[] = "\xC7\xE5\xCE\xFA\xB6\xC8:";  // 清晰度:

// The result text with the rates line: before the address line when there is an
// address (which stays the last line), else after the text.
Text WithQualities(Text text, const RoomResult& r) {
  if (r.qualities.empty()) return text;
  const Text line = TextConcat({kQualitiesLabel, QualitiesText(r)});
  const size_t lastBreak = text.rfind("\r\n");
  if (r.found && lastBreak != Text::npos) {
    text.insert(lastBreak + 2, line + kLineEnd);
  } else {
    text += kLineEnd;
    text += line;
  }
  return text;
}

}  // namespace

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

Text FailureNotice(const RoomResult& r) {
  Text room = r.room;
  Text line = app::FailureLineOf(r);
  ReplaceControlCharacters(room);
  ReplaceControlCharacters(line);
  return TextConcat({"quelvo-cli: ", app::ServiceName(r.service), " ", room, ": ", line});
}

Text QualitiesText(const RoomResult& r) {
  Text out;
  for (const app::Quality& q : r.qualities) {
    if (!out.empty()) out += ", ";
    Text name = q.name;
    ReplaceControlCharacters(name);
    out += name;
    out += ' ';
    out += std::to_string(q.rate);
  }
  return out;
}

void WriteRoomResult(ConsoleStream& out, ConsoleStream& err, const RoomResult& r, std::size_t index,
                     const OutputOptions& options) {
  switch (options.mode) {
    case OutputMode::kJson:
      out.WriteUtf8(app::ResultJson(r) + kLineEnd);
      return;
    case OutputMode::kUrlOnly:
      // Nothing on standard output for a failure, so "$(quelvo-cli --url-only ...)" stays
      // empty; the reason goes to standard error.
      if (r.found) out.WriteText(StreamAddress(r) + kLineEnd, options.gbk);
      break;
    case OutputMode::kText: {
      Text text;
      if (options.headed) {
        Text room = r.room;
        ReplaceControlCharacters(room);
        text = TextConcat({index > 0 ? kLineEnd : "", app::ServiceName(r.service), ":", room, kLineEnd});
      }
      text += WithQualities(TerminalText(r), r);
      text += kLineEnd;
      out.WriteText(text, options.gbk);
      break;
    }
  }
  if (!r.found) err.WriteText(FailureNotice(r) + kLineEnd, options.gbk);
}

}  // namespace quelvo::cli

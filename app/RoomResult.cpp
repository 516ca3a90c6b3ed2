#include "app/RoomResult.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

// The labels of the result text (GBK; escapes, so every compiler reads the same bytes).
constexpr char kNameLabel[] = "\xB7\xBF\xBC\xE4\xC3\xFB:";    // 房间名:
constexpr char kStreamerLabel[] = "\r\n\xD6\xF7\xB2\xA5:";    // \r\n主播:
constexpr char kPopularityLabel[] = "\r\n\xC8\xC8\xB6\xC8:";  // \r\n热度:

// The window's failure lines.
constexpr char kUnknownRoomLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xBF\xBC\xE4\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3";  // 获取失败:房间未知错误
constexpr char kBannedLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xBF\xBC\xE4\xB1\xBB\xB7\xE2\xBD\xFB";  // 获取失败:房间被封禁
constexpr char kOfflineLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xBF\xBC\xE4\xCE\xB4\xBF\xAA\xB2\xA5";  // 获取失败:房间未开播
constexpr char kUnreachableLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xCE\xDE\xB7\xA8\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7";  // 获取失败:无法连接服务器
constexpr char kErrorStatusLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8 ";  // 获取失败:服务器返回 (and a space)
constexpr char kNoAddressLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xCE\xB4\xD5\xD2\xB5\xBD\xD6\xB1\xB2\xA5\xB5\xD8\xD6\xB7";  // 获取失败:未找到直播地址
constexpr char kUncleanAddressLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xD6\xB1\xB2\xA5\xB5\xD8\xD6\xB7\xCE\xDE\xD0\xA7";  // 获取失败:直播地址无效

// The failure's number and text as the engine or the status line gave them.
Text CodeAndText(const RoomFailure& f) {
  Text out;
  if (f.code != 0) out += std::to_string(f.code);
  if (f.code != 0 && !f.text.empty()) out += ' ';
  out += f.text;
  return out;
}

// The first `characters` characters of a GBK text (a lead byte 0x80 or above and the byte
// after it are one), as the text operations count them.
TextView FirstCharacters(TextView gbk, std::size_t characters) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < characters && end < gbk.size(); ++n)
    end += static_cast<unsigned char>(gbk[end]) >= 0x80 && end + 1 < gbk.size() ? 2 : 1;
  return gbk.substr(0, end);
}

// A whole number literal: an optional "-" and 1 to 18 digits, so it fits 64 bits.
bool WholeNumber(TextView literal, std::int64_t& value) {
  const std::size_t digitsFrom = !literal.empty() && literal[0] == '-' ? 1 : 0;
  const std::size_t digits = literal.size() - digitsFrom;
  if (digits == 0 || digits > 18) return false;
  value = 0;
  for (std::size_t i = digitsFrom; i < literal.size(); ++i) {
    if (literal[i] < '0' || literal[i] > '9') return false;
    value = value * 10 + (literal[i] - '0');
  }
  if (digitsFrom == 1) value = -value;
  return true;
}

// The writer leaves control characters other than \b \t \n \r \f as they are, which JSON
// does not allow inside a string. Its compact form puts no whitespace outside strings, so
// every such unit left in it belongs to a string and becomes a \u escape.
std::u16string EscapeControlUnits(std::u16string json) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(json.size());
  for (char16_t c : json) {
    if (c >= 0x20) {
      out += c;
      continue;
    }
    out += u"\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void AddQualities(JsonDocument& doc, const std::vector<Quality>& qualities) {
  if (qualities.empty()) return;
  doc.MakeArray("qualities");
  for (const Quality& q : qualities) {
    JsonDocument entry = JsonDocument::NewObject();
    entry.SetString("name", q.name);
    entry.SetInt("rate", q.rate);
    doc.Append("qualities", entry);
  }
}

}  // namespace

const char* FailureKindName(FailureKind kind) {
  // In the order of FailureKind.
  static const char* const kNames[] = {"none",        "unknown-room",    "banned",      "offline",
                                       "no-address",  "unreachable",     "unclean-address", "error-status"};
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "none";
}

Text Describe(const RoomFailure& f) {
  if (!f.Failed()) return Text();
  Text out = FailureKindName(f.kind);
  if (f.code == 0 && f.text.empty()) return out;
  out += ": ";
  out += CodeAndText(f);
  return out;
}

Text FailureLine(const RoomFailure& f) {
  switch (f.kind) {
    case FailureKind::kUnknownRoom:
      return kUnknownRoomLine;
    case FailureKind::kBanned:
      return kBannedLine;
    case FailureKind::kOffline:
      return kOfflineLine;
    case FailureKind::kUnreachable: {
      const Text why = CodeAndText(f);
      return why.empty() ? Text(kUnreachableLine) : TextConcat({kUnreachableLine, "(", why, ")"});
    }
    case FailureKind::kErrorStatus:
      return TextConcat({kErrorStatusLine, CodeAndText(f)});
    case FailureKind::kUncleanAddress:
      return kUncleanAddressLine;
    case FailureKind::kNoAddress:
    case FailureKind::kNone:
      break;
  }
  return kNoAddressLine;
}

Text FailureLineOf(const RoomResult& r) {
  if (r.found) return Text();
  return r.error.empty() ? FailureLine(r.failure) : r.error;
}

Text ResultText(const RoomResult& r) {
  if (!r.found) return FailureLineOf(r);
  const TextView name = FirstCharacters(r.name, kMaxShownValueCharacters);
  const TextView streamer = FirstCharacters(r.streamer, kMaxShownValueCharacters);
  if (r.service == Service::kHuya) return TextConcat({kNameLabel, name, kStreamerLabel, streamer, "\r\n", r.address});
  return TextConcat({kNameLabel, name, kStreamerLabel, streamer, kPopularityLabel, r.popularity, "\r\n", r.address});
}

Text StreamAddress(const RoomResult& r) { return r.found ? r.address : Text(); }

std::string ResultJson(const RoomResult& r) {
  JsonDocument doc = JsonDocument::NewObject();
  doc.SetString("service", r.service == Service::kHuya ? "huya" : "douyu");
  doc.SetString("room", r.room);
  doc.SetString("name", r.name);
  doc.SetString("streamer", r.streamer);
  if (r.service == Service::kDouyu) {
    std::int64_t popularity = 0;
    if (WholeNumber(r.popularity, popularity)) {
      doc.SetInt64("popularity", popularity);
    } else {
      doc.SetNull("popularity");
    }
  }
  if (r.found) {
    doc.SetString("url", r.address);
  } else {
    doc.SetNull("url");
  }
  if (r.found) {
    doc.SetNull("error");
  } else {
    doc.SetString("error", FailureLineOf(r));
  }
  if (r.failure.Failed()) {
    doc.MakeObject("failure");
    doc.SetString("failure.kind", FailureKindName(r.failure.kind));
    doc.SetInt("failure.code", r.failure.code);
    doc.SetString("failure.text", r.failure.text);
  } else {
    doc.SetNull("failure");
  }
  AddQualities(doc, r.qualities);
  return WideToAnsi(EscapeControlUnits(doc.ToJsonWide()), kCodePageUtf8);
}

}  // namespace quelvo::app

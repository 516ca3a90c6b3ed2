#include "app/RoomResult.h"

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

}  // namespace

const char* FailureKindName(FailureKind kind) {
  // In the order of FailureKind.
  static const char* const kNames[] = {"none", "unknown-room", "banned", "offline", "no-address", "unreachable"};
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kNames) ? kNames[index] : "none";
}

Text Describe(const RoomFailure& f) {
  if (!f.Failed()) return Text();
  Text out = FailureKindName(f.kind);
  if (f.code == 0 && f.text.empty()) return out;
  out += ": ";
  if (f.code != 0) out += std::to_string(f.code);
  if (f.code != 0 && !f.text.empty()) out += ' ';
  out += f.text;
  return out;
}

Text ResultText(const RoomResult& r) {
  if (!r.error.empty()) return r.error;
  if (r.service == Service::kHuya) {
    return TextConcat({kNameLabel, r.name, kStreamerLabel, r.streamer, "\r\n", r.address});
  }
  return TextConcat(
      {kNameLabel, r.name, kStreamerLabel, r.streamer, kPopularityLabel, r.popularity, "\r\n", r.address});
}

Text StreamAddress(const RoomResult& r) { return r.found ? r.address : Text(); }

std::string ResultJson(const RoomResult& r) {
  JsonDocument doc = JsonDocument::NewObject();
  doc.SetString("service", r.service == Service::kHuya ? "huya" : "douyu");
  doc.SetString("room", r.room);
  doc.SetString("name", r.name);
  doc.SetString("streamer", r.streamer);
  if (r.service == Service::kDouyu) doc.SetString("popularity", r.popularity);
  if (r.found) {
    doc.SetString("url", r.address);
  } else {
    doc.SetNull("url");
  }
  if (!r.error.empty()) {
    doc.SetString("error", r.error);
  } else if (r.failure.Failed()) {
    doc.SetString("error", Describe(r.failure));
  } else {
    doc.SetNull("error");
  }
  if (r.failure.Failed()) {
    doc.MakeObject("failure");
    doc.SetString("failure.kind", FailureKindName(r.failure.kind));
    doc.SetInt("failure.code", r.failure.code);
    doc.SetString("failure.text", r.failure.text);
  } else {
    doc.SetNull("failure");
  }
  return WideToAnsi(EscapeControlUnits(doc.ToJsonWide()), kCodePageUtf8);
}

}  // namespace quelvo::app

#include "app/RoomResult.h"

#include "text/Encoding.h"

namespace quelvo::app {

Text ResultText(const RoomResult& r) {
  if (!r.error.empty()) return r.error;
  if (r.service == Service::kHuya) {
    return TextConcat({"房间名:", r.name, "\r\n主播:", r.streamer, "\r\n", r.address});
  }
  return TextConcat({"房间名:", r.name, "\r\n主播:", r.streamer, "\r\n热度:", r.popularity, "\r\n", r.address});
}

Text StreamAddress(const RoomResult& r) { return r.found ? r.address : Text(); }

std::string JsonQuoted(TextView gbk) {
  static const char kHex[] = "0123456789abcdef";
  std::u16string wide = AnsiToWide(gbk);
  std::u16string out;
  out.reserve(wide.size() + 2);
  out += u'"';
  for (char16_t c : wide) {
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\b': out += u"\\b"; break;
      case u'\f': out += u"\\f"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      default:
        if (c < 0x20) {
          out += u"\\u00";
          out += static_cast<char16_t>(kHex[c >> 4]);
          out += static_cast<char16_t>(kHex[c & 15]);
        } else {
          out += c;
        }
    }
  }
  out += u'"';
  return WideToAnsi(out, kCodePageUtf8);
}

std::string ResultJson(const RoomResult& r) {
  std::string json = "{\"service\":";
  json += r.service == Service::kHuya ? "\"huya\"" : "\"douyu\"";
  json += ",\"room\":" + JsonQuoted(r.room);
  json += ",\"name\":" + JsonQuoted(r.name);
  json += ",\"streamer\":" + JsonQuoted(r.streamer);
  if (r.service == Service::kDouyu) json += ",\"popularity\":" + JsonQuoted(r.popularity);
  json += ",\"url\":" + (r.found ? JsonQuoted(r.address) : std::string("null"));
  json += ",\"error\":" + (r.error.empty() ? std::string("null") : JsonQuoted(r.error));
  json += "}";
  return json;
}

}  // namespace quelvo::app

#include "app/Resolvers.h"

#include <windows.h>

#include <string>

#include "json/JsonDocument.h"
#include "net/HttpRequest.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

// Huya answers the mobile page only to a mobile browser.
const char kHuyaUserAgent[] =
    "user-agent: Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/34.0.1847.114 Mobile Safari/537.36";

// The device identifier the room player wants in its "did" field.
const char kDouyuDeviceId[] = "5e2f8a61c4b3e7092f6d15ab8c40e7d3";

const char kHttpsPrefix[] = "https://";

bool EnvironmentText(const wchar_t* name, Text& out) {
  wchar_t small[512];
  DWORD n = GetEnvironmentVariableW(name, small, 512);
  if (n == 0) return false;
  std::u16string value;
  if (n < 512) {
    value.assign(reinterpret_cast<const char16_t*>(small), n);
  } else {
    value.assign(n, u'\0');
    DWORD got = GetEnvironmentVariableW(name, reinterpret_cast<wchar_t*>(value.data()), n);
    if (got == 0 || got >= n) return false;
    value.resize(got);
  }
  out = WideToAnsi(value);
  return !out.empty();
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

ResolverSettings CurrentResolverSettings() {
  ResolverSettings s;
  Text value;
  if (EnvironmentText(L"QUELVO_HUYA_ROOT", value)) s.huyaRoot = value;
  if (EnvironmentText(L"QUELVO_DOUYU_ROOT", value)) s.douyuRoot = value;
  return s;
}

Text NormalizedHuyaRoot(TextView root) {
  Text r(root);
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

Text NormalizedDouyuRoot(TextView root) {
  Text r(root);
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

Text PercentEncodeRoom(TextView room) {
  static const char kHex[] = "0123456789ABCDEF";
  Text utf8 = WideToAnsi(AnsiToWide(room), kCodePageUtf8);
  Text out;
  out.reserve(utf8.size() * 3);
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

RoomResult ResolveHuya(TextView room, const ResolverSettings& settings) {
  RoomResult r;
  r.service = Service::kHuya;
  r.room = Text(room);

  HttpRequestOptions options;
  options.headers = Text(kHuyaUserAgent);
  Text page = HttpRequest(TextConcat({NormalizedHuyaRoot(settings.huyaRoot), PercentEncodeRoom(room)}), options);

  r.name = TextBetween(page, "liveRoomName = '", "'");
  r.streamer = TextBetween(page, "videoTitle = '", "'");
  r.address = TextReplace(TextConcat({kHttpsPrefix, TextBetween(page, "hasvedio: '//", "'")}), "_2000");
  r.found = r.address.size() > sizeof kHttpsPrefix - 1;
  return r;
}

RoomResult ResolveDouyu(TextView room, const ResolverSettings& settings) {
  RoomResult r;
  r.service = Service::kDouyu;
  r.room = Text(room);
  const Text root = NormalizedDouyuRoot(settings.douyuRoot);
  const Text encodedRoom = PercentEncodeRoom(room);

  JsonDocument doc;
  Text info = HttpRequest(TextConcat({root, "/Live/Room/info/", encodedRoom}));
  doc.Parse(TextView(Utf8ToAnsi(info)), false);
  r.name = doc.GetText("data.room_name");
  r.streamer = doc.GetText("data.nickname");
  r.popularity = doc.GetText("data.online_num");
  const Text code = doc.GetText("code");
  const Text status = doc.GetText("data.show_status");
  doc.ClearValue("");

  if (TextEquals(code, "70006")) {
    r.error = "获取失败:房间未知错误";
  } else if (TextEquals(code, "70007")) {
    r.error = "获取失败:房间被封禁";
  } else if (TextEquals(status, "2")) {
    r.error = "获取失败:房间未开播";
  } else if (TextEquals(status, "1")) {
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.body =
        TextConcat({"room_id=", encodedRoom, "&big_ct=cpn-androidmpro&did=", kDouyuDeviceId, "&mt=1&rate=0"});
    Text player = HttpRequest(TextConcat({root, "/api/nc/stream/roomPlayer"}), options);
    doc.ParseInto(player, true);
    r.address = doc.GetText("data.live_url");
    if (TextFind(r.address, "http") < 1) {
      r.error = "获取失败:请联系作者";
    } else {
      r.found = true;
    }
  }
  // Any other status (an empty one too, after a failed request) shows the values read
  // with an empty address line.
  return r;
}

Text ResolveHuyaRoom(TextView room) { return ResultText(ResolveHuya(room, CurrentResolverSettings())); }

Text ResolveDouyuRoom(TextView room) { return ResultText(ResolveDouyu(room, CurrentResolverSettings())); }

}  // namespace quelvo::app

#include "app/Resolvers.h"

#include <windows.h>

#include <string>

#include "app/RoomReaders.h"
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

// One request as the resolvers need it: the body, and how the request ended.
struct Fetched {
  Text body;
  Text status;            // the response's status text, or the engine's failure text
  bool answered = false;  // a response arrived (its headers were read)
};

Fetched Fetch(TextView url, HttpRequestOptions options, const ResolverSettings& settings) {
  Fetched f;
  Text headers;
  options.maxBodyBytes = settings.maxBodyBytes;
  options.maxHeaderBytes = settings.maxHeaderBytes;
  options.deadlineMs = settings.deadlineMs;
  options.status = &f.status;
  options.responseHeaders = &headers;
  f.body = HttpRequest(url, options);
  // The engine writes the response headers only once a response has arrived; before that
  // the status holds its failure text.
  f.answered = !headers.empty();
  return f;
}

// When the reader found nothing the service said (no address and no verdict of its own),
// a failed request is the cause: the engine's failure or the response's error status, and
// the window says which.
void KeepFetchFailure(const Fetched& f, RoomResult& r) {
  if (r.failure.kind != FailureKind::kNoAddress) return;
  if (f.answered && SuccessStatus(f.status)) return;
  r.failure = RequestFailure(f.status, f.answered);
  r.error = FailureLine(r.failure);
}

}  // namespace

ResolverSettings CurrentResolverSettings() {
  ResolverSettings s;
  Text value;
  if (EnvironmentText(L"QUELVO_HUYA_ROOT", value)) s.huyaRoot = value;
  if (EnvironmentText(L"QUELVO_DOUYU_ROOT", value)) s.douyuRoot = value;
  if (EnvironmentText(L"QUELVO_DEADLINE_SECONDS", value)) {
    long seconds = 0;
    bool digits = value.size() <= 6;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    if (digits) seconds = std::stol(value);
    if (seconds > 0) s.deadlineMs = static_cast<int>(seconds * 1000);
  }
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
  Fetched page = Fetch(TextConcat({NormalizedHuyaRoot(settings.huyaRoot), PercentEncodeRoom(room)}), options, settings);
  ReadHuyaPage(page.body, r);
  KeepFetchFailure(page, r);
  return r;
}

RoomResult ResolveDouyu(TextView room, const ResolverSettings& settings) {
  RoomResult r;
  r.service = Service::kDouyu;
  r.room = Text(room);
  const Text root = NormalizedDouyuRoot(settings.douyuRoot);
  const Text encodedRoom = PercentEncodeRoom(room);

  Fetched info = Fetch(TextConcat({root, "/Live/Room/info/", encodedRoom}), {}, settings);
  if (!ReadDouyuRoomInfo(info.body, r)) {
    KeepFetchFailure(info, r);
    return r;
  }
  HttpRequestOptions options;
  options.method = kHttpPost;
  options.body = TextConcat({"room_id=", encodedRoom, "&big_ct=cpn-androidmpro&did=", kDouyuDeviceId, "&mt=1&rate=",
                             std::to_string(settings.douyuRate)});
  Fetched player = Fetch(TextConcat({root, "/api/nc/stream/roomPlayer"}), options, settings);
  ReadDouyuRoomPlayer(player.body, r);
  KeepFetchFailure(player, r);
  return r;
}

Text ResolveHuyaRoom(TextView room) { return ResultText(ResolveHuya(room, CurrentResolverSettings())); }

Text ResolveDouyuRoom(TextView room) { return ResultText(ResolveDouyu(room, CurrentResolverSettings())); }

}  // namespace quelvo::app

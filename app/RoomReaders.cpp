/*
 * Turns the raw answers of the two services into RoomResult fields and a failure cause. Huya takes
 * one step, cutting values out of the page text. Douyu takes two on the same result: the room
 * information decides whether the room is live, and only after it answers true does the player
 * answer supply the address. The status-text functions at the end serve the resolver, which uses
 * them to replace a kNoAddress verdict when the request itself failed.
 */
#include "app/RoomReaders.h"

#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

constexpr char kHttpsPrefix[] = "https://";

// The failure texts the window shows (GBK; escapes, so every compiler reads the same bytes).
constexpr char kUnknownRoomText[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xBF\xBC\xE4\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3";  // 获取失败:房间未知错误
constexpr char kBannedText[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xBF\xBC\xE4\xB1\xBB\xB7\xE2\xBD\xFB";  // 获取失败:房间被封禁
constexpr char kOfflineText[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xB7\xBF\xBC\xE4\xCE\xB4\xBF\xAA\xB2\xA5";  // 获取失败:房间未开播
constexpr char kNoAddressText[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xC7\xEB\xC1\xAA\xCF\xB5\xD7\xF7\xD5\xDF";  // 获取失败:请联系作者

RoomFailure ServiceFailure(FailureKind kind, const JsonDocument& doc, TextView codePath) {
  return RoomFailure{kind, doc.GetInt(codePath), doc.GetText("msg")};
}

// The leading decimal number of a text (at most nine digits, so it fits), and where it ends.
int LeadingNumber(TextView text, size_t& end) {
  // Nine digits give at most 999999999, which fits an int. An end of 0 means no number was there,
  // which a value of 0 alone could not tell.
  int value = 0;
  end = 0;
  while (end < text.size() && end < 9 && text[end] >= '0' && text[end] <= '9') {
    value = value * 10 + (text[end] - '0');
    ++end;
  }
  return value;
}

}  // namespace

void ReadHuyaPage(TextView page, RoomResult& r) {
  r.name = TextBetween(page, "liveRoomName = '", "'");
  r.streamer = TextBetween(page, "videoTitle = '", "'");
  r.address = TextReplace(TextConcat({kHttpsPrefix, TextBetween(page, "hasvedio: '//", "'")}), "_2000");
  // sizeof counts the terminating zero, so the limit is 9 - 1 = 8, the length of the bare prefix
  // left by an empty cut.
  r.found = r.address.size() > sizeof kHttpsPrefix - 1;
  r.failure = r.found ? RoomFailure{} : RoomFailure{FailureKind::kNoAddress, 0, Text()};
}

bool ReadDouyuRoomInfo(TextView answer, RoomResult& r) {
  JsonDocument doc;
  doc.Parse(TextView(Utf8ToAnsi(answer)), false);
  r.name = doc.GetText("data.room_name");
  r.streamer = doc.GetText("data.nickname");
  r.popularity = doc.GetText("data.online_num");
  const Text code = doc.GetText("code");
  const Text status = doc.GetText("data.show_status");
  r.found = false;

  // The codes are tested before the status, so 70006 or 70007 decides whatever show_status says.
  if (TextEquals(code, "70006")) {
    r.error = kUnknownRoomText;
    r.failure = ServiceFailure(FailureKind::kUnknownRoom, doc, "code");
  } else if (TextEquals(code, "70007")) {
    r.error = kBannedText;
    r.failure = ServiceFailure(FailureKind::kBanned, doc, "code");
  } else if (TextEquals(status, "2")) {
    r.error = kOfflineText;
    r.failure = ServiceFailure(FailureKind::kOffline, doc, "code");
  } else if (TextEquals(status, "1")) {
    r.failure = RoomFailure{};
    return true;
  } else {
    // Any other status shows the values read with an empty address line.
    r.address.clear();
    // The kind matters to the resolver: kNoAddress may still give way to a failed request, while
    // kOffline stands.
    r.failure = ServiceFailure(status.empty() ? FailureKind::kNoAddress : FailureKind::kOffline, doc, "code");
  }
  return false;
}

void ReadDouyuRoomPlayer(TextView answer, RoomResult& r) {
  // The room player answers UTF-8 like the room information does.
  JsonDocument doc;
  doc.Parse(TextView(Utf8ToAnsi(answer)), true);
  // The address keeps what was read even when the test below fails; ResultText then shows error
  // instead, and StreamAddress answers empty because found is false.
  r.address = doc.GetText("data.live_url");
  r.found = TextFind(r.address, "http") >= 1;
  if (r.found) {
    r.failure = RoomFailure{};
  } else {
    r.error = kNoAddressText;
    r.failure = ServiceFailure(FailureKind::kNoAddress, doc, "error");
  }
}

RoomFailure UnreachableFailure(TextView statusText) {
  size_t end = 0;
  const int code = LeadingNumber(statusText, end);
  // Skips one separating space: "404 Not Found" has end 3, then 4, giving code 404 and "Not
  // Found". Without a leading number the whole text is kept with code 0.
  if (end > 0 && end < statusText.size() && statusText[end] == ' ') ++end;
  return RoomFailure{FailureKind::kUnreachable, code, Text(end > 0 ? statusText.substr(end) : statusText)};
}

bool SuccessStatus(TextView statusText) {
  size_t end = 0;
  const int code = LeadingNumber(statusText, end);
  // Requiring exactly three digits rejects "0200" and "2000", and an empty text, whose end is 0.
  return end == 3 && code >= 200 && code <= 299;
}

}  // namespace quelvo::app

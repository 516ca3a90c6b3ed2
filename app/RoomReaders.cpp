/*
 * Turns the answers of the two services, and the status texts of failed requests, into fields and
 * failures of a RoomResult. The Huya page is cut between fixed markers, while the Douyu answers
 * are parsed as JSON. A Douyu room takes two calls on one result: the room information first and,
 * when that answers true, the room player. The readers report failures through Fail, which sets
 * found, error and failure together, and an address they find has to pass RefuseUncleanAddress
 * last.
 */
#include "app/RoomReaders.h"

#include <utility>

#include "app/StreamAddress.h"
#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

constexpr char kHttpsPrefix[] = "https://";

// Douyu's own line for a live room whose player gives no address, and ours for an address
// too long to be one (GBK; escapes, so every compiler reads the same bytes).
constexpr char kPlayerNoAddressLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xC7\xEB\xC1\xAA\xCF\xB5\xD7\xF7\xD5\xDF";  // 获取失败:请联系作者
constexpr char kLongAddressLine[] =
    "\xBB\xF1\xC8\xA1\xCA\xA7\xB0\xDC:\xD6\xB1\xB2\xA5\xB5\xD8\xD6\xB7\xB9\xFD\xB3\xA4";  // 获取失败:直播地址过长

void Fail(RoomResult& r, RoomFailure failure) {
  r.found = false;
  // The line is made while the failure still holds its text, so this stays before the move.
  // Callers wanting another line overwrite error afterwards.
  r.error = FailureLine(failure);
  r.failure = std::move(failure);
}

RoomFailure ServiceFailure(FailureKind kind, const JsonDocument& doc, TextView codePath) {
  return RoomFailure{kind, doc.GetInt(codePath), doc.GetText("msg")};
}

// The leading decimal number of a text (at most nine digits, so it fits), and where it ends.
int LeadingNumber(TextView text, size_t& end) {
  int value = 0;
  end = 0;
  // "404 Not Found" gives 404 with end 3. An end of 0 tells callers there was no number, which the
  // value 0 alone could not.
  while (end < text.size() && end < 9 && text[end] >= '0' && text[end] <= '9') {
    value = value * 10 + (text[end] - '0');
    ++end;
  }
  return value;
}

// The rates a room player answer offers: data.multirates, objects of name and rate.
std::vector<Quality> ReadMultirates(const JsonDocument& doc) {
  std::vector<Quality> out;
  if (doc.TypeOf("data.multirates") != kJsonArray) return out;
  const int n = doc.Count("data.multirates");
  for (int i = 0; i < n; ++i) {
    const JsonDocument entry = doc.Element("data.multirates", i);
    // An entry lacking either field is skipped, not filled with defaults, so a listed rate of 0
    // really came from the answer.
    if (entry.TypeOf("name") != kJsonString || entry.TypeOf("rate") != kJsonInteger) continue;
    out.push_back(Quality{entry.GetText("name"), entry.GetInt("rate")});
  }
  return out;
}

}  // namespace

void ReadHuyaPage(TextView page, RoomResult& r) {
  r.name = TextBetween(page, "liveRoomName = '", "'");
  r.streamer = TextBetween(page, "videoTitle = '", "'");
  r.address = TextReplace(TextConcat({kHttpsPrefix, TextBetween(page, "hasvedio: '//", "'")}), "_2000");
  r.found = r.address.size() > sizeof kHttpsPrefix - 1;
  if (!r.found) {
    Fail(r, RoomFailure{FailureKind::kNoAddress, 0, Text()});
    return;
  }
  r.failure = RoomFailure{};
  RefuseUncleanAddress(r);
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

  // The codes are tested before the status, so 70006 decides whatever show_status says.
  if (TextEquals(code, "70006")) {
    Fail(r, ServiceFailure(FailureKind::kUnknownRoom, doc, "code"));
  } else if (TextEquals(code, "70007")) {
    Fail(r, ServiceFailure(FailureKind::kBanned, doc, "code"));
  } else if (TextEquals(status, "2")) {
    Fail(r, ServiceFailure(FailureKind::kOffline, doc, "code"));
  } else if (TextEquals(status, "1")) {
    r.failure = RoomFailure{};
    return true;
  } else {
    // Any other status: the answer holds no address to ask for.
    r.address.clear();
    Fail(r, ServiceFailure(status.empty() ? FailureKind::kNoAddress : FailureKind::kOffline, doc, "code"));
    // Replaces the line Fail just set. A status of "3" keeps the kind kOffline but shows the
    // no-address line, not the one for a room that is not live.
    r.error = FailureLine(RoomFailure{FailureKind::kNoAddress, 0, Text()});
  }
  return false;
}

void ReadDouyuRoomPlayer(TextView answer, RoomResult& r) {
  // The room player answers UTF-8 like the room information does.
  JsonDocument doc;
  doc.Parse(TextView(Utf8ToAnsi(answer)), true);
  r.address = doc.GetText("data.live_url");
  r.qualities = ReadMultirates(doc);
  // "http" anywhere in the text is enough here; the form of the address is judged by
  // RefuseUncleanAddress below.
  r.found = TextFind(r.address, "http") >= 1;
  if (!r.found) {
    Fail(r, ServiceFailure(FailureKind::kNoAddress, doc, "error"));
    r.error = kPlayerNoAddressLine;
    return;
  }
  r.failure = RoomFailure{};
  RefuseUncleanAddress(r);
}

void RefuseUncleanAddress(RoomResult& r) {
  // A result that already failed keeps its own cause. A refused address stays in r.address, but
  // StreamAddress and ResultJson go by found and leave it out.
  if (!r.found || IsCleanStreamAddress(r.address)) return;
  if (r.address.size() > kMaxStreamAddressBytes) {
    Fail(r, RoomFailure{FailureKind::kUncleanAddress, 0, "the stream address is longer than 4096 bytes"});
    r.error = kLongAddressLine;
  } else {
    Fail(r, RoomFailure{FailureKind::kUncleanAddress, 0, "the stream address is not a clean http(s) URL"});
  }
}

RoomFailure RequestFailure(TextView statusText, bool answered) {
  RoomFailure f = UnreachableFailure(statusText);
  if (answered) f.kind = FailureKind::kErrorStatus;
  return f;
}

RoomFailure UnreachableFailure(TextView statusText) {
  size_t end = 0;
  const int code = LeadingNumber(statusText, end);
  // Just one space is dropped: "711 x" gives 711 and "x". A text without a leading number is kept
  // whole with code 0.
  if (end > 0 && end < statusText.size() && statusText[end] == ' ') ++end;
  return RoomFailure{FailureKind::kUnreachable, code, Text(end > 0 ? statusText.substr(end) : statusText)};
}

bool SuccessStatus(TextView statusText) {
  size_t end = 0;
  const int code = LeadingNumber(statusText, end);
  // Exactly three digits are needed, so "2000" and "20" fail, while "200" without a reason passes.
  return end == 3 && code >= 200 && code <= 299;
}

}  // namespace quelvo::app

#pragma once
// One resolve's outcome as fields, from which both the result text and the JSON form of
// the command-line front end are made. Portable: it needs only text/ and json/.
#include <cstddef>
#include <string>
#include <vector>

#include "text/Text.h"

namespace quelvo::app {

enum class Service { kHuya, kDouyu };

// Why a resolve found no stream address. The kind is set explicitly where the failure is
// recognised, never read back from a text, so callers can branch on it.
enum class FailureKind {
  kNone,         // no failure: a stream address was found
  kUnknownRoom,  // the service does not know the room (Douyu code 70006)
  kBanned,       // the room is banned (Douyu code 70007)
  kOffline,      // the service says the room is not live (Douyu status other than 1)
  kNoAddress,    // the service answered, but no stream address could be read from the answer
  kUnreachable,  // a request got no answer: no connection, or the connection ended unanswered
  kUncleanAddress,  // an address was read, but it is not a clean http(s) URL (IsCleanStreamAddress)
  kErrorStatus,     // the service answered with a status outside 200-299
};

// The failure with the number and text it came with.
//   kUnreachable: the HTTP engine's failure number and text without the number
//                 (711, "发送请求失败!"); 0 and "" when the engine stored no failure text.
//   kErrorStatus: the response status and its reason (404, "Not Found").
//   other kinds:  the service's own result code and message from the answer that decided
//                 (Douyu room information "code"/"msg", room player "error"/"msg");
//                 0 and "" where the answer has none (a Huya page).
struct RoomFailure {
  FailureKind kind = FailureKind::kNone;
  int code = 0;
  Text text;  // GBK

  bool Failed() const { return kind != FailureKind::kNone; }
  bool operator==(const RoomFailure&) const = default;
};

// Stable ASCII name of a kind: "none", "unknown-room", "banned", "offline", "no-address",
// "unreachable", "unclean-address", "error-status". The JSON form uses these names.
const char* FailureKindName(FailureKind kind);

// One line for people and logs (GBK): empty for no failure, else the kind's name, then
// ": " and the code (when not 0) and the text (when not empty), e.g.
// "unreachable: 711 发送请求失败!", "unknown-room: 70006 房间不存在", "no-address".
Text Describe(const RoomFailure& failure);

// The one line the window shows for a failure (GBK), where no reader chose a line of its
// own: kUnknownRoom "获取失败:房间未知错误", kBanned "获取失败:房间被封禁", kOffline
// "获取失败:房间未开播", kUnreachable "获取失败:无法连接服务器(711 发送请求失败!)" (without the
// brackets when the engine gave no text), kErrorStatus "获取失败:服务器返回 404 Not Found",
// kUncleanAddress "获取失败:直播地址无效", kNoAddress (and kNone) "获取失败:未找到直播地址".
Text FailureLine(const RoomFailure& failure);

// Room name and streamer are cut to this many characters (a two-byte GBK character is
// one) where they are shown to people: the result text. The fields keep them whole.
inline constexpr std::size_t kMaxShownValueCharacters = 256;

// One stream rate a Douyu room offers, as its room player lists it.
struct Quality {
  Text name;  // the service's name for it (GBK), "原画" for example
  int rate = 0;
  bool operator==(const Quality&) const = default;
};

struct RoomResult {
  Service service = Service::kHuya;
  Text room;        // the identifier as given (GBK)
  Text name;        // room name (GBK)
  Text streamer;    // streamer's name (GBK)
  Text popularity;  // Douyu only
  // The address line as the result text shows it: for Huya "https://" and the cut (so the
  // bare "https://" when the page had none), for Douyu the live_url read.
  Text address;
  bool found = false;  // a stream address was found
  // The one-line failure text the window shows ("获取失败:..."): set with every failure;
  // empty when none (a result made without one shows FailureLine of its failure).
  Text error;
  // Why no address was found: Failed() exactly when found is false. Only the presentation
  // in ResultText depends on error; failure adds the cause for scripts and callers.
  RoomFailure failure;
  // Douyu: the rates the room player offers (its data.multirates), in its order; empty
  // when the answer lists none. The window's text does not show them.
  std::vector<Quality> qualities;
};

// The result text, lines separated by "\r\n", exactly as the main window shows it: without
// an address the one failure line (error, else FailureLine of the failure); with one the
// labelled values (room name and streamer cut to kMaxShownValueCharacters) and the
// address on the last line.
Text ResultText(const RoomResult& result);

// The failure line of a result without an address (as ResultText shows it); empty when an
// address was found.
Text FailureLineOf(const RoomResult& result);

// The stream address when one was found, else empty.
Text StreamAddress(const RoomResult& result);

// One JSON object in UTF-8, written by the json/ writer (so "/" comes out as "\/"):
// service, room, name, streamer (both whole), popularity (Douyu only: a number, null when
// the answer's literal is not a whole number), url (null when no address was found),
// error (null when an address was found, else the failure line the window shows,
// FailureLineOf) and failure (null, or an object of kind (FailureKindName), code and text),
// then qualities (an array of objects of name and rate) only when the result lists some.
std::string ResultJson(const RoomResult& result);

}  // namespace quelvo::app

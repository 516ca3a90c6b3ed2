#pragma once
// One resolve's outcome as fields, from which both the result text and the JSON form of
// the command-line front end are made. Portable: it needs only text/ and json/.
#include <string>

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
  kUnreachable,  // a request failed: no response, or a response status outside 200-299
};

// The failure with the number and text it came with.
//   kUnreachable: the HTTP engine's failure number and text without the number
//                 (711, "发送请求失败!"), or the response status and its reason (404, "Not Found");
//                 0 and "" when the engine stored no failure text.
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
// "unreachable". The JSON form uses these names.
const char* FailureKindName(FailureKind kind);

// One line for people and logs (GBK): empty for no failure, else the kind's name, then
// ": " and the code (when not 0) and the text (when not empty), e.g.
// "unreachable: 711 发送请求失败!", "unknown-room: 70006 房间不存在", "no-address".
Text Describe(const RoomFailure& failure);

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
  Text error;          // the one-line failure text the window shows ("获取失败:..."); empty when none
  // Why no address was found: Failed() exactly when found is false. Only the presentation
  // in ResultText depends on error; failure adds the cause for scripts and callers.
  RoomFailure failure;
};

// The result text, lines separated by "\r\n", exactly as the main window shows it.
Text ResultText(const RoomResult& result);

// The stream address when one was found, else empty.
Text StreamAddress(const RoomResult& result);

// One JSON object in UTF-8, written by the json/ writer (so "/" comes out as "\/"):
// service, room, name, streamer, popularity (Douyu only), url (null when no address was
// found), error (null when there is no failure; else the failure text the window shows,
// or Describe of the failure when the window shows none) and failure (null, or an object
// of kind (FailureKindName), code and text).
std::string ResultJson(const RoomResult& result);

}  // namespace quelvo::app

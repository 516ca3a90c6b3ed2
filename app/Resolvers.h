#pragma once
// The two room resolvers: a Huya or Douyu room identifier becomes the result text the
// main window shows (and the fields the command-line front end prints).
#include <cstddef>

#include "app/RoomReaders.h"
#include "app/RoomResult.h"
#include "text/Text.h"

namespace quelvo::app {

// Host roots of the two services. The environment variables QUELVO_HUYA_ROOT and
// QUELVO_DOUYU_ROOT replace the defaults, so a mirror (or a test server) can stand in.
inline constexpr char kDefaultHuyaRoot[] = "https://m.huya.com/";
inline constexpr char kDefaultDouyuRoot[] = "https://m.douyu.com";

// What one request of a resolver may take: the services are outside our control, so a
// hostile or broken answer ends the request (HttpRequestOptions' bounds, failures 714-717).
inline constexpr std::size_t kMaxAnswerBodyBytes = 16u << 20;    // 16 MB
inline constexpr std::size_t kMaxAnswerHeaderBytes = 64u << 10;  // 64 KB
inline constexpr int kRequestDeadlineMs = 60000;                 // 60 s per request

struct ResolverSettings {
  Text huyaRoot = kDefaultHuyaRoot;    // ends with "/"; the room is appended directly
  Text douyuRoot = kDefaultDouyuRoot;  // no trailing "/"; API paths are appended
  std::size_t maxBodyBytes = kMaxAnswerBodyBytes;
  std::size_t maxHeaderBytes = kMaxAnswerHeaderBytes;
  int deadlineMs = kRequestDeadlineMs;  // the whole of one request, in milliseconds
  // The "rate" field of Douyu's room-player request: 0 asks for the original stream, other
  // numbers for the lower rates the service numbers so (0 to 9 are sent as they are).
  int douyuRate = 0;
};

// The defaults, overridden by the environment (QUELVO_DEADLINE_SECONDS, a whole number
// of seconds above 0, replaces the deadline).
ResolverSettings CurrentResolverSettings();

// A root as the resolvers use it: the Huya root gets its trailing "/", the Douyu root
// loses any trailing "/", so a setting written either way names the same address.
Text NormalizedHuyaRoot(TextView root);
Text NormalizedDouyuRoot(TextView root);

// The room identifier made safe for a URL path or a form value: its UTF-8 bytes outside
// A-Z a-z 0-9 - . _ ~ become %XX, so no character of it can change which address is
// requested or which form fields are sent. Digits and ASCII letters stay as they are.
Text PercentEncodeRoom(TextView room);

// The resolvers, as fields: the requests, read by the readers of app/RoomReaders.h. They
// never fail: when no address was found, result.failure says why (the service's verdict,
// or the failed request when the service said nothing).
RoomResult ResolveHuya(TextView room, const ResolverSettings& settings);
RoomResult ResolveDouyu(TextView room, const ResolverSettings& settings);

// The result texts the main window shows, with the current settings.
Text ResolveHuyaRoom(TextView room);
Text ResolveDouyuRoom(TextView room);

// The resolvers' results have passed RefuseUncleanAddress (app/RoomReaders.h): a found
// address is a clean one; results made elsewhere can be put through it too.

}  // namespace quelvo::app

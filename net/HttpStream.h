#pragma once
// A streaming GET on WinHTTP, for bodies that do not end (a live stream) or that are
// too large to hold: the body goes to the caller's sink piece by piece as it arrives,
// through one fixed buffer, so memory does not grow with the body.
//
// Instead of a whole-transfer deadline and a body limit there is a stall limit: when
// nothing arrives for stallMs (no answer, or no further byte of the body), the transfer
// ends as stalled with the failure of the step it was waiting in (712 before the answer,
// 713 in the body). It also ends at once when the caller's stop event is set, from any
// thread, whatever step it is waiting in; a step the platform still holds then finishes
// into a buffer of the request's own, never into the caller's.
//
//   HttpStreamResult r = HttpStream(url, {.stallMs = 10000, .stop = stopEvent},
//                                   [&](std::string_view piece) { return file.Write(piece); });
//   if (r.end == HttpStreamEnd::kStalled) ...
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/HttpRequest.h"
#include "text/Text.h"

namespace quelvo {

// Takes one piece of the body (never empty); false stops the transfer (kRefused). The
// view is valid only during the call.
using HttpSink = std::function<bool(std::string_view piece)>;

struct HttpStreamOptions {
  // Extra request header lines separated by "\r\n"; a User-Agent of the caller's
  // replaces the default one.
  std::optional<Text> headers = std::nullopt;
  // No answer and no byte of the body for this long (milliseconds) ends the transfer.
  // 0 or negative: 30 s.
  int stallMs = 30000;
  // An event (manual or auto reset) that, once set, ends the transfer at once; nullptr:
  // never stopped from outside.
  HANDLE stop = nullptr;
  // The size of the one read buffer; 0: 64 KB.
  std::size_t bufferBytes = 0;
};

enum class HttpStreamEnd {
  kComplete,  // the whole body came and went to the sink
  kStatus,    // the answer's status is outside 200-299: its body was not handed on
  kFailed,    // a step failed (failure says which): refused, cut, no answer
  kStalled,   // nothing came for the stall limit (failure: 712 or 713)
  kStopped,   // the stop event was set
  kRefused,   // the sink answered false
};

struct HttpStreamResult {
  HttpStreamEnd end = HttpStreamEnd::kFailed;
  HttpFailure failure = HttpFailure::kNone;  // kFailed, kStalled: the numbered failure
  int statusCode = 0;                        // the answer's status; 0 when none came
  std::uint64_t bytes = 0;                   // body bytes handed to the sink

  explicit operator bool() const { return end == HttpStreamEnd::kComplete; }
  // One line for logs: "complete", "status 404", "713 读取数据失败!", "stalled: 713 ...",
  // "stopped", "refused by the sink" (GBK).
  Text Describe() const;
};

// GETs an absolute "http" or "https" URL and hands the body of a 2xx answer to sink.
// Redirects are followed. Failures are results.
HttpStreamResult HttpStream(TextView url, const HttpStreamOptions& options, const HttpSink& sink);

}  // namespace quelvo

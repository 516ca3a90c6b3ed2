#pragma once
// The one synchronous HTTP operation of the system, on WinHTTP.
//
// One call opens a session, sends the request with the default headers the caller has
// not given itself, reads the whole response and answers the body as GBK text (decoded
// first when the page declares another charset). Failures answer the empty text and
// store a numbered failure text ("700 ..." to "713 ...") in *status.
//
// Optional arguments are std::optional members (omitted = std::nullopt). The in/out and
// out arguments are pointers to the caller's variables (nullptr = not wanted); each is
// written only on the paths that reach it, so otherwise the caller's value stays.
//
//   Text status, cookies;   // cookies given (even empty): merged with what the server sets
//   Text page = HttpRequest("https://host/path", {.headers = "user-agent: X",
//                                                 .cookies = &cookies, .status = &status});
#include <optional>

#include "text/Text.h"

namespace quelvo {

enum HttpMethod : int { kHttpGet = 0, kHttpPost = 1, kHttpHead = 2, kHttpPut = 3 };

struct HttpRequestOptions {
  // 2: 0 GET, 1 POST, 2 HEAD, 3 PUT; omitted or any other value is GET.
  std::optional<int> method = std::nullopt;
  // 3: request body, sent as the text's bytes unchanged; omitted or empty sends none.
  std::optional<Text> body = std::nullopt;
  // 4 (in and out): 'name=value; name=value' sent in a "Cookie: " header. When given (also
  // pointing at an empty text) it is replaced after the response by the merge of itself
  // and the cookies the server set; nullptr means omitted.
  Text* cookies = nullptr;
  // 5 (out): the cookies set by this response, 'name=value' parts joined by "; ".
  Text* newCookies = nullptr;
  // 6: extra request header lines separated by "\r\n".
  std::optional<Text> headers = std::nullopt;
  // 7 (out): every response header line, "\r\n"-separated, the status line first.
  Text* responseHeaders = nullptr;
  // 8: true forbids following redirects; default false.
  std::optional<bool> noRedirect = std::nullopt;
  // 9, 10: basic authentication at the server (used only when both are not empty).
  std::optional<Text> user = std::nullopt;
  std::optional<Text> password = std::nullopt;
  // 11: "host:port" of a proxy; empty or omitted means no proxy.
  std::optional<Text> proxy = std::nullopt;
  // 12, 13: basic authentication at the proxy (used only when both are not empty).
  std::optional<Text> proxyUser = std::nullopt;
  std::optional<Text> proxyPassword = std::nullopt;
  // 14: time-out in seconds for each phase; omitted, 0 or negative means 30.
  std::optional<int> timeoutSeconds = std::nullopt;
  // 15 (out): the target of a "Location: " response header.
  Text* location = nullptr;
  // 16 (out): the status text of the response ("200 OK") or the failure text.
  Text* status = nullptr;
  // 17 (out): the raw response body.
  Bytes* responseBytes = nullptr;
};

// 1: url is an absolute "http" or "https" URL. Answers the body text, or "" on failure.
Text HttpRequest(TextView url, const HttpRequestOptions& options = {});

// The numbered failures of a request (kNone: it got through).
enum class HttpFailure : int {
  kNone = 0,
  kNoWinHttp = 700,
  kBadUrl = 701,
  kNoSession = 702,
  kNoConnection = 703,
  kNoRequest = 704,
  kTimeouts = 705,
  kCredentials = 707,
  kCookieOption = 708,
  kRedirectOption = 709,
  kHeaders = 710,
  kSend = 711,
  kNoResponse = 712,
  kRead = 713,
};

// The failure text exactly as stored in *status ("" for kNone).
const char* Describe(HttpFailure failure);

// The outcome of a request for our own callers: the body as HttpRequest answers it and
// the failure, if any. A cut body (kRead) keeps what arrived.
struct HttpResult {
  Text body;
  HttpFailure failure = HttpFailure::kNone;

  explicit operator bool() const { return failure == HttpFailure::kNone; }
  const char* Describe() const { return quelvo::Describe(failure); }
};

// The same request as HttpRequest (the options' out-arguments are written alike),
// answering the failure with the body.
HttpResult HttpFetch(TextView url, const HttpRequestOptions& options = {});

// The failure texts, exactly as stored in *status.
namespace http_failure {
extern const char* const kNoWinHttp;        // 700
extern const char* const kBadUrl;           // 701
extern const char* const kNoSession;        // 702
extern const char* const kNoConnection;     // 703
extern const char* const kNoRequest;        // 704
extern const char* const kTimeouts;         // 705
extern const char* const kCredentials;      // 707
extern const char* const kCookieOption;     // 708
extern const char* const kRedirectOption;   // 709
extern const char* const kHeaders;          // 710
extern const char* const kSend;             // 711
extern const char* const kNoResponse;       // 712
extern const char* const kRead;             // 713
}  // namespace http_failure

}  // namespace quelvo

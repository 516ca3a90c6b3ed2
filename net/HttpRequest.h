#pragma once
// The one synchronous HTTP operation of the system, on WinHTTP.
//
// One call opens a session, sends the request with the default headers the caller has
// not given itself, reads the whole response and answers the body as GBK text (decoded
// first when the page declares another charset). Failures answer the empty text and
// store a numbered failure text ("700 ..." to "713 ...") in *status.
//
// Bounds against a hostile server (options of our own, all omitted by default): the
// largest body, the largest response header block and an overall deadline. Going over
// one ends the request with a text of our own, numbered after the others:
//   "714 响应数据过大!"  the body is longer than maxBodyBytes (declared or as it arrives)
//   "715 响应头过大!"    the header block is larger than maxHeaderBytes
//   "716 请求超时!"      the deadline passed (a drip-fed answer does not restart it)
//   "717 响应长度无效!"  a Content-Length that is not a number, overflows, or disagrees
//                        with another Content-Length of the same answer
// These four leave the result empty and keep their text in *status; the out-arguments
// other than status are not written.
//
// A redirect is followed only to an http or https address (or one relative to the
// request's own); a redirect to any other scheme (file:, ftp:, mailto: ...) ends the
// request, the same way as the four above, with
//   "718 重定向到非HTTP(S)地址被拒绝!"
//
// Optional arguments are std::optional members (omitted = std::nullopt). The in/out and
// out arguments are pointers to the caller's variables (nullptr = not wanted); each is
// written only on the paths that reach it, so otherwise the caller's value stays.
//
//   Text status, cookies;   // cookies given (even empty): merged with what the server sets
//   Text page = HttpRequest("https://host/path", {.headers = "user-agent: X",
//                                                 .cookies = &cookies, .status = &status});
#include <cstddef>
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
  // 11: "host:port" of a proxy; empty or omitted means no proxy. It serves http URLs only,
  // or https URLs as well when the URL is https; a per-scheme list of WinHTTP's form
  // ("http=host:port;https=host:port", entries also separated by spaces) is taken as it
  // is. The entry that serves the URL is passed on alone (see ProxyForScheme).
  std::optional<Text> proxy = std::nullopt;
  // 12, 13: basic authentication at the proxy (used only when both are not empty).
  std::optional<Text> proxyUser = std::nullopt;
  std::optional<Text> proxyPassword = std::nullopt;
  // Hosts reached without the proxy, in WinHTTP's bypass-list form ("<local>",
  // "*.example.com", "127.0.0.1", separated by ";" or spaces); omitted or empty: none.
  std::optional<Text> proxyBypass = std::nullopt;
  // 14: time-out in seconds for each phase; omitted, 0 or negative means 30.
  std::optional<int> timeoutSeconds = std::nullopt;
  // 15 (out): the target of a "Location: " response header.
  Text* location = nullptr;
  // 16 (out): the status text of the response ("200 OK") or the failure text.
  Text* status = nullptr;
  // 17 (out): the raw response body.
  Bytes* responseBytes = nullptr;
  // The largest body taken, in bytes; a longer one fails with 714. Omitted: no limit.
  std::optional<std::size_t> maxBodyBytes = std::nullopt;
  // The largest response header block, in bytes (status line included); a larger one
  // fails with 715. Also handed to the platform where it has such a limit.
  std::optional<std::size_t> maxHeaderBytes = std::nullopt;
  // The whole request's time in milliseconds, from the call on; past it the request
  // fails with 716. Each phase's time-out is shortened to the time left, so no single
  // wait outlasts it. Omitted, 0 or negative: only the per-phase time-outs apply.
  std::optional<int> deadlineMs = std::nullopt;
};

// 1: url is an absolute "http" or "https" URL. Answers the body text, or "" on failure.
Text HttpRequest(TextView url, const HttpRequestOptions& options = {});

// The one proxy of a proxy list that serves URLs of that scheme, as a single "host:port"
// (the only form every WinHTTP takes: Wine's resolves "http=host" as a host name). An
// entry "http=..." or "https=..." serves its scheme; an entry without a scheme serves
// both, unless the list names one for the scheme; a "http://" in front of the host is
// dropped. "" when no entry serves the scheme (the request then goes direct).
Text ProxyForScheme(TextView proxyList, bool secure);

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
  kBodyTooLarge = 714,
  kHeadersTooLarge = 715,
  kDeadline = 716,
  kBadLength = 717,
  kRedirectRefused = 718,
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
extern const char* const kBodyTooLarge;     // 714
extern const char* const kHeadersTooLarge;  // 715
extern const char* const kDeadline;         // 716
extern const char* const kBadLength;        // 717
extern const char* const kRedirectRefused;  // 718
}  // namespace http_failure

}  // namespace quelvo

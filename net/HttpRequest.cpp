#include "net/HttpRequest.h"

#include <windows.h>
#include <winhttp.h>

#include <optional>
#include <utility>

#include "net/CharsetDecoder.h"
#include "net/Cookies.h"
#include "net/RegexObject.h"
#include "runtime/Com.h"
#include "runtime/UniqueHandle.h"
#include "text/Encoding.h"

namespace quelvo {

namespace http_failure {
const char* const kNoWinHttp = "700 当前系统不支持WinHttp服务!";
const char* const kBadUrl = "701 解析URL地址失败!";
const char* const kNoSession = "702 创建WinHttp会话失败!";
const char* const kNoConnection = "703 创建WinHttp连接失败!";
const char* const kNoRequest = "704 创建WinHttp请求失败!";
const char* const kTimeouts = "705 设置超时时间失败!";
const char* const kCredentials = "707 设置代理凭证失败!";
const char* const kCookieOption = "708 禁止自动设置Cookies失败!";
const char* const kRedirectOption = "709 重定向设置失败!";
const char* const kHeaders = "710 设置协议头失败!";
const char* const kSend = "711 发送请求失败!";
const char* const kNoResponse = "712 服务器未响应!";
const char* const kRead = "713 读取数据失败!";
}  // namespace http_failure

namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Lets the window system run every message pending for this thread; answers whether
// there was any. A quit request is put back for the application's own loop instead of
// being swallowed here.
bool PumpMessages() {
  MSG msg;
  bool any = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return true;
    }
    any = true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return any;
}

bool Given(const std::optional<Text>& t) { return t && !t->empty(); }

bool Has(const Text& h, TextView name, bool ignoreCase) { return TextFind(h, name, 1, ignoreCase) > 0; }

// The caller's header lines followed by every default header they do not set themselves.
Text BuildHeaders(const HttpRequestOptions& o) {
  Text h = o.headers.value_or(Text());
  if (!h.empty()) h += "\r\n";
  if (!Has(h, "User-Agent: ", true))
    h += "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
  if (!Has(h, "Accept: ", true)) h += "Accept: text/html, application/xhtml+xml, */*\r\n";
  if (!Has(h, "Accept-Encoding: ", true)) h += "Accept-Encoding: gbk, GB2312\r\n";
  if (!Has(h, "Accept-Language: ", true)) h += "Accept-Language: zh-cn\r\n";
  if (!Has(h, "Content-Type:", false)) h += "Content-Type: application/x-www-form-urlencoded\r\n";
  if (!Has(h, "Cache-Control: ", true)) h += "Cache-Control: no-cache\r\n";
  if (!Has(h, "Cookie: ", true) && o.cookies && !o.cookies->empty()) h += "Cookie: " + *o.cookies + "\r\n";
  return h;
}

const wchar_t* MethodName(std::optional<int> method) {
  switch (method.value_or(kHttpGet)) {
    case kHttpPost: return L"POST";
    case kHttpHead: return L"HEAD";
    case kHttpPut: return L"PUT";
    default: return L"GET";
  }
}

// The declared length of the body, when the response has a plain Content-Length.
std::optional<unsigned long long> ContentLength(HINTERNET request) {
  wchar_t buffer[32] = {};
  DWORD size = sizeof buffer;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  unsigned long long n = 0;
  bool digits = false;
  for (const wchar_t* p = buffer; *p; ++p) {
    if (*p == L' ') continue;
    if (*p < L'0' || *p > L'9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(*p - L'0');
    digits = true;
  }
  return digits ? std::optional(n) : std::nullopt;
}

// Whether the response's Content-Length measures its body: not for answers that never
// carry one, and not when a transfer coding frames the body instead.
bool LengthCountsBody(HINTERNET request) {
  DWORD code = 0, size = sizeof code;
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX) &&
      (code < 200 || code == 204 || code == 304))
    return false;
  size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  return GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND;
}

using UniqueHInternet = UniqueHandle<HINTERNET, &::WinHttpCloseHandle>;

// Where the request goes: the parts of its URL in the form the platform takes them.
struct Target {
  std::u16string host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::u16string object;  // the path and query, beginning with "/"
};

std::optional<Target> CrackUrl(TextView url) {
  std::u16string wideUrl = AnsiToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (wideUrl.empty() || !WinHttpCrackUrl(W(wideUrl), static_cast<DWORD>(wideUrl.size()), 0, &parts))
    return std::nullopt;
  Target t;
  std::u16string hostPart(reinterpret_cast<const char16_t*>(parts.lpszHostName), parts.dwHostNameLength);
  t.host = AnsiToWide(TextReplace(WideToAnsi(hostPart), "?", std::nullopt));
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.object.assign(reinterpret_cast<const char16_t*>(parts.lpszUrlPath), parts.dwUrlPathLength);
  if (t.object.empty()) t.object = u"/";
  t.object.append(reinterpret_cast<const char16_t*>(parts.lpszExtraInfo), parts.dwExtraInfoLength);
  // A query without a path ("http://h?q") still needs the root in front of it.
  if (t.object.front() != u'/') t.object.insert(0, u"/");
  return t;
}

// The proxy as the platform takes it: named as given for https, for http only otherwise
// ("http=host:port"). Empty: no proxy.
std::u16string ProxyName(const HttpRequestOptions& o, bool secure) {
  if (!Given(o.proxy)) return std::u16string();
  return AnsiToWide(secure ? *o.proxy : "http=" + *o.proxy);
}

// The time-out of each phase in milliseconds: 30 s when none is given.
int PhaseTimeoutMs(std::optional<int> seconds) {
  int s = seconds.value_or(0);
  return s <= 0 ? 30000 : s > 0x7FFFFFFF / 1000 ? 0x7FFFFFFF : s * 1000;
}

bool SetBasicCredentials(HINTERNET request, DWORD target, const Text& user, const Text& password) {
  std::u16string u = AnsiToWide(user), p = AnsiToWide(password);
  return WinHttpSetCredentials(request, target, WINHTTP_AUTH_SCHEME_BASIC, W(u), W(p), nullptr) != FALSE;
}

bool DisableFeature(HINTERNET request, DWORD feature) {
  return WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature) != FALSE;
}

// The response's header block as one text ("\r\n"-separated lines); nullopt when the
// platform gives none.
std::optional<Text> RawResponseHeaders(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  std::u16string raw(size / sizeof(char16_t) + 1, u'\0');
  DWORD size2 = static_cast<DWORD>(raw.size() * sizeof(char16_t));
  if (size == 0 || !WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                        raw.data(), &size2, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  raw.resize(size2 / sizeof(char16_t));
  return WideToAnsi(raw);
}

// Failures of the options that end the call at once: no result and no message drains.
bool EndsAtOnce(HttpFailure f) {
  return f == HttpFailure::kCredentials || f == HttpFailure::kCookieOption || f == HttpFailure::kRedirectOption;
}

// One request, in named steps. Each step answers its failure (kNone when it passed) and
// stores that failure's text in the caller's status as it happens; the stages it passes
// are counted for the drains at the end. Options that bound a step (sizes, deadlines)
// belong to the step they bound.
class Exchange {
 public:
  Exchange(TextView url, const HttpRequestOptions& o) : url_(url), o_(o) {}
  HttpResult Run();

 private:
  HttpFailure Perform(Text& body);
  HttpFailure Open();        // 700-704: platform, URL, session, connection, request
  HttpFailure SetOptions();  // 705, 707-709: time-outs, credentials, cookie and redirect switches
  HttpFailure Send();        // 710-712: request headers, sending, the response's arrival
  HttpFailure ReadBody(Text& raw);  // 713: a broken or cut body (what arrived is kept)
  bool TakeHeaders(bool bodyWhole);  // false: no header block, the call ends without a result
  Text Decode(Text raw);     // the body text: cut at a zero byte, the declared charset decoded
  HttpFailure Fail(HttpFailure f) {
    if (o_.status) *o_.status = Describe(f);
    return f;
  }
  void Close() {
    request_.reset();
    connection_.reset();
    session_.reset();
  }

  // First member, last destroyed: COM stays initialised for the whole call.
  RegexObject regex_;
  TextView url_;
  const HttpRequestOptions& o_;
  Target target_;
  UniqueHInternet session_, connection_, request_;
  int stagesPassed_ = 0;
};

HttpResult Exchange::Run() {
  HttpResult result;
  result.failure = Perform(result.body);
  if (EndsAtOnce(result.failure)) {
    Close();
    result.body.clear();
    return result;
  }
  // One drain per stage passed; once a drain finds the queue empty, the drains that
  // would follow it back to back find it empty too.
  for (int i = 0; i < stagesPassed_; ++i) {
    if (!PumpMessages()) break;
  }
  Close();
  return result;
}

HttpFailure Exchange::Perform(Text& body) {
  if (HttpFailure f = Open(); f != HttpFailure::kNone) return f;
  if (HttpFailure f = SetOptions(); f != HttpFailure::kNone) return f;
  if (HttpFailure f = Send(); f != HttpFailure::kNone) return f;
  Text raw;
  HttpFailure read = ReadBody(raw);
  if (!TakeHeaders(read == HttpFailure::kNone)) return read;
  if (o_.responseBytes) o_.responseBytes->assign(raw.begin(), raw.end());
  body = Decode(std::move(raw));
  return read;
}

HttpFailure Exchange::Open() {
  if (!WinHttpCheckPlatform()) return Fail(HttpFailure::kNoWinHttp);
  ++stagesPassed_;
  std::optional<Target> target = CrackUrl(url_);
  if (!target) return Fail(HttpFailure::kBadUrl);
  target_ = std::move(*target);
  ++stagesPassed_;

  std::u16string proxy = ProxyName(o_, target_.secure);
  session_.reset(WinHttpOpen(nullptr, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                             proxy.empty() ? WINHTTP_NO_PROXY_NAME : W(proxy), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session_) return Fail(HttpFailure::kNoSession);
  ++stagesPassed_;

  connection_.reset(WinHttpConnect(session_.get(), W(target_.host), target_.port, 0));
  if (!connection_) return Fail(HttpFailure::kNoConnection);
  ++stagesPassed_;

  request_.reset(WinHttpOpenRequest(connection_.get(), MethodName(o_.method), W(target_.object), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    target_.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request_) return Fail(HttpFailure::kNoRequest);
  ++stagesPassed_;
  return HttpFailure::kNone;
}

HttpFailure Exchange::SetOptions() {
  HINTERNET request = request_.get();
  int t = PhaseTimeoutMs(o_.timeoutSeconds);
  if (!WinHttpSetTimeouts(request, t, t, t, t)) return Fail(HttpFailure::kTimeouts);
  // The wait for the response headers has a limit of its own; the phase time-out
  // bounds it too, so a server that never answers fails in time.
  DWORD headerWait = static_cast<DWORD>(t);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof headerWait);
  ++stagesPassed_;

  if (Given(o_.user) && Given(o_.password) &&
      !SetBasicCredentials(request, WINHTTP_AUTH_TARGET_SERVER, *o_.user, *o_.password))
    return Fail(HttpFailure::kCredentials);
  if (Given(o_.proxyUser) && Given(o_.proxyPassword) &&
      !SetBasicCredentials(request, WINHTTP_AUTH_TARGET_PROXY, *o_.proxyUser, *o_.proxyPassword))
    return Fail(HttpFailure::kCredentials);
  // The engine reads and merges cookies itself, so the platform's own jar stays off
  // in both cases; it would otherwise add cookies of its own on redirects.
  if (!DisableFeature(request, WINHTTP_DISABLE_COOKIES)) return Fail(HttpFailure::kCookieOption);
  if (o_.noRedirect.value_or(false) && !DisableFeature(request, WINHTTP_DISABLE_REDIRECTS))
    return Fail(HttpFailure::kRedirectOption);
  return HttpFailure::kNone;
}

HttpFailure Exchange::Send() {
  HINTERNET request = request_.get();
  std::u16string headers = AnsiToWide(BuildHeaders(o_));
  if (!WinHttpAddRequestHeaders(request, W(headers), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return Fail(HttpFailure::kHeaders);
  ++stagesPassed_;

  const Text* body = o_.body ? &*o_.body : nullptr;
  DWORD bodyLength = body ? static_cast<DWORD>(body->size()) : 0;
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          bodyLength ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, bodyLength,
                          bodyLength, 0))
    return Fail(HttpFailure::kSend);
  ++stagesPassed_;

  if (!WinHttpReceiveResponse(request, nullptr)) return Fail(HttpFailure::kNoResponse);
  ++stagesPassed_;
  return HttpFailure::kNone;
}

HttpFailure Exchange::ReadBody(Text& raw) {
  HINTERNET request = request_.get();
  // The body grows geometrically: each read appends in place, no whole-body copies.
  // It is read straight into the text that becomes the result.
  for (;;) {
    DWORD available = 0;
    // A failure here: the connection broke while data was still due.
    if (!WinHttpQueryDataAvailable(request, &available)) return Fail(HttpFailure::kRead);
    if (available < 1) break;
    std::size_t old = raw.size();
    raw.resize(old + available);
    DWORD got = 0;
    if (!WinHttpReadData(request, raw.data() + old, available, &got)) {
      raw.resize(old);
      return Fail(HttpFailure::kRead);
    }
    raw.resize(old + got);
  }
  // A connection that ends before the declared length is a cut body, not a short one.
  if (o_.method.value_or(kHttpGet) != kHttpHead && LengthCountsBody(request)) {
    if (auto declared = ContentLength(request); declared && raw.size() < *declared) return Fail(HttpFailure::kRead);
  }
  return HttpFailure::kNone;
}

bool Exchange::TakeHeaders(bool bodyWhole) {
  std::optional<Text> raw = RawResponseHeaders(request_.get());
  if (!raw) return false;
  Text& r = *raw;
  // The status follows the protocol version and its space on the first line; a cut
  // body keeps its failure text instead.
  Text statusLine = r.substr(0, r.find("\r\n"));
  if (o_.status && bodyWhole) *o_.status = statusLine.size() > 9 ? statusLine.substr(9) : Text();
  r = TextReplace(r, "Set-Cookie", TextView("Set-Cookie"), std::nullopt, std::nullopt, false);
  if (o_.responseHeaders) *o_.responseHeaders = r;

  Text newCookies;
  Text location;
  for (const Text& line : TextSplit(r, TextView("\r\n"))) {
    if (TextFind(line, "Set-Cookie") > 0) {
      Text cookie = TextFind(line, ";") > 0
                        ? TextBetween(line, "Set-Cookie:", ";")
                        : TextReplace(line, "Set-Cookie:", std::nullopt, std::nullopt, std::nullopt, false);
      newCookies += TextTrim(cookie);
      newCookies += "; ";
    }
    if (line.size() >= 10 && TextCompare(TextView(line).substr(0, 10), "Location: ", false) == 0)
      location = line.substr(10);
    PumpMessages();
  }
  if (newCookies.size() >= 2) newCookies.resize(newCookies.size() - 2);
  if (o_.newCookies) *o_.newCookies = newCookies;
  if (o_.location) *o_.location = location;
  if (o_.cookies) {
    Text fresh = newCookies;  // the merge strips spaces in place; the caller's copy keeps them
    MergeCookies(*o_.cookies, fresh);
  }
  return true;
}

Text Exchange::Decode(Text raw) {
  // The text ends at the first zero byte; the decoding sees every byte.
  std::size_t zero = raw.find('\0');
  Text result;
  Text whole;
  if (zero == Text::npos) {
    result = std::move(raw);
  } else {
    result = raw.substr(0, zero);
    whole = std::move(raw);
  }
  const Text& all = zero == Text::npos ? result : whole;
  ByteView bodyView(reinterpret_cast<const std::uint8_t*>(all.data()), all.size());

  runtime::ComInit com;
  Text head = TextLeft(result, 1024);
  // The pattern cannot match without both words, and most bodies (JSON) have neither.
  bool searched = true;
  Text charset;
  if (TextFind(head, "<meta", 1, true) > 0 && TextFind(head, "charset=", 1, true) > 0) {
    searched = regex_.Search("<meta.+?charset=[^\\w]?([-\\w]+)", head);
    if (searched) charset = regex_.SubMatchText(1, 1);
  }
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    if (auto decoded = DecodeDeclaredCharset(bodyView, charset)) result = std::move(*decoded);
  }
  if (searched) PumpMessages();
  return result;
}

}  // namespace

const char* Describe(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kNone: return "";
    case HttpFailure::kNoWinHttp: return http_failure::kNoWinHttp;
    case HttpFailure::kBadUrl: return http_failure::kBadUrl;
    case HttpFailure::kNoSession: return http_failure::kNoSession;
    case HttpFailure::kNoConnection: return http_failure::kNoConnection;
    case HttpFailure::kNoRequest: return http_failure::kNoRequest;
    case HttpFailure::kTimeouts: return http_failure::kTimeouts;
    case HttpFailure::kCredentials: return http_failure::kCredentials;
    case HttpFailure::kCookieOption: return http_failure::kCookieOption;
    case HttpFailure::kRedirectOption: return http_failure::kRedirectOption;
    case HttpFailure::kHeaders: return http_failure::kHeaders;
    case HttpFailure::kSend: return http_failure::kSend;
    case HttpFailure::kNoResponse: return http_failure::kNoResponse;
    case HttpFailure::kRead: return http_failure::kRead;
  }
  return "";
}

HttpResult HttpFetch(TextView url, const HttpRequestOptions& options) { return Exchange(url, options).Run(); }

Text HttpRequest(TextView url, const HttpRequestOptions& options) { return HttpFetch(url, options).body; }

}  // namespace quelvo

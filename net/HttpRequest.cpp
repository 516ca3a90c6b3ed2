#include "net/HttpRequest.h"

#include <windows.h>
#include <winhttp.h>

#include "net/CharsetDecoder.h"
#include "net/RegexObject.h"
#include "runtime/Com.h"
#include "net/Cookies.h"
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

class Handles {
 public:
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  ~Handles() { Close(); }
  void Close() {
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
    request = connection = session = nullptr;
  }
};

}  // namespace

Text HttpRequest(TextView url, const HttpRequestOptions& o) {
  RegexObject regex;
  Handles h;
  Text result;
  int stagesPassed = 0;
  bool abandon = false;
  auto fail = [&](const char* text) {
    if (o.status) *o.status = text;
  };

  // The stages run in order; the first failure stores its text and skips to the end.
  [&] {
    if (!WinHttpCheckPlatform()) return fail(http_failure::kNoWinHttp);
    ++stagesPassed;

    std::u16string wideUrl = AnsiToWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (wideUrl.empty() || !WinHttpCrackUrl(W(wideUrl), static_cast<DWORD>(wideUrl.size()), 0, &parts))
      return fail(http_failure::kBadUrl);
    ++stagesPassed;

    std::u16string hostPart(reinterpret_cast<const char16_t*>(parts.lpszHostName), parts.dwHostNameLength);
    std::u16string host = AnsiToWide(TextReplace(WideToAnsi(hostPart), "?", std::nullopt));
    INTERNET_PORT port = parts.nPort;
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    std::u16string object(reinterpret_cast<const char16_t*>(parts.lpszUrlPath), parts.dwUrlPathLength);
    if (object.empty()) object = u"/";
    object.append(reinterpret_cast<const char16_t*>(parts.lpszExtraInfo), parts.dwExtraInfoLength);
    // A query without a path ("http://h?q") still needs the root in front of it.
    if (object.front() != u'/') object.insert(0, u"/");

    DWORD access = WINHTTP_ACCESS_TYPE_NO_PROXY;
    std::u16string proxyName;
    if (Given(o.proxy)) {
      access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
      proxyName = AnsiToWide(secure ? *o.proxy : "http=" + *o.proxy);
    }
    h.session = WinHttpOpen(nullptr, access, proxyName.empty() ? WINHTTP_NO_PROXY_NAME : W(proxyName),
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session) return fail(http_failure::kNoSession);
    ++stagesPassed;

    h.connection = WinHttpConnect(h.session, W(host), port, 0);
    if (!h.connection) return fail(http_failure::kNoConnection);
    ++stagesPassed;

    h.request = WinHttpOpenRequest(h.connection, MethodName(o.method), W(object), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!h.request) return fail(http_failure::kNoRequest);
    ++stagesPassed;

    int seconds = o.timeoutSeconds.value_or(0);
    int t = seconds <= 0 ? 30000 : seconds > 0x7FFFFFFF / 1000 ? 0x7FFFFFFF : seconds * 1000;
    if (!WinHttpSetTimeouts(h.request, t, t, t, t)) return fail(http_failure::kTimeouts);
    // The wait for the response headers has a limit of its own; the phase time-out
    // bounds it too, so a server that never answers fails in time.
    DWORD headerWait = static_cast<DWORD>(t);
    WinHttpSetOption(h.request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof headerWait);
    ++stagesPassed;

    // Credentials, the cookie option and the redirect option end the call at once.
    auto failNow = [&](const char* text) {
      fail(text);
      h.Close();
      abandon = true;
    };
    if (Given(o.user) && Given(o.password)) {
      std::u16string u = AnsiToWide(*o.user), p = AnsiToWide(*o.password);
      if (!WinHttpSetCredentials(h.request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC, W(u), W(p),
                                 nullptr))
        return failNow(http_failure::kCredentials);
    }
    if (Given(o.proxyUser) && Given(o.proxyPassword)) {
      std::u16string u = AnsiToWide(*o.proxyUser), p = AnsiToWide(*o.proxyPassword);
      if (!WinHttpSetCredentials(h.request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, W(u), W(p),
                                 nullptr))
        return failNow(http_failure::kCredentials);
    }
    // The engine reads and merges cookies itself, so the platform's own jar stays off
    // in both cases; it would otherwise add cookies of its own on redirects.
    DWORD cookieFlag = WINHTTP_DISABLE_COOKIES;
    if (!WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &cookieFlag, sizeof cookieFlag))
      return failNow(http_failure::kCookieOption);
    if (o.noRedirect.value_or(false)) {
      DWORD redirectFlag = WINHTTP_DISABLE_REDIRECTS;
      if (!WinHttpSetOption(h.request, WINHTTP_OPTION_DISABLE_FEATURE, &redirectFlag, sizeof redirectFlag))
        return failNow(http_failure::kRedirectOption);
    }

    std::u16string headers = AnsiToWide(BuildHeaders(o));
    if (!WinHttpAddRequestHeaders(h.request, W(headers), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return fail(http_failure::kHeaders);
    ++stagesPassed;

    const Text* body = o.body ? &*o.body : nullptr;
    DWORD bodyLength = body ? static_cast<DWORD>(body->size()) : 0;
    if (!WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            bodyLength ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, bodyLength,
                            bodyLength, 0))
      return fail(http_failure::kSend);
    ++stagesPassed;

    if (!WinHttpReceiveResponse(h.request, nullptr)) return fail(http_failure::kNoResponse);
    ++stagesPassed;

    // The body grows geometrically: each read appends in place, no whole-body copies.
    // It is read straight into the text that becomes the result.
    Text raw;
    bool readFailed = false;
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(h.request, &available)) {
        // The connection broke while data was still due.
        readFailed = true;
        break;
      }
      if (available < 1) break;
      std::size_t old = raw.size();
      raw.resize(old + available);
      DWORD got = 0;
      if (!WinHttpReadData(h.request, raw.data() + old, available, &got)) {
        raw.resize(old);
        readFailed = true;
        break;
      }
      raw.resize(old + got);
    }
    // A connection that ends before the declared length is a cut body, not a short one.
    if (!readFailed && o.method.value_or(kHttpGet) != kHttpHead && LengthCountsBody(h.request)) {
      if (auto declared = ContentLength(h.request); declared && raw.size() < *declared) readFailed = true;
    }
    if (readFailed) fail(http_failure::kRead);

    DWORD size = 0;
    WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    std::u16string rawHeaders(size / sizeof(char16_t) + 1, u'\0');
    DWORD size2 = static_cast<DWORD>(rawHeaders.size() * sizeof(char16_t));
    if (size == 0 || !WinHttpQueryHeaders(h.request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                          rawHeaders.data(), &size2, WINHTTP_NO_HEADER_INDEX))
      return;
    rawHeaders.resize(size2 / sizeof(char16_t));

    Text r = WideToAnsi(rawHeaders);
    // The status follows the protocol version and its space on the first line.
    std::size_t lineEnd = r.find("\r\n");
    Text statusLine = r.substr(0, lineEnd);
    Text statusText = statusLine.size() > 9 ? statusLine.substr(9) : Text();
    if (o.status && !readFailed) *o.status = statusText;
    r = TextReplace(r, "Set-Cookie", TextView("Set-Cookie"), std::nullopt, std::nullopt, false);
    if (o.responseHeaders) *o.responseHeaders = r;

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
    if (o.newCookies) *o.newCookies = newCookies;
    if (o.location) *o.location = location;

    if (o.cookies) {
      Text fresh = newCookies;  // the merge strips spaces in place; the caller's copy keeps them
      MergeCookies(*o.cookies, fresh);
    }

    if (o.responseBytes) o.responseBytes->assign(raw.begin(), raw.end());
    // The text ends at the first zero byte; the decoding sees every byte.
    std::size_t zero = raw.find('\0');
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
      searched = regex.Search("<meta.+?charset=[^\\w]?([-\\w]+)", head);
      if (searched) charset = regex.SubMatchText(1, 1);
    }
    if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
      if (auto decoded = DecodeDeclaredCharset(bodyView, charset)) result = std::move(*decoded);
    }
    if (searched) PumpMessages();
  }();

  if (abandon) return Text();
  // One drain per stage passed; once a drain finds the queue empty, the drains that
  // would follow it back to back find it empty too.
  for (int i = 0; i < stagesPassed; ++i) {
    if (!PumpMessages()) break;
  }
  h.Close();
  return result;
}

}  // namespace quelvo

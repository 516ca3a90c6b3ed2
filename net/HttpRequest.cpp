#include "net/HttpRequest.h"

#include <windows.h>
#include <winhttp.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "net/CharsetDecoder.h"
#include "net/Cookies.h"
#include "net/RegexObject.h"
#include "net/WinHttpCallback.h"
#include "net/WinHttpTarget.h"
#include "runtime/Com.h"
#include "runtime/IntrusiveRef.h"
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
const char* const kBodyTooLarge = "714 响应数据过大!";
const char* const kHeadersTooLarge = "715 响应头过大!";
const char* const kDeadline = "716 请求超时!";
const char* const kBadLength = "717 响应长度无效!";
const char* const kRedirectRefused = "718 重定向到非HTTP(S)地址被拒绝!";
}  // namespace http_failure

namespace {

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
  // Content-Type may appear once: a caller's line in any spelling stands instead of ours
  // (the lines are added with replace, so a later default would take its place).
  if (!Has(h, "Content-Type:", true)) h += "Content-Type: application/x-www-form-urlencoded\r\n";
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

// The body length the response declares. A value that is no number, that overflows, or
// that differs from another Content-Length of the same answer (as separate headers or a
// list) makes the answer invalid: it is never wrapped round or picked from.
struct DeclaredLength {
  bool valid = true;
  std::optional<unsigned long long> length;  // none declared
};

bool AddLengthValue(std::u16string_view value, DeclaredLength& d) {
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t comma = value.find(u',', at);
    std::u16string_view item = value.substr(at, comma == std::u16string_view::npos ? value.npos : comma - at);
    while (!item.empty() && (item.front() == u' ' || item.front() == u'\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == u' ' || item.back() == u'\t')) item.remove_suffix(1);
    if (item.empty()) return false;
    unsigned long long n = 0;
    for (char16_t c : item) {
      if (c < u'0' || c > u'9') return false;
      unsigned digit = static_cast<unsigned>(c - u'0');
      if (n > (~0ull - digit) / 10) return false;
      n = n * 10 + digit;
    }
    if (d.length && *d.length != n) return false;
    d.length = n;
    if (comma == std::u16string_view::npos) break;
    at = comma + 1;
  }
  return true;
}

DeclaredLength ContentLength(HINTERNET request) {
  DeclaredLength d;
  for (DWORD index = 0;;) {
    DWORD size = 0;
    DWORD asked = index;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, &asked);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;  // no (further) Content-Length
    std::u16string value(size / sizeof(char16_t) + 1, u'\0');
    size = static_cast<DWORD>(value.size() * sizeof(char16_t));
    asked = index;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value.data(),
                             &size, &asked))
      break;
    value.resize(size / sizeof(char16_t));
    if (!AddLengthValue(value, d)) {
      d.valid = false;
      break;
    }
    if (asked == index) break;  // the platform did not move on: one value only
    index = asked;
  }
  return d;
}

// The size of the response's header block in characters (0 when the platform has none).
std::size_t HeaderBlockSize(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &size, WINHTTP_NO_HEADER_INDEX);
  return size / sizeof(char16_t);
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

// The proxy as the platform takes it: named as given for https, for http only otherwise
// ("http=host:port"); a caller's own per-scheme list as it is. Of that list only the entry
// serving this URL is passed on. Empty: no proxy.
std::u16string ProxyName(const HttpRequestOptions& o, bool secure) {
  if (!Given(o.proxy)) return std::u16string();
  bool perScheme = o.proxy->find('=') != Text::npos;
  return AnsiToWide(ProxyForScheme(secure || perScheme ? *o.proxy : "http=" + *o.proxy, secure));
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

// The bounds that end a request with no result and their own text kept in the status.
bool OverBound(HttpFailure f) {
  return f == HttpFailure::kBodyTooLarge || f == HttpFailure::kHeadersTooLarge || f == HttpFailure::kDeadline ||
         f == HttpFailure::kBadLength;
}

// Whether a redirect target names a scheme other than http and https. A reference
// without a scheme ("/x", "x", "//host/x") is relative to the request's own address.
bool NamesOtherScheme(std::u16string_view target) {
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  std::size_t colon = 0;
  for (; colon < target.size(); ++colon) {
    char16_t c = target[colon];
    if (c == u':') break;
    bool schemeUnit = alpha(c) || (colon > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
    if (!schemeUnit) return false;
  }
  if (colon == 0 || colon == target.size()) return false;
  std::u16string scheme;
  for (char16_t c : target.substr(0, colon)) scheme += lower(c);
  return scheme != u"http" && scheme != u"https";
}

// The Location of the response the request holds ("" when it has none).
std::u16string ResponseLocation(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::u16string value(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(value.size() * sizeof(char16_t));
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(char16_t));
  return value;
}

// Notes a redirect the platform is about to follow to another scheme. Where the platform
// refuses such a redirect itself it never announces it; where it announces it, it goes
// on to fetch the target as a path on the same host, so the note decides the outcome.
void NoteRedirect(std::atomic<bool>& refused, DWORD status, LPVOID info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_REDIRECT || !info || length == 0) return;
  std::u16string_view target(static_cast<const char16_t*>(info), length - 1);
  if (std::size_t zero = target.find(u'\0'); zero != target.npos) target = target.substr(0, zero);
  if (NamesOtherScheme(target)) refused = true;
}

// The redirect watch of a synchronous request: its callback runs on the caller's thread,
// inside the call that follows the redirect.
void CALLBACK WatchRedirect(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context) NoteRedirect(*reinterpret_cast<std::atomic<bool>*>(context), status, info, length);
}

// Best effort: without the watch a refused redirect reads as the platform reports it.
void WatchRedirects(HINTERNET request, std::atomic<bool>& refused) {
  SetRequestCallback(request, reinterpret_cast<DWORD_PTR>(&refused), &WatchRedirect, WINHTTP_CALLBACK_FLAG_REDIRECT);
}

// Whether the platform's regular-expression engine ("VBScript.RegExp") is registered.
bool RegexEngineInstalled() {
  CLSID clsid;
  return SUCCEEDED(CLSIDFromProgID(L"VBScript.RegExp", &clsid));
}

// COM for decoding a body, for as long as the object lives: a thread that has none joins
// the multithreaded apartment, which needs no window of its own (the stream object and
// the charset table both live there); a thread that has COM keeps its own. Under Wine
// the first window of a desktop starts the desktop process, which inherits a console
// caller's standard handles and keeps its captured output open for a second.
class DecodingCom {
 public:
  DecodingCom() noexcept : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~DecodingCom() {
    if (ok_) CoUninitialize();
  }
  DecodingCom(const DecodingCom&) = delete;
  DecodingCom& operator=(const DecodingCom&) = delete;

 private:
  bool ok_;  // S_FALSE too needs its balancing call; RPC_E_CHANGED_MODE does not
};

// Failures of the options that end the call at once: no result and no message drains.
bool EndsAtOnce(HttpFailure f) {
  return f == HttpFailure::kCredentials || f == HttpFailure::kCookieOption || f == HttpFailure::kRedirectOption;
}

// The windows an asynchronous request reads its body in.
constexpr std::size_t kFirstReadWindow = 64u << 10, kLargestReadWindow = 1u << 20;

// The bounds a response's head is held to before a byte of its body is read.
struct HeadBounds {
  std::optional<std::size_t> maxHeaderBytes;
  std::optional<std::size_t> maxBodyBytes;
  bool headMethod = false;
};

HeadBounds HeadBoundsOf(const HttpRequestOptions& o) {
  return {o.maxHeaderBytes, o.maxBodyBytes, o.method.value_or(kHttpGet) == kHttpHead};
}

bool HeaderBlockTooLarge(HINTERNET request, const HeadBounds& b) {
  return b.maxHeaderBytes && HeaderBlockSize(request) > *b.maxHeaderBytes;
}

// The declared length against the bounds: 717 for an invalid one, 714 for a body declared
// too long; bodyLength receives the length where it measures the body.
HttpFailure JudgeDeclaredLength(HINTERNET request, const HeadBounds& b,
                                std::optional<unsigned long long>& bodyLength) {
  DeclaredLength declared = ContentLength(request);
  if (!declared.valid) return HttpFailure::kBadLength;
  if (declared.length && !b.headMethod && LengthCountsBody(request)) bodyLength = declared.length;
  if (b.maxBodyBytes && bodyLength && *bodyLength > *b.maxBodyBytes) return HttpFailure::kBodyTooLarge;
  return HttpFailure::kNone;
}

// The asynchronous part of a request with a deadline: the platform's status callback
// starts each step as soon as the one before it is done, on the platform's thread, from
// the sending to the body's end, and only then hands the outcome to the waiter (the
// caller's thread): a body costs one hand-over, not one per window. Shared: the exchange
// holds one reference and the request handle another, released by the handle's closing
// notification, so an exchange that gives up at its deadline leaves nothing dangling for
// a platform worker that still holds the handle. The buffers a pending step may still
// use (the body being read, the request body being sent) live here for the same reason.
class AsyncTransfer {
 public:
  static IntrusiveRef<AsyncTransfer> Create() { return IntrusiveRef<AsyncTransfer>::Adopt(new AsyncTransfer); }
  void AddRef() noexcept { InterlockedIncrement(&refs_); }
  void Release() noexcept {
    if (InterlockedDecrement(&refs_) == 0) delete this;
  }

  // Hands the request handle its reference and the callback; false (and no reference
  // taken) when the platform refuses either.
  bool Attach(HINTERNET request) {
    return AttachRequestOwner(request, this, &AsyncTransfer::Notify,
                              WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                  WINHTTP_CALLBACK_FLAG_REDIRECT);
  }
  DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(this); }

  // Waits up to ms milliseconds for the outcome of what was just started. False: it did
  // not come in time (a step is still pending and its buffers stay in use). True: it
  // came; Succeeded() tells how, and a failed step's error is in GetLastError.
  bool Await(DWORD ms) {
    // A condition variable, not an event: the wait and the wake stay in the process
    // (under Wine each call on a kernel object is a round trip to its server).
    const ULONGLONG until = ms == INFINITE ? 0 : GetTickCount64() + ms;
    EnterCriticalSection(&lock_);
    bool came = true;
    while (!done_) {
      DWORD left = INFINITE;
      if (ms != INFINITE) {
        ULONGLONG now = GetTickCount64();
        if (now >= until) {
          came = false;
          break;
        }
        left = static_cast<DWORD>(until - now);
      }
      SleepConditionVariableCS(&doneChanged_, &lock_, left);
    }
    done_ = false;  // each outcome is awaited once
    LeaveCriticalSection(&lock_);
    if (!came) return false;
    if (!succeeded_) SetLastError(error_);
    return true;
  }
  bool Succeeded() const { return succeeded_; }
  // The waiter has given the transfer up and closes the handle next: no further step may
  // be started on it (the platform reuses a closed handle's value for the next request).
  void GiveUp() {
    EnterCriticalSection(&lock_);
    givenUp_ = true;
    LeaveCriticalSection(&lock_);
  }
  // Reads the body to its end into body, window after window on the platform's thread
  // (length: the declared length, where it measures the body); the outcome is the
  // body's: succeeded once it is whole (its end came, the declared length is read, or it
  // went one byte past bounds.maxBodyBytes), failed with the error of a read. Started by
  // the head's arrival; by the waiter only where that did not start it.
  void StartBody(HINTERNET handle, std::optional<unsigned long long> length) {
    EnterCriticalSection(&lock_);
    bodyStarted = true;
    body.clear();
    length_ = length;
    window_ = kFirstReadWindow;
    ReadNext(handle);
    LeaveCriticalSection(&lock_);
  }

  Text body;         // the response body as it is read
  Text requestBody;  // a copy of the body sent
  std::atomic<bool> redirectRefused{false};  // a redirect to another scheme was announced
  std::atomic<bool> sent{false};             // the request went out (the sending step passed)
  // Set before the sending: the bounds the head is judged by before its body is read.
  HeadBounds bounds;
  // Read by the waiter once the outcome came: whether the head arrived, and whether the
  // body's reading was started then (the outcome is then the body's).
  bool headArrived = false;
  bool bodyStarted = false;

 private:
  AsyncTransfer() { InitializeCriticalSection(&lock_); }
  ~AsyncTransfer() { DeleteCriticalSection(&lock_); }
  // The receiving follows the sending at once. The lock keeps the handle open while a
  // step is started (the platform may report the step inside the call, on this thread:
  // the lock is re-entered then).
  void ReceiveNext(HINTERNET handle) {
    EnterCriticalSection(&lock_);
    if (!givenUp_ && !WinHttpReceiveResponse(handle, nullptr)) Finish(false, GetLastError());
    LeaveCriticalSection(&lock_);
  }
  // The body follows the head's arrival at once, when the head is within the bounds (a
  // small body comes in the same hand-over as the head); otherwise the waiter judges it.
  void OnHead(HINTERNET handle) {
    EnterCriticalSection(&lock_);
    headArrived = true;
    std::optional<unsigned long long> length;
    if (!givenUp_ && !redirectRefused && !HeaderBlockTooLarge(handle, bounds) &&
        JudgeDeclaredLength(handle, bounds, length) == HttpFailure::kNone)
      StartBody(handle, length);
    else
      Finish(true, 0);
    LeaveCriticalSection(&lock_);
  }
  // Starts the next window's read, or ends the body. Windows are read without asking
  // first what has arrived (a read completes with what came, up to its window), grow
  // while reads fill them, and once the declared length is read no read asks for the
  // end. A read the platform completes inside the call reports on this thread: its
  // completion only marks the next read due, and this loop starts it, so a fast body
  // does not grow the stack. Under lock_.
  void ReadNext(HINTERNET handle) {
    readDue_ = true;
    if (reading_) return;
    reading_ = true;
    while (readDue_) {
      readDue_ = false;
      const std::size_t have = body.size();
      if (givenUp_ || (length_ && have >= *length_) || (bounds.maxBodyBytes && have > *bounds.maxBodyBytes)) {
        Finish(true, 0);
        break;
      }
      std::size_t want = window_;
      if (length_) want = static_cast<std::size_t>(std::min<unsigned long long>(want, *length_ - have));
      // One byte past the limit is enough to know the body is longer.
      if (bounds.maxBodyBytes && *bounds.maxBodyBytes - have < want) want = *bounds.maxBodyBytes - have + 1;
      want_ = want;
      body.resize(have + want);
      inFlight_ = true;  // before the call: its completion may come inside it
      if (!WinHttpReadData(handle, body.data() + have, static_cast<DWORD>(want), nullptr)) {
        inFlight_ = false;
        body.resize(have);
        Finish(false, GetLastError());
        break;
      }
    }
    reading_ = false;
  }
  void OnRead(HINTERNET handle, DWORD got) {
    EnterCriticalSection(&lock_);
    inFlight_ = false;
    body.resize(body.size() - want_ + got);
    if (got == 0) {
      Finish(true, 0);
    } else {
      if (got == want_) window_ = std::min(std::max(window_, want_) * 2, kLargestReadWindow);
      ReadNext(handle);
    }
    LeaveCriticalSection(&lock_);
  }
  void OnError(DWORD error) {
    EnterCriticalSection(&lock_);
    if (inFlight_) body.resize(body.size() - want_);  // the failed read's window is not the body's
    inFlight_ = false;
    Finish(false, error);
    LeaveCriticalSection(&lock_);
  }
  void Finish(bool succeeded, DWORD error) {
    EnterCriticalSection(&lock_);  // orders the writes before the waiter's reads
    succeeded_ = succeeded;
    error_ = error;
    done_ = true;
    LeaveCriticalSection(&lock_);
    WakeConditionVariable(&doneChanged_);
  }
  static void CALLBACK Notify(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* self = reinterpret_cast<AsyncTransfer*>(context);
    if (!self) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        self->sent = true;
        self->ReceiveNext(handle);
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        self->OnHead(handle);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self->OnRead(handle, length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self->OnError(info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR);
        break;
      case WINHTTP_CALLBACK_STATUS_REDIRECT:
        NoteRedirect(self->redirectRefused, status, info, length);
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        self->Release();  // the last notification of the handle
        break;
      default:
        break;
    }
  }

  LONG refs_ = 1;
  CRITICAL_SECTION lock_;
  CONDITION_VARIABLE doneChanged_ = CONDITION_VARIABLE_INIT;
  // Under lock_.
  bool done_ = false;  // the outcome came and is not yet awaited
  bool givenUp_ = false;
  bool succeeded_ = false;
  DWORD error_ = 0;
  std::optional<unsigned long long> length_;  // the body's declared length
  std::size_t window_ = kFirstReadWindow;     // the next read's window, before the bounds
  std::size_t want_ = 0;                      // the window of the read last started
  bool inFlight_ = false;                     // that read is pending
  bool reading_ = false, readDue_ = false;    // ReadNext's loop
};

// One request, in named steps. Each step answers its failure (kNone when it passed) and
// stores that failure's text in the caller's status as it happens; the stages it passes
// are counted for the drains at the end. Options that bound a step (sizes, deadlines)
// belong to the step they bound.
class Exchange {
 public:
  Exchange(TextView url, const HttpRequestOptions& o) : url_(url), o_(o) {
    if (o.deadlineMs && *o.deadlineMs > 0) deadline_ = GetTickCount64() + static_cast<ULONGLONG>(*o.deadlineMs);
  }
  HttpResult Run();

 private:
  HttpFailure Perform(Text& body);
  HttpFailure Open();        // 700-704: platform, URL, session, connection, request
  HttpFailure SetOptions();  // 705, 707-709: time-outs, credentials, cookie and redirect switches
  HttpFailure Send();        // 710-712, 718: request headers, sending, the response's arrival
  HttpFailure CheckHead();   // 715, 717, 714: the header block, the declared length
  HttpFailure ReadBody(Text& raw);  // 713: a broken or cut body (what arrived is kept); 714, 716
  HttpFailure ReadAsAvailable(Text& raw);  // a synchronous request: what has arrived, step by step
  HttpFailure TakeAsyncBody(Text& raw);    // an asynchronous one: the body its callback read
  bool TakeHeaders(bool bodyWhole);  // false: no header block, the call ends without a result
  Text Decode(Text raw);     // the body text: cut at a zero byte, the declared charset decoded
  HttpFailure Fail(HttpFailure f) {
    if (o_.status) *o_.status = Describe(f);
    return f;
  }
  // The deadline: every wait is shortened to the time left, and a wait that failed once
  // the deadline had passed failed because of it.
  bool Expired() const { return abandoned_ || (deadline_ && GetTickCount64() >= *deadline_); }
  bool FitTimeoutsToDeadline();  // false: no time is left
  // Runs one step that waits on the network (start is the platform call, answering
  // whether it was taken). On an asynchronous request the step's completion is awaited
  // until the deadline; a step still pending then is abandoned: the request handle is
  // closed and the step fails with ERROR_WINHTTP_TIMEOUT. Answers whether the step
  // succeeded, its error in GetLastError otherwise.
  template <class Start>
  bool Await(Start start);
  HttpFailure FailedWait(HttpFailure otherwise) { return Fail(Expired() ? HttpFailure::kDeadline : otherwise); }
  bool RedirectRefused() const { return async_ ? async_->redirectRefused.load() : redirectRefused_.load(); }
  void Close() {
    request_.reset();
    connection_.reset();
    session_.reset();
  }

  TextView url_;
  const HttpRequestOptions& o_;
  HttpTarget target_;
  // Before the handles: a synchronous request's redirect watch writes it until closed.
  std::atomic<bool> redirectRefused_{false};
  UniqueHInternet session_, connection_, request_;
  int stagesPassed_ = 0;
  bool queueSeenEmpty_ = false;  // the last drain found nothing and nothing was awaited since
  int phaseMs_ = 0;                     // the per-phase time-out
  std::optional<unsigned long long> bodyLength_;  // the declared length, where it measures the body
  DWORD bodyReadError_ = 0;  // the error of the body's reading started as the head arrived
  std::optional<ULONGLONG> deadline_;  // GetTickCount64 value
  // Set on an asynchronous request (one with a deadline): what its steps report.
  IntrusiveRef<AsyncTransfer> async_;
  bool abandoned_ = false;  // a step was given up at the deadline; its buffers stay async_'s
};

template <class Start>
bool Exchange::Await(Start start) {
  if (!start()) return false;
  if (!async_) return true;
  DWORD wait = INFINITE;
  if (deadline_) {
    ULONGLONG now = GetTickCount64();
    wait = now >= *deadline_ ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(*deadline_ - now, INFINITE - 1));
  }
  if (async_->Await(wait)) return async_->Succeeded();
  // Closing the handle cancels the step; the platform may still finish it on its worker,
  // into buffers that async_ keeps alive until the handle's closing notification.
  abandoned_ = true;
  async_->GiveUp();
  request_.reset();
  SetLastError(ERROR_WINHTTP_TIMEOUT);
  return false;
}

bool Exchange::FitTimeoutsToDeadline() {
  if (!deadline_) return true;
  ULONGLONG now = GetTickCount64();
  if (now >= *deadline_) return false;
  ULONGLONG left = *deadline_ - now;
  int t = left < static_cast<ULONGLONG>(phaseMs_) ? static_cast<int>(left) : phaseMs_;
  HINTERNET request = request_.get();
  WinHttpSetTimeouts(request, t, t, t, t);
  DWORD headerWait = static_cast<DWORD>(t);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof headerWait);
  return true;
}

HttpResult Exchange::Run() {
  HttpResult result;
  result.failure = Perform(result.body);
  if (EndsAtOnce(result.failure)) {
    Close();
    result.body.clear();
    return result;
  }
  // One drain per stage passed; once a drain finds the queue empty, the drains that
  // would follow it back to back find it empty too (the decoding's drain is one).
  for (int i = 0; i < stagesPassed_ && !queueSeenEmpty_; ++i) {
    if (!PumpMessages()) break;
  }
  Close();
  return result;
}

HttpFailure Exchange::Perform(Text& body) {
  if (HttpFailure f = Open(); f != HttpFailure::kNone) return f;
  if (HttpFailure f = SetOptions(); f != HttpFailure::kNone) return f;
  if (HttpFailure f = Send(); f != HttpFailure::kNone) return f;
  if (HttpFailure f = CheckHead(); f != HttpFailure::kNone) return f;
  Text raw;
  HttpFailure read = ReadBody(raw);
  if (OverBound(read)) return read;
  if (!TakeHeaders(read == HttpFailure::kNone)) return read;
  if (o_.responseBytes) o_.responseBytes->assign(raw.begin(), raw.end());
  body = Decode(std::move(raw));
  return read;
}

HttpFailure Exchange::Open() {
  if (!WinHttpCheckPlatform()) return Fail(HttpFailure::kNoWinHttp);
  ++stagesPassed_;
  std::optional<HttpTarget> target = CrackHttpTarget(url_);
  if (!target) return Fail(HttpFailure::kBadUrl);
  target_ = std::move(*target);
  ++stagesPassed_;

  std::u16string proxy = ProxyName(o_, target_.secure);
  std::u16string bypass = Given(o_.proxyBypass) ? AnsiToWide(*o_.proxyBypass) : std::u16string();
  // Only the deadline needs waits of our own: without one the platform's per-phase
  // time-outs bound each call, and a synchronous session costs no thread hand-overs.
  if (deadline_) async_ = AsyncTransfer::Create();
  session_.reset(WinHttpOpen(nullptr, proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                             proxy.empty() ? WINHTTP_NO_PROXY_NAME : W(proxy),
                             proxy.empty() || bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : W(bypass),
                             async_ ? WINHTTP_FLAG_ASYNC : 0));
  if (!session_) return Fail(HttpFailure::kNoSession);
  ++stagesPassed_;

  connection_.reset(WinHttpConnect(session_.get(), W(target_.host), target_.port, 0));
  if (!connection_) return Fail(HttpFailure::kNoConnection);
  ++stagesPassed_;

  request_.reset(WinHttpOpenRequest(connection_.get(), MethodName(o_.method), W(target_.object), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    target_.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request_ || (async_ && !async_->Attach(request_.get()))) return Fail(HttpFailure::kNoRequest);
  if (!async_) WatchRedirects(request_.get(), redirectRefused_);
  ++stagesPassed_;
  return HttpFailure::kNone;
}

HttpFailure Exchange::SetOptions() {
  HINTERNET request = request_.get();
  int t = phaseMs_ = PhaseTimeoutMs(o_.timeoutSeconds);
  if (!WinHttpSetTimeouts(request, t, t, t, t)) return Fail(HttpFailure::kTimeouts);
  // The wait for the response headers has a limit of its own; the phase time-out
  // bounds it too, so a server that never answers fails in time.
  DWORD headerWait = static_cast<DWORD>(t);
  WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof headerWait);
  // The platform's own header limit stops a flood while it is parsed; where the platform
  // lacks one, CheckHead measures the block afterwards.
  if (o_.maxHeaderBytes) {
    DWORD most = *o_.maxHeaderBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(*o_.maxHeaderBytes);
    WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &most, sizeof most);
  }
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

  // A pending send may still read the body after the caller has gone: it sends a copy.
  const Text* body = o_.body ? &*o_.body : nullptr;
  if (body && async_) body = &(async_->requestBody = *body);
  DWORD bodyLength = body ? static_cast<DWORD>(body->size()) : 0;
  DWORD_PTR context = async_ ? async_->Context() : reinterpret_cast<DWORD_PTR>(&redirectRefused_);
  if (!FitTimeoutsToDeadline()) return Fail(HttpFailure::kDeadline);
  // On an asynchronous request this one wait covers the receiving and the body too
  // (AsyncTransfer starts each step as soon as the one before it is done).
  if (async_) async_->bounds = HeadBoundsOf(o_);
  bool ok = Await([&] {
    return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              bodyLength ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, bodyLength,
                              bodyLength, context) != FALSE;
  });
  if (!ok && !(async_ && async_->sent)) return FailedWait(HttpFailure::kSend);
  ++stagesPassed_;
  if (!ok && async_ && !abandoned_ && async_->headArrived) {
    // The head came; what failed was the body's reading, which TakeAsyncBody reports.
    bodyReadError_ = GetLastError();
    ok = true;
  }

  if (!async_) {
    if (!FitTimeoutsToDeadline()) return Fail(HttpFailure::kDeadline);
    ok = WinHttpReceiveResponse(request, nullptr) != FALSE;
  }
  if (!ok) {
    DWORD error = GetLastError();
    if (RedirectRefused() ||
        (error == ERROR_WINHTTP_REDIRECT_FAILED && !abandoned_ && NamesOtherScheme(ResponseLocation(request))))
      return Fail(HttpFailure::kRedirectRefused);
    if (error == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW && o_.maxHeaderBytes)
      return Fail(HttpFailure::kHeadersTooLarge);
    return FailedWait(HttpFailure::kNoResponse);
  }
  if (RedirectRefused()) return Fail(HttpFailure::kRedirectRefused);
  ++stagesPassed_;
  return HttpFailure::kNone;
}

HttpFailure Exchange::CheckHead() {
  HINTERNET request = request_.get();
  const HeadBounds bounds = HeadBoundsOf(o_);
  if (HeaderBlockTooLarge(request, bounds)) return Fail(HttpFailure::kHeadersTooLarge);
  if (Expired()) return Fail(HttpFailure::kDeadline);
  // A body declared too long is refused before a byte of it is read.
  if (HttpFailure f = JudgeDeclaredLength(request, bounds, bodyLength_); f != HttpFailure::kNone) return Fail(f);
  return HttpFailure::kNone;
}

HttpFailure Exchange::ReadBody(Text& raw) {
  // The body grows geometrically: each read appends in place, no whole-body copies.
  // It is read straight into the text that becomes the result.
  HttpFailure f = async_ ? TakeAsyncBody(raw) : ReadAsAvailable(raw);
  if (f != HttpFailure::kNone) return f;
  // A connection that ends before the declared length is a cut body, not a short one.
  if (bodyLength_ && raw.size() < *bodyLength_) return Fail(HttpFailure::kRead);
  return HttpFailure::kNone;
}

HttpFailure Exchange::ReadAsAvailable(Text& raw) {
  HINTERNET request = request_.get();
  for (;;) {
    DWORD available = 0;
    if (!FitTimeoutsToDeadline()) return Fail(HttpFailure::kDeadline);
    // A failure here: the connection broke while data was still due.
    if (!WinHttpQueryDataAvailable(request, &available)) return FailedWait(HttpFailure::kRead);
    if (available < 1) break;
    if (o_.maxBodyBytes && raw.size() + available > *o_.maxBodyBytes) return Fail(HttpFailure::kBodyTooLarge);
    std::size_t old = raw.size();
    raw.resize(old + available);
    DWORD got = 0;
    if (!WinHttpReadData(request, raw.data() + old, available, &got)) {
      raw.resize(old);
      return FailedWait(HttpFailure::kRead);
    }
    raw.resize(old + got);
  }
  return HttpFailure::kNone;
}

HttpFailure Exchange::TakeAsyncBody(Text& raw) {
  bool ok = bodyReadError_ == 0;
  if (ok && !async_->bodyStarted) {
    ok = Await([&] {
      async_->StartBody(request_.get(), bodyLength_);
      return true;
    });
    if (!ok) bodyReadError_ = GetLastError();
  }
  // A read given up at the deadline may still be written to: its text stays async_'s.
  if (!abandoned_) raw = std::move(async_->body);
  if (!ok) {
    SetLastError(bodyReadError_);
    return FailedWait(HttpFailure::kRead);
  }
  if (o_.maxBodyBytes && raw.size() > *o_.maxBodyBytes) return Fail(HttpFailure::kBodyTooLarge);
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
    // Once a line's drain finds the queue empty, the drains of the lines after it, a few
    // microseconds later with nothing awaited in between, would find it empty too.
    if (!queueSeenEmpty_) queueSeenEmpty_ = !PumpMessages();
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

  // COM is initialised only for the platform objects a body needs: the engine where the
  // search needs it, the stream object where a charset is decoded. Under Wine a thread's
  // first apartment-threaded initialisation starts the desktop process (see DecodingCom).
  std::optional<RegexObject> regex;  // initialises COM for as long as it lives
  Text head = TextLeft(result, 1024);
  // The pattern cannot match without both words, and most bodies (JSON) have neither.
  bool searched = true;
  Text charset;
  if (TextFind(head, "<meta", 1, true) > 0 && TextFind(head, "charset=", 1, true) > 0) {
    // Worked out here, the same match the platform's engine would find, without the
    // cost of creating and driving it (most of a page's decoding time); the engine
    // answers where the dialects differ. Without the engine there is no search at all
    // (the registry look-up needs no COM).
    std::optional<Text> found = FindDeclaredCharset(head);
    if (found && RegexEngineInstalled()) {
      charset = std::move(*found);
    } else {
      regex.emplace();
      searched = regex->Search("<meta.+?charset=[^\\w]?([-\\w]+)", head);
      if (searched) charset = regex->SubMatchText(1, 1);
    }
  }
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    DecodingCom com;
    if (auto decoded = DecodeDeclaredCharset(bodyView, charset)) result = std::move(*decoded);
  }
  queueSeenEmpty_ = searched && !PumpMessages();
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
    case HttpFailure::kBodyTooLarge: return http_failure::kBodyTooLarge;
    case HttpFailure::kHeadersTooLarge: return http_failure::kHeadersTooLarge;
    case HttpFailure::kDeadline: return http_failure::kDeadline;
    case HttpFailure::kBadLength: return http_failure::kBadLength;
    case HttpFailure::kRedirectRefused: return http_failure::kRedirectRefused;
  }
  return "";
}

Text ProxyForScheme(TextView proxyList, bool secure) {
  TextView scheme = secure ? "https" : "http";
  std::optional<TextView> generic, named;
  for (std::size_t at = 0; at < proxyList.size();) {
    std::size_t end = std::min(proxyList.find_first_of("; \t", at), proxyList.size());
    TextView entry = proxyList.substr(at, end - at);
    at = end + 1;
    std::size_t equals = entry.find('=');
    TextView server = equals == TextView::npos ? entry : entry.substr(equals + 1);
    if (server.size() > 7 && TextCompare(server.substr(0, 7), "http://", false) == 0) server.remove_prefix(7);
    if (server.empty()) continue;
    if (equals == TextView::npos) {
      if (!generic) generic = server;
    } else if (!named && TextCompare(entry.substr(0, equals), scheme, false) == 0) {
      named = server;
    }
  }
  return Text(named ? *named : generic.value_or(TextView()));
}

HttpResult HttpFetch(TextView url, const HttpRequestOptions& options) { return Exchange(url, options).Run(); }

Text HttpRequest(TextView url, const HttpRequestOptions& options) { return HttpFetch(url, options).body; }

}  // namespace quelvo

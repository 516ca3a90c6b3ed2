#include "net/HttpStream.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <vector>

#include "runtime/IntrusiveRef.h"
#include "runtime/UniqueHandle.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo {

namespace {

using UniqueHInternet = UniqueHandle<HINTERNET, &::WinHttpCloseHandle>;

constexpr std::size_t kDefaultBufferBytes = 64u << 10;
constexpr int kDefaultStallMs = 30000;

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The state one asynchronous request shares with the platform's status callback. The
// request handle holds a reference until its closing notification, so a step that is
// still pending when the transfer ends (stalled, stopped) completes into this object's
// buffer, never into freed memory.
class StreamState {
 public:
  static IntrusiveRef<StreamState> Create(std::size_t bufferBytes) {
    IntrusiveRef<StreamState> s = IntrusiveRef<StreamState>::Adopt(new StreamState);
    s->done_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!s->done_) return {};
    s->buffer.resize(bufferBytes);
    return s;
  }
  void AddRef() noexcept { InterlockedIncrement(&refs_); }
  void Release() noexcept {
    if (InterlockedDecrement(&refs_) == 0) delete this;
  }

  bool Attach(HINTERNET request) {
    auto context = reinterpret_cast<DWORD_PTR>(this);
    if (!WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) return false;
    AddRef();
    if (WinHttpSetStatusCallback(request, &StreamState::Notify,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      Release();
      return false;
    }
    return true;
  }
  DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(this); }
  HANDLE Done() const { return done_.get(); }
  bool Succeeded() const { return succeeded_; }
  // A completed step's count (bytes available or read), or a failed one's error.
  DWORD Value() const { return value_; }

  std::vector<char> buffer;

 private:
  StreamState() = default;
  void Finish(bool succeeded, DWORD value) {
    succeeded_ = succeeded;
    value_ = value;
    SetEvent(done_.get());  // orders the writes above before the waiter's reads
  }
  static void CALLBACK Notify(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* self = reinterpret_cast<StreamState*>(context);
    if (!self) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        self->Finish(true, 0);
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        self->Finish(true, info && length >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self->Finish(true, length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self->Finish(false, info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR);
        break;
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        self->Release();  // the handle's last notification
        break;
      default:
        break;
    }
  }

  LONG refs_ = 1;
  UniqueKernelHandle done_;  // auto-reset: set once per step
  bool succeeded_ = false;
  DWORD value_ = 0;
};

struct Target {
  std::u16string host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::u16string object;
};

std::optional<Target> CrackUrl(TextView url) {
  std::u16string wide = AnsiToWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(W(wide), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  Target t;
  t.host.assign(reinterpret_cast<const char16_t*>(parts.lpszHostName), parts.dwHostNameLength);
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.object.assign(reinterpret_cast<const char16_t*>(parts.lpszUrlPath), parts.dwUrlPathLength);
  t.object.append(reinterpret_cast<const char16_t*>(parts.lpszExtraInfo), parts.dwExtraInfoLength);
  if (t.object.empty() || t.object.front() != u'/') t.object.insert(0, u"/");
  return t;
}

// One transfer in named steps; each answers whether it passed and leaves the outcome
// in result_ when it did not.
class StreamTransfer {
 public:
  StreamTransfer(TextView url, const HttpStreamOptions& o, const HttpSink& sink)
      : url_(url), o_(o), sink_(sink), stallMs_(o.stallMs > 0 ? o.stallMs : kDefaultStallMs) {}
  ~StreamTransfer() { Close(); }

  HttpStreamResult Run() {
    if (Open() && Send() && Answer()) ReadBody();
    Close();
    return result_;
  }

 private:
  bool Open();
  bool Send();
  bool Answer();
  void ReadBody();
  // Waits for the step just started: true when it succeeded; false when it failed,
  // stalled or was stopped, and the outcome is set (failure: what a failure is).
  bool Await(HttpFailure failure);
  // The body's length when the answer declares one that measures it.
  std::optional<unsigned long long> DeclaredLength();
  bool Fail(HttpFailure f, HttpStreamEnd end = HttpStreamEnd::kFailed) {
    result_.end = end;
    result_.failure = f;
    return false;
  }
  void Close() {
    request_.reset();
    connection_.reset();
    session_.reset();
  }

  TextView url_;
  const HttpStreamOptions& o_;
  const HttpSink& sink_;
  int stallMs_;
  IntrusiveRef<StreamState> state_;
  UniqueHInternet session_, connection_, request_;
  HttpStreamResult result_;
};

bool StreamTransfer::Open() {
  if (!WinHttpCheckPlatform()) return Fail(HttpFailure::kNoWinHttp);
  std::optional<Target> target = CrackUrl(url_);
  if (!target) return Fail(HttpFailure::kBadUrl);
  state_ = StreamState::Create(o_.bufferBytes ? o_.bufferBytes : kDefaultBufferBytes);
  if (!state_) return Fail(HttpFailure::kNoSession);
  session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                             WINHTTP_FLAG_ASYNC));
  if (!session_) return Fail(HttpFailure::kNoSession);
  connection_.reset(WinHttpConnect(session_.get(), W(target->host), target->port, 0));
  if (!connection_) return Fail(HttpFailure::kNoConnection);
  request_.reset(WinHttpOpenRequest(connection_.get(), L"GET", W(target->object), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request_ || !state_->Attach(request_.get())) return Fail(HttpFailure::kNoRequest);
  // The stall limit is this transfer's own wait; the platform's waits are set a little
  // longer, so the two do not race, and bound the calls it makes on its own.
  const int platformMs = stallMs_ > 0x7FFFFFFF / 2 ? 0x7FFFFFFF : stallMs_ * 2;
  if (!WinHttpSetTimeouts(request_.get(), platformMs, platformMs, platformMs, platformMs))
    return Fail(HttpFailure::kTimeouts);
  DWORD headerWait = static_cast<DWORD>(platformMs);
  WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof headerWait);
  DWORD noCookies = WINHTTP_DISABLE_COOKIES;
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies))
    return Fail(HttpFailure::kCookieOption);
  return true;
}

bool StreamTransfer::Send() {
  Text lines = o_.headers.value_or(Text());
  if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
  if (TextFind(lines, "User-Agent:", 1, true) <= 0) lines += "User-Agent: Mozilla/5.0 (compatible; quelvo)\r\n";
  std::u16string headers = AnsiToWide(lines);
  if (!WinHttpAddRequestHeaders(request_.get(), W(headers), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return Fail(HttpFailure::kHeaders);
  if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          state_->Context()))
    return Fail(HttpFailure::kSend);
  return Await(HttpFailure::kSend);
}

bool StreamTransfer::Answer() {
  if (!WinHttpReceiveResponse(request_.get(), nullptr)) return Fail(HttpFailure::kNoResponse);
  if (!Await(HttpFailure::kNoResponse)) return false;
  DWORD code = 0, size = sizeof code;
  WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
  result_.statusCode = static_cast<int>(code);
  if (code < 200 || code > 299) return Fail(HttpFailure::kNone, HttpStreamEnd::kStatus);
  return true;
}

void StreamTransfer::ReadBody() {
  // As the platform reports data available, it is read into the one buffer, a buffer's
  // worth at a time (a read asked for more than is there waits for it on some
  // platforms, so never more than was reported).
  const std::optional<unsigned long long> declared = DeclaredLength();
  std::vector<char>& buffer = state_->buffer;
  for (;;) {
    if (!WinHttpQueryDataAvailable(request_.get(), nullptr)) {
      Fail(HttpFailure::kRead);
      return;
    }
    if (!Await(HttpFailure::kRead)) return;
    DWORD available = state_->Value();
    if (available == 0) break;
    while (available > 0) {
      DWORD ask = available < buffer.size() ? available : static_cast<DWORD>(buffer.size());
      if (!WinHttpReadData(request_.get(), buffer.data(), ask, nullptr)) {
        Fail(HttpFailure::kRead);
        return;
      }
      if (!Await(HttpFailure::kRead)) return;
      DWORD got = state_->Value();
      if (got == 0) break;
      available -= got < available ? got : available;
      result_.bytes += got;
      if (!sink_(std::string_view(buffer.data(), got))) {
        Fail(HttpFailure::kNone, HttpStreamEnd::kRefused);
        return;
      }
    }
  }
  // The connection ended before the declared length: the body was cut.
  if (declared && result_.bytes < *declared) {
    Fail(HttpFailure::kRead);
    return;
  }
  result_.end = HttpStreamEnd::kComplete;
  result_.failure = HttpFailure::kNone;
}

std::optional<unsigned long long> StreamTransfer::DeclaredLength() {
  DWORD size = 0;
  WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;  // a coding frames it
  wchar_t value[32] = {};
  size = sizeof value - sizeof(wchar_t);
  if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  unsigned long long n = 0;
  for (const wchar_t* c = value; *c; ++c) {
    if (*c < L'0' || *c > L'9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(*c - L'0');
  }
  return n;
}

bool StreamTransfer::Await(HttpFailure failure) {
  HANDLE handles[2] = {state_->Done(), o_.stop};
  DWORD count = o_.stop ? 2 : 1;
  DWORD woke = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(stallMs_));
  if (woke == WAIT_OBJECT_0) {
    if (state_->Succeeded()) return true;
    // The platform's own time-out is the same silence, seen from its side.
    return Fail(failure, state_->Value() == ERROR_WINHTTP_TIMEOUT ? HttpStreamEnd::kStalled : HttpStreamEnd::kFailed);
  }
  // Closing the request cancels the pending step; the platform may still complete it,
  // into state_, which lives until the handle's closing notification.
  request_.reset();
  if (woke == WAIT_OBJECT_0 + 1) return Fail(HttpFailure::kNone, HttpStreamEnd::kStopped);
  return Fail(failure == HttpFailure::kSend ? HttpFailure::kNoResponse : failure, HttpStreamEnd::kStalled);
}

}  // namespace

Text HttpStreamResult::Describe() const {
  switch (end) {
    case HttpStreamEnd::kComplete: return "complete";
    case HttpStreamEnd::kStatus: return "status " + std::to_string(statusCode);
    case HttpStreamEnd::kFailed: return quelvo::Describe(failure);
    case HttpStreamEnd::kStalled: return Text("stalled: ") + quelvo::Describe(failure);
    case HttpStreamEnd::kStopped: return "stopped";
    case HttpStreamEnd::kRefused: return "refused by the sink";
  }
  return "";
}

HttpStreamResult HttpStream(TextView url, const HttpStreamOptions& options, const HttpSink& sink) {
  return StreamTransfer(url, options, sink).Run();
}

}  // namespace quelvo

#include "net/HttpStream.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "net/WinHttpCallback.h"
#include "net/WinHttpTarget.h"
#include "runtime/IntrusiveRef.h"
#include "runtime/UniqueHandle.h"
#include "runtime/WinHandles.h"
#include "text/Encoding.h"

namespace quelvo {

namespace {

constexpr std::size_t kDefaultBufferBytes = 64u << 10;
constexpr int kDefaultStallMs = 30000;

// The state one asynchronous request shares with the platform's status callback. Once
// the request is sent, the callback drives the transfer itself: each completion starts
// the next step (the answer, the data available, the read) and hands what was read to
// the sink, on the platform's thread, so a piece costs no hand-over to the caller's
// thread. The caller only watches: for the end, the stop event and silence. The request
// handle holds a reference until its closing notification, so a step still pending when
// the caller gives up completes into this object, never into freed memory.
class StreamState {
 public:
  static IntrusiveRef<StreamState> Create(std::size_t bufferBytes, const HttpSink* sink) {
    IntrusiveRef<StreamState> s = IntrusiveRef<StreamState>::Adopt(new StreamState);
    s->finished_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!s->finished_) return {};
    s->buffer_.resize(bufferBytes);
    s->sink_ = sink;
    s->progressAt_ = GetTickCount64();
    return s;
  }
  void AddRef() noexcept { InterlockedIncrement(&refs_); }
  void Release() noexcept {
    if (InterlockedDecrement(&refs_) == 0) delete this;
  }

  bool Attach(HINTERNET request) {
    if (!AttachRequestOwner(request, this, &StreamState::Notify,
                            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES))
      return false;
    request_ = request;
    return true;
  }
  DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(this); }
  HANDLE Finished() const { return finished_.get(); }
  ULONGLONG ProgressAt() const { return progressAt_; }

  // Ends the transfer from the caller's side: no piece reaches the sink after this
  // returns (a piece being handed over now is finished first). Answers whether the
  // transfer had already ended of itself.
  bool Detach(HttpStreamEnd end, HttpFailure failure) {
    std::lock_guard<std::mutex> lock(sinkMutex_);
    detached_ = true;
    return !Finish(end, failure);
  }
  HttpStreamResult Result() const {
    HttpStreamResult r;
    r.end = end_;
    r.failure = failure_;
    r.statusCode = statusCode_;
    r.bytes = bytes_;
    return r;
  }

 private:
  enum class Step { kNone, kReceive, kQuery, kRead };

  StreamState() = default;
  // Records the end once; false when it had been recorded already.
  bool Finish(HttpStreamEnd end, HttpFailure failure) {
    if (InterlockedExchange(&ended_, 1) != 0) return false;
    end_ = end;
    failure_ = failure;
    SetEvent(finished_.get());
    return true;
  }
  // Starts the next step. A step the platform completes at once calls back on this very
  // thread, inside the call: that callback only notes its next step, which this loop then
  // starts, so a fast stream does not grow the stack.
  void Drive(Step next) {
    next_ = next;
    if (driving_) return;
    driving_ = true;
    while (next_ != Step::kNone) {
      Step step = std::exchange(next_, Step::kNone);
      if (!Start(step)) Finish(HttpStreamEnd::kFailed, step == Step::kReceive ? HttpFailure::kNoResponse : HttpFailure::kRead);
    }
    driving_ = false;
  }
  bool Start(Step step) {
    switch (step) {
      case Step::kReceive: return WinHttpReceiveResponse(request_, nullptr) != FALSE;
      case Step::kQuery: return WinHttpQueryDataAvailable(request_, nullptr) != FALSE;
      case Step::kRead: {
        DWORD ask = available_ < buffer_.size() ? available_ : static_cast<DWORD>(buffer_.size());
        return WinHttpReadData(request_, buffer_.data(), ask, nullptr) != FALSE;
      }
      case Step::kNone: break;
    }
    return true;
  }
  void OnHeaders() {
    DWORD code = 0, size = sizeof code;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &code, &size, WINHTTP_NO_HEADER_INDEX);
    statusCode_ = static_cast<int>(code);
    if (code < 200 || code > 299) {
      Finish(HttpStreamEnd::kStatus, HttpFailure::kNone);
      return;
    }
    declared_ = DeclaredLength();
    Drive(Step::kQuery);
  }
  void OnRead(DWORD got) {
    progressAt_ = GetTickCount64();
    if (got == 0) {
      Ended();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(sinkMutex_);
      if (detached_) return;
      bytes_ += got;
      if (!(*sink_)(std::string_view(buffer_.data(), got))) {
        Finish(HttpStreamEnd::kRefused, HttpFailure::kNone);
        return;
      }
    }
    available_ -= got < available_ ? got : available_;
    Drive(available_ > 0 ? Step::kRead : Step::kQuery);
  }
  void Ended() {
    // The connection ended before the declared length: the body was cut.
    if (declared_ && bytes_ < *declared_) {
      Finish(HttpStreamEnd::kFailed, HttpFailure::kRead);
      return;
    }
    Finish(HttpStreamEnd::kComplete, HttpFailure::kNone);
  }
  // The body's length when the answer declares one that measures it.
  std::optional<unsigned long long> DeclaredLength() {
    DWORD size = 0;
    WinHttpQueryHeaders(request_, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_WINHTTP_HEADER_NOT_FOUND) return std::nullopt;  // a coding frames it
    wchar_t value[32] = {};
    size = sizeof value - sizeof(wchar_t);
    if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value, &size,
                             WINHTTP_NO_HEADER_INDEX))
      return std::nullopt;
    unsigned long long n = 0;
    for (const wchar_t* c = value; *c; ++c) {
      if (*c < L'0' || *c > L'9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(*c - L'0');
    }
    return n;
  }
  void OnError(const WINHTTP_ASYNC_RESULT* result) {
    const DWORD_PTR api = result ? result->dwResult : 0;
    const DWORD error = result ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
    HttpFailure f = api == API_SEND_REQUEST       ? HttpFailure::kSend
                    : api == API_RECEIVE_RESPONSE ? HttpFailure::kNoResponse
                                                  : HttpFailure::kRead;
    // The platform's own time-out is the same silence, seen from its side.
    Finish(error == ERROR_WINHTTP_TIMEOUT ? HttpStreamEnd::kStalled : HttpStreamEnd::kFailed, f);
  }
  static void CALLBACK Notify(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* self = reinterpret_cast<StreamState*>(context);
    if (!self) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
      self->Release();  // the handle's last notification
      return;
    }
    if (self->ended_) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        self->progressAt_ = GetTickCount64();
        self->Drive(Step::kReceive);
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        self->progressAt_ = GetTickCount64();
        self->OnHeaders();
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        self->available_ = info && length >= sizeof(DWORD) ? *static_cast<DWORD*>(info) : 0;
        if (self->available_ == 0) {
          self->Ended();
        } else {
          self->Drive(Step::kRead);
        }
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self->OnRead(length);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self->OnError(static_cast<WINHTTP_ASYNC_RESULT*>(info));
        break;
      default:
        break;
    }
  }

  LONG refs_ = 1;
  HINTERNET request_ = nullptr;
  UniqueKernelHandle finished_;  // manual reset: set once, at the end
  std::vector<char> buffer_;
  const HttpSink* sink_ = nullptr;
  std::mutex sinkMutex_;  // held while a piece is with the sink
  bool detached_ = false;
  // Only one step is ever pending, so the callbacks that touch these follow each other.
  Step next_ = Step::kNone;
  bool driving_ = false;
  DWORD available_ = 0;
  std::optional<unsigned long long> declared_;
  std::uint64_t bytes_ = 0;
  int statusCode_ = 0;
  volatile ULONGLONG progressAt_ = 0;
  volatile LONG ended_ = 0;
  HttpStreamEnd end_ = HttpStreamEnd::kFailed;
  HttpFailure failure_ = HttpFailure::kNone;
};

// One transfer: the request opened and sent here, the rest driven by the platform's
// callbacks while this watches for the end, the stop event and silence.
class StreamTransfer {
 public:
  StreamTransfer(TextView url, const HttpStreamOptions& o, const HttpSink& sink)
      : url_(url), o_(o), sink_(sink), stallMs_(o.stallMs > 0 ? o.stallMs : kDefaultStallMs) {}
  ~StreamTransfer() { Close(); }

  HttpStreamResult Run() {
    if (Open() && Send()) Watch();
    Close();
    return result_;
  }

 private:
  bool Open();
  bool Send();
  void Watch();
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
  std::optional<HttpTarget> target = CrackHttpTarget(url_);
  if (!target) return Fail(HttpFailure::kBadUrl);
  state_ = StreamState::Create(o_.bufferBytes ? o_.bufferBytes : kDefaultBufferBytes, &sink_);
  if (!state_) return Fail(HttpFailure::kNoSession);
  session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                             WINHTTP_FLAG_ASYNC));
  if (!session_) return Fail(HttpFailure::kNoSession);
  connection_.reset(WinHttpConnect(session_.get(), W(target->host), target->port, 0));
  if (!connection_) return Fail(HttpFailure::kNoConnection);
  request_.reset(WinHttpOpenRequest(connection_.get(), L"GET", W(target->object), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, target->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request_ || !state_->Attach(request_.get())) return Fail(HttpFailure::kNoRequest);
  // The stall limit is this transfer's own watch; the platform's waits are set a little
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
  return true;
}

void StreamTransfer::Watch() {
  HANDLE handles[2] = {state_->Finished(), o_.stop};
  const DWORD count = o_.stop ? 2 : 1;
  HttpStreamEnd end = HttpStreamEnd::kComplete;  // kept only when nothing else ended it first
  HttpFailure failure = HttpFailure::kNone;
  for (;;) {
    // Silence is measured from the last thing that arrived, whenever this wakes.
    const ULONGLONG quietFor = GetTickCount64() - state_->ProgressAt();
    const ULONGLONG left = quietFor >= static_cast<ULONGLONG>(stallMs_) ? 0 : stallMs_ - quietFor;
    const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(left));
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_OBJECT_0 + 1) {
      end = HttpStreamEnd::kStopped;
      break;
    }
    if (GetTickCount64() - state_->ProgressAt() < static_cast<ULONGLONG>(stallMs_)) continue;
    end = HttpStreamEnd::kStalled;
    failure = state_->Result().statusCode == 0 ? HttpFailure::kNoResponse : HttpFailure::kRead;
    break;
  }
  // No piece reaches the sink from now on (one being handed over is finished first);
  // closing the request cancels the step in flight.
  state_->Detach(end, failure);
  request_.reset();
  result_ = state_->Result();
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

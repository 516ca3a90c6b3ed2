#include "net/HttpServer.h"

#include <mswsock.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <mutex>

namespace quelvo {

namespace {

using UniqueWinHandle = UniqueHandle<HANDLE, &http_server_detail::CloseEvent>;

// How long a closing connection waits for the client to close its side, so that unread
// request bytes do not turn the close into a reset that destroys the last answer.
constexpr ULONGLONG kLingerMs = 1000;
// Accepts kept waiting on the listener, so a burst of connections is taken without a gap.
constexpr int kPendingAccepts = 16;
// An idle connection holds this much for its pending read; a head arrives in pieces.
constexpr std::size_t kReadChunk = 1024;
// A worker holds a handler call: a resolve's WinHTTP and COM calls.
constexpr SIZE_T kWorkerStack = 512 * 1024;
// A worker that has had nothing to do this long ends (one always stays).
constexpr DWORD kWorkerIdleMs = 2000;
// Refused connections whose 503 is still going out; past it a new one is just closed.
constexpr int kMaxRefusing = 64;
// A completion taken from the port carries one of these as its key.
// Threads taking completions from the port. What they touch is under one lock; their waits
// on the port and the direct sends of answers overlap.
constexpr int kLoopThreads = 4;
constexpr ULONG_PTR kKeyAccept = 1, kKeyConnection = 2, kKeyStop = 3;
// While handler calls run, the port's threads look at the time-outs at least this often: a
// call that ends puts its connection back on a list, maybe with the next time-out.
constexpr DWORD kAnsweringWaitMs = 50;

std::string AddressText(const sockaddr_in& a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a.sin_addr);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], ntohs(a.sin_port));
  return text;
}

// The IMF-fixdate the Date field wants: "Tue, 22 Dec 2026 09:41:42 GMT".
void AppendDate(std::string& out) {
  static const char kDays[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME t;
  GetSystemTime(&t);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[t.wDayOfWeek % 7], t.wDay,
                kMonths[(t.wMonth + 11) % 12], t.wYear, t.wHour, t.wMinute, t.wSecond);
  out += text;
}

std::string AnswerBytes(const HttpAnswer& a, bool head, bool close, bool http10) {
  std::string out;
  out.reserve(160 + a.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(a.status);
  out += ' ';
  out += HttpReason(a.status);
  out += "\r\nDate: ";
  AppendDate(out);
  out += "\r\n";
  for (const auto& [name, value] : a.fields) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(a.body.size());
  if (close) {
    out += "\r\nConnection: close";
  } else if (http10) {
    out += "\r\nConnection: keep-alive";
  }
  out += "\r\n\r\n";
  if (!head) out += a.body;
  return out;
}

std::string RefusalBytes(int status, std::string_view why) {
  HttpAnswer a;
  a.status = status;
  a.fields.emplace_back("Content-Type", "text/plain; charset=utf-8");
  a.body = std::to_string(status) + " " + HttpReason(status) + ": " + std::string(why) + "\n";
  return AnswerBytes(a, false, true, false);
}

// A slim lock held exclusively, and waits on it: an uncontended turn and a wake-up stay in
// the process, where the runtime's mutex and condition variable go to kernel objects
// (under Wine each of those is a round trip to its server). Lockable, for std::unique_lock.
class SlimLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class SlimCondition {
 public:
  // Waits (the lock held) until ready() or timeoutMs pass; answers ready().
  template <class Ready>
  bool WaitFor(SlimLock& lock, DWORD timeoutMs, Ready ready) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!ready()) {
      const ULONGLONG now = GetTickCount64();
      if (now >= end) return false;
      SleepConditionVariableSRW(&condition_, lock.native(), static_cast<DWORD>(end - now), 0);
    }
    return true;
  }
  void WakeOne() { WakeConditionVariable(&condition_); }
  void WakeAll() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

// Runs jobs on threads it starts when every thread it has is busy (up to a maximum), and
// ends a thread that has waited kWorkerIdleMs for a job, so a burst of slow calls costs
// threads only while it lasts.
class WorkerPool {
 public:
  explicit WorkerPool(int maxThreads) : max_(maxThreads < 1 ? 1 : maxThreads) {}
  ~WorkerPool() {
    {
      std::lock_guard<SlimLock> lock(mutex_);
      stopping_ = true;
    }
    wake_.WakeAll();
    for (Worker& w : workers_) WaitForSingleObject(w.thread.get(), INFINITE);
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when no thread exists and none could be started: the job is dropped.
  bool Submit(std::function<void()> job) {
    std::lock_guard<SlimLock> lock(mutex_);
    ReapEnded();
    jobs_.push_back(std::move(job));
    if (idle_ >= static_cast<int>(jobs_.size())) {
      wake_.WakeOne();
      return true;
    }
    if (live_ < max_) {
      Worker& w = workers_.emplace_back();
      w.pool = this;
      w.thread.reset(CreateThread(nullptr, kWorkerStack, &Run, &w, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
      if (w.thread) {
        ++live_;
        return true;
      }
      workers_.pop_back();
    }
    if (live_ > 0) return true;  // a busy thread takes it when done
    jobs_.pop_back();
    return false;
  }
  int Threads() {
    std::lock_guard<SlimLock> lock(mutex_);
    return live_;
  }

 private:
  struct Worker {
    WorkerPool* pool = nullptr;
    UniqueWinHandle thread;
    bool ended = false;
  };

  static unsigned long __stdcall Run(void* param) {
    auto* w = static_cast<Worker*>(param);
    w->pool->Work(*w);
    return 0;
  }

  void Work(Worker& self) {
    std::unique_lock<SlimLock> lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        if (stopping_) break;
        ++idle_;
        const bool woke = wake_.WaitFor(mutex_, kWorkerIdleMs, [&] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (!woke && live_ > 1) break;
        continue;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    --live_;
    self.ended = true;
  }

  // Threads that have left Work are only returning: waiting for them is short.
  void ReapEnded() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->ended) {
        WaitForSingleObject(it->thread.get(), INFINITE);
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  const int max_;
  SlimLock mutex_;
  SlimCondition wake_;
  std::deque<std::function<void()>> jobs_;
  std::list<Worker> workers_;
  int live_ = 0, idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

const char* HttpReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string HttpServerStart::Describe() const {
  if (ok) return "listening";
  return std::string(step) + " failed (Winsock error " + std::to_string(error) + ")";
}

// ---- The connection threads ----
//
// Every connection is in one state, and each waiting state keeps its connections in a
// list in the order their waits began. All waits of a list have the same length, so the
// front is always the next to time out, and the front of the reading list is also the
// connection that has waited longest for its head.

namespace {

struct Connection;

// Connections in the order they were added; a connection is in at most one.
struct ConnectionList {
  Connection* first = nullptr;
  Connection* last = nullptr;
  bool Empty() const { return first == nullptr; }
  void PushBack(Connection* c);
  void Remove(Connection* c);
};

// One overlapped operation of a connection; the completion's pointer leads back to it.
struct Operation {
  OVERLAPPED overlapped{};
  Connection* connection = nullptr;
  bool pending = false;
  void Reset() { std::memset(&overlapped, 0, sizeof overlapped); }
};

enum class State {
  kReading,    // waiting for a complete head (a read pending)
  kAnswering,  // a thread is calling the handler (no list holds it)
  kSending,    // an answer is going out
  kLingering,  // the answer is out and the sending side shut: reading until the client closes
  kClosed,     // the socket is closed; the record goes when its operations have completed
};

struct Connection {
  SOCKET socket = INVALID_SOCKET;
  State state = State::kReading;
  Operation receive, send;
  bool counted = true;       // in the open connections (a refused one is not)
  bool served = false;       // a request has been answered on it
  bool closeAfterSend = false;
  bool awaited = false;      // closed, and counted among the records awaiting completions
  int posting = 0;           // reads being posted outside the lock: the socket and record stay
  ULONGLONG since = 0;       // when the current wait began
  ConnectionList* list = nullptr;
  Connection *previous = nullptr, *next = nullptr;
  std::string buffer;        // received bytes not yet answered
  HeadReading reading;       // the head being answered; its views point into buffer
  std::string out;           // the answer going out
  std::size_t sent = 0;
  std::string local, peer;
  char chunk[kReadChunk];
};

void ConnectionList::PushBack(Connection* c) {
  c->list = this;
  c->previous = last;
  c->next = nullptr;
  (last ? last->next : first) = c;
  last = c;
}

void ConnectionList::Remove(Connection* c) {
  (c->previous ? c->previous->next : first) = c->next;
  (c->next ? c->next->previous : last) = c->previous;
  c->previous = c->next = nullptr;
  c->list = nullptr;
}

// The first send of an answer, straight from the buffer: a small answer fits in the
// socket's buffer and is gone at once (the socket does not block).
int FirstSend(Connection& c) {
  return ::send(c.socket, c.out.data(), static_cast<int>(c.out.size() < (1u << 20) ? c.out.size() : (1u << 20)), 0);
}

struct PendingAccept {
  OVERLAPPED overlapped{};
  UniqueSocket socket;
  bool pending = false;
  char addresses[2 * (sizeof(sockaddr_in) + 16)];
};

}  // namespace

struct HttpServer::Loop {
  Loop(HttpServer& s, const HttpServerOptions& o) : server(s), handler(s.handler_), options(o), pool(o.maxHandlerThreads) {}

  HttpServerStart Start();
  void Run();
  static unsigned long __stdcall Thread(void* param) {
    static_cast<Loop*>(param)->Run();
    return 0;
  }

  void PostAccept(PendingAccept& a);
  void Accepted(PendingAccept& a, bool ok);
  void Admit(UniqueSocket s, const sockaddr_in& local, const sockaddr_in& peer);
  void Completed(Operation& op, bool ok, DWORD bytes);
  void Received(Connection& c, bool ok, DWORD bytes);
  void Sent(Connection& c, bool ok, DWORD bytes);
  void Answered(Connection& c, int sent, int error);
  void ReadOrAnswer(Connection& c);
  void StartReading(Connection& c);
  void StartSend(Connection& c);
  void Continue(Connection& c, int sent, int error);
  void SendDone(Connection& c);
  void Refuse(Connection& c, int status, const char* why);
  void Linger(Connection& c);
  void PostReceive(Connection& c);
  void PostSend(Connection& c);
  void Close(Connection& c, bool reset = false);
  void Release(Connection& c);
  Connection* Flush(std::unique_lock<SlimLock>& hold, bool loopThread);
  void TakeCalls(Connection* mine, std::unique_lock<SlimLock>& hold, bool loopThread);
  std::function<void()> HandlerCall(Connection* c);
  void Wait(Connection& c, ConnectionList& list);
  void CallHandler(Connection& c);
  void Expire(ULONGLONG now);
  DWORD NextWaitMs(ULONGLONG now) const;
  void BeginStop();
  bool Drained() const;
  void StopThreads();

  HttpServer& server;
  HttpHandler& handler;
  const HttpServerOptions options;
  UniqueSocket listener;
  UniqueWinHandle port;
  UniqueWinHandle threads[kLoopThreads];
  LPFN_ACCEPTEX acceptEx = nullptr;
  LPFN_GETACCEPTEXSOCKADDRS acceptAddresses = nullptr;
  PendingAccept accepts[kPendingAccepts];
  ConnectionList reading, sending, lingering;
  int answering = 0;  // connections whose handler call is running
  int loopThreadsAnswering = 0;  // threads of the port running a handler call
  int refusing = 0;   // refused connections still sending their 503
  int closing = 0;    // closed records waiting for their operations' completions
  std::atomic<bool> stopping{false};
  bool stopBegun = false;
  ULONGLONG stopSince = 0;
  // Held by a thread of the port while it handles what it took from it, and by a thread
  // while it hands an answer back: every connection, list and count above.
  SlimLock lock;
  // What the lock's holder asked for, done by it once it has let the lock go: posting reads
  // and waking workers are calls into the system, which need no lock.
  std::vector<Connection*> readsToPost, callsToStart;
  WorkerPool pool;
};

HttpServerStart HttpServer::Loop::Start() {
  HttpServerStart r;
  auto fail = [&r](const char* step, int error) {
    r.step = step;
    r.error = error;
    return r;
  };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) return fail("address", WSAEINVAL);

  listener.reset(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
  if (!listener) return fail("socket", WSAGetLastError());
  // Programs started later must not inherit the port, and no other process may bind it too.
  SetHandleInformation(reinterpret_cast<HANDLE>(listener.get()), HANDLE_FLAG_INHERIT, 0);
  BOOL exclusive = TRUE;
  setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind", WSAGetLastError());
  if (listen(listener.get(), SOMAXCONN) != 0) return fail("listen", WSAGetLastError());
  int len = sizeof addr;
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  server.port_ = ntohs(addr.sin_port);

  GUID acceptId = WSAID_ACCEPTEX, addressesId = WSAID_GETACCEPTEXSOCKADDRS;
  DWORD got = 0;
  if (WSAIoctl(listener.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &acceptId, sizeof acceptId, &acceptEx,
               sizeof acceptEx, &got, nullptr, nullptr) != 0 ||
      WSAIoctl(listener.get(), SIO_GET_EXTENSION_FUNCTION_POINTER, &addressesId, sizeof addressesId, &acceptAddresses,
               sizeof acceptAddresses, &got, nullptr, nullptr) != 0)
    return fail("AcceptEx", WSAGetLastError());
  port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, kLoopThreads));
  if (!port) return fail("CreateIoCompletionPort", static_cast<int>(GetLastError()));
  if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(listener.get()), port.get(), kKeyAccept, 0))
    return fail("CreateIoCompletionPort", static_cast<int>(GetLastError()));
  for (PendingAccept& a : accepts) PostAccept(a);
  for (UniqueWinHandle& t : threads) {
    t.reset(CreateThread(nullptr, 64 * 1024, &Thread, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!t) {
      const int error = static_cast<int>(GetLastError());
      StopThreads();
      return fail("CreateThread", error);
    }
  }
  r.ok = true;
  return r;
}

void HttpServer::Loop::Run() {
  // One completion at a time: the others go to the other threads of the port, each of
  // which may answer its request itself, instead of waiting behind this one.
  OVERLAPPED_ENTRY entries[1];
  std::unique_lock<SlimLock> hold(lock);
  while (!Drained()) {
    ULONG taken = 0;
    const DWORD waitMs = NextWaitMs(GetTickCount64());
    hold.unlock();
    const BOOL woke = GetQueuedCompletionStatusEx(port.get(), entries, 1, &taken, waitMs, FALSE);
    hold.lock();
    if (woke) {
      for (ULONG i = 0; i < taken; ++i) {
        const OVERLAPPED_ENTRY& e = entries[i];
        // Internal holds the operation's status: 0 when it succeeded.
        const bool ok = e.lpOverlapped && e.lpOverlapped->Internal == 0;
        switch (e.lpCompletionKey) {
          case kKeyAccept:
            Accepted(*reinterpret_cast<PendingAccept*>(e.lpOverlapped), ok);
            break;
          case kKeyConnection:
            Completed(*reinterpret_cast<Operation*>(e.lpOverlapped), ok, e.dwNumberOfBytesTransferred);
            break;
          case kKeyStop:
            BeginStop();
            break;
        }
      }
    }
    Expire(GetTickCount64());
    TakeCalls(Flush(hold, true), hold, true);
  }
  // The next thread may be waiting without a time-out: it is woken to see the end too.
  PostQueuedCompletionStatus(port.get(), 0, kKeyStop, nullptr);
}

void HttpServer::Loop::PostAccept(PendingAccept& a) {
  if (stopBegun || a.pending) return;
  a.socket.reset(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED));
  if (!a.socket) return;  // tried again at the next turn of the loop
  std::memset(&a.overlapped, 0, sizeof a.overlapped);
  DWORD got = 0;
  if (acceptEx(listener.get(), a.socket.get(), a.addresses, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16,
               &got, &a.overlapped) ||
      WSAGetLastError() == ERROR_IO_PENDING) {
    a.pending = true;
  } else {
    a.socket.reset();
  }
}

void HttpServer::Loop::Accepted(PendingAccept& a, bool ok) {
  a.pending = false;
  UniqueSocket s = std::move(a.socket);
  if (!ok || stopBegun) return;
  PostAccept(a);
  SOCKET l = listener.get();
  setsockopt(s.get(), SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&l), sizeof l);
  SetHandleInformation(reinterpret_cast<HANDLE>(s.get()), HANDLE_FLAG_INHERIT, 0);
  BOOL noDelay = TRUE;
  setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  sockaddr *local = nullptr, *peer = nullptr;
  int localLength = 0, peerLength = 0;
  acceptAddresses(a.addresses, 0, sizeof(sockaddr_in) + 16, sizeof(sockaddr_in) + 16, &local, &localLength, &peer,
                  &peerLength);
  sockaddr_in none{};
  Admit(std::move(s), local ? *reinterpret_cast<sockaddr_in*>(local) : none,
        peer ? *reinterpret_cast<sockaddr_in*>(peer) : none);
}

void HttpServer::Loop::Admit(UniqueSocket s, const sockaddr_in& local, const sockaddr_in& peer) {
  bool refused = false;
  if (server.open_ >= options.maxConnections) {
    // Full: the connection that has waited longest for its head makes room (one whose
    // answer is out and that only lingers goes first). When every connection is being
    // answered, the new one is refused. A refused connection that lingers frees no place.
    Connection* oldest = lingering.first;
    while (oldest && !oldest->counted) oldest = oldest->next;
    if (!oldest) oldest = reading.first;
    if (oldest) {
      if (oldest->state == State::kReading)
        handler.Refused(0, "closed to admit a new connection: the longest without a complete request", oldest->peer);
      Close(*oldest, true);
    } else if (refusing >= kMaxRefusing) {
      return;  // s closes
    } else {
      refused = true;
    }
  }
  auto* c = new Connection;
  c->socket = s.release();
  c->receive.connection = c->send.connection = c;
  c->local = AddressText(local);
  c->peer = AddressText(peer);
  ++server.open_;
  u_long nonBlocking = 1;  // for the direct send; overlapped operations do not mind
  ioctlsocket(c->socket, FIONBIO, &nonBlocking);
  if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(c->socket), port.get(), kKeyConnection, 0)) {
    Close(*c, true);
    return;
  }
  if (refused) {
    c->counted = false;
    --server.open_;
    ++refusing;
    handler.Refused(503, "too many open connections", c->peer);
    Refuse(*c, 503, "too many open connections");
    return;
  }
  StartReading(*c);
  PostReceive(*c);
}

void HttpServer::Loop::Completed(Operation& op, bool ok, DWORD bytes) {
  Connection& c = *op.connection;
  op.pending = false;
  if (c.state == State::kClosed) return Release(c);
  if (&op == &c.receive) {
    Received(c, ok, bytes);
  } else {
    Sent(c, ok, bytes);
  }
}

void HttpServer::Loop::Received(Connection& c, bool ok, DWORD bytes) {
  switch (c.state) {
    case State::kReading:
      if (!ok || bytes == 0) return Close(c);  // the client went away
      c.buffer.append(c.chunk, bytes);
      return ReadOrAnswer(c);
    case State::kLingering:
      if (!ok || bytes == 0) return Close(c);
      return PostReceive(c);  // what the client still sends is dropped
    default:
      // A read left from a head that timed out while its refusal goes out: the
      // connection closes after that, so what came is dropped.
      return;
  }
}

// With the bytes received so far: a complete head goes to the handler, a bad one is
// refused, and an incomplete one waits for more.
void HttpServer::Loop::ReadOrAnswer(Connection& c) {
  HeadReading r;
  if (!c.buffer.empty()) r = ReadRequestHead(c.buffer, options.limits);
  if (r.status == HeadStatus::kIncomplete) {
    if (!c.receive.pending) PostReceive(c);
    return;
  }
  reading.Remove(&c);
  if (r.status != HeadStatus::kComplete) {
    handler.Refused(HeadStatusCode(r.status), r.why, c.peer);
    return Refuse(c, HeadStatusCode(r.status), r.why);
  }
  c.reading = std::move(r);
  CallHandler(c);
}

void HttpServer::Loop::CallHandler(Connection& c) {
  c.state = State::kAnswering;
  ++answering;
  callsToStart.push_back(&c);
}

std::function<void()> HttpServer::Loop::HandlerCall(Connection* p) {
  return [this, p] {
    std::unique_lock<SlimLock> hold(lock);
    TakeCalls(p, hold, false);
  };
}

// Runs handler calls on this thread, starting with mine, while Flush gives it one; called
// and left with the lock held.
void HttpServer::Loop::TakeCalls(Connection* mine, std::unique_lock<SlimLock>& hold, bool loopThread) {
  while (mine) {
    hold.unlock();
    const RequestHead& head = mine->reading.head;
    HttpAnswer answer = handler.Answer(HttpServerRequest{head, mine->local, mine->peer});
    mine->closeAfterSend = !head.keepAlive || head.hasBody || stopping;
    mine->out = AnswerBytes(answer, head.method == "HEAD", mine->closeAfterSend, head.versionMinor == 0);
    // The answer goes out from here, most often at once, and the connection goes back to
    // its list: no thread is woken for each answer. Until then the connection is this
    // thread's alone (no list holds it), so the send needs no lock.
    const int n = FirstSend(*mine);
    const int error = n < 0 ? WSAGetLastError() : 0;
    hold.lock();
    if (loopThread) --loopThreadsAnswering;
    Answered(*mine, n, error);
    mine = Flush(hold, loopThread);
  }
}

// Called and left with the lock held; lets it go while it posts the reads and starts the
// handler calls that were asked for. One call may be kept for this thread (answered): a
// worker keeps one always, a thread of the port only while another of them stays free to
// take completions, so a slow handler never holds up the port. Waking a worker for each
// call would cost more than the call of a cached answer.
Connection* HttpServer::Loop::Flush(std::unique_lock<SlimLock>& hold, bool loopThread) {
  Connection* mine = nullptr;
  while (!readsToPost.empty() || !callsToStart.empty()) {
    std::vector<Connection*> reads, calls, failed, unstarted;
    reads.swap(readsToPost);
    calls.swap(callsToStart);
    if (!mine && !calls.empty() && (!loopThread || loopThreadsAnswering < kLoopThreads - 1)) {
      mine = calls.back();
      calls.pop_back();
      if (loopThread) ++loopThreadsAnswering;
    }
    hold.unlock();
    for (Connection* c : reads) {
      WSABUF b{static_cast<ULONG>(sizeof c->chunk), c->chunk};
      DWORD flags = 0;
      if (WSARecv(c->socket, &b, 1, nullptr, &flags, &c->receive.overlapped, nullptr) != 0 &&
          WSAGetLastError() != WSA_IO_PENDING)
        failed.push_back(c);
    }
    for (Connection* c : calls)
      if (!pool.Submit(HandlerCall(c))) unstarted.push_back(c);
    hold.lock();
    for (Connection* c : failed) c->receive.pending = false;
    for (Connection* c : reads) {
      --c->posting;
      if (c->state == State::kClosed) {
        Release(*c);
      } else if (std::find(failed.begin(), failed.end(), c) != failed.end()) {
        Close(*c);
      }
    }
    for (Connection* c : unstarted) {
      --answering;
      c->reading = {};
      handler.Refused(503, "no thread to answer on", c->peer);
      Refuse(*c, 503, "no thread to answer on");
    }
  }
  return mine;
}

void HttpServer::Loop::Answered(Connection& c, int sent, int error) {
  --answering;
  c.served = true;
  c.buffer.erase(0, c.reading.consumed);
  c.reading = {};
  if (stopping) c.closeAfterSend = true;
  c.state = State::kSending;
  Continue(c, sent, error);
}

void HttpServer::Loop::Wait(Connection& c, ConnectionList& list) {
  if (c.list) c.list->Remove(&c);
  c.since = GetTickCount64();
  list.PushBack(&c);
}

void HttpServer::Loop::StartReading(Connection& c) {
  c.state = State::kReading;
  Wait(c, reading);
}

// A small answer fits in the socket's buffer: it is sent at once, and only what does not
// fit waits for an overlapped send.
void HttpServer::Loop::StartSend(Connection& c) {
  c.state = State::kSending;
  const int n = FirstSend(c);
  Continue(c, n, n < 0 ? WSAGetLastError() : 0);
}

// After the first, direct send of an answer: done, or the rest by an overlapped send.
void HttpServer::Loop::Continue(Connection& c, int n, int error) {
  if (n < 0 && error != WSAEWOULDBLOCK) return Close(c);
  c.sent = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (c.sent == c.out.size()) return SendDone(c);
  Wait(c, sending);
  PostSend(c);
}

void HttpServer::Loop::Refuse(Connection& c, int status, const char* why) {
  c.out = RefusalBytes(status, why);
  c.closeAfterSend = true;
  StartSend(c);
}

void HttpServer::Loop::Sent(Connection& c, bool ok, DWORD bytes) {
  if (!ok || bytes == 0) return Close(c);
  c.sent += bytes;
  if (c.sent < c.out.size()) {
    Wait(c, sending);  // progress: the time-out counts from here
    return PostSend(c);
  }
  SendDone(c);
}

void HttpServer::Loop::SendDone(Connection& c) {
  std::string().swap(c.out);  // an idle connection keeps no answer
  if (c.closeAfterSend || stopping) return Linger(c);
  StartReading(c);
  ReadOrAnswer(c);  // pipelined requests are already here
}

// Closing with unread bytes would reset the connection and could destroy the answer on
// its way: say "no more", then read what the client still sends, for a short while.
void HttpServer::Loop::Linger(Connection& c) {
  if (stopping) return Close(c);
  shutdown(c.socket, SD_SEND);
  c.state = State::kLingering;
  std::string().swap(c.buffer);
  Wait(c, lingering);
  if (!c.receive.pending) PostReceive(c);
}

// The read is counted as pending from here; Flush posts it.
void HttpServer::Loop::PostReceive(Connection& c) {
  c.receive.Reset();
  c.receive.pending = true;
  ++c.posting;
  readsToPost.push_back(&c);
}

void HttpServer::Loop::PostSend(Connection& c) {
  c.send.Reset();
  const std::size_t left = c.out.size() - c.sent;
  WSABUF b{static_cast<ULONG>(left < (1u << 20) ? left : (1u << 20)), c.out.data() + c.sent};
  if (WSASend(c.socket, &b, 1, nullptr, 0, &c.send.overlapped, nullptr) == 0 ||
      WSAGetLastError() == WSA_IO_PENDING) {
    c.send.pending = true;
  } else {
    Close(c);
  }
}

// reset: at once, with a reset, as for a connection closed to make room.
void HttpServer::Loop::Close(Connection& c, bool reset) {
  if (c.state == State::kClosed) return;
  if (c.list) c.list->Remove(&c);
  if (c.counted) {
    --server.open_;
  } else {
    --refusing;
  }
  if (reset) {
    linger hard{1, 0};
    setsockopt(c.socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  }
  c.state = State::kClosed;
  std::string().swap(c.buffer);
  std::string().swap(c.out);
  Release(c);
}

// A closed record: its socket closes unless a read is being posted on it (the poster
// comes back here), and the record goes once no operation of it is pending. Pending
// operations complete, cancelled, through the port.
void HttpServer::Loop::Release(Connection& c) {
  if (c.posting > 0) return;
  if (c.socket != INVALID_SOCKET) {
    if (c.receive.pending || c.send.pending) CancelIoEx(reinterpret_cast<HANDLE>(c.socket), nullptr);
    closesocket(c.socket);
    c.socket = INVALID_SOCKET;
  }
  if (c.receive.pending || c.send.pending) {
    if (!c.awaited) ++closing;
    c.awaited = true;
    return;
  }
  if (c.awaited) --closing;
  delete &c;
}

void HttpServer::Loop::Expire(ULONGLONG now) {
  const ULONGLONG idle = options.idleTimeoutMs;
  while (reading.first && now - reading.first->since >= idle) {
    Connection& c = *reading.first;
    reading.Remove(&c);
    if (!c.buffer.empty()) {
      handler.Refused(408, "no complete request within the time-out", c.peer);
      Refuse(c, 408, "no complete request within the time-out");
    } else {
      if (!c.served) handler.Refused(0, "nothing sent within the time-out", c.peer);
      Close(c);
    }
  }
  while (sending.first && now - sending.first->since >= idle) Close(*sending.first);  // the client does not read
  while (lingering.first && now - lingering.first->since >= kLingerMs) Close(*lingering.first);
  for (PendingAccept& a : accepts) PostAccept(a);
}

DWORD HttpServer::Loop::NextWaitMs(ULONGLONG now) const {
  if (stopBegun) return 100;  // waiting for the last completions
  ULONGLONG next = answering > 0 ? now + kAnsweringWaitMs : ~0ull;
  auto consider = [&](const ConnectionList& list, ULONGLONG length) {
    if (list.first && list.first->since + length < next) next = list.first->since + length;
  };
  consider(reading, options.idleTimeoutMs);
  consider(sending, options.idleTimeoutMs);
  consider(lingering, kLingerMs);
  for (const PendingAccept& a : accepts)
    if (!a.pending && now + 100 < next) next = now + 100;  // an accept to post again
  if (next == ~0ull) return INFINITE;
  return next <= now ? 0 : static_cast<DWORD>(next - now);
}

// Idle connections end now; one that is being answered sends its answer first, and one
// that is sending finishes, and then each closes.
void HttpServer::Loop::BeginStop() {
  if (stopBegun) return;
  stopBegun = true;
  stopSince = GetTickCount64();
  for (PendingAccept& a : accepts)
    if (a.pending) CancelIoEx(reinterpret_cast<HANDLE>(listener.get()), &a.overlapped);
  listener.reset();
  while (reading.first) Close(*reading.first);
  while (lingering.first) Close(*lingering.first);
}

bool HttpServer::Loop::Drained() const {
  if (!stopBegun) return false;
  if (answering > 0 || !sending.Empty() || !reading.Empty() || !lingering.Empty()) return false;
  bool accepting = false;
  for (const PendingAccept& a : accepts) accepting |= a.pending;
  if (!accepting && closing == 0) return true;
  // Cancelled operations complete within moments; should one never report, its record
  // stays allocated rather than be freed under it.
  return GetTickCount64() - stopSince > 5000;
}

// ---- The server ----

HttpServer::HttpServer(HttpHandler& handler) : handler_(handler) {}

HttpServer::~HttpServer() {
  Stop();
  loop_.reset();  // one that never started
  if (winsock_) WSACleanup();
}

HttpServerStart HttpServer::Start(const HttpServerOptions& options) {
  if (loop_ || winsock_) return HttpServerStart{false, 0, "start (already started)"};
  WSADATA data;
  if (int e = WSAStartup(MAKEWORD(2, 2), &data); e != 0) return HttpServerStart{false, e, "WSAStartup"};
  winsock_ = true;
  loop_ = std::make_unique<Loop>(*this, options);
  HttpServerStart r = loop_->Start();
  if (!r.ok) {
    // Nothing runs yet: what Start made closes with the loop's record.
    loop_.reset();
  }
  return r;
}

int HttpServer::HandlerThreads() const { return loop_ ? loop_->pool.Threads() : 0; }

void HttpServer::Loop::StopThreads() {
  stopping = true;
  PostQueuedCompletionStatus(port.get(), 0, kKeyStop, nullptr);
  for (UniqueWinHandle& t : threads)
    if (t) WaitForSingleObject(t.get(), INFINITE);
}

void HttpServer::Stop() {
  if (!loop_ || !loop_->threads[0]) return;
  loop_->StopThreads();
  loop_.reset();  // and with it the worker pool, whose threads are all waiting by now
}

}  // namespace quelvo

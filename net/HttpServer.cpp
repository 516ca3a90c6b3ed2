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
#include <optional>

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
// A completion taken from the listener's port carries one of these as its key.
constexpr ULONG_PTR kKeyAccept = 1, kKeyStop = 2;
// Completions taken from the listener's port at once.
constexpr ULONG kEntriesAtOnce = 16;
// Threads that run connections.
constexpr int kShards = 4;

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
// A thread takes new connections from the listener's completion port and hands each to
// one of a few shards, a thread each, which run them (see Shard). A handler's Refused is
// called with no lock of the server held. Handler calls that may wait run on the worker
// pool and come back to their shard.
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
  bool pending = false;  // posted, and its completion has not come yet
  void Reset() { std::memset(&overlapped, 0, sizeof overlapped); }
};

enum class State {
  kReading,    // waiting for a complete head (a read pending or queued)
  kAnswering,  // the handler is being called (no list holds it)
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
  bool readQueued = false;   // a read waits to be posted (the record stays until it is)
  bool refusedAtOnce = false;  // admitted past the cap: it gets 503
  void* shard = nullptr;     // the thread that runs it (whose I/O completes there)
  ULONGLONG since = 0;       // when the current wait began
  ConnectionList* list = nullptr;
  Connection *previous = nullptr, *next = nullptr;
  std::string buffer;        // received bytes not yet answered
  HeadReading reading;       // the head being answered; its views point into buffer
  std::string out;           // the answer going out
  std::size_t sent = 0;
  std::string local, peer;
  char chunk[kReadChunk];

  bool Reading() const { return receive.pending || readQueued; }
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

// A refused request or connection, reported to the handler once no lock is held.
struct Refusal {
  int status;
  const char* why;
  std::string peer;
};

}  // namespace

struct HttpServer::Loop {
  Loop(HttpServer& s, const HttpServerOptions& o);
  ~Loop();

  HttpServerStart Start();
  void StopThreads();
  void RunAccepts();
  static unsigned long __stdcall AcceptThread(void* param) {
    static_cast<Loop*>(param)->RunAccepts();
    return 0;
  }
  void PostAccept(PendingAccept& a);
  void Accepted(PendingAccept& a, bool ok);
  void Admit(UniqueSocket s, const sockaddr_in& local, const sockaddr_in& peer);
  bool MakeRoom(bool& refused);
  void StopAccepting();
  bool Accepting() const;

  HttpServer& server;
  HttpHandler& handler;
  const HttpServerOptions options;
  UniqueSocket listener;
  LPFN_ACCEPTEX acceptEx = nullptr;
  LPFN_GETACCEPTEXSOCKADDRS acceptAddresses = nullptr;
  // The listener's port and its thread, which alone touches the accepts.
  UniqueWinHandle acceptPort, acceptThread;
  PendingAccept accepts[kPendingAccepts];
  bool acceptsStopped = false;
  unsigned nextShard = 0;
  std::atomic<int> refusing{0};  // refused connections still sending their 503
  std::atomic<bool> stopping{false};
  struct Shard;
  std::vector<std::unique_ptr<Shard>> shards;
  WorkerPool pool;
};

// A thread and the connections given to it. Every read and send of a connection is
// posted by its shard's thread with a completion routine, which the system runs on that
// thread while it waits (alertably); answers made on a worker and new connections come to
// it the same way, as calls queued to it. A shard's lock guards its connections, lists and
// counts; its own thread holds it while it handles what came, another thread only for a
// moment (to close the connection that waited longest, making room for a new one).
struct HttpServer::Loop::Shard {
  explicit Shard(Loop& l) : loop(l) {}

  void Run();
  static unsigned long __stdcall Thread(void* param) {
    static_cast<Shard*>(param)->Run();
    return 0;
  }
  static void CALLBACK IoDone(DWORD error, DWORD bytes, LPWSAOVERLAPPED overlapped, DWORD flags);
  static void __stdcall StartCall(ULONG_PTR connection);
  static void __stdcall AnsweredCall(ULONG_PTR connection);
  static void __stdcall StopCall(ULONG_PTR shard);

  void Start(Connection& c);
  void Completed(Operation& op, bool ok, DWORD bytes);
  void Received(Connection& c, bool ok, DWORD bytes);
  void Sent(Connection& c, bool ok, DWORD bytes);
  void ReadOrAnswer(Connection& c);
  void CallHandler(Connection& c);
  // The handler's answer as the bytes to send, and whether the connection ends after it.
  void TakeAnswer(Connection& c, const HttpAnswer& answer);
  void AnswerOnWorker(Connection& c);
  void Answered(Connection& c);
  void StartReading(Connection& c);
  void StartSend(Connection& c);
  void Continue(Connection& c, int sent, int error);
  void SendDone(Connection& c);
  // Answers the status and closes after it; the refusal is reported.
  void Refuse(Connection& c, int status, const char* why);
  void Linger(Connection& c);
  void PostReceive(Connection& c);
  void PostQueuedReads();
  void PostRead(Connection& c);
  void PostSend(Connection& c);
  void Close(Connection& c, bool reset = false);
  void Release(Connection& c);
  void Wait(Connection& c, ConnectionList& list);
  void Expire(ULONGLONG now);
  DWORD NextWaitMs(ULONGLONG now) const;
  void BeginStop();
  bool Drained() const;
  // Reports the refusals collected so far; called without the lock.
  void Report();
  void Refused(int status, const char* why, const std::string& peer) { refusals.push_back({status, why, peer}); }

  Loop& loop;
  UniqueWinHandle thread;
  SlimLock lock;
  ConnectionList reading, sending, lingering;
  int answering = 0;  // connections whose handler call is running on a worker
  int closing = 0;    // closed records waiting for their operations' completions
  bool stopBegun = false;
  ULONGLONG stopSince = 0;
  // Reads asked for while completions are being handled, posted once none is left to
  // handle: by then the client has often sent its next request, and the read takes it at
  // once (a read that has to wait costs the system more).
  std::vector<Connection*> readsToPost, postingReads;
  std::vector<Refusal> refusals, reporting;
};

HttpServer::Loop::Loop(HttpServer& s, const HttpServerOptions& o)
    : server(s), handler(s.handler_), options(o), pool(o.maxHandlerThreads) {
  for (int i = 0; i < kShards; ++i) shards.push_back(std::make_unique<Shard>(*this));
}

HttpServer::Loop::~Loop() = default;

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
  acceptPort.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!acceptPort) return fail("CreateIoCompletionPort", static_cast<int>(GetLastError()));
  if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(listener.get()), acceptPort.get(), kKeyAccept, 0))
    return fail("CreateIoCompletionPort", static_cast<int>(GetLastError()));
  for (auto& shard : shards) {
    shard->thread.reset(CreateThread(nullptr, 64 * 1024, &Shard::Thread, shard.get(), STACK_SIZE_PARAM_IS_A_RESERVATION,
                                     nullptr));
    if (!shard->thread) {
      const int error = static_cast<int>(GetLastError());
      StopThreads();
      return fail("CreateThread", error);
    }
  }
  for (PendingAccept& a : accepts) PostAccept(a);
  acceptThread.reset(CreateThread(nullptr, 64 * 1024, &AcceptThread, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!acceptThread) {
    const int error = static_cast<int>(GetLastError());
    StopThreads();
    return fail("CreateThread", error);
  }
  r.ok = true;
  return r;
}

void HttpServer::Loop::RunAccepts() {
  OVERLAPPED_ENTRY entries[kEntriesAtOnce];
  ULONGLONG stoppedAt = 0;
  for (;;) {
    if (acceptsStopped) {
      // Cancelled accepts complete within moments; should one never report, its socket
      // stays rather than be closed under it.
      if (!Accepting() || GetTickCount64() - stoppedAt > 5000) return;
    } else {
      for (PendingAccept& a : accepts) PostAccept(a);
    }
    DWORD waitMs = acceptsStopped ? 100 : INFINITE;
    for (const PendingAccept& a : accepts)
      if (!a.pending) waitMs = 100;  // an accept to post again
    ULONG taken = 0;
    if (!GetQueuedCompletionStatusEx(acceptPort.get(), entries, kEntriesAtOnce, &taken, waitMs, FALSE)) taken = 0;
    for (ULONG i = 0; i < taken; ++i) {
      const OVERLAPPED_ENTRY& e = entries[i];
      if (e.lpCompletionKey == kKeyStop) {
        if (!acceptsStopped) stoppedAt = GetTickCount64();
        StopAccepting();
      } else {
        // Internal holds the operation's status: 0 when it succeeded.
        Accepted(*reinterpret_cast<PendingAccept*>(e.lpOverlapped), e.lpOverlapped->Internal == 0);
      }
    }
  }
}

void HttpServer::Loop::StopAccepting() {
  if (acceptsStopped) return;
  acceptsStopped = true;
  for (PendingAccept& a : accepts)
    if (a.pending) CancelIoEx(reinterpret_cast<HANDLE>(listener.get()), &a.overlapped);
  listener.reset();
}

void HttpServer::Loop::PostAccept(PendingAccept& a) {
  if (acceptsStopped || a.pending) return;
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

bool HttpServer::Loop::Accepting() const {
  for (const PendingAccept& a : accepts)
    if (a.pending) return true;
  return false;
}

void HttpServer::Loop::Accepted(PendingAccept& a, bool ok) {
  a.pending = false;
  UniqueSocket s = std::move(a.socket);
  if (!ok || acceptsStopped) return;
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

// Full: the connection that has waited longest for its head makes room (one whose answer
// is out and that only lingers goes first). When every connection is being answered, the
// new one is refused. A refused connection that lingers frees no place. False: the new
// one is not even refused (too many refusals are going out), just closed.
bool HttpServer::Loop::MakeRoom(bool& refused) {
  refused = false;
  for (int pass = 0; pass < 2; ++pass) {
    Shard* oldestShard = nullptr;
    ULONGLONG oldestSince = 0;
    for (auto& shard : shards) {
      std::lock_guard<SlimLock> hold(shard->lock);
      Connection* c = pass == 0 ? shard->lingering.first : shard->reading.first;
      while (pass == 0 && c && !c->counted) c = c->next;
      if (c && (!oldestShard || c->since < oldestSince)) {
        oldestShard = shard.get();
        oldestSince = c->since;
      }
    }
    if (!oldestShard) continue;
    {
      std::lock_guard<SlimLock> hold(oldestShard->lock);
      Connection* c = pass == 0 ? oldestShard->lingering.first : oldestShard->reading.first;
      while (pass == 0 && c && !c->counted) c = c->next;
      if (c) {
        if (c->state == State::kReading)
          oldestShard->Refused(0, "closed to admit a new connection: the longest without a complete request", c->peer);
        oldestShard->Close(*c, true);
      }
    }
    oldestShard->Report();
    return true;
  }
  if (refusing >= kMaxRefusing) return false;
  refused = true;
  return true;
}

// The new connection goes to the next shard, whose thread starts it.
void HttpServer::Loop::Admit(UniqueSocket s, const sockaddr_in& local, const sockaddr_in& peer) {
  bool refused = false;
  if (server.open_ >= options.maxConnections && !MakeRoom(refused)) return;  // s closes
  Shard& shard = *shards[nextShard++ % shards.size()];
  auto* c = new Connection;
  c->socket = s.release();
  c->receive.connection = c->send.connection = c;
  c->shard = &shard;
  c->local = AddressText(local);
  c->peer = AddressText(peer);
  c->refusedAtOnce = refused;
  c->counted = !refused;
  u_long nonBlocking = 1;  // for the direct send; overlapped operations do not mind
  ioctlsocket(c->socket, FIONBIO, &nonBlocking);
  (refused ? refusing : server.open_) += 1;
  if (QueueUserAPC(&Shard::StartCall, shard.thread.get(), reinterpret_cast<ULONG_PTR>(c))) return;
  (refused ? refusing : server.open_) -= 1;
  closesocket(c->socket);
  delete c;
}

void HttpServer::Loop::StopThreads() {
  stopping = true;
  // The accepts first: every connection handed to a shard then reaches it before its stop.
  if (acceptThread) {
    PostQueuedCompletionStatus(acceptPort.get(), 0, kKeyStop, nullptr);
    WaitForSingleObject(acceptThread.get(), INFINITE);
  }
  for (auto& shard : shards)
    if (shard->thread) QueueUserAPC(&Shard::StopCall, shard->thread.get(), reinterpret_cast<ULONG_PTR>(shard.get()));
  for (auto& shard : shards)
    if (shard->thread) WaitForSingleObject(shard->thread.get(), INFINITE);
}

void HttpServer::Loop::Shard::Run() {
  std::unique_lock<SlimLock> hold(lock);
  for (;;) {
    Expire(GetTickCount64());
    if (Drained()) break;
    // The wait below has run every call that had come (a wait that runs calls returns only
    // when none is left): the reads they asked for go out now, a while after their answers.
    PostQueuedReads();
    const DWORD waitMs = NextWaitMs(GetTickCount64());
    hold.unlock();
    Report();
    SleepEx(waitMs, TRUE);
    hold.lock();
  }
  hold.unlock();
  Report();
}

// The completion routine of every read and send, on the thread that posted it.
void CALLBACK HttpServer::Loop::Shard::IoDone(DWORD error, DWORD bytes, LPWSAOVERLAPPED overlapped, DWORD) {
  Operation& op = *reinterpret_cast<Operation*>(overlapped);
  Shard& shard = *static_cast<Shard*>(op.connection->shard);
  std::lock_guard<SlimLock> hold(shard.lock);
  shard.Completed(op, error == 0, bytes);
}

void __stdcall HttpServer::Loop::Shard::StartCall(ULONG_PTR connection) {
  Connection& c = *reinterpret_cast<Connection*>(connection);
  Shard& shard = *static_cast<Shard*>(c.shard);
  std::lock_guard<SlimLock> hold(shard.lock);
  shard.Start(c);
}

void __stdcall HttpServer::Loop::Shard::AnsweredCall(ULONG_PTR connection) {
  Connection& c = *reinterpret_cast<Connection*>(connection);
  Shard& shard = *static_cast<Shard*>(c.shard);
  std::lock_guard<SlimLock> hold(shard.lock);
  shard.Answered(c);
}

void __stdcall HttpServer::Loop::Shard::StopCall(ULONG_PTR shard) {
  Shard& s = *reinterpret_cast<Shard*>(shard);
  std::lock_guard<SlimLock> hold(s.lock);
  s.BeginStop();
}

void HttpServer::Loop::Shard::Start(Connection& c) {
  if (stopBegun) return Close(c, true);
  if (c.refusedAtOnce) {
    return Refuse(c, 503, "too many open connections");
  }
  // Posted at once: the new client has most often sent its request already.
  StartReading(c);
  PostRead(c);
}

void HttpServer::Loop::Shard::Report() {
  {
    std::lock_guard<SlimLock> hold(lock);
    if (refusals.empty()) return;
    reporting.swap(refusals);
  }
  for (const Refusal& r : reporting) loop.handler.Refused(r.status, r.why, r.peer);
  reporting.clear();
}

void HttpServer::Loop::Shard::Completed(Operation& op, bool ok, DWORD bytes) {
  Connection& c = *op.connection;
  op.pending = false;
  if (c.state == State::kClosed) return Release(c);
  if (&op == &c.receive) {
    Received(c, ok, bytes);
  } else {
    Sent(c, ok, bytes);
  }
}

void HttpServer::Loop::Shard::Received(Connection& c, bool ok, DWORD bytes) {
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
void HttpServer::Loop::Shard::ReadOrAnswer(Connection& c) {
  HeadReading r;
  if (!c.buffer.empty()) r = ReadRequestHead(c.buffer, loop.options.limits);
  if (r.status == HeadStatus::kIncomplete) {
    if (!c.Reading()) PostReceive(c);
    return;
  }
  reading.Remove(&c);
  if (r.status != HeadStatus::kComplete) {
    return Refuse(c, HeadStatusCode(r.status), r.why);
  }
  c.reading = std::move(r);
  CallHandler(c);
}

// An answer the handler can give at once is sent from here: a hand-over to a worker and
// back would cost more than the answer. Any other goes to a worker. Called with the lock
// held, which the handler's call goes without (no list holds the connection meanwhile, so
// no other thread touches it).
void HttpServer::Loop::Shard::CallHandler(Connection& c) {
  c.state = State::kAnswering;
  ++answering;
  const RequestHead& head = c.reading.head;
  lock.unlock();
  std::optional<HttpAnswer> now = loop.handler.AnswerAtOnce(HttpServerRequest{head, c.local, c.peer});
  lock.lock();
  if (now) {
    TakeAnswer(c, *now);
    return Answered(c);
  }
  if (loop.pool.Submit([this, p = &c] { AnswerOnWorker(*p); })) return;
  --answering;
  c.reading = {};
  Refuse(c, 503, "no thread to answer on");
}

void HttpServer::Loop::Shard::TakeAnswer(Connection& c, const HttpAnswer& answer) {
  const RequestHead& head = c.reading.head;
  c.closeAfterSend = !head.keepAlive || head.hasBody || loop.stopping;
  c.out = AnswerBytes(answer, head.method == "HEAD", c.closeAfterSend, head.versionMinor == 0);
}

// On a worker: until the answer is handed back, the connection is this thread's alone (no
// list holds it and no other thread touches it).
void HttpServer::Loop::Shard::AnswerOnWorker(Connection& c) {
  const RequestHead& head = c.reading.head;
  TakeAnswer(c, loop.handler.Answer(HttpServerRequest{head, c.local, c.peer}));
  // Fails only when the system has no memory left for the call: tried until it takes it,
  // since the shard's thread waits for every answer before it ends.
  while (!QueueUserAPC(&AnsweredCall, thread.get(), reinterpret_cast<ULONG_PTR>(&c))) Sleep(10);
}

void HttpServer::Loop::Shard::Answered(Connection& c) {
  --answering;
  c.served = true;
  c.buffer.erase(0, c.reading.consumed);
  c.reading = {};
  if (loop.stopping) c.closeAfterSend = true;
  StartSend(c);
}

void HttpServer::Loop::Shard::Wait(Connection& c, ConnectionList& list) {
  if (c.list) c.list->Remove(&c);
  c.since = GetTickCount64();
  list.PushBack(&c);
}

void HttpServer::Loop::Shard::StartReading(Connection& c) {
  c.state = State::kReading;
  Wait(c, reading);
}

// A small answer fits in the socket's buffer: it is sent at once, and only what does not
// fit waits for an overlapped send.
void HttpServer::Loop::Shard::StartSend(Connection& c) {
  c.state = State::kSending;
  const int n = FirstSend(c);
  Continue(c, n, n < 0 ? WSAGetLastError() : 0);
}

// After the first, direct send of an answer: done, or the rest by an overlapped send.
void HttpServer::Loop::Shard::Continue(Connection& c, int n, int error) {
  if (n < 0 && error != WSAEWOULDBLOCK) return Close(c);
  c.sent = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (c.sent == c.out.size()) return SendDone(c);
  Wait(c, sending);
  PostSend(c);
}

void HttpServer::Loop::Shard::Refuse(Connection& c, int status, const char* why) {
  Refused(status, why, c.peer);
  c.out = RefusalBytes(status, why);
  c.closeAfterSend = true;
  StartSend(c);
}

void HttpServer::Loop::Shard::Sent(Connection& c, bool ok, DWORD bytes) {
  if (!ok || bytes == 0) return Close(c);
  c.sent += bytes;
  if (c.sent < c.out.size()) {
    Wait(c, sending);  // progress: the time-out counts from here
    return PostSend(c);
  }
  SendDone(c);
}

void HttpServer::Loop::Shard::SendDone(Connection& c) {
  std::string().swap(c.out);  // an idle connection keeps no answer
  if (c.closeAfterSend || loop.stopping) return Linger(c);
  StartReading(c);
  ReadOrAnswer(c);  // pipelined requests are already here
}

// Closing with unread bytes would reset the connection and could destroy the answer on
// its way: say "no more", then read what the client still sends, for a short while.
void HttpServer::Loop::Shard::Linger(Connection& c) {
  if (loop.stopping) return Close(c);
  shutdown(c.socket, SD_SEND);
  c.state = State::kLingering;
  std::string().swap(c.buffer);
  Wait(c, lingering);
  if (!c.Reading()) PostReceive(c);
}

// The read waits in readsToPost until the calls that have come are all handled.
void HttpServer::Loop::Shard::PostReceive(Connection& c) {
  c.readQueued = true;
  readsToPost.push_back(&c);
}

void HttpServer::Loop::Shard::PostQueuedReads() {
  // Reads asked for meanwhile (by requests answered from here) wait for the next turn,
  // which gives their clients the time to send.
  postingReads.swap(readsToPost);
  for (Connection* c : postingReads) {
    c->readQueued = false;
    if (c->state == State::kClosed) {
      Release(*c);
    } else {
      PostRead(*c);
    }
  }
  postingReads.clear();
}

// A read or send completes through its routine even when it is done at once.
void HttpServer::Loop::Shard::PostRead(Connection& c) {
  c.receive.Reset();
  WSABUF b{static_cast<ULONG>(sizeof c.chunk), c.chunk};
  DWORD flags = 0;
  if (WSARecv(c.socket, &b, 1, nullptr, &flags, &c.receive.overlapped, &IoDone) != 0 &&
      WSAGetLastError() != WSA_IO_PENDING)
    return Close(c);
  c.receive.pending = true;
}

void HttpServer::Loop::Shard::PostSend(Connection& c) {
  c.send.Reset();
  const std::size_t left = c.out.size() - c.sent;
  WSABUF b{static_cast<ULONG>(left < (1u << 20) ? left : (1u << 20)), c.out.data() + c.sent};
  if (WSASend(c.socket, &b, 1, nullptr, 0, &c.send.overlapped, &IoDone) != 0 && WSAGetLastError() != WSA_IO_PENDING)
    return Close(c);
  c.send.pending = true;
}

// reset: at once, with a reset, as for a connection closed to make room.
void HttpServer::Loop::Shard::Close(Connection& c, bool reset) {
  if (c.state == State::kClosed) return;
  if (c.list) c.list->Remove(&c);
  if (c.counted) {
    --loop.server.open_;
  } else {
    --loop.refusing;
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

// A closed record: its socket closes, and the record goes once no operation of it is
// pending and no read of it waits to be posted. Pending operations complete, cancelled,
// through their routine.
void HttpServer::Loop::Shard::Release(Connection& c) {
  if (c.socket != INVALID_SOCKET) {
    if (c.receive.pending || c.send.pending) CancelIoEx(reinterpret_cast<HANDLE>(c.socket), nullptr);
    closesocket(c.socket);
    c.socket = INVALID_SOCKET;
  }
  if (c.readQueued) return;  // PostQueuedReads comes back here
  if (c.receive.pending || c.send.pending) {
    if (!c.awaited) ++closing;
    c.awaited = true;
    return;
  }
  if (c.awaited) --closing;
  delete &c;
}

void HttpServer::Loop::Shard::Expire(ULONGLONG now) {
  const ULONGLONG idle = loop.options.idleTimeoutMs;
  while (reading.first && now - reading.first->since >= idle) {
    Connection& c = *reading.first;
    reading.Remove(&c);
    if (!c.buffer.empty()) {
      Refuse(c, 408, "no complete request within the time-out");
    } else {
      if (!c.served) Refused(0, "nothing sent within the time-out", c.peer);
      Close(c);
    }
  }
  while (sending.first && now - sending.first->since >= idle) Close(*sending.first);  // the client does not read
  while (lingering.first && now - lingering.first->since >= kLingerMs) Close(*lingering.first);
}

DWORD HttpServer::Loop::Shard::NextWaitMs(ULONGLONG now) const {
  if (stopBegun) return 100;  // waiting for the last completions
  ULONGLONG next = ~0ull;
  auto consider = [&](const ConnectionList& list, ULONGLONG length) {
    if (list.first && list.first->since + length < next) next = list.first->since + length;
  };
  consider(reading, loop.options.idleTimeoutMs);
  consider(sending, loop.options.idleTimeoutMs);
  consider(lingering, kLingerMs);
  if (next == ~0ull) return INFINITE;
  return next <= now ? 0 : static_cast<DWORD>(next - now);
}

// Idle connections end now; one that is being answered sends its answer first, and one
// that is sending finishes, and then each closes.
void HttpServer::Loop::Shard::BeginStop() {
  if (stopBegun) return;
  stopBegun = true;
  stopSince = GetTickCount64();
  while (reading.first) Close(*reading.first);
  while (lingering.first) Close(*lingering.first);
}

bool HttpServer::Loop::Shard::Drained() const {
  if (!stopBegun) return false;
  if (answering > 0 || !sending.Empty() || !reading.Empty() || !lingering.Empty() || !readsToPost.empty()) return false;
  if (closing == 0) return true;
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

void HttpServer::Stop() {
  if (!loop_ || !loop_->acceptThread) return;
  loop_->StopThreads();
  loop_.reset();  // and with it the worker pool, whose threads are all waiting by now
}

}  // namespace quelvo

#include "net/HttpServer.h"

#include <ws2tcpip.h>

#include <cstdio>

namespace quelvo {

struct HttpServer::Connection {
  HttpServer* server = nullptr;
  UniqueSocket socket;  // closed by its own thread when it is done, under the server's mutex
  UniqueHandle<HANDLE, &http_server_detail::CloseEvent> thread;
  std::atomic<bool> done{false};
  bool busy = false;  // answering a request (under the server's mutex): Stop lets it finish
  std::string local, peer;
};

namespace {

// A connection thread holds little: the head buffer and a resolve's WinHTTP and COM calls.
constexpr SIZE_T kConnectionStack = 512 * 1024;
// How long a closing connection waits for the client to close its side, so that unread
// request bytes do not turn the close into a reset that destroys the last answer.
constexpr DWORD kLingerMs = 1000;

std::string AddressText(const sockaddr_in& a) {
  const auto* b = reinterpret_cast<const unsigned char*>(&a.sin_addr);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], ntohs(a.sin_port));
  return text;
}

void SetTimeouts(SOCKET s, DWORD receiveMs, DWORD sendMs) {
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveMs), sizeof receiveMs);
  if (sendMs) setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendMs), sizeof sendMs);
}

bool SendAll(SOCKET s, std::string_view bytes) {
  while (!bytes.empty()) {
    int chunk = static_cast<int>(bytes.size() < (1u << 20) ? bytes.size() : (1u << 20));
    int n = send(s, bytes.data(), chunk, 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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

HttpAnswer RefusalAnswer(int status, std::string_view why) {
  HttpAnswer a;
  a.status = status;
  a.fields.emplace_back("Content-Type", "text/plain; charset=utf-8");
  a.body = std::to_string(status) + " " + HttpReason(status) + ": " + std::string(why) + "\n";
  return a;
}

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

HttpServer::HttpServer(HttpHandler& handler) : handler_(handler) {}

HttpServer::~HttpServer() {
  Stop();
  listener_.reset();
  if (winsock_) WSACleanup();
}

HttpServerStart HttpServer::Start(const HttpServerOptions& options) {
  HttpServerStart r;
  auto fail = [&r](const char* step, int error) {
    r.step = step;
    r.error = error;
    return r;
  };
  if (listener_ || winsock_) return fail("start (already started)", 0);
  options_ = options;
  WSADATA data;
  if (int e = WSAStartup(MAKEWORD(2, 2), &data); e != 0) return fail("WSAStartup", e);
  winsock_ = true;

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) return fail("address", WSAEINVAL);

  listener_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listener_) return fail("socket", WSAGetLastError());
  // Programs started later must not inherit the port, and no other process may bind it too.
  SetHandleInformation(reinterpret_cast<HANDLE>(listener_.get()), HANDLE_FLAG_INHERIT, 0);
  BOOL exclusive = TRUE;
  setsockopt(listener_.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind", WSAGetLastError());
  if (listen(listener_.get(), SOMAXCONN) != 0) return fail("listen", WSAGetLastError());
  int len = sizeof addr;
  getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);

  acceptEvent_.reset(WSACreateEvent());
  stopEvent_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!acceptEvent_ || !stopEvent_) return fail("event", static_cast<int>(GetLastError()));
  if (WSAEventSelect(listener_.get(), acceptEvent_.get(), FD_ACCEPT) != 0) return fail("WSAEventSelect", WSAGetLastError());
  acceptThread_.reset(CreateThread(nullptr, 64 * 1024, &AcceptThread, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!acceptThread_) return fail("CreateThread", static_cast<int>(GetLastError()));
  r.ok = true;
  return r;
}

unsigned long __stdcall HttpServer::AcceptThread(void* param) {
  static_cast<HttpServer*>(param)->AcceptLoop();
  return 0;
}

unsigned long __stdcall HttpServer::ConnectionThread(void* param) {
  auto* c = static_cast<Connection*>(param);
  HttpServer* server = c->server;
  server->Serve(*c);
  {
    std::lock_guard<std::mutex> lock(server->mutex_);
    c->socket.reset();
  }
  --server->open_;
  c->done = true;
  return 0;
}

// Closes what has ended; with all, waits for every connection thread first.
void HttpServer::Reap(bool all) {
  std::list<std::unique_ptr<Connection>> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        ended.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : ended) WaitForSingleObject(c->thread.get(), INFINITE);
}

void HttpServer::AcceptLoop() {
  HANDLE events[2] = {stopEvent_.get(), acceptEvent_.get()};
  // The wait also ends now and then without a signal: Wine can lose an FD_ACCEPT when
  // connections arrive in a burst, and a queued connection must not wait for the next one.
  constexpr DWORD kAcceptPollMs = 200;
  for (;;) {
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, kAcceptPollMs);
    if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_TIMEOUT) break;
    WSANETWORKEVENTS happened;
    WSAEnumNetworkEvents(listener_.get(), acceptEvent_.get(), &happened);
    for (;;) {
      sockaddr_in peer{};
      int len = sizeof peer;
      UniqueSocket s(accept(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &len));
      if (!s) break;  // WSAEWOULDBLOCK: none waiting
      // An accepted socket inherits the listener's event selection and non-blocking mode.
      WSAEventSelect(s.get(), nullptr, 0);
      u_long blocking = 0;
      ioctlsocket(s.get(), FIONBIO, &blocking);
      SetHandleInformation(reinterpret_cast<HANDLE>(s.get()), HANDLE_FLAG_INHERIT, 0);
      BOOL noDelay = TRUE;
      setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
      Reap(false);

      auto c = std::make_unique<Connection>();
      c->server = this;
      c->peer = AddressText(peer);
      sockaddr_in local{};
      len = sizeof local;
      getsockname(s.get(), reinterpret_cast<sockaddr*>(&local), &len);
      c->local = AddressText(local);
      if (open_ >= options_.maxConnections) {
        // Refused at once: a full server does not queue without bound.
        SetTimeouts(s.get(), 0, 1000);
        SendAll(s.get(), AnswerBytes(RefusalAnswer(503, "too many open connections"), false, true, false));
        shutdown(s.get(), SD_BOTH);
        handler_.Refused(503, "too many open connections", c->peer);
        continue;
      }
      c->socket = std::move(s);
      Connection* raw = c.get();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back(std::move(c));
      }
      ++open_;
      raw->thread.reset(
          CreateThread(nullptr, kConnectionStack, &ConnectionThread, raw, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
      if (!raw->thread) {
        --open_;
        std::lock_guard<std::mutex> lock(mutex_);
        raw->socket.reset();
        raw->done = true;
      }
    }
  }
}

void HttpServer::Serve(Connection& c) {
  const SOCKET s = c.socket.get();
  const DWORD idle = options_.idleTimeoutMs;
  SetTimeouts(s, idle, idle);
  std::string buffer;
  char chunk[8192];
  bool served = false;  // a request has been answered on this connection
  bool timeoutShortened = false;
  for (;;) {
    // Read until the head is complete, all of it within the idle time-out from the wait's
    // start: a client that drips one byte at a time cannot hold the connection longer.
    const ULONGLONG waitStart = GetTickCount64();
    HeadReading r;
    if (!buffer.empty()) r = ReadRequestHead(buffer, options_.limits);
    while (r.status == HeadStatus::kIncomplete) {
      if (!buffer.empty()) {
        ULONGLONG spent = GetTickCount64() - waitStart;
        DWORD left = spent >= idle ? 1 : static_cast<DWORD>(idle - spent);
        SetTimeouts(s, left, 0);
        timeoutShortened = true;
      }
      int n = recv(s, chunk, sizeof chunk, 0);
      if (n <= 0) {
        if (stopping_) return;
        const bool timedOut = n < 0 && WSAGetLastError() == WSAETIMEDOUT;
        if (timedOut && !buffer.empty()) {
          SendAll(s, AnswerBytes(RefusalAnswer(408, "no complete request within the time-out"), false, true, false));
          handler_.Refused(408, "no complete request within the time-out", c.peer);
        } else if (timedOut && !served) {
          handler_.Refused(0, "nothing sent within the time-out", c.peer);
        }
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
      r = ReadRequestHead(buffer, options_.limits);
    }
    if (r.status != HeadStatus::kComplete) {
      int status = HeadStatusCode(r.status);
      SendAll(s, AnswerBytes(RefusalAnswer(status, r.why), false, true, false));
      handler_.Refused(status, r.why, c.peer);
      break;
    }
    if (timeoutShortened) {
      SetTimeouts(s, idle, 0);
      timeoutShortened = false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      c.busy = true;
    }
    const RequestHead& head = r.head;
    HttpAnswer answer = handler_.Answer(HttpServerRequest{head, c.local, c.peer});
    const bool close = !head.keepAlive || head.hasBody || stopping_;
    if (!SendAll(s, AnswerBytes(answer, head.method == "HEAD", close, head.versionMinor == 0))) return;
    served = true;
    if (close) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c.busy = false;
      if (stopping_) return;
    }
    buffer.erase(0, r.consumed);
  }
  // Closing with unread bytes would reset the connection and could destroy the answer
  // on its way: say "no more", then read what the client still sends, for a short while.
  shutdown(s, SD_SEND);
  SetTimeouts(s, kLingerMs, 0);
  const ULONGLONG lingerEnd = GetTickCount64() + kLingerMs;
  while (!stopping_ && GetTickCount64() < lingerEnd && recv(s, chunk, sizeof chunk, 0) > 0) {
  }
}

void HttpServer::Stop() {
  if (!acceptThread_) return;
  stopping_ = true;
  SetEvent(stopEvent_.get());
  WaitForSingleObject(acceptThread_.get(), INFINITE);
  acceptThread_.reset();
  listener_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Idle connections end now; one that is answering sends its answer first and then
    // sees stopping_.
    for (auto& c : connections_)
      if (c->socket && !c->busy) shutdown(c->socket.get(), SD_BOTH);
  }
  Reap(true);
}

}  // namespace quelvo

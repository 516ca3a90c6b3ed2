#pragma once
// A small HTTP/1.1 server on Winsock: one listening IPv4 address, persistent connections,
// and a handler that answers each well-formed request. A thread takes new connections
// from the listener's I/O completion port and spreads them over four threads, each of
// which runs its connections' reads and sends as overlapped operations whose completion
// routines run on it (an idle connection is a record of about a kilobyte and a pending
// read). An answer the handler gives at once is sent from there; any other handler call
// runs on a pool of worker threads that grows with the calls in progress and shrinks when
// they end, so a slow handler holds up no other connection.
// The server itself refuses what must not reach the handler:
//   - a malformed head: 400 (505 for another protocol version);
//   - a request line over 8 KB: 414; header lines over 8 KB (or over 100 fields): 431;
//   - a client that sends no complete head within the idle time-out (10 s) from the
//     moment the server waits for it: closed, with 408 when part of a request had arrived;
//   - a new connection past the open-connection cap (10,000): the open connection that
//     has waited longest for its request head is closed to admit it; when every open
//     connection is being answered, the new one gets 503 at once and is closed.
// Every refusal closes the connection. A request that announces a body is answered and
// then its connection is closed (bodies are never read). HEAD requests get the answer
// the handler gives, without its body.
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/HttpRequestHead.h"
#include "runtime/UniqueHandle.h"

namespace quelvo {

namespace http_server_detail {
inline void CloseSocket(SOCKET s) { closesocket(s); }
inline void CloseEvent(HANDLE h) { CloseHandle(h); }
}  // namespace http_server_detail

using UniqueSocket = UniqueHandle<SOCKET, &http_server_detail::CloseSocket, INVALID_SOCKET>;

// One request as the handler sees it. The views live as long as the call.
struct HttpServerRequest {
  const RequestHead& head;
  std::string_view localAddress;  // "127.0.0.1:8780": where the client reached this server
  std::string_view peerAddress;   // "127.0.0.1:50123"
};

struct HttpAnswer {
  int status = 200;
  // Header lines the handler adds ("Location", "Content-Type"...). Content-Length,
  // Connection and Date are the server's. Names and values must be clean (no CR or LF):
  // the handler checks what it takes from outside.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Called on a thread of the server, for every well-formed request, concurrently from
  // several connections.
  virtual HttpAnswer Answer(const HttpServerRequest& request) = 0;
  // The answer when it can be given at once, without waiting for anything (no network, no
  // other request's work); nothing otherwise, and then Answer is called on a worker. Called
  // first for every well-formed request, on one of the server's connection threads (never
  // under a lock of the server): it must not block, since its other connections wait.
  virtual std::optional<HttpAnswer> AnswerAtOnce(const HttpServerRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // A request (or connection) the server refused itself, with its status and a short
  // English reason; 0 when the connection was closed without an answer. Called on one of
  // the server's connection threads (never under a lock of the server): it must not block.
  virtual void Refused(int status, std::string_view why, std::string_view peerAddress) {
    (void)status, (void)why, (void)peerAddress;
  }
};

struct HttpServerOptions {
  std::string address = "127.0.0.1";  // an IPv4 address in dotted form
  std::uint16_t port = 0;              // 0: any free port (Port() tells which)
  int maxConnections = 10000;          // open connections; see the cap above
  unsigned idleTimeoutMs = 10000;      // for a complete head, and between requests
  int maxHandlerThreads = 256;         // worker threads for handler calls; more calls wait their turn
  HeadLimits limits;
};

struct HttpServerStart {
  bool ok = false;
  int error = 0;          // the Winsock (or system) error when not ok
  const char* step = "";  // which call failed ("bind", "listen"...)
  std::string Describe() const;
};

// The status line's reason phrase of a code ("Found", "Not Found"); "Unknown" otherwise.
const char* HttpReason(int status);

class HttpServer {
 public:
  explicit HttpServer(HttpHandler& handler);  // the handler outlives the server
  ~HttpServer();                              // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds, listens and starts serving on threads of its own. Once only.
  HttpServerStart Start(const HttpServerOptions& options);
  std::uint16_t Port() const { return port_; }
  // Connections accepted and not yet closed (a refused one while its 503 goes out too).
  int OpenConnections() const { return open_; }
  // Worker threads that exist now, busy or waiting for a call (the port's own not counted).
  int HandlerThreads() const;

  // Stops accepting, ends every connection (a handler call that is running finishes
  // and its answer is sent first) and waits for every thread of the server. Idempotent;
  // any thread but the server's own.
  void Stop();

 private:
  struct Loop;  // the connection threads' state, in the .cpp

  HttpHandler& handler_;
  std::unique_ptr<Loop> loop_;
  std::uint16_t port_ = 0;
  std::atomic<int> open_{0};
  bool winsock_ = false;
};

}  // namespace quelvo

#pragma once
// A small HTTP/1.1 server on Winsock: one listening IPv4 address, a thread per
// connection, persistent connections, and a handler that answers each well-formed
// request. The server itself refuses what must not reach the handler:
//   - a malformed head: 400 (505 for another protocol version);
//   - a request line over 8 KB: 414; header lines over 8 KB (or over 100 fields): 431;
//   - a connection past the open-connection cap (256): 503 at once, then closed;
//   - a client that sends no complete head within the idle time-out (10 s): closed,
//     with 408 when part of a request had arrived.
// Every refusal closes the connection. A request that announces a body is answered and
// then its connection is closed (bodies are never read). HEAD requests get the answer
// the handler gives, without its body.
#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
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
  // Called on the connection's thread, for every well-formed request, concurrently
  // from several connections.
  virtual HttpAnswer Answer(const HttpServerRequest& request) = 0;
  // A request (or connection) the server refused itself, with its status and a short
  // English reason; 0 when the connection was closed without an answer.
  virtual void Refused(int status, std::string_view why, std::string_view peerAddress) {
    (void)status, (void)why, (void)peerAddress;
  }
};

struct HttpServerOptions {
  std::string address = "127.0.0.1";  // an IPv4 address in dotted form
  std::uint16_t port = 0;              // 0: any free port (Port() tells which)
  int maxConnections = 256;            // open connections; past it new ones get 503
  unsigned idleTimeoutMs = 10000;      // for a complete head, and between requests
  HeadLimits limits;
};

struct HttpServerStart {
  bool ok = false;
  int error = 0;          // the Winsock error when not ok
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

  // Binds, listens and starts accepting on a thread of its own. Once only.
  HttpServerStart Start(const HttpServerOptions& options);
  std::uint16_t Port() const { return port_; }
  int OpenConnections() const { return open_; }

  // Stops accepting, ends every connection (a handler call that is running finishes
  // first) and waits for every thread of the server. Idempotent; any thread but the
  // server's own.
  void Stop();

 private:
  struct Connection;
  void AcceptLoop();
  void Reap(bool all);
  void Serve(Connection& c);
  static unsigned long __stdcall ConnectionThread(void* param);
  static unsigned long __stdcall AcceptThread(void* param);

  HttpHandler& handler_;
  HttpServerOptions options_;
  UniqueSocket listener_;
  UniqueHandle<HANDLE, &http_server_detail::CloseEvent> acceptEvent_, stopEvent_, acceptThread_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_{0};
  std::mutex mutex_;  // connections_
  std::list<std::unique_ptr<Connection>> connections_;
  bool winsock_ = false;
};

}  // namespace quelvo

#pragma once
// The one scripted HTTP peer of the tests and benchmarks, on 127.0.0.1 only: every
// connection's request bytes are recorded exactly as received (head and declared body),
// and a handler decides the answer: bytes to send and then close (none: the connection
// is cut unanswered), or send them and stall, silent, until the client gives up. Each
// connection is served on a thread of its own; the sockets are not inherited by
// programs the tests start. A proxy is a server whose handler forwards with Exchange.
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelvo::testing {

struct Reply {
  std::string bytes;      // sent as they are; empty: the connection closes unanswered
  bool stall = false;     // after sending, keep the connection open and silent
};

// One request taken apart (request line, header lines, body).
struct ParsedRequest {
  std::string method;
  std::string path;  // the request target exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Values of every header of that name (compared ignoring case).
  std::vector<std::string> Header(const std::string& name) const;
};

class LoopbackServer {
 public:
  using Handler = std::function<Reply(const std::string& request)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  // Every request received so far (head and body), in arrival order.
  std::vector<std::string> Requests() const;
  std::string LastRequest() const;
  void ClearRequests();
  int Connections() const { return connections_; }

 private:
  void AcceptLoop();
  void Serve(SOCKET s);

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status>\r\n" + headers (each ending "\r\n") + Content-Length and
// "Connection: close" + blank line + body.
std::string HttpResponse(const std::string& status, const std::string& headers, const std::string& body);

// One request's pieces.
std::string RequestLine(const std::string& request);
std::vector<std::string> HeaderLines(const std::string& request);   // without the request line
std::string HeaderValue(const std::string& request, const std::string& name);  // case-insensitive name
std::string RequestBody(const std::string& request);
// The pieces of a request; false when the request line has no method and target.
bool ParseRequest(const std::string& request, ParsedRequest& out);

// A synchronous exchange with 127.0.0.1:port: sends the bytes and reads until the peer closes.
std::string Exchange(int port, const std::string& bytes);

std::string Base64(const std::string& text);
// Whether the request's header of that name (Authorization, Proxy-Authorization) carries
// basic credentials of user and password.
bool HasBasicCredentials(const std::string& request, const std::string& header, const std::string& user,
                         const std::string& password);

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

}  // namespace quelvo::testing

#pragma once
// An HTTP server of the tests on 127.0.0.1 that stands in for both services: it answers
// the Huya room page, the Douyu room information and the Douyu room player with fixture
// responses, and records every request (method, path, headers, body byte for byte).
#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelvo::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // the request target exactly as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Values of every header of that name (compared ignoring case).
  std::vector<std::string> Header(const std::string& name) const;
};

enum class Endpoint { kHuyaPage, kDouyuInfo, kDouyuPlayer };

class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int Port() const { return port_; }
  std::string Root() const;  // "http://127.0.0.1:PORT/"

  // The whole response (status line, headers, body) for an endpoint. An empty response
  // closes the connection without answering.
  void Answer(Endpoint endpoint, std::string response);
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 private:
  void AcceptLoop();
  void Serve(SOCKET s);

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string answers_[3];
  std::vector<RecordedRequest> requests_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status>", Content-Type, Content-Length, "Connection: close", the body.
std::string Response(const std::string& body, const std::string& status = "200 OK",
                     const std::string& contentType = "text/html");
std::string JsonResponse(const std::string& body);

// A port on 127.0.0.1 on which nothing listens.
int ClosedPort();

}  // namespace quelvo::testing

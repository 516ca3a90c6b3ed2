#pragma once
// An HTTP server of the tests on 127.0.0.1 that stands in for both services: it answers
// the Huya room page, the Douyu room information and the Douyu room player with fixture
// responses, and records every request (method, path, headers, body byte for byte). It
// is the shared loopback server (tests/support) with the services' routes.
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quelvo::testing {

using RecordedRequest = ParsedRequest;

enum class Endpoint { kHuyaPage, kDouyuInfo, kDouyuPlayer };

class FixtureServer {
 public:
  FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int Port() const { return server_.Port(); }
  std::string Root() const { return server_.Url("/"); }  // "http://127.0.0.1:PORT/"

  // The whole response (status line, headers, body) for an endpoint. An empty response
  // closes the connection without answering.
  void Answer(Endpoint endpoint, std::string response);
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests() { server_.ClearRequests(); }

 private:
  Reply Route(const std::string& request);

  mutable std::mutex mutex_;
  std::string answers_[3];
  LoopbackServer server_;  // last: it stops before the answers go
};

// "HTTP/1.1 <status>", Content-Type, Content-Length, "Connection: close", the body.
std::string Response(const std::string& body, const std::string& status = "200 OK",
                     const std::string& contentType = "text/html");
std::string JsonResponse(const std::string& body);

}  // namespace quelvo::testing

#pragma once
// An HTTP server of the tests on 127.0.0.1 that stands in for both services: it answers
// the Huya room page, the Douyu room information and the Douyu room player with fixture
// responses, and records every request (method, path, headers, body byte for byte) and
// when each was taken and answered. It is the shared loopback server (tests/support)
// with the services' routes.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quelvo::testing {

using RecordedRequest = ParsedRequest;

enum class Endpoint { kHuyaPage, kDouyuInfo, kDouyuPlayer };

// One request the stand-in answered: which endpoint, for which room (as the request names
// it: the Huya path, the room-information path, the room player's room_id field), and
// when it arrived and when its answer went out (milliseconds of a steady clock).
struct ServedRequest {
  Endpoint endpoint = Endpoint::kHuyaPage;
  std::string room;
  double arrivedMs = 0;
  double answeredMs = 0;
};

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
  // The response for one room of an endpoint, instead of the endpoint's own, sent delayMs
  // after the request arrived.
  void AnswerRoom(Endpoint endpoint, const std::string& room, std::string response, int delayMs = 0);
  // Every answer (of rooms without a delay of their own) waits this long.
  void Delay(int ms);
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();
  // Every request answered so far, in the order the answers went out.
  std::vector<ServedRequest> Served() const;
  // The most requests that were being answered at one time.
  int MostInFlight() const;

 private:
  struct RoomAnswer {
    std::string response;
    int delayMs = 0;
  };
  Reply Route(const std::string& request);

  mutable std::mutex mutex_;
  std::string answers_[3];
  std::map<std::pair<Endpoint, std::string>, RoomAnswer> roomAnswers_;
  int delayMs_ = 0;
  std::vector<ServedRequest> served_;
  int inFlight_ = 0, mostInFlight_ = 0;
  LoopbackServer server_;  // last: it stops before the answers go
};

// "HTTP/1.1 <status>", Content-Type, Content-Length, "Connection: close", the body.
std::string Response(const std::string& body, const std::string& status = "200 OK",
                     const std::string& contentType = "text/html");
std::string JsonResponse(const std::string& body);

// The rooms that were in flight at once at most: a room is in flight from the arrival of
// its first request to the answer of its last.
int MostRoomsInFlight(const std::vector<ServedRequest>& served);

}  // namespace quelvo::testing

/*
 * Sorts each incoming request into one of three endpoints, picks the answer prepared for its room
 * or else for its endpoint, waits out the delay and logs when the request arrived and was
 * answered. Route runs on the connections' threads while a test sets answers and reads the log, so
 * mutex_ guards the answers, the log and the in-flight counts. MostRoomsInFlight works afterwards
 * on a copy of that log.
 */
#include "tests/support/FixtureServer.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace quelvo::testing {
namespace {

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The room a request names, as it names it.
std::string RoomOf(Endpoint endpoint, const RecordedRequest& r) {
  switch (endpoint) {
    case Endpoint::kHuyaPage:
      return r.path.substr(1);
    case Endpoint::kDouyuInfo:
      return r.path.substr(std::string("/Live/Room/info/").size());
    case Endpoint::kDouyuPlayer: {
      const std::string field = "room_id=";
      // The field must open the body; otherwise the room is empty.
      if (r.body.rfind(field, 0) != 0) return {};
      // For "room_id=288016&big_ct=..." the '&' is at 14, and 14 - 8 leaves the six digits.
      // Without an '&' the count stays huge and substr takes the rest.
      return r.body.substr(field.size(), r.body.find('&') - field.size());
    }
  }
  return {};
}

}  // namespace

FixtureServer::FixtureServer() : server_([this](const std::string& request) { return Route(request); }) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& a : answers_) a = Response("", "404 Not Found");
}

void FixtureServer::Answer(Endpoint endpoint, std::string response) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[static_cast<int>(endpoint)] = std::move(response);
}

void FixtureServer::AnswerRoom(Endpoint endpoint, const std::string& room, std::string response, int delayMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  roomAnswers_[{endpoint, room}] = RoomAnswer{std::move(response), delayMs};
}

void FixtureServer::Delay(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  delayMs_ = ms;
}

std::vector<RecordedRequest> FixtureServer::Requests() const {
  std::vector<RecordedRequest> parsed;
  for (const std::string& raw : server_.Requests()) {
    RecordedRequest r;
    if (ParseRequest(raw, r)) parsed.push_back(std::move(r));
  }
  return parsed;
}

void FixtureServer::ClearRequests() {
  server_.ClearRequests();
  std::lock_guard<std::mutex> lock(mutex_);
  served_.clear();
  // inFlight_ keeps its value, because requests still waiting in Route will each subtract
  // themselves later.
  mostInFlight_ = 0;
}

std::vector<ServedRequest> FixtureServer::Served() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

int FixtureServer::MostInFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mostInFlight_;
}

// One request per connection (the answer says "Connection: close"), each on a thread of
// its own, so a delayed answer holds only its own request.
Reply FixtureServer::Route(const std::string& request) {
  ServedRequest served;
  served.arrivedMs = SteadyMs();
  RecordedRequest r;
  ParseRequest(request, r);
  // Any target that matches neither test below counts as a Huya page.
  Endpoint endpoint = Endpoint::kHuyaPage;
  if (r.path.rfind("/Live/Room/info/", 0) == 0) endpoint = Endpoint::kDouyuInfo;
  if (r.path == "/api/nc/stream/roomPlayer") endpoint = Endpoint::kDouyuPlayer;
  served.endpoint = endpoint;
  served.room = RoomOf(endpoint, r);

  std::string response;
  int delayMs = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The answer is copied under the lock, so a later Answer or AnswerRoom does not change a
    // request already waiting. A room's entry brings its own delay, 0 included, in place of
    // delayMs_.
    if (auto it = roomAnswers_.find({endpoint, served.room}); it != roomAnswers_.end()) {
      response = it->second.response;
      delayMs = it->second.delayMs;
    } else {
      response = answers_[static_cast<int>(endpoint)];
      delayMs = delayMs_;
    }
    mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
  }
  // Sleeping without the lock lets other requests enter meanwhile, which is what mostInFlight_
  // measures.
  if (delayMs > 0) Sleep(static_cast<DWORD>(delayMs));
  served.answeredMs = SteadyMs();
  std::lock_guard<std::mutex> lock(mutex_);
  --inFlight_;
  // Logged before the reply is returned for sending, so a client that has its answer already finds
  // the request in Served().
  served_.push_back(std::move(served));
  return {std::move(response)};
}

std::string Response(const std::string& body, const std::string& status, const std::string& contentType) {
  return HttpResponse(status, "Content-Type: " + contentType + "\r\n", body);
}

std::string JsonResponse(const std::string& body) { return Response(body, "200 OK", "application/json"); }

int MostRoomsInFlight(const std::vector<ServedRequest>& served) {
  std::map<std::string, std::pair<double, double>> spans;  // room: first arrival, last answer
  for (const ServedRequest& s : served) {
    // Keyed by room alone, so requests to different endpoints naming the same room widen one span,
    // gaps between them included.
    auto [it, fresh] = spans.try_emplace(s.room, s.arrivedMs, s.answeredMs);
    if (!fresh) {
      it->second.first = std::min(it->second.first, s.arrivedMs);
      it->second.second = std::max(it->second.second, s.answeredMs);
    }
  }
  // Sweep: +1 at each start, -1 at each end; an end and a start at the same instant do
  // not overlap.
  std::vector<std::pair<double, int>> edges;
  for (const auto& [room, span] : spans) {
    edges.emplace_back(span.first, +1);
    edges.emplace_back(span.second, -1);
  }
  // Pairs sort by time, then step, so -1 precedes +1 at equal times. Spans 0-10, 5-20 and 10-15
  // run 1, 2, 1, 2, 1, 0: at most 2.
  std::sort(edges.begin(), edges.end());
  int now = 0, most = 0;
  for (const auto& [at, step] : edges) most = std::max(most, now += step);
  return most;
}

}  // namespace quelvo::testing

#include "tests/support/FixtureServer.h"

#include <utility>

namespace quelvo::testing {

FixtureServer::FixtureServer() : server_([this](const std::string& request) { return Route(request); }) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& a : answers_) a = Response("", "404 Not Found");
}

void FixtureServer::Answer(Endpoint endpoint, std::string response) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[static_cast<int>(endpoint)] = std::move(response);
}

std::vector<RecordedRequest> FixtureServer::Requests() const {
  std::vector<RecordedRequest> parsed;
  for (const std::string& raw : server_.Requests()) {
    RecordedRequest r;
    if (ParseRequest(raw, r)) parsed.push_back(std::move(r));
  }
  return parsed;
}

// One request per connection: the answer says "Connection: close".
Reply FixtureServer::Route(const std::string& request) {
  RecordedRequest r;
  ParseRequest(request, r);
  Endpoint endpoint = Endpoint::kHuyaPage;
  if (r.path.rfind("/Live/Room/info/", 0) == 0) endpoint = Endpoint::kDouyuInfo;
  if (r.path == "/api/nc/stream/roomPlayer") endpoint = Endpoint::kDouyuPlayer;
  std::lock_guard<std::mutex> lock(mutex_);
  return {answers_[static_cast<int>(endpoint)]};
}

std::string Response(const std::string& body, const std::string& status, const std::string& contentType) {
  return HttpResponse(status, "Content-Type: " + contentType + "\r\n", body);
}

std::string JsonResponse(const std::string& body) { return Response(body, "200 OK", "application/json"); }

}  // namespace quelvo::testing

/*
 * Runs a small HTTP server on a loopback port with one background thread. The constructor opens
 * the listener, fills the answers and only then starts AcceptLoop, which hands each accepted
 * connection to Serve before it takes the next. Serve parses the request with ReadRequest, picks
 * an endpoint by path, records the request and sends the stored answer. The test's thread and the
 * server's thread share answers_ and requests_, both guarded by mutex_; stop_ is atomic and ends
 * the loop.
 */
#include "tests/app/FixtureServer.h"

#include <ws2tcpip.h>

#include <cctype>
#include <cstdlib>

namespace quelvo::testing {
namespace {

struct WinsockUp {
  WinsockUp() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUp() { WSACleanup(); }
};

// The function-local static starts Winsock on the first call only and cleans it up at process
// exit, so this must run before the first socket call.
void EnsureWinsock() { static WinsockUp up; }

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool SendAll(SOCKET s, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Chunks of at most 1 MiB keep the size within int; send may take fewer bytes than offered, so
    // sent advances by what it reports.
    int chunk = static_cast<int>(bytes.size() - sent < (1u << 20) ? bytes.size() - sent : (1u << 20));
    int n = send(s, bytes.data() + sent, chunk, 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
bool ReadRequest(SOCKET s, RecordedRequest& r) {
  std::string data;
  char buffer[8192];
  size_t headEnd = std::string::npos;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  std::string head = data.substr(0, headEnd);
  // The last recv may have read past the blank line; those bytes already belong to the body.
  std::string rest = data.substr(headEnd + 4);

  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  // The target lies between the first and last space: "GET /lpl HTTP/1.1" has them at 3 and 8,
  // giving "/lpl". A line with fewer than two spaces is refused.
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = requestLine.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  r.method = requestLine.substr(0, sp1);
  r.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);

  size_t contentLength = 0;
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (EqualsNoCase(name, "Content-Length")) contentLength = std::strtoul(value.c_str(), nullptr, 10);
    // Repeated headers stay separate entries in arrival order, which Header() relies on to return
    // each value.
    r.headers.emplace_back(name, value);
  }
  while (rest.size() < contentLength) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    rest.append(buffer, static_cast<size_t>(n));
  }
  r.body = rest.substr(0, contentLength);
  return true;
}

}  // namespace

std::vector<std::string> RecordedRequest::Header(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers)
    if (EqualsNoCase(n, name)) values.push_back(v);
  return values;
}

FixtureServer::FixtureServer() {
  EnsureWinsock();
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The programs the tests start must not hold the server's sockets.
  SetHandleInformation(reinterpret_cast<HANDLE>(listener_), HANDLE_FLAG_INHERIT, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 16);
  int len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  for (auto& a : answers_) a = Response("", "404 Not Found");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FixtureServer::~FixtureServer() {
  // The thread must be joined before the listener closes, since AcceptLoop still uses that socket
  // until it sees stop_.
  stop_ = true;
  acceptor_.join();
  closesocket(listener_);
}

std::string FixtureServer::Root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

void FixtureServer::Answer(Endpoint endpoint, std::string response) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[static_cast<int>(endpoint)] = std::move(response);
}

std::vector<RecordedRequest> FixtureServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FixtureServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void FixtureServer::AcceptLoop() {
  while (!stop_) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener_, &set);
    timeval wait{0, 50000};
    // The 50 ms timeout brings the loop back to check stop_ even when no client connects.
    if (select(0, &set, nullptr, nullptr, &wait) <= 0) continue;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // A client that connects and stays silent cannot hold the server.
    DWORD timeout = 30000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    Serve(s);
  }
}

// One request per connection: the answer says "Connection: close".
void FixtureServer::Serve(SOCKET s) {
  RecordedRequest r;
  if (ReadRequest(s, r)) {
    // Any path that matches neither Douyu pattern counts as the Huya page.
    Endpoint endpoint = Endpoint::kHuyaPage;
    if (r.path.rfind("/Live/Room/info/", 0) == 0) endpoint = Endpoint::kDouyuInfo;
    if (r.path == "/api/nc/stream/roomPlayer") endpoint = Endpoint::kDouyuPlayer;
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the answer goes out, so a client that has its answer is already in
      // Requests(). The answer is copied so that sending happens outside the lock.
      requests_.push_back(r);
      answer = answers_[static_cast<int>(endpoint)];
    }
    if (!answer.empty()) SendAll(s, answer);
  }
  shutdown(s, SD_SEND);
  closesocket(s);
}

// Even an empty body yields a non-empty response with "Content-Length: 0", unlike the empty string
// that makes Serve close without answering.
std::string Response(const std::string& body, const std::string& status, const std::string& contentType) {
  std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return head + body;
}

std::string JsonResponse(const std::string& body) { return Response(body, "200 OK", "application/json"); }

// Binds to a system-chosen port without listening, then frees it and returns its number.
int ClosedPort() {
  EnsureWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  closesocket(s);
  return ntohs(addr.sin_port);
}

}  // namespace quelvo::testing

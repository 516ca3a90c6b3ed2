/*
 * Serves scripted answers on a loopback port and supplies helpers that take requests apart or send
 * them. The constructor binds a port and starts AcceptLoop, which gives each accepted connection a
 * thread running Serve; that reads one request, records it, asks the handler for a Reply, sends it
 * and closes. mutex_ guards the recorded requests and the worker list, but the handler is called
 * without it and may run on several threads at once. Both loops wait in steps of 50 ms so that
 * they notice stop_, which is how the destructor ends them.
 */
#include "tests/support/LoopbackServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quelvo::testing {
namespace {

struct WinsockStart {
  WinsockStart() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
// A static local is initialised once even when several threads arrive together, so callers may
// repeat this freely before using sockets.
void EnsureWinsock() { static WinsockStart start; }

bool SendAll(SOCKET s, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send takes an int length, so a piece is capped at 1 MB; it may also accept less than asked,
    // hence the loop.
    int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
    int n = send(s, bytes.data() + sent, chunk, 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits up to ms for data; true when readable (or closed).
bool Readable(SOCKET s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // 1500 ms becomes 1 s and 500000 microseconds. Winsock ignores select's first argument, and an
  // error of select counts as not readable.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(0, &set, nullptr, nullptr, &tv) > 0;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 could be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The programs the tests start must not hold the server's sockets.
void NotInherited(SOCKET s) { SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0); }

// A socket on 127.0.0.1 bound to a port of the system's choice; answers the port.
int BindLoopback(SOCKET s) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  // Port 0 left the choice to bind, so the number has to be read back from the socket.
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  EnsureWinsock();
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  NotInherited(listener_);
  port_ = BindLoopback(listener_);
  listen(listener_, 64);
  // The thread starts last, when port_ is set and the socket listens, so a client may connect as
  // soon as the constructor returns.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  closesocket(listener_);
  // The acceptor is joined first, since it could otherwise add workers after the list has been
  // taken.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // The workers are joined outside the lock: one that is still recording its request needs
    // mutex_, and joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::Requests() const {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, which the caller can read while workers go on recording.
  return requests_;
}

std::string LoopbackServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? std::string() : requests_.back();
}

void LoopbackServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackServer::AcceptLoop() {
  while (!stop_) {
    if (!Readable(listener_, 50)) continue;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    NotInherited(s);
    // Counted on accept, so a connection that sends no request counts here but leaves no entry in
    // requests_.
    ++connections_;
    std::lock_guard lock(mutex_);
    // Finished threads stay in workers_ until the destructor joins them.
    workers_.emplace_back([this, s] { Serve(s); });
  }
}

void LoopbackServer::Serve(SOCKET s) {
  // One request per connection: read the head, then as much body as it declares.
  std::string got;
  char buffer[65536];
  std::size_t headEnd = std::string::npos;
  std::size_t want = 0;
  while (!stop_) {
    // The 4 is the blank line's "\r\n\r\n": with headEnd 60 and a Content-Length of 5, the request
    // is complete at 69 bytes.
    if (headEnd != std::string::npos && got.size() >= headEnd + 4 + want) break;
    if (!Readable(s, 50)) continue;
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
    // A TLS greeting instead of a request: recorded, and the connection ends.
    if (got[0] == '\x16') {
      std::lock_guard lock(mutex_);
      requests_.push_back(got);
      closesocket(s);
      return;
    }
    // The search covers all bytes so far, so an end of head split over two reads is still found;
    // once found, it isn't searched for again.
    if (headEnd == std::string::npos && (headEnd = got.find("\r\n\r\n")) != std::string::npos) {
      std::string length = HeaderValue(got.substr(0, headEnd + 4), "Content-Length");
      // Without a Content-Length the request is taken to have no body, and a chunked one isn't
      // waited for.
      want = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
    }
  }
  // A request cut off inside its head is dropped unrecorded; one cut off in its body is still
  // recorded and answered.
  if (got.empty() || headEnd == std::string::npos) {
    closesocket(s);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so a test that has its answer will find the request in
    // Requests().
    requests_.push_back(got);
  }
  Reply reply = handler_(got);
  SendAll(s, reply.bytes);
  if (reply.stall) {
    // Silent until the client gives up or the server stops.
    while (!stop_) {
      if (!Readable(s, 50)) continue;
      // What the client sends meanwhile is read and dropped; 0 or an error means that it has gone.
      if (recv(s, buffer, sizeof buffer, 0) <= 0) break;
    }
  }
  shutdown(s, SD_SEND);
  closesocket(s);
}

std::string HttpResponse(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

std::vector<std::string> HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  std::size_t end = request.find("\r\n\r\n");
  std::size_t pos = request.find("\r\n");
  // pos stands on the "\r\n" before the next header line and equals end after the last. In "GET /
  // HTTP/1.1\r\nA: 1\r\nB: 2\r\n\r\n" it goes 14, 20, 26, and 26 is end.
  while (pos != std::string::npos && pos < end) {
    std::size_t next = request.find("\r\n", pos + 2);
    lines.push_back(request.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  return lines;
}

std::string HeaderValue(const std::string& request, const std::string& name) {
  // The colon is part of the comparison, so "Content" doesn't match "Content-Length". The first
  // match wins, and a missing header looks the same as an empty one.
  std::string wanted = Lower(name) + ":";
  for (const std::string& line : HeaderLines(request)) {
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      std::string v = line.substr(wanted.size());
      while (!v.empty() && v.front() == ' ') v.erase(0, 1);
      return v;
    }
  }
  return {};
}

std::string RequestBody(const std::string& request) {
  std::size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// Keeps repeated headers, in order, where HeaderValue stops at the first.
std::vector<std::string> ParsedRequest::Header(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers) {
    if (Lower(n) == Lower(name)) values.push_back(v);
  }
  return values;
}

bool ParseRequest(const std::string& request, ParsedRequest& out) {
  std::string line = RequestLine(request);
  // Splitting at the first and last space keeps a target with spaces whole: "GET /a b HTTP/1.1"
  // gives "/a b". With a single space both positions agree and the parse fails, leaving out
  // untouched.
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  out.method = line.substr(0, sp1);
  out.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out.headers.clear();
  for (const std::string& header : HeaderLines(request)) {
    std::size_t colon = header.find(':');
    // A header line without a colon is skipped and doesn't fail the parse.
    if (colon == std::string::npos) continue;
    std::string value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    out.headers.emplace_back(header.substr(0, colon), value);
  }
  out.body = RequestBody(request);
  return true;
}

// Blocks without a time limit until the peer closes, so the request should lead to a closing
// answer. A failed connect or send gives an empty string.
std::string Exchange(int port, const std::string& bytes) {
  EnsureWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SendAll(s, bytes)) {
    char buffer[65536];
    int n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  closesocket(s);
  return answer;
}

std::string Base64(const std::string& text) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16 | static_cast<unsigned char>(text[i + 1]) << 8 |
                 static_cast<unsigned char>(text[i + 2]);
    // Three bytes give four 6-bit indexes: "Man" is 0x4D616E, split into 19, 22, 5 and 46, or
    // "TWFu".
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // One or two bytes left over are padded with '=': "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i + 1 == text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16 | static_cast<unsigned char>(text[i + 1]) << 8;
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

bool HasBasicCredentials(const std::string& request, const std::string& header, const std::string& user,
                         const std::string& password) {
  // The comparison is exact, including the case of "Basic"; a missing header gives "" and so never
  // matches.
  return HeaderValue(request, header) == "Basic " + Base64(user + ":" + password);
}

int ClosedPort() {
  EnsureWinsock();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Binding without listening finds a free number, which is released again at once; it stays
  // closed as long as no other program takes it.
  int port = BindLoopback(s);
  closesocket(s);
  return port;
}

}  // namespace quelvo::testing

/*
 * Talks to a loopback server over plain blocking sockets. A test connects with ConnectLoopback,
 * sends with SendBytes and reads with ReadAnswer, keeping one pending string per connection so
 * that several answers can follow each other; ExchangeOnce does all of this for a single request.
 */
#include "tests/support/RawHttpClient.h"

#include <cstdlib>

namespace quelvo::testing {

void EnsureWinsockForClients() {
  struct Up {
    Up() {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
    }
    // Winsock counts its startups, so this cleanup at program exit gives back just the one made
    // here.
    ~Up() { WSACleanup(); }
  };
  static Up up;
}

UniqueSocket ConnectLoopback(int port, unsigned timeoutMs) {
  EnsureWinsockForClients();
  UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  // Programs a test starts must not hold its connections.
  SetHandleInformation(reinterpret_cast<HANDLE>(s.get()), HANDLE_FLAG_INHERIT, 0);
  DWORD timeout = timeoutMs;
  // Windows takes this timeout as a DWORD in milliseconds. A read that exceeds it fails, which
  // ends the loops of ReadAnswer.
  setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) s.reset();
  return s;
}

bool SendBytes(SOCKET s, const std::string& bytes) {
  // A send that takes fewer bytes counts as a failure and isn't continued.
  return send(s, bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

std::string RawResponse::Field(const std::string& name) const {
  // The leading "\r\n" ties the match to the start of a line; the 4 added below covers it and the
  // ": ".
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

RawResponse ReadAnswer(SOCKET s, std::string& pending, bool headRequest) {
  RawResponse r;
  char buffer[4096];
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    int n = recv(s, buffer, sizeof buffer, 0);
    // Status stays 0, and an incomplete head remains in pending.
    if (n <= 0) return r;
    pending.append(buffer, static_cast<size_t>(n));
  }
  // Keeps the last field's "\r\n", which Has and Field search for, and drops the blank line.
  r.head = pending.substr(0, end + 2);
  pending.erase(0, end + 4);
  // The status starts after the 9 characters of "HTTP/1.1 ".
  r.status = std::atoi(r.head.c_str() + 9);
  size_t length = headRequest ? 0 : std::strtoul(r.Field("Content-Length").c_str(), nullptr, 10);
  while (pending.size() < length) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
  }
  // Shorter than declared if the peer stopped early; bytes beyond length belong to the next
  // answer.
  r.body = pending.substr(0, length);
  pending.erase(0, length);
  return r;
}

RawResponse ExchangeOnce(int port, const std::string& request, bool headRequest) {
  UniqueSocket s = ConnectLoopback(port);
  std::string pending;
  if (!s || !SendBytes(s.get(), request)) return {};
  return ReadAnswer(s.get(), pending, headRequest);
}

bool PeerClosed(SOCKET s) {
  char c;
  // A waiting byte is consumed and lost to ReadAnswer, so call this after the expected answers
  // have been read.
  return recv(s, &c, 1, 0) <= 0;
}

std::string GetRequest(const std::string& path, const std::string& extra) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

}  // namespace quelvo::testing

/*
 * Relays HTTP requests by giving its LoopbackServer a handler, Forward, that turns an absolute-URI
 * request line into origin form and replays the request through Exchange. The server records a
 * request before calling the handler, so refused requests appear in Log as well. Forward runs on
 * the server's connection threads, possibly several at once, which is why its counter is atomic.
 */
#include "tests/support/ForwardProxy.h"

#include <cstdlib>

namespace quelvo::testing {

// forwarded_ is declared before server_, so it exists before the server's threads can call Forward
// and outlives their joining.
ForwardProxy::ForwardProxy() : server_([this](const std::string& request) { return Forward(request); }) {}

std::string ForwardProxy::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<std::string> ForwardProxy::Log() const {
  std::vector<std::string> lines;
  for (const std::string& request : server_.Requests())
    lines.push_back(!request.empty() && request[0] == '\x16' ? std::string("TLS") : RequestLine(request));
  return lines;
}

Reply ForwardProxy::Forward(const std::string& request) {
  const Reply refused{HttpResponse("502 Bad Gateway", "", "")};
  std::string line = RequestLine(request);
  std::size_t target = line.find(' ');
  if (target == std::string::npos) return refused;
  // Both names of this machine's loopback address; it is never resolved.
  std::size_t portAt = std::string::npos;
  for (const std::string origin : {"http://127.0.0.1:", "http://localhost:"}) {
    if (line.compare(target + 1, origin.size(), origin) == 0) portAt = target + 1 + origin.size();
  }
  if (portAt == std::string::npos) return refused;
  char* end = nullptr;
  long port = std::strtol(line.c_str() + portAt, &end, 10);
  std::size_t pathAt = static_cast<std::size_t>(end - line.c_str());
  // A '/' or space must follow the digits, so "localhost:80@host" is refused; without digits
  // strtol gives 0, refused too.
  if (port <= 0 || port > 65535 || pathAt >= line.size() || (line[pathAt] != '/' && line[pathAt] != ' '))
    return refused;
  // Without a path the rest is " HTTP/1.1", which becomes "/ HTTP/1.1".
  std::string path = line[pathAt] == '/' ? line.substr(pathAt) : "/" + line.substr(pathAt);
  ++forwarded_;
  // Copying from line.size() on keeps the line break, headers and body as received. An empty
  // answer from Exchange closes the client's connection unanswered.
  return {Exchange(static_cast<int>(port), line.substr(0, target + 1) + path + request.substr(line.size()))};
}

}  // namespace quelvo::testing

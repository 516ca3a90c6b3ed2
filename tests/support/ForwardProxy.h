#pragma once
// A forward HTTP proxy of the tests on 127.0.0.1: it logs each absolute-URI request it
// gets ("GET http://localhost:port/path HTTP/1.1"), rewrites it to the origin form and
// passes it on to that port of 127.0.0.1 ("localhost" and "127.0.0.1" alike, never
// resolved), answering what the origin answers. It connects nowhere else: a request for
// another host, a tunnel (CONNECT) or one without an absolute URI is logged and answered
// "502 Bad Gateway".
#include <atomic>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace quelvo::testing {

class ForwardProxy {
 public:
  ForwardProxy();

  int Port() const { return server_.Port(); }
  // "127.0.0.1:port", the form a client names the proxy by.
  std::string Address() const;
  // The request line of every request received, in arrival order (TLS greetings: "TLS").
  std::vector<std::string> Log() const;
  // Every request as received, head and body.
  std::vector<std::string> Requests() const { return server_.Requests(); }
  int Forwarded() const { return forwarded_; }

 private:
  Reply Forward(const std::string& request);

  std::atomic<int> forwarded_{0};
  LoopbackServer server_;
};

}  // namespace quelvo::testing

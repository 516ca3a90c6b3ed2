#pragma once
// A loopback server that misbehaves on purpose, as an attacker would, for the tests of
// net/ and app/ and the benchmarks. 127.0.0.1 only. The misbehaviour is chosen by the
// case name: the last segment of the request path ("/x/endless-body"), or the room_id
// of a Douyu room-player form, so both resolvers reach every case through their room.
//
//   endless-body        200, no length, 64 KB pieces for ever
//   huge-body           200 declaring 256 MB, and sending them
//   drip-body           200 declaring 1000 bytes, then one byte every 300 ms
//   drip-headers        the header block one byte every 300 ms, never ending
//   header-flood-N      N distinct response headers of about 45 bytes (N decimal), a 2-byte body
//   long-header         one 1 MB header line
//   length-overflow     Content-Length: 18446744073709551617 (2^64 + 1)
//   length-doubled      Content-Length: 1 and Content-Length: 5 with a 5-byte body
//   redirect-loop       302 to itself, for ever
//   close-before-status, close-in-status, close-in-headers, close-in-body, silent
//   dirty-douyu         Douyu room live, live_url "\u001b[2J\r\nfile:///C:/Windows/win.ini?http"
//   dirty-huya          Huya page: room name with ESC [31m, address "//h/p.flv\r\nrm -rf /"
//   dirty-name          Douyu room live with a clean url; raw ESC and BEL in the room name and streamer
// Any other name answers 404.
#include <string>

#include "tests/support/LoopbackServer.h"

namespace quelvo::testing {

// The answer to one request as the hostile server gives it.
Reply HostileReply(const std::string& request);

class HostileServer {
 public:
  HostileServer() : server_(&HostileReply) {}
  int Port() const { return server_.Port(); }
  // "http://127.0.0.1:<port>": the root for both resolvers.
  std::string Root() const { return server_.Url(""); }
  // The address of one case.
  std::string Url(const std::string& name) const { return server_.Url("/" + name); }
  int Connections() const { return server_.Connections(); }

 private:
  LoopbackServer server_;
};

}  // namespace quelvo::testing

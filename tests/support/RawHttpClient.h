#pragma once
// A raw HTTP client of the tests on Winsock: connects to 127.0.0.1, sends bytes exactly
// as given (malformed ones too) and reads answers one at a time, so server tests can
// send what no real client library would.
#include <winsock2.h>

#include <string>

#include "net/HttpServer.h"

namespace quelvo::testing {

// Winsock for a test program's lifetime (the server under test starts its own too).
void EnsureWinsockForClients();

// A connection to 127.0.0.1:port whose reads give up after timeoutMs; empty on failure.
UniqueSocket ConnectLoopback(int port, unsigned timeoutMs = 20000);
bool SendBytes(SOCKET s, const std::string& bytes);

struct RawResponse {
  int status = 0;  // 0: nothing came (closed or timed out)
  std::string head;  // status line and fields, each ending "\r\n"
  std::string body;
  bool Has(const std::string& line) const { return head.find("\r\n" + line + "\r\n") != std::string::npos; }
  std::string Field(const std::string& name) const;  // the first field of that exact name, or ""
};

// One answer: the head, then Content-Length bytes of body (none for a HEAD request).
// Bytes after it stay in pending for the next call on the same connection.
RawResponse ReadAnswer(SOCKET s, std::string& pending, bool headRequest = false);
// A new connection, the bytes, one answer.
RawResponse ExchangeOnce(int port, const std::string& request, bool headRequest = false);
// True when the peer has closed (the next read answers 0 or fails).
bool PeerClosed(SOCKET s);
// "GET path HTTP/1.1", a Host field, the extra lines (each ending "\r\n"), a blank line.
std::string GetRequest(const std::string& path, const std::string& extra = "");

}  // namespace quelvo::testing

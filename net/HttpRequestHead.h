#pragma once
// Reading the head of one HTTP/1.x request (request line and header fields) from the
// bytes a server has received so far. Pure and portable: no sockets, no platform calls,
// so it is tested and fuzzed natively.
//
//   HeadReading r = ReadRequestHead(buffer);
//   if (r.status == HeadStatus::kIncomplete) ...read more and call again...
//   if (r.status == HeadStatus::kComplete) ...answer r.head, drop r.consumed bytes...
//   else ...answer HeadStatusCode(r.status) and close...
//
// The views in the answer point into the bytes given; they stay valid while those do.
#include <cstddef>
#include <string_view>
#include <vector>

namespace quelvo {

struct HeadLimits {
  std::size_t requestLine = 8192;  // bytes of the request line, without its line break
  std::size_t headerBlock = 8192;  // bytes of all header lines together, with their line breaks
  std::size_t headerCount = 100;   // header fields
};

enum class HeadStatus {
  kIncomplete,       // no complete head yet, and nothing wrong so far: read more
  kComplete,         // a whole, well-formed head
  kBadRequest,       // 400: a malformed request line or header field
  kUriTooLong,       // 414: the request line is longer than the limit
  kHeadersTooLarge,  // 431: the header lines are over the byte or count limit
  kBadVersion,       // 505: a protocol other than HTTP/1.x
};

struct HeaderField {
  std::string_view name;   // as sent (compare ignoring case)
  std::string_view value;  // without the surrounding spaces and tabs
};

struct RequestHead {
  std::string_view method;  // a token, case-sensitive ("GET")
  std::string_view target;  // as sent: visible ASCII only, no spaces or controls
  // The origin-form pieces of the target: path begins with "/" (absolute-form targets
  // lose their scheme and authority); query is what follows "?", without it.
  std::string_view path;
  std::string_view query;
  int versionMinor = 1;  // HTTP/1.<minor>
  std::vector<HeaderField> fields;
  // Framing and persistence, read from the fields.
  bool hasBody = false;    // a Content-Length other than 0, or any Transfer-Encoding
  bool keepAlive = true;   // 1.1 unless "Connection: close"; 1.0 only with "keep-alive"

  // The value of the first field of that name (ignoring case), or empty.
  std::string_view Field(std::string_view name) const;
};

struct HeadReading {
  HeadStatus status = HeadStatus::kIncomplete;
  std::size_t consumed = 0;  // kComplete: bytes of the head, with its blank line
  RequestHead head;          // filled when kComplete
  const char* why = "";      // failures: a short English reason for logs
};

HeadReading ReadRequestHead(std::string_view bytes, const HeadLimits& limits = {});

// The status code that answers a failed reading (400, 414, 431, 505); 0 for the others.
int HeadStatusCode(HeadStatus status);

// ASCII comparison ignoring case, as header names and schemes are compared.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quelvo

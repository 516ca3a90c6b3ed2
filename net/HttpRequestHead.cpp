#include "net/HttpRequestHead.h"

#include <cstring>

namespace quelvo {
namespace {

// tchar of the field-name and method grammar.
bool IsTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  return true;
}

// Visible ASCII: what a request target may hold ("#" never reaches a server).
bool IsTargetText(std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '#') return false;
  }
  return true;
}

// Field values: anything but control characters other than the tab.
bool IsFieldValue(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

HeadReading Fail(HeadStatus status, const char* why) {
  HeadReading r;
  r.status = status;
  r.why = why;
  return r;
}

// One line from pos: its text without the line break (CRLF or a lone LF), and where the
// next line begins. False when no line break has arrived yet.
bool NextLine(std::string_view bytes, std::size_t pos, std::string_view& line, std::size_t& next) {
  std::size_t nl = bytes.find('\n', pos);
  if (nl == std::string_view::npos) return false;
  line = bytes.substr(pos, nl - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  next = nl + 1;
  return true;
}

// "HTTP/1.1": the minor version, -1 for another major version, -2 when malformed.
int ReadVersion(std::string_view v) {
  if (v.size() != 8 || v.substr(0, 5) != "HTTP/" || v[6] != '.') return -2;
  if (v[5] < '0' || v[5] > '9' || v[7] < '0' || v[7] > '9') return -2;
  return v[5] == '1' ? v[7] - '0' : -1;
}

// Origin form "/p?q", or absolute form "http://authority/p?q", into path and query.
bool SplitTarget(RequestHead& h) {
  std::string_view t = h.target;
  if (t.front() != '/') {
    std::size_t scheme = t.find("://");
    if (scheme == std::string_view::npos ||
        !(EqualsIgnoringCase(t.substr(0, scheme), "http") || EqualsIgnoringCase(t.substr(0, scheme), "https")))
      return false;
    t.remove_prefix(scheme + 3);
    std::size_t slash = t.find_first_of("/?");
    if (slash == 0) return false;  // no authority
    t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    if (t.front() == '?') return false;  // "http://host?q" has no path to answer
  }
  std::size_t q = t.find('?');
  h.path = t.substr(0, q);
  h.query = q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
  return true;
}

bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (EqualsIgnoringCase(TrimSpaces(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Host, framing and persistence, once every field is read.
const char* CheckFields(RequestHead& h) {
  int hosts = 0;
  bool lengthSeen = false, chunked = false;
  std::string_view length;
  for (const HeaderField& f : h.fields) {
    if (EqualsIgnoringCase(f.name, "Host")) {
      ++hosts;
    } else if (EqualsIgnoringCase(f.name, "Content-Length")) {
      if (f.value.empty() || f.value.find_first_not_of("0123456789") != std::string_view::npos)
        return "invalid Content-Length";
      if (lengthSeen && f.value != length) return "conflicting Content-Length";
      lengthSeen = true;
      length = f.value;
    } else if (EqualsIgnoringCase(f.name, "Transfer-Encoding")) {
      chunked = true;
    } else if (EqualsIgnoringCase(f.name, "Connection")) {
      if (HasToken(f.value, "close")) h.keepAlive = false;
      if (h.versionMinor == 0 && HasToken(f.value, "keep-alive")) h.keepAlive = true;
    }
  }
  if (hosts > 1) return "more than one Host";
  if (hosts == 0 && h.versionMinor >= 1) return "HTTP/1.1 without Host";
  if (lengthSeen && chunked) return "both Content-Length and Transfer-Encoding";
  h.hasBody = chunked || (lengthSeen && length.find_first_not_of('0') != std::string_view::npos);
  return nullptr;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view RequestHead::Field(std::string_view name) const {
  for (const HeaderField& f : fields)
    if (EqualsIgnoringCase(f.name, name)) return f.value;
  return {};
}

HeadReading ReadRequestHead(std::string_view bytes, const HeadLimits& limits) {
  // Empty lines before the request line are skipped (a client's stray CRLF after a body);
  // they count against the request-line limit.
  std::size_t pos = 0;
  // The limit is checked byte by byte, so a prefix of the bytes is never refused
  // differently from the whole.
  while (pos < bytes.size() && (bytes[pos] == '\r' || bytes[pos] == '\n')) {
    if (pos + 1 > limits.requestLine) return Fail(HeadStatus::kUriTooLong, "request line too long");
    if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] != '\n') return Fail(HeadStatus::kBadRequest, "stray CR");
    ++pos;
  }

  std::string_view line;
  std::size_t next = 0;
  if (!NextLine(bytes, pos, line, next)) {
    // Allow one byte for the CR of a line break that is still on its way.
    if (bytes.size() > limits.requestLine + 1) return Fail(HeadStatus::kUriTooLong, "request line too long");
    return {};
  }
  if (line.size() + pos > limits.requestLine) return Fail(HeadStatus::kUriTooLong, "request line too long");

  RequestHead head;
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return Fail(HeadStatus::kBadRequest, "malformed request line");
  head.method = line.substr(0, sp1);
  head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(head.method)) return Fail(HeadStatus::kBadRequest, "malformed method");
  if (!IsTargetText(head.target)) return Fail(HeadStatus::kBadRequest, "malformed request target");
  int minor = ReadVersion(version);
  if (minor == -2) return Fail(HeadStatus::kBadRequest, "malformed protocol version");
  if (minor == -1) return Fail(HeadStatus::kBadVersion, "protocol version not supported");
  head.versionMinor = minor;
  // CONNECT's authority form and OPTIONS "*" parse, so that they are answered 405.
  if (!SplitTarget(head) && head.method != "CONNECT" && !(head.method == "OPTIONS" && head.target == "*"))
    return Fail(HeadStatus::kBadRequest, "malformed request target");

  const std::size_t fieldsStart = next;
  for (;;) {
    std::size_t lineStart = next;
    if (!NextLine(bytes, lineStart, line, next)) {
      if (bytes.size() - fieldsStart > limits.headerBlock + 1) return Fail(HeadStatus::kHeadersTooLarge, "header fields too large");
      return {};
    }
    if (line.empty()) break;
    if (next - fieldsStart > limits.headerBlock) return Fail(HeadStatus::kHeadersTooLarge, "header fields too large");
    if (line.front() == ' ' || line.front() == '\t') return Fail(HeadStatus::kBadRequest, "folded header line");
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(HeadStatus::kBadRequest, "header line without colon");
    HeaderField field{line.substr(0, colon), TrimSpaces(line.substr(colon + 1))};
    if (!IsToken(field.name)) return Fail(HeadStatus::kBadRequest, "malformed header name");
    if (!IsFieldValue(field.value)) return Fail(HeadStatus::kBadRequest, "control character in header value");
    if (head.fields.size() >= limits.headerCount) return Fail(HeadStatus::kHeadersTooLarge, "too many header fields");
    head.fields.push_back(field);
  }
  head.keepAlive = head.versionMinor >= 1;
  if (const char* why = CheckFields(head)) return Fail(HeadStatus::kBadRequest, why);

  HeadReading r;
  r.status = HeadStatus::kComplete;
  r.consumed = next;
  r.head = std::move(head);
  return r;
}

int HeadStatusCode(HeadStatus status) {
  switch (status) {
    case HeadStatus::kBadRequest: return 400;
    case HeadStatus::kUriTooLong: return 414;
    case HeadStatus::kHeadersTooLarge: return 431;
    case HeadStatus::kBadVersion: return 505;
    default: return 0;
  }
}

}  // namespace quelvo

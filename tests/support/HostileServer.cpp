/*
 * Picks a canned answer, often a deliberately malformed one, by a case name taken from the
 * request. HostileReply has CaseName extract the name, then walks a chain of comparisons and falls
 * back to a 404. Well-formed answers are built with HttpResponse, which computes the length, while
 * broken ones are written out by hand so that their headers can contradict their bodies. No state
 * is kept between requests, so the server's threads can call it concurrently.
 */
#include "tests/support/HostileServer.h"

#include <cstdlib>
#include <memory>

namespace quelvo::testing {
namespace {

// Stops after a header line, without the blank line, so a user of it adds further headers or the
// closing "\r\n" itself.
const char kHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n";

// The case a request asks for: the room of a room-player form, else the path's last segment.
std::string CaseName(const std::string& request, bool& roomPlayer) {
  ParsedRequest r;
  if (!ParseRequest(request, r)) return {};
  // Without a '?', find gives npos and substr keeps the whole path.
  std::string path = r.path.substr(0, r.path.find('?'));
  // 25 is the length of the suffix compared; the size check keeps the subtraction from wrapping on
  // shorter paths.
  roomPlayer = path.size() >= 25 && path.compare(path.size() - 25, 25, "/api/nc/stream/roomPlayer") == 0;
  if (roomPlayer) {
    std::size_t at = r.body.find("room_id=");
    if (at == std::string::npos) return {};
    at += 8;
    // "a=1&room_id=silent&b=2" gives "silent". When no '&' follows, the count is huge and substr
    // stops at the end of the body.
    return r.body.substr(at, r.body.find('&', at) - at);
  }
  return path.substr(path.rfind('/') + 1);
}

// A tail that sends the same piece count times (count < 0: for ever).
std::function<std::string()> Repeat(std::string piece, long long count) {
  // The count sits behind a shared_ptr because std::function may copy the lambda: copies then draw
  // on one count, and the lambda can change it without being mutable.
  auto left = std::make_shared<long long>(count);
  return [piece = std::move(piece), left]() -> std::string {
    // An empty piece marks the end; a negative count never reaches 0.
    if (*left == 0) return {};
    if (*left > 0) --*left;
    return piece;
  };
}

// Both names are pasted in without JSON escaping, so the control bytes of dirty-name stay raw in
// the body.
std::string DouyuInfoJson(const std::string& name, const std::string& streamer) {
  return "{\"error\":0,\"data\":{\"room_name\":\"" + name + "\",\"nickname\":\"" + streamer +
         "\",\"online_num\":\"7\",\"show_status\":\"1\"},\"code\":0}";
}

}  // namespace

Reply HostileReply(const std::string& request) {
  bool roomPlayer = false;
  const std::string name = CaseName(request, roomPlayer);
  // The two dirty Douyu cases answer the form with a stream address and the plain request with the
  // room's data. Other names in a form fall through to the shared cases below.
  if (roomPlayer) {
    // JSON escapes: the reader decodes them into the control characters themselves.
    if (name == "dirty-douyu")
      return {HttpResponse("200 OK", "", "{\"error\":0,\"data\":{\"live_url\":\"\\u001b[2J\\r\\nfile:///C:/Windows/win.ini?http\"}}")};
    if (name == "dirty-name") return {HttpResponse("200 OK", "", "{\"error\":0,\"data\":{\"live_url\":\"http://x/1.flv\"}}")};
  }
  if (name == "dirty-douyu") return {HttpResponse("200 OK", "", DouyuInfoJson("Room", "Host"))};
  if (name == "dirty-name") return {HttpResponse("200 OK", "", DouyuInfoJson("\x1b[31mRed", "Bell\x07"))};
  if (name == "dirty-huya") {
    return {HttpResponse("200 OK", "Content-Type: text/html\r\n",
                         "<script>var liveRoomName = '\x1b[31mRed'; var videoTitle = 'Host';"
                         " hasvedio: '//h/p.flv\r\nrm -rf /';</script>")};
  }
  if (name == "endless-body") return {std::string(kHead) + "\r\n", false, Repeat(std::string(65536, 'e'), -1)};
  if (name == "huge-body") {
    return {std::string(kHead) + "Content-Length: 268435456\r\n\r\n", false, Repeat(std::string(65536, 'h'), 4096)};
  }
  if (name == "drip-body") return {std::string(kHead) + "Content-Length: 1000\r\n\r\n", false, Repeat("d", 1000), 300};
  if (name == "drip-headers") return {"HTTP/1.1 200 OK\r\nX-Drip: ", false, Repeat("d", -1), 300};
  if (name.rfind("header-flood-", 0) == 0) {
    // 13 is the length of "header-flood-". A suffix that isn't a number gives 0 and so no extra
    // headers.
    long n = std::strtol(name.c_str() + 13, nullptr, 10);
    std::string headers;
    for (long i = 0; i < n; ++i) headers += "X-Flood-" + std::to_string(i) + ": " + std::string(32, 'v') + "\r\n";
    return {HttpResponse("200 OK", headers, "ok")};
  }
  if (name == "long-header") return {HttpResponse("200 OK", "X-Long: " + std::string(1 << 20, 'l') + "\r\n", "ok")};
  if (name == "length-overflow") {
    // The number wraps to 1 in 64-bit arithmetic, and the one-byte body would fit that wrapped
    // length.
    return {std::string(kHead) + "Content-Length: 18446744073709551617\r\n\r\nx"};
  }
  if (name == "length-doubled") {
    // The body fits the second length; a reader that believes the first would leave "ello" over.
    return {std::string(kHead) + "Content-Length: 1\r\nContent-Length: 5\r\n\r\nhello"};
  }
  if (name == "redirect-loop") {
    ParsedRequest r;
    // The result needs no check: CaseName could give this name only after parsing the same
    // request.
    ParseRequest(request, r);
    return {"HTTP/1.1 302 Found\r\nLocation: " + r.path + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
  }
  if (name == "close-before-status") return {};
  if (name == "close-in-status") return {"HTTP/1.1 2"};
  if (name == "close-in-headers") return {"HTTP/1.1 200 OK\r\nContent-Type: te"};
  // Ten of the hundred declared bytes, then the close.
  if (name == "close-in-body") return {std::string(kHead) + "Content-Length: 100\r\n\r\n0123456789"};
  if (name == "silent") return {"", true};
  return {HttpResponse("404 Not Found", "", "no such case")};
}

}  // namespace quelvo::testing

// A chunked body whose connection ends before the last (zero-size) chunk is cut, not
// complete: the engine reports 713 and keeps what arrived, where the platform tells it.
// WinHTTP decodes the chunks itself and shows the engine only the data, so the engine
// learns of a cut only through a failed read; Wine's WinHTTP ends such a body as if it
// were complete (its gap is named in the skip below).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "net/HttpRequest.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using quelvo::testing::LoopbackServer;
using quelvo::testing::Reply;
using quelvo::testing::RequestLine;

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

const std::string kPart(400, 'p');
const std::string kHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";

struct Shape {
  const char* path;
  std::string bytes;  // everything after the head; then the connection closes
  std::string body;   // the data the chunks carry up to that point
};

const Shape kWhole[] = {
    {"/two", "190\r\n" + kPart + "\r\n190\r\n" + kPart + "\r\n0\r\n\r\n", kPart + kPart},
    {"/extension-and-trailer", "190;x=1\r\n" + kPart + "\r\n0\r\nX-Trailer: t\r\n\r\n", kPart},
};
const Shape kCut[] = {
    {"/inside-a-chunk", "3e8\r\n" + kPart, kPart},
    {"/between-chunks", "190\r\n" + kPart + "\r\n", kPart},
    {"/inside-a-size-line", "190\r\n" + kPart + "\r\n1", kPart},
};

Reply Serve(const std::string& request) {
  std::string line = RequestLine(request);
  auto served = [&](const Shape& s) { return line.find(std::string(s.path) + " ") != std::string::npos; };
  for (const Shape& s : kWhole) {
    if (served(s)) return {kHead + s.bytes};
  }
  for (const Shape& s : kCut) {
    if (served(s)) return {kHead + s.bytes};
  }
  return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
}

// Without a deadline and with one (whose requests read in windows of their own).
const std::optional<int> kDeadlines[] = {std::nullopt, 30000};

TEST(HttpChunkedCut, WholeChunkedBodiesAreComplete) {
  LoopbackServer server(&Serve);
  for (std::optional<int> deadline : kDeadlines) {
    for (const Shape& s : kWhole) {
      Text status;
      EXPECT_EQ(HttpRequest(server.Url(s.path), {.timeoutSeconds = 5, .status = &status, .deadlineMs = deadline}),
                s.body)
          << s.path;
      EXPECT_EQ(status, "200 OK") << s.path;
    }
  }
}

TEST(HttpChunkedCut, CutBeforeTheLastChunkFailsWithWhatArrived) {
  LoopbackServer server(&Serve);
  std::string gaps;
  for (std::optional<int> deadline : kDeadlines) {
    for (const Shape& s : kCut) {
      Text status, headers;
      Bytes bytes;
      Text body = HttpRequest(server.Url(s.path), {.responseHeaders = &headers, .timeoutSeconds = 5,
                                                   .status = &status, .responseBytes = &bytes, .deadlineMs = deadline});
      EXPECT_EQ(body, s.body) << s.path;
      EXPECT_EQ(Text(bytes.begin(), bytes.end()), s.body) << s.path;
      EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << s.path;
      if (UnderWine() && status == "200 OK") {
        gaps += std::string(" ") + s.path + (deadline ? " (with a deadline)" : "");
        continue;
      }
      EXPECT_EQ(status, http_failure::kRead) << s.path;
    }
  }
  if (!gaps.empty())
    GTEST_SKIP() << "Wine's WinHTTP reports a chunked body cut before its last chunk as complete (" << gaps
                 << " ); the platform shows the engine no chunk framing to check";
}

}  // namespace
}  // namespace quelvo

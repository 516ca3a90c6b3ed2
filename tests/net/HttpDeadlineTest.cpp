// A request with a deadline runs on an asynchronous session (the platform's thread reads
// the answer while the caller waits up to the deadline); one without stays synchronous. Both must be the same request to the server
// and the same answer to the caller, for every feature the engine offers.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "net/HttpRequest.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using quelvo::testing::HasBasicCredentials;
using quelvo::testing::HttpResponse;
using quelvo::testing::LoopbackServer;
using quelvo::testing::Reply;
using quelvo::testing::RequestBody;
using quelvo::testing::RequestLine;

// One origin for every case; it also serves as a proxy (the request line then carries the
// whole URL). The echo shows what arrived: request line, cookie, body.
Reply Origin(const std::string& request) {
  const std::string line = RequestLine(request);
  auto is = [&](const char* path) { return line.find(std::string(path) + " HTTP/") != std::string::npos; };
  if (is("/redirect")) return {HttpResponse("302 Found", "Location: /echo\r\nSet-Cookie: r=2; path=/\r\n", "moved")};
  if (is("/guarded") && !HasBasicCredentials(request, "Authorization", "user", "pa ss"))
    return {HttpResponse("401 Unauthorized", "WWW-Authenticate: Basic realm=\"q\"\r\n", "who?")};
  if (is("/large")) {
    std::string body(3u << 20, 'L');
    for (std::size_t i = 0; i < body.size(); i += 1000) body[i] = static_cast<char>('a' + i / 1000 % 26);
    return {HttpResponse("200 OK", "", body)};
  }
  if (is("/chunked")) {
    return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
  }
  if (is("/utf8")) {
    return {HttpResponse("200 OK", "Content-Type: text/html\r\n",
                         "<html><meta charset=\"utf-8\"><p>\xE4\xB8\xAD\xE6\x96\x87</p></html>")};
  }
  std::string echo = line + "\n" + quelvo::testing::HeaderValue(request, "Cookie") + "\n" + RequestBody(request);
  return {HttpResponse("200 OK", "Set-Cookie: s=1; path=/\r\nX-Case: echo\r\n", echo)};
}

// Everything a request hands back.
struct Answer {
  HttpFailure failure = HttpFailure::kNone;
  Text body, cookies, newCookies, headers, location, status;
  Bytes bytes;
  std::string received;  // the last request as the server got it
};

Answer Ask(LoopbackServer& server, const std::string& url, HttpRequestOptions o, std::optional<int> deadlineMs,
           std::optional<Text> cookies) {
  Answer a;
  if (cookies) {
    a.cookies = *cookies;
    o.cookies = &a.cookies;
  }
  o.newCookies = &a.newCookies;
  o.responseHeaders = &a.headers;
  o.location = &a.location;
  o.status = &a.status;
  o.responseBytes = &a.bytes;
  o.deadlineMs = deadlineMs;
  HttpResult r = HttpFetch(url, o);
  a.failure = r.failure;
  a.body = r.body;
  a.received = server.LastRequest();
  return a;
}

TEST(HttpDeadline, WaitingOnItsOwnChangesNothingOfTheExchange) {
  LoopbackServer server(&Origin);
  const std::string proxy = "127.0.0.1:" + std::to_string(server.Port());
  struct Case {
    const char* what;
    std::string path;
    HttpRequestOptions options;
    std::optional<Text> cookies;
  } cases[] = {
      {"GET with cookies in and out", "/echo", {}, Text("c=1; d=2")},
      {"POST with a body", "/echo", {.method = kHttpPost, .body = Text("a=1&b=2")}, std::nullopt},
      {"PUT with a large body", "/echo", {.method = kHttpPut, .body = Text(200000, 'p')}, std::nullopt},
      {"HEAD", "/echo", {.method = kHttpHead}, std::nullopt},
      {"redirect followed", "/redirect", {}, Text("")},
      {"redirect forbidden", "/redirect", {.noRedirect = true}, std::nullopt},
      {"basic credentials after a challenge", "/guarded", {.user = "user", .password = "pa ss"}, std::nullopt},
      {"through a proxy", "/echo", {.proxy = proxy}, std::nullopt},
      {"3 MB body", "/large", {}, std::nullopt},
      {"chunked body", "/chunked", {}, std::nullopt},
      {"declared charset decoded", "/utf8", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Through the proxy the URL names a host the proxy alone reaches.
    std::string url = c.options.proxy ? "http://origin.invalid" + c.path : server.Url(c.path);
    Answer plain = Ask(server, url, c.options, std::nullopt, c.cookies);
    Answer bounded = Ask(server, url, c.options, 30000, c.cookies);
    ASSERT_EQ(plain.failure, HttpFailure::kNone) << c.what << ": " << plain.status;
    EXPECT_EQ(bounded.failure, plain.failure) << c.what;
    EXPECT_EQ(bounded.status, plain.status) << c.what;
    EXPECT_EQ(bounded.body, plain.body) << c.what;
    EXPECT_EQ(bounded.bytes, plain.bytes) << c.what;
    EXPECT_EQ(bounded.headers, plain.headers) << c.what;
    EXPECT_EQ(bounded.cookies, plain.cookies) << c.what;
    EXPECT_EQ(bounded.newCookies, plain.newCookies) << c.what;
    EXPECT_EQ(bounded.location, plain.location) << c.what;
    EXPECT_EQ(bounded.received, plain.received) << c.what;
  }
  // The cases reach what they name (the comparison alone would pass two equal faults).
  Answer post = Ask(server, server.Url("/echo"), {.method = kHttpPost, .body = Text("a=1&b=2")}, 30000, std::nullopt);
  EXPECT_EQ(post.body, "POST /echo HTTP/1.1\n\na=1&b=2");
  Answer put = Ask(server, server.Url("/echo"), {.method = kHttpPut, .body = Text(200000, 'p')}, 30000, std::nullopt);
  EXPECT_EQ(put.body.size(), std::string("PUT /echo HTTP/1.1\n\n").size() + 200000);
  Answer redirected = Ask(server, server.Url("/redirect"), {}, 30000, Text(""));
  EXPECT_EQ(redirected.body.rfind("GET /echo HTTP/1.1\n", 0), 0u);
  Answer kept = Ask(server, server.Url("/redirect"), {.noRedirect = true}, 30000, std::nullopt);
  EXPECT_EQ(kept.status, "302 Found");
  EXPECT_EQ(kept.location, "/echo");
  Answer guarded = Ask(server, server.Url("/guarded"), {.user = "user", .password = "pa ss"}, 30000, std::nullopt);
  EXPECT_EQ(guarded.status, "200 OK");
  Answer proxied = Ask(server, "http://origin.invalid/echo", {.proxy = proxy}, 30000, std::nullopt);
  // The proxy is asked for the whole URL.
  EXPECT_EQ(proxied.body.rfind("GET http://origin.invalid", 0), 0u) << proxied.body;
  EXPECT_NE(proxied.body.find("/echo HTTP/1.1\n"), Text::npos) << proxied.body;
  Answer large = Ask(server, server.Url("/large"), {}, 30000, std::nullopt);
  EXPECT_EQ(large.body.size(), 3u << 20);
  Answer chunked = Ask(server, server.Url("/chunked"), {}, 30000, std::nullopt);
  EXPECT_EQ(chunked.body, "hello world");
  Answer decoded = Ask(server, server.Url("/utf8"), {}, 30000, std::nullopt);
  EXPECT_NE(decoded.body.find("\xD6\xD0\xCE\xC4"), Text::npos);  // 中文 in GBK
}

// The deadline still bounds a request whose server answers slowly but steadily, and a
// deadline that has passed before the answer is complete fails the request with 716.
TEST(HttpDeadline, ASlowAnswerPastTheDeadlineFails) {
  LoopbackServer server([](const std::string&) {
    auto left = std::make_shared<int>(40);
    return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n",
                 false,
                 [left] { return (*left)-- > 0 ? std::string("x") : std::string(); },
                 50};
  });
  Text status;
  const ULONGLONG start = GetTickCount64();
  HttpResult r = HttpFetch(server.Url("/"), {.status = &status, .deadlineMs = 500});
  EXPECT_EQ(r.failure, HttpFailure::kDeadline);
  EXPECT_EQ(status, "716 请求超时!");
  EXPECT_EQ(r.body, "");
  EXPECT_LT(GetTickCount64() - start, 500u + 10000u);
  // With time enough the same answer arrives whole.
  r = HttpFetch(server.Url("/"), {.status = &status, .deadlineMs = 30000});
  EXPECT_EQ(r.failure, HttpFailure::kNone);
  EXPECT_EQ(r.body, std::string(40, 'x'));
}

}  // namespace
}  // namespace quelvo

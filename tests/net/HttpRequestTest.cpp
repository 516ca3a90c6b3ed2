#include "net/HttpRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "tests/net/WinHttpFault.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using quelvo::testing::HasBasicCredentials;
using quelvo::testing::HeaderLines;
using quelvo::testing::HeaderValue;
using quelvo::testing::HttpResponse;
using quelvo::testing::LoopbackServer;
using quelvo::testing::Reply;
using quelvo::testing::RequestBody;
using quelvo::testing::RequestLine;

// Wine's ntdll.dll exports wine_get_version and Windows' own does not, so finding the export tells
// the two apart. ntdll is mapped into every process, which is why a module handle is enough and
// nothing has to be loaded.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Callers pass extra header lines with their own \r\n, for example "Set-Cookie: a=1\r\n", and none
// when the argument is omitted.
Reply Ok(const std::string& body, const std::string& headers = "") { return {HttpResponse("200 OK", headers, body)}; }

// The received header lines whose name is one of ours (WinHTTP adds Host and others).
std::vector<std::string> OurLines(const std::string& request) {
  // Matched as lower-case prefixes. The colon keeps "accept:" from also matching
  // "Accept-Encoding:", while "x-" has none and so takes in the whole family of X- headers.
  static const char* names[] = {"user-agent:", "accept:", "accept-encoding:", "accept-language:",
                                "content-type:", "cache-control:", "cookie:", "x-"};
  std::vector<std::string> r;
  for (const std::string& line : HeaderLines(request)) {
    std::string lower = line;
    // tolower is undefined for negative values, and a char above 0x7F can be negative, hence the
    // detour through unsigned char.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char* n : names) {
      // rfind with start position 0 can match at the very beginning only, so this is a prefix test
      // that doesn't search the rest of the line.
      if (lower.rfind(n, 0) == 0) {
        // The line is stored as received, not lowered, so that tests can check the exact spelling
        // and order the server saw.
        r.push_back(line);
        break;
      }
    }
  }
  return r;
}

// Callers include the colon in the prefix, so "Accept:" does not count "Accept-Language:" lines.
int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    // The size test has to come first: the comparison reads prefix.size() bytes from the line,
    // which a shorter line doesn't have. The invariant locale keeps the result independent of the
    // user's language settings.
    return l.size() >= prefix.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, l.data(),
                                                       static_cast<int>(prefix.size()), prefix.data(),
                                                       static_cast<int>(prefix.size())) == CSTR_EQUAL;
  }));
}

TEST(HttpRequest, SendsTheDefaultHeadersInOrder) {
  LoopbackServer server([](const std::string&) { return Ok("hello"); });
  // The location starts out as "old" so that the check below can tell an output that was cleared
  // from one that was never written.
  Text status, headers, location = "old";
  Bytes bytes;
  Text body = HttpRequest(server.Url("/path/a?q=1&r=2"),
                          {.responseHeaders = &headers, .location = &location, .status = &status, .responseBytes = &bytes});
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(bytes, Bytes({'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(location, "");  // no Location in this response
  // The header text starts with the status line, not with the first header field.
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
  std::string got = server.LastRequest();
  EXPECT_EQ(RequestLine(got), "GET /path/a?q=1&r=2 HTTP/1.1");
  // ElementsAre fixes the order and the number of lines as well as their text, so an added,
  // dropped or moved default header fails here.
  EXPECT_THAT(OurLines(got),
              ElementsAre("User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
                          "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: gbk, GB2312",
                          "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded",
                          "Cache-Control: no-cache"));
  EXPECT_EQ(HeaderValue(got, "Host"), "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(RequestBody(got), "");
}

TEST(HttpRequest, CallerHeadersAgainstTheDefaults) {
  LoopbackServer server([](const std::string&) { return Ok("x"); });
  // One row is a call plus the one header name to look at afterwards. A null cookies pointer
  // leaves the cookie argument out, which differs from pointing at an empty string, though both
  // must send no Cookie line.
  struct Case {
    std::optional<Text> headers;
    Text* cookies;
    const char* prefix;
    int count;                  // lines with that name the server received
    const char* value;          // the value of the first of them
  };
  Text cookies = "a=1; b=2", empty;
  Case cases[] = {
      {"user-agent: X", nullptr, "User-Agent:", 1, "X"},
      // The test wants the space, so the default is added as well and WinHTTP keeps the last.
      {"User-Agent:NoSpace", nullptr, "User-Agent:", 1,
       "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
      {"accept: a/b", nullptr, "Accept:", 1, "a/b"},
      {"Accept-Language: en", nullptr, "Accept-Language:", 1, "en"},
      {"Cache-Control: max-age=0", nullptr, "Cache-Control:", 1, "max-age=0"},
      {"Content-Type: text/plain", nullptr, "Content-Type:", 1, "text/plain"},
      {std::nullopt, &cookies, "Cookie:", 1, "a=1; b=2"},
      {"Cookie: c=3", &cookies, "Cookie:", 1, "c=3"},
      {std::nullopt, &empty, "Cookie:", 0, ""},
      {std::nullopt, nullptr, "Cookie:", 0, ""},
      {"X-One: 1\r\nX-Two: 2", nullptr, "X-Two:", 1, "2"},
      {"X-Ends: 1\r\n", nullptr, "X-Ends:", 1, "1"},
  };
  for (const Case& c : cases) {
    // The cookie string is an in/out argument and two rows share the same variable, so its value
    // is saved here and put back at the end of the round. Otherwise a change made in one row would
    // leak into the next.
    Text before = c.cookies ? *c.cookies : Text();
    Text status;
    EXPECT_EQ(HttpRequest(server.Url(), {.cookies = c.cookies, .headers = c.headers, .status = &status}), "x");
    EXPECT_EQ(status, "200 OK");
    std::string got = server.LastRequest();
    auto lines = OurLines(got);
    std::string what = c.headers.value_or("(none)");
    EXPECT_EQ(Count(lines, c.prefix), c.count) << what << "\n" << got;
    if (c.count) {
      // HeaderValue wants the bare name, so the colon is cut off: "User-Agent:" has 11 characters
      // and the first 10 are passed on.
      EXPECT_EQ(HeaderValue(got, std::string(c.prefix).substr(0, strlen(c.prefix) - 1)), c.value) << what;
    }
    // The default User-Agent, Accept and Cache-Control stay in all other cases.
    EXPECT_EQ(Count(lines, "Accept-Encoding:"), 1);
    if (c.cookies) *c.cookies = before;
  }
}

TEST(HttpRequest, CallersContentTypeInAnySpellingReplacesTheDefault) {
  LoopbackServer server([](const std::string&) { return Ok("x"); });
  struct Case {
    std::optional<int> method;
    const char* headers;
  };
  const Case cases[] = {
      {std::nullopt, "content-type: application/json"},
      {std::nullopt, "Content-type: application/json"},
      {kHttpPost, "content-type: application/json"},
      {kHttpPost, "CONTENT-Type: application/json"},
      {kHttpPost, "X-Before: 1\r\ncontent-TYPE: application/json\r\nX-After: 2"},
  };
  for (const Case& c : cases) {
    Text status;
    std::optional<Text> body;
    if (c.method) body = Text("{}");
    EXPECT_EQ(HttpRequest(server.Url(), {.method = c.method, .body = body, .headers = Text(c.headers),
                                         .status = &status}),
              "x");
    std::string got = server.LastRequest();
    EXPECT_EQ(Count(HeaderLines(got), "Content-Type:"), 1) << c.headers << "\n" << got;
    EXPECT_EQ(HeaderValue(got, "Content-Type"), "application/json") << c.headers << "\n" << got;
    EXPECT_EQ(RequestLine(got), c.method ? "POST / HTTP/1.1" : "GET / HTTP/1.1");
  }
}

TEST(HttpRequest, Methods) {
  LoopbackServer server([](const std::string&) { return Ok("body"); });
  // Method numbers 1, 2 and 3 give POST, HEAD and PUT. An omitted number, 0, and the out-of-range
  // values 7 and -1 give GET. A body is sent even with GET when one is given, as the last row
  // shows.
  struct Case {
    std::optional<int> method;
    std::optional<Text> body;
    const char* line;
    const char* sent;
    const char* answer;
  } cases[] = {
      {std::nullopt, std::nullopt, "GET / HTTP/1.1", "", "body"},
      {0, std::nullopt, "GET / HTTP/1.1", "", "body"},
      {1, Text("room_id=1&did=ab"), "POST / HTTP/1.1", "room_id=1&did=ab", "body"},
      {2, std::nullopt, "HEAD / HTTP/1.1", "", ""},
      {3, Text("房间"), "PUT / HTTP/1.1", "房间", "body"},
      {7, std::nullopt, "GET / HTTP/1.1", "", "body"},
      {-1, std::nullopt, "GET / HTTP/1.1", "", "body"},
      {1, Text(""), "POST / HTTP/1.1", "", "body"},
      {0, Text("q=1"), "GET / HTTP/1.1", "q=1", "body"},
  };
  for (const Case& c : cases) {
    Text status;
    // For HEAD the expected text is empty although the handler produces "body" for it too, since
    // an HTTP answer to HEAD carries no content.
    EXPECT_EQ(HttpRequest(server.Url(), {.method = c.method, .body = c.body, .status = &status}), c.answer)
        << c.line;
    EXPECT_EQ(status, "200 OK");
    std::string got = server.LastRequest();
    EXPECT_EQ(RequestLine(got), c.line);
    EXPECT_EQ(RequestBody(got), c.sent) << c.line;
    std::string length = HeaderValue(got, "Content-Length");
    // Content-Length is compared just for rows that send something, so the test leaves open what
    // an empty body puts in that header.
    if (*c.sent) {
      // The length counts bytes, not characters: a two-character Chinese body counts four when its
      // literal is encoded as GBK.
      EXPECT_EQ(length, std::to_string(strlen(c.sent)));
    }
  }
}

TEST(HttpRequest, UrlWithoutPathAsksForTheRoot) {
  LoopbackServer server([](const std::string&) { return Ok("root"); });
  // Built by hand, with nothing after the port, because the point is a URL that lacks even the
  // final slash.
  std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(HttpRequest(base), "root");
  EXPECT_EQ(RequestLine(server.LastRequest()), "GET / HTTP/1.1");
}

TEST(HttpRequest, CookiesFromTheResponse) {
  // The handler picks its cookies by path. For /two it spells the header name in three ways, so a
  // lookup that respected case would lose some of them.
  LoopbackServer server([](const std::string& request) {
    std::string path = RequestLine(request);
    if (path.find("/none") != std::string::npos) return Ok("n");
    if (path.find("/one") != std::string::npos) return Ok("1", "Set-Cookie: a=1; path=/\r\n");
    return Ok("2", "Set-Cookie: a=2; path=/\r\nset-cookie: b=2; HttpOnly\r\nSET-COOKIE: c=3\r\n");
  });
  // newCookies is what this response set, joined with "; ". merged is the caller's own string
  // after the call, written with ";" and no space. In the last row "a=1; z=9" meets a=2, b=2 and
  // c=3: a is replaced in its place, z stays, b and c are appended, giving "a=2;z=9;b=2;c=3;".
  struct Case {
    const char* path;
    std::optional<Text> cookies;  // given or omitted
    const char* newCookies;
    const char* merged;
  } cases[] = {
      {"/none", std::nullopt, "", ""},
      {"/one", std::nullopt, "a=1", ""},
      {"/two", std::nullopt, "a=2; b=2; c=3", ""},
      {"/none", Text("x=1; y=2"), "", "x=1;y=2"},
      {"/one", Text(""), "a=1", "a=1;"},
      {"/two", Text("a=1; z=9"), "a=2; b=2; c=3", "a=2;z=9;b=2;c=3;"},
  };
  for (const Case& c : cases) {
    // Rows without cookies pass a null pointer below, and the marker text then proves that the
    // local string was not touched.
    Text cookies = c.cookies.value_or("untouched");
    // The old value must vanish even when the response sets no cookie, as in the /none rows.
    Text newCookies = "old", headers;
    HttpRequest(server.Url(c.path), {.cookies = c.cookies ? &cookies : nullptr, .newCookies = &newCookies,
                                     .responseHeaders = &headers});
    EXPECT_EQ(newCookies, c.newCookies) << c.path;
    EXPECT_EQ(cookies, c.cookies ? Text(c.merged) : Text("untouched")) << c.path;
    EXPECT_THAT(headers, Not(HasSubstr("set-cookie"))) << headers;
    EXPECT_THAT(headers, Not(HasSubstr("SET-COOKIE")));
  }
  // The cookie the caller keeps goes back to the server.
  Text jar;
  // The jar starts empty and is filled by the first call. The second response sets nothing, so the
  // Cookie header it was sent must come from what the first call stored.
  HttpRequest(server.Url("/two"), {.cookies = &jar});
  HttpRequest(server.Url("/none"), {.cookies = &jar});
  EXPECT_EQ(HeaderValue(server.LastRequest(), "Cookie"), "a=2;b=2;c=3;");
}

TEST(HttpRequest, LocationAndRedirects) {
  // /from leads to /to, which falls through to the final 200 reply, and /loop points back at
  // itself. The first redirect spells its header "location:" in lower case, so reading it must not
  // depend on case.
  LoopbackServer server([](const std::string& request) -> Reply {
    std::string line = RequestLine(request);
    if (line.find("/from") != std::string::npos)
      return {HttpResponse("302 Found", "location: /to\r\n", "moved")};
    if (line.find("/loop") != std::string::npos)
      return {HttpResponse("302 Found", "Location: /loop\r\n", "again")};
    return Ok("arrived");
  });
  Text status, location;
  EXPECT_EQ(HttpRequest(server.Url("/from"), {.location = &location, .status = &status}), "arrived");
  EXPECT_EQ(status, "200 OK");
  // Once the redirect has been followed, the outputs describe the final response, which has no
  // Location, so the string is empty and not "/to".
  EXPECT_EQ(location, "");
  EXPECT_EQ(RequestLine(server.LastRequest()), "GET /to HTTP/1.1");

  // With noRedirect the 302 is itself the result: its body, its status and its Location value come
  // back unresolved, exactly as the server wrote them.
  EXPECT_EQ(HttpRequest(server.Url("/from"), {.noRedirect = true, .location = &location, .status = &status}),
            "moved");
  EXPECT_EQ(status, "302 Found");
  EXPECT_EQ(location, "/to");

  // A redirect loop ends: the platform gives up after its limit.
  std::size_t before = server.Requests().size();
  Text body = HttpRequest(server.Url("/loop"), {.location = &location, .status = &status});
  // The server's list of requests grows over the whole test, so the difference counts just those
  // caused by the loop. Two or more show that redirects were followed, and the upper bound shows
  // that they stopped.
  std::size_t asked = server.Requests().size() - before;
  EXPECT_GE(asked, 2u);
  EXPECT_LE(asked, 20u);
  // The platform may hand over the last 302 or report an error at its limit. Both are accepted,
  // but a success status is not.
  EXPECT_TRUE(status == "302 Found" || status == http_failure::kNoResponse) << status;
}

TEST(HttpRequest, BodiesAreKeptWhole) {
  // 8 << 20 is 8,388,608 bytes, large enough that the body has to be put together from many reads.
  std::string big(8 << 20, '\0');
  // The repeating alphabet makes order visible. If a 4096-byte block were lost, the text after it
  // would be off by 14 letters (4096 mod 26), where a body of one repeated character would show
  // the wrong length at most.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The explicit length 5 is needed because construction from the bare literal would stop at the
  // embedded zero.
  std::string zero("ab\0cd", 5);
  LoopbackServer server([&](const std::string& request) {
    return RequestLine(request).find("/big") != std::string::npos ? Ok(big) : Ok(zero);
  });
  Bytes bytes;
  Text body = HttpRequest(server.Url("/big"), {.responseBytes = &bytes});
  EXPECT_EQ(body.size(), big.size());
  // EXPECT_TRUE on the comparison instead of EXPECT_EQ, so a mismatch does not print two 8 MB
  // strings.
  EXPECT_TRUE(body == big);
  EXPECT_EQ(bytes.size(), big.size());
  // A zero byte ends the text; the raw bytes keep everything.
  body = HttpRequest(server.Url("/zero"), {.responseBytes = &bytes});
  EXPECT_EQ(body, "ab");
  EXPECT_EQ(bytes, Bytes({'a', 'b', 0, 'c', 'd'}));
}

TEST(HttpRequest, DeclaredCharsets) {
  // 房间 in UTF-8 and in GBK.
  const std::string utf8 = "\xE6\x88\xBF\xE9\x97\xB4";
  // A plain literal takes its bytes from the compiler's execution character set, so the
  // expectations hold when this source is built with GBK as that set.
  const std::string gbk = "房间";
  // Pushes the meta tag to offset 1100, past the first 1024 bytes, so its declaration has to be
  // ignored and the UTF-8 bytes come back unconverted.
  std::string filler(1100, ' ');
  struct Case {
    std::string page;
    std::string expected;
  } cases[] = {
      {"<head><meta charset=\"utf-8\"></head>" + utf8, "<head><meta charset=\"utf-8\"></head>" + gbk},
      {"<META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=UTF-8'>" + utf8,
       "<META HTTP-EQUIV=Content-Type CONTENT='text/html; charset=UTF-8'>" + gbk},
      {"<meta charset=gbk>" + gbk, "<meta charset=gbk>" + gbk},
      {"<meta charset=gb2312>" + utf8, "<meta charset=gb2312>" + utf8},  // byte for byte
      {"<meta charset=GBK>" + gbk, "<meta charset=GBK>" + gbk},          // decoded, to the same text
      {"no declaration " + utf8, "no declaration " + utf8},
      {"<meta charset=x-unknown-9>" + utf8, "<meta charset=x-unknown-9>" + utf8},  // kept as it came
      {filler + "<meta charset=utf-8>" + utf8, filler + "<meta charset=utf-8>" + utf8},  // beyond 1024 bytes
      {"<meta charset=big5>\xA9\xD0", "<meta charset=big5>房"},
  };
  // A fresh server per row lets the handler serve that row's page whatever the path. The
  // Content-Type header it sends names no charset, so the page's own declaration is the one source
  // for decoding.
  for (const Case& c : cases) {
    LoopbackServer server([&](const std::string&) { return Ok(c.page, "Content-Type: text/html\r\n"); });
    Bytes bytes;
    EXPECT_EQ(HttpRequest(server.Url(), {.responseBytes = &bytes}), c.expected) << c.page.substr(0, 60);
    // Decoding applies to the returned text alone. The raw bytes must equal the page as sent, also
    // in rows where the text was converted.
    EXPECT_EQ(bytes, Bytes(c.page.begin(), c.page.end()));
  }
}

// An origin that wants basic credentials user / "pa ss".
Reply GuardedOrigin(const std::string& request) {
  // The password holds a space, so credentials that were trimmed or split at blanks on their way
  // out would not match.
  if (!HasBasicCredentials(request, "Authorization", "user", "pa ss"))
    return {HttpResponse("401 Unauthorized", "WWW-Authenticate: Basic realm=\"q\"\r\n", "who?")};
  return Ok("welcome");
}

TEST(HttpRequest, BasicAuthenticationAtTheServer) {
  LoopbackServer origin(&GuardedOrigin);
  Text status;
  // The body "welcome" is reachable just through the credential check in GuardedOrigin, so
  // receiving it proves that user name and password arrived intact.
  EXPECT_EQ(HttpRequest(origin.Url("/"), {.user = "user", .password = "pa ss", .status = &status}), "welcome");
  EXPECT_EQ(status, "200 OK");
  // Only one half of the pair sends nothing.
  EXPECT_EQ(HttpRequest(origin.Url("/"), {.user = "user", .password = "", .status = &status}), "who?");
  EXPECT_EQ(status, "401 Unauthorized");
  // The status alone could also mean that wrong credentials were sent. The missing header shows
  // that none were.
  EXPECT_EQ(HeaderValue(origin.LastRequest(), "Authorization"), "");

}

TEST(HttpRequest, ForwardingProxyWithCredentials) {
  LoopbackServer origin(&GuardedOrigin);
  Text status;
  // A forwarding proxy that wants its own credentials.
  LoopbackServer proxy([&](const std::string& request) -> Reply {
    if (!HasBasicCredentials(request, "Proxy-Authorization", "pu", "pp"))
      return {HttpResponse("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"p\"\r\n", "")};
    std::string line = RequestLine(request);
    std::string prefix = "GET http://localhost:" + std::to_string(origin.Port());
    if (line.rfind(prefix, 0) != 0) return {HttpResponse("403 Forbidden", "", "")};
    std::string forwarded = "GET " + line.substr(prefix.size()) + request.substr(request.find("\r\n"));
    return {quelvo::testing::Exchange(origin.Port(), forwarded)};
  });
  std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
  // Named apart from the proxy's host: WinHTTP names the origin in the request line only
  // when the two hosts differ.
  std::string via = "http://localhost:" + std::to_string(origin.Port()) + "/via";
  EXPECT_EQ(HttpRequest(via, {.user = "user", .password = "pa ss", .proxy = proxyAddress, .proxyUser = "pu",
                              .proxyPassword = "pp", .status = &status}),
            "welcome");
  EXPECT_EQ(status, "200 OK");
  EXPECT_EQ(RequestLine(proxy.LastRequest()), "GET " + via + " HTTP/1.1");
  EXPECT_EQ(RequestLine(origin.LastRequest()), "GET /via HTTP/1.1");

  HttpRequest(via, {.proxy = proxyAddress, .status = &status});
  EXPECT_EQ(status, "407 Proxy Authentication Required");
}

TEST(HttpRequest, ProxyServesOnlyItsScheme) {
  LoopbackServer proxy([](const std::string& request) -> Reply {
    // No tunnel: the answer ends the connection.
    if (RequestLine(request).rfind("CONNECT ", 0) == 0) return {"HTTP/1.1 200 Connection established\r\n\r\n"};
    return Ok("proxied");
  });
  std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
  // https: the proxy is named as given; it is asked for a tunnel (Wine skips the CONNECT
  // and greets the proxy with TLS straight away).
  Text status;
  EXPECT_EQ(HttpRequest("https://127.0.0.1:1/x", {.proxy = address, .timeoutSeconds = 3, .status = &status}), "");
  std::string got = proxy.LastRequest();
  if (UnderWine()) {
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], '\x16');
  } else {
    EXPECT_EQ(RequestLine(got), "CONNECT 127.0.0.1:1 HTTP/1.1");
  }
  EXPECT_THAT(status, ::testing::StartsWith("71"));
  // http: the proxy is named for http only ("http=host:port") and serves the request.
  Text body = HttpRequest("http://localhost:1/x", {.proxy = address, .status = &status});
  EXPECT_EQ(body, "proxied");
  EXPECT_EQ(RequestLine(proxy.LastRequest()), "GET http://localhost:1/x HTTP/1.1");
}

TEST(HttpRequest, FailureTexts) {
  // A port on which nothing listens. WinHTTP does not contact the host until the request is sent,
  // so the refusal shows up as a send failure and not as a connection failure.
  int freePort = quelvo::testing::ClosedPort();

  struct Case {
    std::string url;
    const char* status;
  } cases[] = {
      {"", http_failure::kBadUrl},
      {"not a url", http_failure::kBadUrl},
      {"ftp://127.0.0.1/x", http_failure::kBadUrl},
      {"http://", http_failure::kBadUrl},
      {"http://127.0.0.1:" + std::to_string(freePort) + "/", http_failure::kSend},
  };
  for (const Case& c : cases) {
    // Marker values show that a call failing before any response leaves these outputs alone. That
    // differs from a successful call, which clears a location the response doesn't have.
    Text status, newCookies = "keep", headers = "keep", location = "keep";
    Bytes bytes = {1};
    EXPECT_EQ(HttpRequest(c.url, {.newCookies = &newCookies, .responseHeaders = &headers, .location = &location,
                                  .status = &status, .responseBytes = &bytes}),
              "")
        << c.url;
    EXPECT_EQ(status, c.status) << c.url;
    EXPECT_EQ(newCookies, "keep");
    EXPECT_EQ(headers, "keep");
    EXPECT_EQ(location, "keep");
    EXPECT_EQ(bytes, Bytes{1});
  }
  // These three texts belong to failures that the table above does not provoke, so their constants
  // are compared directly.
  EXPECT_STREQ(http_failure::kNoWinHttp, "700 当前系统不支持WinHttp服务!");
  EXPECT_STREQ(http_failure::kCredentials, "707 设置代理凭证失败!");
  EXPECT_STREQ(http_failure::kRead, "713 读取数据失败!");
}

TEST(HttpFailure, DescribeNamesEveryCodeWithItsText) {
  struct Case {
    HttpFailure failure;
    const char* text;
  } cases[] = {
      {HttpFailure::kNone, ""},
      {HttpFailure::kNoWinHttp, "700 当前系统不支持WinHttp服务!"},
      {HttpFailure::kBadUrl, "701 解析URL地址失败!"},
      {HttpFailure::kNoSession, "702 创建WinHttp会话失败!"},
      {HttpFailure::kNoConnection, "703 创建WinHttp连接失败!"},
      {HttpFailure::kNoRequest, "704 创建WinHttp请求失败!"},
      {HttpFailure::kTimeouts, "705 设置超时时间失败!"},
      {HttpFailure::kCredentials, "707 设置代理凭证失败!"},
      {HttpFailure::kCookieOption, "708 禁止自动设置Cookies失败!"},
      {HttpFailure::kRedirectOption, "709 重定向设置失败!"},
      {HttpFailure::kHeaders, "710 设置协议头失败!"},
      {HttpFailure::kSend, "711 发送请求失败!"},
      {HttpFailure::kNoResponse, "712 服务器未响应!"},
      {HttpFailure::kRead, "713 读取数据失败!"},
      {HttpFailure::kRedirectRefused, "718 重定向到非HTTP(S)地址被拒绝!"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Describe(c.failure), c.text) << static_cast<int>(c.failure);
    // The number in front of the text is the code.
    if (c.failure != HttpFailure::kNone) {
      EXPECT_EQ(atoi(c.text), static_cast<int>(c.failure));
    }
  }
}

TEST(HttpFetch, AnswersTheFailureBesideTheBody) {
  // /cut announces 900 bytes but delivers these 300 and closes, so 600 are missing when the read
  // ends.
  std::string part(300, 'p');
  LoopbackServer server([&](const std::string& request) -> Reply {
    if (RequestLine(request).find("/cut") != std::string::npos)
      return {"HTTP/1.1 200 OK\r\nContent-Length: 900\r\nConnection: close\r\n\r\n" + part};
    return Ok("fine");
  });
  Text status;
  // HttpFetch reports the outcome in its result and still fills the same optional outputs as
  // HttpRequest. The result converts to true on success, and its Describe is then empty.
  HttpResult ok = HttpFetch(server.Url("/"), {.status = &status});
  EXPECT_TRUE(ok);
  EXPECT_EQ(ok.body, "fine");
  EXPECT_STREQ(ok.Describe(), "");
  EXPECT_EQ(status, "200 OK");

  HttpResult cut = HttpFetch(server.Url("/cut"), {.timeoutSeconds = 2, .status = &status});
  EXPECT_FALSE(cut);
  EXPECT_EQ(cut.failure, HttpFailure::kRead);
  EXPECT_EQ(cut.body, part);  // what arrived is kept
  // The "200 OK" that did arrive is replaced by the failure text, so status and result never
  // disagree about a cut body.
  EXPECT_EQ(status, cut.Describe());

  HttpResult bad = HttpFetch("not a url", {.status = &status});
  EXPECT_EQ(bad.failure, HttpFailure::kBadUrl);
  EXPECT_EQ(bad.body, "");
  EXPECT_EQ(status, http_failure::kBadUrl);
}

TEST(HttpRequest, SilentServerFailsWithinTheTimeOut) {
  // An empty reply with the flag set stands for a server that takes the request and then neither
  // answers nor closes, so the time-out alone can end the call.
  LoopbackServer server([](const std::string&) { return Reply{"", true}; });
  Text status;
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(HttpRequest(server.Url(), {.timeoutSeconds = 2, .status = &status}), "");
  ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_EQ(status, http_failure::kNoResponse);
  // A limit of 2 seconds with 1 second of slack. A time-out applied twice in a row, for instance
  // by a retry, would take 4 seconds and fail.
  EXPECT_LT(elapsed, 3000u);
}

TEST(HttpRequest, CutBodyKeepsWhatArrived) {
  std::string part(400, 'p');
  LoopbackServer server([&](const std::string& request) -> Reply {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n";
    std::string line = RequestLine(request);
    // The flag keeps the connection open after the 400 bytes, so this path ends by time-out where
    // the plain reply at the bottom ends by the close.
    if (line.find("/stall") != std::string::npos) return {head + part, true};
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // 3e8 is hexadecimal for 1000, so the chunk promises 1000 bytes and breaks off after 400.
    if (line.find("/chunkcut") != std::string::npos) return {chunked + "3e8\r\n" + part};
    // 190 is hexadecimal for 400, the size of part. Two such chunks and the closing zero chunk
    // make a complete body of 800 bytes.
    if (line.find("/chunked") != std::string::npos)
      return {chunked + "190\r\n" + part + "\r\n190\r\n" + part + "\r\n0\r\n\r\n"};
    // The body is complete by its chunks at 400 bytes although the length claims 5000. An engine
    // that trusted the length would report a read failure here.
    if (line.find("/both") != std::string::npos)  // the transfer coding wins over the length
      return {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
              "190\r\n" + part + "\r\n0\r\n\r\n"};
    return {head + part};  // and the connection closes
  });
  struct Whole {
    const char* path;
    std::string body;
  } wholes[] = {{"/chunked", part + part}, {"/both", part}};
  // The complete bodies come first, to show that a missing or contradictory Content-Length is not
  // by itself taken for a cut.
  for (const Whole& w : wholes) {
    Text status;
    EXPECT_EQ(HttpRequest(server.Url(w.path), {.timeoutSeconds = 2, .status = &status}), w.body) << w.path;
    EXPECT_EQ(status, "200 OK") << w.path;
  }
  // In all three replies 400 of 1000 promised bytes arrive. The caller keeps them as text and as
  // raw bytes together with the headers, and the status is what tells the body is incomplete.
  for (const char* path : {"/cut", "/stall", "/chunkcut"}) {
    Text status, headers;
    Bytes bytes;
    ULONGLONG start = GetTickCount64();
    Text body = HttpRequest(server.Url(path), {.responseHeaders = &headers, .timeoutSeconds = 2,
                                               .status = &status, .responseBytes = &bytes});
    EXPECT_LT(GetTickCount64() - start, 3000u) << path;
    // Wine's WinHTTP ends a cut chunked body as if it were complete.
    if (!(UnderWine() && TextView(path) == "/chunkcut")) {
      EXPECT_EQ(status, http_failure::kRead) << path;
    }
    EXPECT_EQ(body, part) << path;
    EXPECT_EQ(bytes.size(), part.size());
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  }
}

TEST(HttpRequest, OddResponses) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  // The cookie comes after the ten thousand filler lines, so finding it later proves that the
  // header block was read to its end.
  many += "Set-Cookie: last=1; path=/\r\n";
  LoopbackServer server([&](const std::string& request) -> Reply {
    std::string line = RequestLine(request);
    // These replies are written out raw because their status lines are malformed in ways that the
    // "200 OK" helper would not produce.
    if (line.find("/short") != std::string::npos) return {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"};
    if (line.find("/bare") != std::string::npos) return {"HTTP/1.0 2\r\nContent-Length: 2\r\n\r\nok"};
    if (line.find("/noreason") != std::string::npos) return {"HTTP/1.1\r\nContent-Length: 2\r\n\r\nok"};
    if (line.find("/many") != std::string::npos) return Ok("many", many);
    if (line.find("/empty") != std::string::npos) return Ok("");
    return {"garbage\r\n\r\n"};
  });
  struct Case {
    const char* path;
    const char* body;     // when the platform takes the answer
    const char* status;
  } cases[] = {
      {"/short", "ok", "200"},      // no reason phrase
      {"/bare", "ok", "2"},         // a status line shorter than version, space and code
      {"/noreason", "ok", ""},      // nothing after the version
      {"/many", "many", "200 OK"},  // ten thousand header lines
      {"/empty", "", "200 OK"},
      {"/garbage", "", nullptr},    // not HTTP at all
  };
  for (const Case& c : cases) {
    // The initial "unset" matches neither accepted outcome, so a status that was never written
    // fails the test.
    Text status = "unset", headers, cookies;
    ULONGLONG start = GetTickCount64();
    Text body = HttpRequest(server.Url(c.path), {.newCookies = &cookies, .responseHeaders = &headers,
                                                 .timeoutSeconds = 3, .status = &status});
    // Wine's WinHTTP takes its time over ten thousand lines (its header table is a list).
    EXPECT_LT(GetTickCount64() - start, TextView(c.path) == "/many" ? 60000u : 4000u) << c.path;
    // The null test has to come first, since comparing a string with a null pointer is undefined.
    // For /garbage it sends the check straight to the refusal branch.
    if (c.status && status == c.status) {
      EXPECT_EQ(body, c.body) << c.path;
    } else {
      // The platform refuses the answer: a failure text, never a status cut from later lines.
      EXPECT_EQ(status, http_failure::kNoResponse) << c.path << ": " << status;
      EXPECT_EQ(body, "");
    }
    // Repeats the status test because a platform that refuses so many headers leaves nothing to
    // look for.
    if (TextView(c.path) == "/many" && status == "200 OK") {
      EXPECT_EQ(cookies, "last=1");
      EXPECT_THAT(headers, HasSubstr("X-H9999: v\r\n"));
    }
  }
}

// Messages posted to a window of this thread are dispatched by the engine.
std::atomic<int> g_dispatched{0};
// Counts just the test's own message. Everything else, including the messages sent while the
// window is created, must reach DefWindowProcW or CreateWindowW would fail.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP + 1) {
    ++g_dispatched;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A message-only window, created on first use and shared by later tests. Its messages go to the
// queue of the thread that created it, so the callers must run on that same thread.
HWND MessageWindow() {
  // The static initialiser runs once, which also keeps the class from being registered a second
  // time under the same name.
  static HWND hwnd = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qvNetTestSink";
    RegisterClassW(&wc);
    return CreateWindowW(L"qvNetTestSink", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return hwnd;
}

TEST(HttpRequest, ProcessesPendingMessages) {
  HWND sink = MessageWindow();
  ASSERT_TRUE(sink);
  // A message that arrives during the transfer (posted by the server while it answers).
  LoopbackServer server([&](const std::string&) {
    // Posting from the server's thread returns at once. The message then waits in the test
    // thread's queue while that thread is still inside HttpRequest.
    PostMessageW(sink, WM_APP + 1, 0, 0);
    return Ok("x", "Set-Cookie: a=1\r\n");
  });
  g_dispatched = 0;
  EXPECT_EQ(HttpRequest(server.Url()), "x");
  EXPECT_EQ(g_dispatched, 1);
  MSG msg;
  // Peeks without removing: the queue must be empty, so the count above is not just the first of
  // several messages.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));

  // After a failed URL split the queue is drained too.
  g_dispatched = 0;
  // Posted before the call because this URL never reaches a server that could post it.
  PostMessageW(sink, WM_APP + 1, 0, 0);
  Text status;
  HttpRequest("::", {.status = &status});
  EXPECT_EQ(status, http_failure::kBadUrl);
  EXPECT_EQ(g_dispatched, 1);

  // A quit request is left for the application's own loop.
  PostQuitMessage(3);
  // Queued beside the quit request, so the engine has to handle ordinary messages and still keep
  // the quit.
  PostMessageW(sink, WM_APP + 1, 0, 0);
  HttpRequest(server.Url());
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  // wParam carries the exit code given to PostQuitMessage, so the 3 shows that the request was
  // preserved with its value.
  EXPECT_EQ(msg.wParam, 3u);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST(HttpRequest, RequestsNestInsideTheMessageProcessing) {
  HWND sink = MessageWindow();
  ASSERT_TRUE(sink);
  std::vector<std::string> order;
  LoopbackServer server([&](const std::string& request) {
    if (RequestLine(request).find("/outer") != std::string::npos) {
      PostMessageW(sink, WM_APP + 1, 0, 0);  // a second click, while the first request runs
      return Ok("outer", "Set-Cookie: o=1\r\n");
    }
    return Ok("inner");
  });
  // Static because Hook is a local class: its member function can name a static local but cannot
  // capture ordinary ones. The function stored here refers to this test's locals, so it must not
  // be called after the test ends.
  static std::function<void()> onMessage;
  onMessage = [&] { order.push_back("nested " + HttpRequest(server.Url("/inner"))); };
  struct Hook {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
      if (msg == WM_APP + 1) {
        onMessage();
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
  };
  // Swaps the shared window's procedure for one that starts a request of its own, so the second
  // HttpRequest runs on the same thread while the first is still on the stack.
  LONG_PTR previous = SetWindowLongPtrW(sink, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Hook::Proc));
  Text cookies;
  order.push_back("outer " + HttpRequest(server.Url("/outer"), {.newCookies = &cookies}));
  // Puts the counting procedure back before order and server go out of scope, because onMessage
  // holds references to them.
  SetWindowLongPtrW(sink, GWLP_WNDPROC, previous);
  // The argument of push_back is evaluated before the element is added, so the outer entry is
  // stored after its call returns. The nested one must by then be in the list, finished first.
  EXPECT_THAT(order, ElementsAre("nested inner", "outer outer"));
  // The outer call's cookies survive the nested request, which would not hold if the two shared
  // per-request state.
  EXPECT_EQ(cookies, "o=1");
}

// COM's initialisations as the engine makes them: apartment-threaded ones (which make a
// window) and multithreaded ones (which make none).
using CoInitializeFn = HRESULT(WINAPI*)(LPVOID);
using CoInitializeExFn = HRESULT(WINAPI*)(LPVOID, DWORD);
CoInitializeFn g_coInitialize = nullptr;
CoInitializeExFn g_coInitializeEx = nullptr;
int g_apartmentInits = 0, g_multithreadedInits = 0;
HRESULT WINAPI CountedCoInitialize(LPVOID reserved) {
  ++g_apartmentInits;
  return g_coInitialize(reserved);
}
HRESULT WINAPI CountedCoInitializeEx(LPVOID reserved, DWORD model) {
  ++((model & COINIT_APARTMENTTHREADED) ? g_apartmentInits : g_multithreadedInits);
  return g_coInitializeEx(reserved, model);
}

TEST(HttpRequest, InitialisesComOnlyForThePlatformObjectsABodyNeeds) {
  struct Case {
    const char* what;
    std::string body;
    Text expected;
    int apartment, multithreaded;  // whether COM is initialised, and how (0 or 1)
  } cases[] = {
      {"JSON", "{\"error\":0,\"data\":{\"rate\":0}}", Text("{\"error\":0,\"data\":{\"rate\":0}}"), 0, 0},
      {"page declaring nothing", "<html><head><title>t</title></head><body>x</body></html>",
       Text("<html><head><title>t</title></head><body>x</body></html>"), 0, 0},
      {"page declaring gbk", "<meta charset=gbk>\xB7\xBF", Text("<meta charset=gbk>房"), 0, 0},
      {"page declaring gb2312", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
       Text("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"), 0, 0},
      {"meta and charset= without a declaration", "<meta name=x><p>charset=</p>",
       Text("<meta name=x><p>charset=</p>"), 0, 0},
      // Decoding takes the platform's stream object, in the apartment that needs no window.
      {"page declaring utf-8", "<meta charset=utf-8>\xE6\x88\xBF", Text("<meta charset=utf-8>房"), 0, 1},
      // Where the answer hangs on the engine's dialect, the platform's engine searches.
      {"declaration after a carriage return", "<meta a\rcharset=gbk>", Text("<meta a\rcharset=gbk>"), 1, 0},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&](const std::string&) { return Ok(c.body, "Content-Type: text/html\r\n"); });
    Text status;
    Text body;
    {
      using quelvo::testing::ImportStandIn;
      ImportStandIn plain("ole32.dll", "CoInitialize", reinterpret_cast<void*>(&CountedCoInitialize));
      ImportStandIn ex("ole32.dll", "CoInitializeEx", reinterpret_cast<void*>(&CountedCoInitializeEx));
      ASSERT_TRUE(plain.Valid() && ex.Valid());
      g_coInitialize = plain.Original<CoInitializeFn>();
      g_coInitializeEx = ex.Original<CoInitializeExFn>();
      g_apartmentInits = g_multithreadedInits = 0;
      body = HttpRequest(server.Url(), {.status = &status});
    }
    EXPECT_EQ(status, "200 OK") << c.what;
    EXPECT_EQ(body, c.expected) << c.what;
    EXPECT_EQ(std::min(g_apartmentInits, 1), c.apartment) << c.what << ": " << g_apartmentInits;
    EXPECT_EQ(std::min(g_multithreadedInits, 1), c.multithreaded) << c.what << ": " << g_multithreadedInits;
  }
}

TEST(HttpRequest, ComIsBalanced) {
  LoopbackServer server([](const std::string&) { return Ok("<meta charset=utf-8>\xE6\x88\xBF"); });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HttpRequest(server.Url()), "<meta charset=utf-8>房");
  // Every initialisation was undone: the thread can take another threading model.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(hr, S_OK);
  if (SUCCEEDED(hr)) CoUninitialize();
  // A thread that has its own apartment (the window's) keeps it, and the page is decoded.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(HttpRequest(server.Url()), "<meta charset=utf-8>房");
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace quelvo

// Requests through a forward proxy on 127.0.0.1 in every form the proxy argument takes,
// and past it with a bypass list. The origin is named "localhost" where the request
// should go through the proxy: WinHTTP names the origin in the request line only when
// its host differs from the proxy's, and both listen on 127.0.0.1 here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "net/HttpRequest.h"
#include "tests/support/ForwardProxy.h"
#include "tests/support/LoopbackServer.h"

namespace quelvo {
namespace {

using quelvo::testing::ForwardProxy;
using quelvo::testing::HttpResponse;
using quelvo::testing::LoopbackServer;
using quelvo::testing::Reply;
using quelvo::testing::RequestLine;

TEST(ProxyForScheme, PicksTheEntryThatServesTheScheme) {
  struct Case {
    const char* list;
    bool secure;
    const char* proxy;
  } cases[] = {
      {"127.0.0.1:8080", false, "127.0.0.1:8080"},
      {"127.0.0.1:8080", true, "127.0.0.1:8080"},
      {"http=127.0.0.1:8080", false, "127.0.0.1:8080"},
      {"http=127.0.0.1:8080", true, ""},
      {"HTTP=http://p:1", false, "p:1"},
      {"http=a:1;https=b:2", false, "a:1"},
      {"http=a:1;https=b:2", true, "b:2"},
      {"all:3 https=b:2", true, "b:2"},
      {"all:3 https=b:2", false, "all:3"},
      {"ftp=f:1; g:2", false, "g:2"},
      {"https=b:2;http=", false, ""},
      {" ;;\t", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProxyForScheme(c.list, c.secure), c.proxy) << c.list << " " << c.secure;
}

TEST(HttpProxy, RequestsGoThroughTheProxyOrPastIt) {
  // Echoes the request line it receives, so the body shows the form in which the request arrived
  // at the origin.
  LoopbackServer origin([](const std::string& request) {
    return Reply{HttpResponse("200 OK", "Set-Cookie: o=1\r\n", "origin " + RequestLine(request))};
  });
  ForwardProxy proxy;
  std::string port = std::to_string(origin.Port());
  std::string viaName = "http://localhost:" + port, direct = "http://127.0.0.1:" + port;
  // The rows with throughProxy false go direct for three different reasons: no entry serves the
  // scheme, the bypass list holds the host, or the proxy string is empty.
  struct Case {
    std::string proxy;
    std::optional<Text> bypass;
    std::string url;
    bool throughProxy;
  } cases[] = {
      {proxy.Address(), std::nullopt, viaName + "/plain", true},
      {"http=" + proxy.Address(), std::nullopt, viaName + "/per-scheme", true},
      {"http=http://" + proxy.Address() + ";https=127.0.0.1:1", std::nullopt, viaName + "/list", true},
      {"https=" + proxy.Address(), std::nullopt, direct + "/other-scheme", false},
      {proxy.Address(), "*.example.com;192.0.2.1", viaName + "/not-bypassed", true},
      {proxy.Address(), "192.0.2.1 127.0.0.1", direct + "/bypassed", false},
      {"", "127.0.0.1", direct + "/bypass-without-proxy", false},
  };
  for (const Case& c : cases) {
    // One proxy serves all rows and its log keeps growing, so each row is judged by the difference
    // from these counts.
    std::size_t logged = proxy.Log().size();
    int forwarded = proxy.Forwarded();
    std::string path = c.url.substr(c.url.rfind('/'));
    Text status, cookies;
    Text body = HttpRequest(c.url, {.newCookies = &cookies, .proxy = c.proxy, .proxyBypass = c.bypass,
                                    .timeoutSeconds = 5, .status = &status});
    EXPECT_EQ(status, "200 OK") << c.url;
    // The origin sees the bare path on both routes, so this cannot tell them apart; the proxy's
    // log does.
    EXPECT_EQ(body, "origin GET " + path + " HTTP/1.1") << c.url;
    EXPECT_EQ(cookies, "o=1") << c.url;
    std::vector<std::string> log = proxy.Log();
    if (c.throughProxy) {
      // Must stop the test on failure, since back() on an empty log is undefined.
      ASSERT_EQ(log.size(), logged + 1) << c.url;
      EXPECT_EQ(log.back(), "GET " + c.url + " HTTP/1.1");
      EXPECT_EQ(proxy.Forwarded(), forwarded + 1) << c.url;
    } else {
      EXPECT_EQ(log.size(), logged) << c.url;
    }
  }
}

// The guard stands in front of the forwarding proxy and checks credentials first. It captures the
// forwarder by reference, so the forwarder is declared earlier and outlives it.
TEST(HttpProxy, CredentialsReachTheProxy) {
  LoopbackServer origin([](const std::string&) { return Reply{HttpResponse("200 OK", "", "behind")}; });
  // Wants basic credentials of its own before it forwards.
  ForwardProxy forward;
  LoopbackServer guard([&](const std::string& request) -> Reply {
    if (!quelvo::testing::HasBasicCredentials(request, "Proxy-Authorization", "pu", "p w"))
      return {HttpResponse("407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"p\"\r\n", "")};
    return {quelvo::testing::Exchange(forward.Port(), request)};
  });
  std::string url = "http://localhost:" + std::to_string(origin.Port()) + "/";
  std::string address = "127.0.0.1:" + std::to_string(guard.Port());
  Text status;
  EXPECT_EQ(HttpRequest(url, {.proxy = address, .proxyUser = "pu", .proxyPassword = "p w", .status = &status}),
            "behind");
  EXPECT_EQ(status, "200 OK");
  // Without credentials the 407 is the final answer. Its body is empty, so the status is what
  // identifies the refusal.
  EXPECT_EQ(HttpRequest(url, {.proxy = address, .status = &status}), "");
  EXPECT_EQ(status, "407 Proxy Authentication Required");
}

}  // namespace
}  // namespace quelvo

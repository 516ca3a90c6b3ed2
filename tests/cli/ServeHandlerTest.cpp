// The serve command's answers in-process: its handler behind the HTTP server on
// 127.0.0.1, the real resolvers asking the loopback stand-in of both services, a clock
// of the test's own for the cache.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <iterator>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/ServeHandler.h"
#include "net/HttpRequestHead.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RawHttpClient.h"
#include "text/Encoding.h"

namespace quelvo::testing {
namespace {

using app::FailureKind;
using app::RoomResult;
using app::ServeHandler;
using app::ServeSettings;
using app::Service;

// Expected texts are GBK and response bodies are UTF-8, so a text goes through UTF-16 before the
// two are compared. Plain ASCII comes out unchanged.
std::string Utf8(const std::string& gbk) { return WideToAnsi(AnsiToWide(gbk), kCodePageUtf8); }

const char kStream1[] = "http://x/1.flv?a=1\\u0026b=2";
const char kLocation1[] = "http://x/1.flv?a=1&b=2";

// Each test calls Start itself, because the cache time and the resolver differ. The answers of
// fixture_ may be set before or after that, since it is asked only when a room is resolved. Server
// threads read the clock and write the log while the test thread uses both, hence the atomic and
// the mutex.
class ServeTest : public ::testing::Test {
 protected:
  // The handler with the given cache, behind a server on a free loopback port.
  void Start(int cacheSeconds, std::function<RoomResult(Service, TextView, const app::ResolverSettings&)> resolve = {}) {
    // Both services get the same root, so fixture_ tells them apart by request path alone.
    // DouyuResolves and HuyaResolves rely on that too.
    ServeSettings s;
    s.resolvers.huyaRoot = fixture_.Root();
    s.resolvers.douyuRoot = fixture_.Root();
    s.cacheSeconds = cacheSeconds;
    s.retryAfterSeconds = retryAfterSeconds_;
    // The clock is read anew on each call, so a test ages cached addresses and remembered failures
    // by adding to now_, without sleeping.
    s.clockMs = [this] { return now_.load(); };
    s.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.emplace_back(line);
    };
    // Left empty, the handler uses the real resolvers against the roots above. A test passes its
    // own function to delay a resolve.
    s.resolve = std::move(resolve);
    // The server is built on *handler_, so the handler has to exist first. A second Start replaces
    // the handler while the previous server object is still there, so that server must be stopped
    // beforehand, as the retry-after test does by calling TearDown.
    handler_ = std::make_unique<ServeHandler>(s);
    server_ = std::make_unique<HttpServer>(*handler_);
    HttpServerStart start = server_->Start(HttpServerOptions{});
    ASSERT_TRUE(start.ok) << start.Describe();
    port_ = server_->Port();
  }
  // Can run twice in one test, once by hand between two Starts and once by the test framework. The
  // check covers a test that ends before a server was made.
  void TearDown() override {
    if (server_) server_->Stop();
  }

  RawResponse Get(const std::string& path) { return ExchangeOnce(port_, GetRequest(path)); }
  RawResponse Head(const std::string& path) {
    return ExchangeOnce(port_, "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true);
  }
  void LiveDouyu(const std::string& liveUrl = kStream1) {
    fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
    fixture_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer(liveUrl)));
  }
  // Resolves seen by the stand-in: the Douyu room-information requests and Huya pages.
  int DouyuResolves() {
    // A Douyu resolve begins with one room-information request, so counting these also counts
    // resolves that fail before the room player is asked. rfind with position 0 is a starts-with
    // test, and its true adds 1.
    int n = 0;
    for (const auto& r : fixture_.Requests()) n += r.path.rfind("/Live/Room/info/", 0) == 0;
    return n;
  }
  int HuyaResolves() {
    int n = 0;
    // A Huya page sits directly under the root, as "/lpl" does, so it is recognised by having
    // neither of the Douyu prefixes.
    for (const auto& r : fixture_.Requests()) n += r.path.rfind("/Live/", 0) != 0 && r.path.rfind("/api/", 0) != 0;
    return n;
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }
  // Uses the usage page because it needs no resolve: callers can still expect fixture_ to have
  // seen no requests afterwards. It does add a line to the log.
  void ExpectStillServing() {
    RawResponse r = Get("/");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("/douyu/ROOM"), std::string::npos);
  }

  FixtureServer fixture_;
  // Copied into the settings by Start, so a change takes effect only with the next Start.
  int retryAfterSeconds_ = app::kDefaultRetryAfterSeconds;
  std::atomic<std::uint64_t> now_{1000000};
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<ServeHandler> handler_;
  // Declared after handler_ and therefore destroyed before it, so the server does not outlive the
  // handler it calls.
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
};

TEST_F(ServeTest, RedirectsToTheStreamOfEachService) {
  Start(60);
  LiveDouyu();
  RawResponse r = Get("/douyu/288016");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Field("Location"), kLocation1);
  EXPECT_EQ(r.Field("Cache-Control"), "no-store");
  EXPECT_EQ(r.body, std::string(kLocation1) + "\n");
  auto requests = fixture_.Requests();
  // One Douyu resolve is two requests in a fixed order: the room information, then the room player
  // with the room in its body.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/Live/Room/info/288016");
  EXPECT_EQ(requests[1].body, "room_id=288016" + std::string(kDouyuPlayerBodyTail));

  fixture_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("英雄联盟", "主播甲", "h/p_2000.flv?t=1")));
  r = Get("/huya/lpl");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Field("Location"), "https://h/p.flv?t=1");
  EXPECT_EQ(fixture_.Requests().back().path, "/lpl");

  // HEAD: the same answer without the body, and from the cache.
  r = Head("/huya/lpl");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Field("Location"), "https://h/p.flv?t=1");
  // The length is that of the body a GET would have sent, the address and its line feed, here 20
  // bytes, although no body follows.
  EXPECT_EQ(r.Field("Content-Length"), std::to_string(std::string("https://h/p.flv?t=1\n").size()));
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(HuyaResolves(), 1);

  // A Chinese path in the address reaches the player as percent-encoded UTF-8.
  fixture_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("n", "s", "h/中文.flv")));
  // Asks for a room not requested before, because lpl is still cached and would bring back the
  // earlier address. Each of the two characters becomes three escaped bytes: E4 B8 AD and E6 96
  // 87.
  EXPECT_EQ(Get("/huya/cn").Field("Location"), "https://h/%E4%B8%AD%E6%96%87.flv");
}

TEST_F(ServeTest, ReusesAnAddressForTheCacheTimeThenResolvesAgain) {
  Start(60);
  LiveDouyu("http://x/first.flv");
  EXPECT_EQ(Get("/douyu/288016").Field("Location"), "http://x/first.flv");
  LiveDouyu("http://x/second.flv");
  // One millisecond short of the 60 s. The service already offers second.flv, so getting first.flv
  // shows that the answer came from the cache.
  now_ += 59999;
  EXPECT_EQ(Get("/douyu/288016").Field("Location"), "http://x/first.flv");
  EXPECT_EQ(DouyuResolves(), 1);
  // Another room is resolved on its own.
  EXPECT_EQ(Get("/douyu/9999").Field("Location"), "http://x/second.flv");
  EXPECT_EQ(DouyuResolves(), 2);

  now_ += 1;  // 60 s after the first resolve
  EXPECT_EQ(Get("/douyu/288016").Field("Location"), "http://x/second.flv");
  EXPECT_EQ(DouyuResolves(), 3);
  // The clock has not moved and the answer before this one was freshly resolved, so the new
  // address is simply reused.
  EXPECT_EQ(Get("/douyu/288016").Field("Location"), "http://x/second.flv");
  EXPECT_EQ(DouyuResolves(), 3);

  auto log = Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_NE(log[0].find(" douyu/288016 302 resolved "), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(" douyu/288016 302 cached 0 ms"), std::string::npos) << log[1];
  EXPECT_NE(log[4].find(" douyu/288016 302 cached "), std::string::npos) << log[4];
}

// What the handler answers at once (on the server's connection thread) and what it leaves
// to a worker: a room to resolve is left, untouched; once cached, its address comes at once,
// as do the pages that need no resolve.
TEST_F(ServeTest, AnAddressToResolveIsLeftToAWorkerAndACachedOneComesAtOnce) {
  LiveDouyu();
  Start(60);
  // Calls the handler directly, past the server. That way an empty result, meaning the request is
  // left to a worker, can be seen; through the server the client would just get the worker's
  // answer.
  auto atOnce = [&](const std::string& request) {
    HeadReading r = ReadRequestHead(request);
    EXPECT_EQ(r.status, HeadStatus::kComplete);
    return handler_->AnswerAtOnce(HttpServerRequest{r.head, "127.0.0.1:8780", "127.0.0.1:50000"});
  };
  EXPECT_FALSE(atOnce(GetRequest("/douyu/288016")));
  EXPECT_EQ(handler_->Resolves(), 0);
  EXPECT_EQ(DouyuResolves(), 0);

  // Goes through the server, where a worker does the resolve and fills the cache entry that the
  // next direct call finds.
  EXPECT_EQ(Get("/douyu/288016").status, 302);
  std::optional<HttpAnswer> cached = atOnce(GetRequest("/douyu/288016"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, 302);
  EXPECT_NE(std::find(cached->fields.begin(), cached->fields.end(), std::make_pair(std::string("Location"),
                                                                                   std::string(kLocation1))),
            cached->fields.end());
  EXPECT_FALSE(atOnce(GetRequest("/douyu/288016?rate=2")));  // another rate, another entry
  const struct {
    const char* request;
    int status;
  } kAtOnce[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"GET /douyu/288016.m3u HTTP/1.1\r\nHost: h\r\n\r\n", 200},
      {"GET /douyu/a.b HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"GET /elsewhere HTTP/1.1\r\nHost: h\r\n\r\n", 404},
      {"PUT /douyu/288016 HTTP/1.1\r\nHost: h\r\n\r\n", 405},
  };
  for (const auto& c : kAtOnce) {
    std::optional<HttpAnswer> a = atOnce(c.request);
    ASSERT_TRUE(a) << c.request;
    EXPECT_EQ(a->status, c.status) << c.request;
  }
  // The count is still that of the single Get above: neither the declined ?rate=2 request nor any
  // row of the table started a resolve.
  EXPECT_EQ(handler_->Resolves(), 1);
  EXPECT_EQ(DouyuResolves(), 1);
}

TEST_F(ServeTest, CacheZeroResolvesEveryRequest) {
  Start(0);
  LiveDouyu("http://x/a.flv");
  // The clock stands still and the requests come one after another, so with a cache time of 0 an
  // address is not reused even within the same millisecond.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(Get("/douyu/288016").Field("Location"), "http://x/a.flv");
    EXPECT_EQ(DouyuResolves(), i);
  }
}

TEST_F(ServeTest, FiftyConcurrentRequestsForOneRoomShareOneResolve) {
  // The resolve holds until the other 49 are waiting for it, so they surely overlap.
  std::atomic<ServeHandler*> handler{nullptr};
  Start(60, [&](Service service, TextView room, const app::ResolverSettings& settings) {
    // Joined() counts the requests waiting on a resolve that is already running. The wait is
    // bounded to 6000 rounds of 5 ms, about 30 s, so if requests fail to join, the checks below
    // fail instead of the test hanging.
    for (int i = 0; i < 6000 && handler.load()->Joined() < 49; ++i) Sleep(5);
    return service == Service::kHuya ? app::ResolveHuya(room, settings) : app::ResolveDouyu(room, settings);
  });
  // Can be set only now, since Start creates the handler. It has to happen before the first
  // request, because the resolve function above calls through this pointer.
  handler = handler_.get();
  LiveDouyu();
  std::vector<RawResponse> answers(50);
  std::vector<std::thread> clients;
  // Each thread writes only its own element of a vector that already has its full size, so the
  // answers need no lock. The index is captured by value because the loop goes on changing i.
  for (int i = 0; i < 50; ++i) clients.emplace_back([&, i] { answers[i] = Get("/douyu/288016"); });
  for (auto& t : clients) t.join();
  for (const RawResponse& r : answers) {
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Field("Location"), kLocation1);
  }
  EXPECT_EQ(handler_->Joined(), 49);
  // One resolve at the stand-in: one room-information and one room-player request.
  EXPECT_EQ(DouyuResolves(), 1);
  EXPECT_EQ(fixture_.Requests().size(), 2u);
  EXPECT_EQ(handler_->Resolves(), 1);
}

struct FailureCase {
  const char* what;
  std::string info;    // room-information answer ("" closes without answering)
  std::string player;  // room-player answer
  int status;
  std::string body;  // GBK
};

TEST_F(ServeTest, FailuresAnswerTheStatusOfTheirKindWithTheFailureText) {
  Start(60);
  const FailureCase cases[] = {
      {"unknown room", JsonResponse(DouyuInfo("70006", "2")), "", 404, "获取失败:房间未知错误"},
      {"banned room", JsonResponse(DouyuInfo("70007", "1")), "", 404, "获取失败:房间被封禁"},
      {"offline room", JsonResponse(DouyuInfo("0", "2")), "", 404, "获取失败:房间未开播"},
      {"offline, other status", JsonResponse(DouyuInfo("0", "3")), "", 404, ""},
      {"no address", JsonResponse(DouyuInfo("0", "1")), JsonResponse(DouyuPlayer("rtmp://x/1")), 502,
       "获取失败:请联系作者"},
      {"service error status", Response("", "500 Internal Server Error"), "", 502,
       "获取失败:服务器返回 500 Internal Server Error"},
      {"no answer", "", "", 502, "获取失败:无法连接服务器(712 服务器未响应!)"},
      {"address with a line break", JsonResponse(DouyuInfo("0", "1")),
       JsonResponse(DouyuPlayer("http://x/1.flv\\r\\nSet-Cookie: a=1")), 502, "获取失败:直播地址无效"},
      {"address with a space", JsonResponse(DouyuInfo("0", "1")), JsonResponse(DouyuPlayer("http://x/a b")), 502,
       "获取失败:直播地址无效"},
      {"address with a backslash", JsonResponse(DouyuInfo("0", "1")), JsonResponse(DouyuPlayer("http://x\\\\y/")), 502,
       "获取失败:直播地址无效"},
      {"address of 10 MB", JsonResponse(DouyuInfo("0", "1")),
       JsonResponse(DouyuPlayer("http://x/" + std::string(10u << 20, 'a'))), 502, "获取失败:直播地址过长"},
  };
  for (const FailureCase& c : cases) {
    fixture_.Answer(Endpoint::kDouyuInfo, c.info);
    fixture_.Answer(Endpoint::kDouyuPlayer, c.player);
    // Makes DouyuResolves start from 0 in each case, so the expected 1 and 2 below hold for every
    // row.
    fixture_.ClearRequests();
    RawResponse r = Get("/douyu/288016");
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.Field("Location"), "") << c.what;
    EXPECT_EQ(r.Field("Content-Type"), "text/plain; charset=utf-8") << c.what;
    // The expected text is compared as a prefix, since the body goes on after it, at least with a
    // line feed. A row with an empty text skips this and is held only to the size limits below.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body.substr(0, Utf8(c.body).size()), Utf8(c.body)) << c.what << ": " << r.body;
    }
    EXPECT_GT(r.body.size(), 1u) << c.what;
    // The upper limit matters for the 10 MB address: the answer must describe the failure without
    // repeating the address.
    EXPECT_LT(r.body.size(), 200u) << c.what;
    EXPECT_EQ(r.Field("Retry-After"), "5") << c.what;
    // A failure is answered from memory for 5 s, then the service is asked again.
    now_ += 4999;
    RawResponse again = Get("/douyu/288016");
    EXPECT_EQ(again.status, c.status) << c.what;
    EXPECT_EQ(again.body, r.body) << c.what;
    EXPECT_EQ(DouyuResolves(), 1) << c.what;
    // Completes 5000 ms since the failure, so the next request asks the service again. The answer
    // from memory at 4999 ms did not extend that time.
    now_ += 1;
    Get("/douyu/288016");
    EXPECT_EQ(DouyuResolves(), 2) << c.what;
    // The request just made left a new remembered failure. All rows use the same room, so without
    // this step the next row would be answered with this row's failure.
    now_ += 5000;
  }

  // Huya: an unreachable service, and a page without an address.
  fixture_.Answer(Endpoint::kHuyaPage, Response("<html>nothing</html>"));
  EXPECT_EQ(Get("/huya/lpl").status, 502);
  // A separate handler and server are needed because the root is fixed when a handler is made.
  // Nothing listens on the chosen port, so the connection itself fails, unlike the "no answer"
  // row, where it is accepted and then closed.
  ServeSettings unreachable;
  unreachable.resolvers.huyaRoot = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  ServeHandler direct(unreachable);
  HttpServer second(direct);
  ASSERT_TRUE(second.Start(HttpServerOptions{}).ok);
  RawResponse r = ExchangeOnce(second.Port(), GetRequest("/huya/lpl"));
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, Utf8("获取失败:无法连接服务器(711 发送请求失败!)") + "\n");
}

TEST_F(ServeTest, RateQueryPicksDouyusRateCachedPerRoomAndRate) {
  // An hour of cache time, so the seven steps of 10 s further down cannot expire an entry and
  // "cached" depends on the rate alone.
  Start(3600);
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  fixture_.AnswerRoom(Endpoint::kDouyuPlayer, "288016", JsonResponse(DouyuPlayer("http://x/any.flv")));
  // What each request asks the room player for: its body's rate field, or none from the cache.
  auto rateAsked = [&](const std::string& target) {
    // Comparing the number of requests before and after tells a cached answer from a resolve.
    // After a resolve the last request is the one to the room player, whose body ends in the rate
    // field, so the text from the last "&rate=" on is the rate asked for.
    const size_t before = fixture_.Requests().size();
    RawResponse r = Get(target);
    EXPECT_EQ(r.status, 302) << target;
    auto requests = fixture_.Requests();
    if (requests.size() == before) return std::string("cached");
    return requests.back().body.substr(requests.back().body.rfind("&rate="));
  };
  EXPECT_EQ(rateAsked("/douyu/288016?rate=4"), "&rate=4");
  EXPECT_EQ(rateAsked("/douyu/288016?rate=4"), "cached");
  // Without a rate the room is resolved again although rate 4 is cached: rate 0 has an entry of
  // its own, and the ignored queries below all land on it.
  EXPECT_EQ(rateAsked("/douyu/288016"), "&rate=0");
  EXPECT_EQ(rateAsked("/douyu/288016?x=1&rate=2"), "&rate=2");
  // Other queries, and rates that are not one digit, are ignored: the rate-0 address
  // (each asked 10 s after the one before, so none is a player coming back).
  for (const char* ignored : {"?rate=0", "?x=1", "?rate=10", "?rate=", "?rate=a", "?Rate=3", "?"}) {
    now_ += 10000;
    EXPECT_EQ(rateAsked(std::string("/douyu/288016") + ignored), "cached") << ignored;
  }
  // Huya has one address: its query is ignored too.
  fixture_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("A", "B", "h/p.flv")));
  EXPECT_EQ(Get("/huya/lpl?rate=3").Field("Location"), "https://h/p.flv");
  EXPECT_EQ(fixture_.Requests().back().path, "/lpl");
  auto log = Log();
  EXPECT_NE(log[0].find(" douyu/288016?rate=4 302 resolved "), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(" douyu/288016?rate=4 302 cached "), std::string::npos) << log[1];
  EXPECT_NE(log.back().find(" huya/lpl 302 resolved "), std::string::npos) << log.back();
  // The usage page lists the rate form.
  EXPECT_NE(Get("/").body.find("/douyu/ROOM?rate=N"), std::string::npos);
}

TEST_F(ServeTest, APlayerBackSoonAfterACachedAddressGetsAFreshOneOncePerTenSeconds) {
  Start(60);
  LiveDouyu();
  // Running times in ms: 0 resolved, 150 cached, 300 refreshed, 450, 600 and 10000 cached, 10300
  // refreshed, 10500 and 20500 cached, 30499 refreshed. A refresh needs a cached answer less than
  // 10 s before and no other refresh within 10 s. The first resolve does not count as one, or the
  // request at 300 would be cached. All of it stays inside the 60 s cache time.
  const struct {
    std::uint64_t advanceMs;
    const char* how;  // how the request is answered, as the log says
  } steps[] = {
      {0, "resolved"},    // the first open
      {150, "cached"},    // back soon after a fresh address: it had just been found
      {150, "refreshed"}, // back soon after a cached one: it most likely no longer plays
      {150, "cached"},
      {150, "cached"},    // the fresh resolve was less than 10 s ago: no other
      {9400, "cached"},
      {300, "refreshed"}, // 10 s after the last fresh resolve
      {200, "cached"},
      {10000, "cached"},  // 10 s after the last cached answer: not a player coming back
      {9999, "refreshed"},
  };
  int resolves = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    now_ += steps[i].advanceMs;
    EXPECT_EQ(Get("/douyu/288016").status, 302);
    // "resolved" and "refreshed" both cost the service a request, so the ten steps come to four
    // resolves.
    if (std::string(steps[i].how) != "cached") ++resolves;
    EXPECT_EQ(DouyuResolves(), resolves) << "step " << i;
    const std::string line = Log().back();
    EXPECT_NE(line.find(std::string(" douyu/288016 302 ") + steps[i].how + " "), std::string::npos)
        << "step " << i << ": " << line;
  }
}

TEST_F(ServeTest, AFailedResolveIsRememberedForRetryAfterSeconds) {
  Start(60);
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  EXPECT_EQ(Get("/douyu/1").status, 404);
  // Thirty steps of 150 ms make 4500 ms, still inside the 5 s counted from the first failure. Were
  // the time counted from the latest answer, the request 500 ms later would not be resolved again.
  for (int i = 0; i < 30; ++i) {
    now_ += 150;  // a player reopening about 7 times a second
    RawResponse r = Get("/douyu/1");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, Utf8("获取失败:房间未开播") + "\n");
  }
  EXPECT_EQ(DouyuResolves(), 1);  // 4.5 s
  auto log = Log();
  EXPECT_NE(log[0].find(" douyu/1 404 offline "), std::string::npos) << log[0];
  EXPECT_EQ(log[0].find("remembered"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find(" douyu/1 404 offline remembered "), std::string::npos) << log[1];
  now_ += 500;
  LiveDouyu();
  EXPECT_EQ(Get("/douyu/1").status, 302);  // 5 s on: asked again, and live now
  EXPECT_EQ(DouyuResolves(), 2);

  // --retry-after 0: every failure asks the service again.
  TearDown();
  // Has to be set before Start, which copies it into the settings. The new handler also begins
  // with an empty memory.
  retryAfterSeconds_ = 0;
  Start(60);
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  for (int i = 1; i <= 3; ++i) {
    RawResponse r = Get("/douyu/2");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.Field("Retry-After"), "");
    // fixture_ is kept across the restart with its recorded requests, so the count goes on from
    // the 2 resolves made above.
    EXPECT_EQ(DouyuResolves(), 2 + i);
  }
}

TEST(ServeMapping, StatusComesFromTheFailureKind) {
  // Conditions of the room itself answer 404, while trouble in reaching the service or getting a
  // usable address from it answers 502.
  EXPECT_EQ(app::StatusForFailure(FailureKind::kUnknownRoom), 404);
  EXPECT_EQ(app::StatusForFailure(FailureKind::kBanned), 404);
  EXPECT_EQ(app::StatusForFailure(FailureKind::kOffline), 404);
  EXPECT_EQ(app::StatusForFailure(FailureKind::kUnreachable), 502);
  EXPECT_EQ(app::StatusForFailure(FailureKind::kNoAddress), 502);
  EXPECT_EQ(app::StatusForFailure(FailureKind::kErrorStatus), 502);
  EXPECT_EQ(app::StatusForFailure(FailureKind::kUncleanAddress), 502);

  // Whatever the failure text says, the kind decides.
  RoomResult offlineWithOddText;
  // Each of the two results carries a text that suggests the other's status, so a handler that
  // went by the text would answer wrongly in both cases.
  offlineWithOddText.failure.kind = FailureKind::kOffline;
  offlineWithOddText.error = "unreachable 502";
  RoomResult unreachableWithOddText;
  unreachableWithOddText.failure.kind = FailureKind::kUnreachable;
  unreachableWithOddText.error = "获取失败:房间未开播";
  for (const RoomResult& given : {offlineWithOddText, unreachableWithOddText}) {
    ServeSettings s;
    // Returns the prepared result directly, so no service is contacted. The reference to given
    // stays valid because the handler and server end with the same loop pass.
    s.resolve = [&](Service, TextView, const app::ResolverSettings&) { return given; };
    ServeHandler handler(s);
    HttpServer server(handler);
    ASSERT_TRUE(server.Start(HttpServerOptions{}).ok);
    RawResponse r = ExchangeOnce(server.Port(), GetRequest("/douyu/1"));
    EXPECT_EQ(r.status, app::StatusForFailure(given.failure.kind));
    EXPECT_EQ(r.body, Utf8(given.error) + "\n");
  }
}

TEST(ServeMapping, HostsOfTheListenAddress) {
  EXPECT_EQ(app::HostsOfListenAddress("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(app::HostsOfListenAddress("192.0.2.7"), std::vector<std::string>{"192.0.2.7"});
  // Every address: this computer's own, loopback first, each a dotted IPv4 address once.
  std::vector<std::string> own = app::HostsOfListenAddress("0.0.0.0");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0], "127.0.0.1");
  for (const std::string& host : own) {
    in_addr parsed{};
    EXPECT_EQ(InetPtonA(AF_INET, host.c_str(), &parsed), 1) << host;
    EXPECT_NE(host, "0.0.0.0");
    EXPECT_EQ(std::count(own.begin(), own.end(), host), 1) << host;
  }
}

TEST(ServeMapping, PlainRoomIdentifiersAndLocationValues) {
  // Letters, digits, _ and - are accepted, up to 64 characters: the last good entry has 64 and the
  // last bad one 65. The percent sign is refused as such, so "a%2Fb" fails without being decoded.
  for (const char* good : {"288016", "lpl", "Room_1-a", "a", "0123456789012345678901234567890123456789012345678901234567890123"})
    EXPECT_TRUE(app::IsPlainRoomIdentifier(good)) << good;
  for (const char* bad : {"", "a.b", "a/b", "..", "a%2Fb", "a b", "a?b", "中文", "a\\b",
                          "01234567890123456789012345678901234567890123456789012345678901234"})
    EXPECT_FALSE(app::IsPlainRoomIdentifier(bad)) << bad;
  // An existing escape is kept, as %20 does not become %2520; only the non-ASCII character in the
  // next case is encoded.
  EXPECT_EQ(app::LocationValue("http://h/a?b=1&c=%20"), "http://h/a?b=1&c=%20");
  EXPECT_EQ(app::LocationValue("http://h/中"), "http://h/%E4%B8%AD");
}

struct BadRequest {
  const char* what;
  std::string request;
  int status;
};

TEST_F(ServeTest, RefusesBadRequestsAndKeepsServing) {
  Start(60);
  LiveDouyu();
  // Length is judged at several levels: 65 digits make a bad room (400), 8300 digits overflow the
  // request line (414), and the same length in a header gives 431. Dot segments are refused rather
  // than folded, so "/douyu/../api/..." does not turn into another path. In "/douyu/1&did=x" there
  // is no question mark, so the & belongs to the room.
  const BadRequest cases[] = {
      {"malformed request line", "GET/douyu/1\r\n\r\n", 400},
      {"POST", "POST /douyu/1 HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", 405},
      {"DELETE", "DELETE /douyu/1 HTTP/1.1\r\nHost: h\r\n\r\n", 405},
      {"request line over 8 KB", GetRequest("/douyu/" + std::string(8300, '1')), 414},
      {"headers over 8 KB", GetRequest("/douyu/1", "X-Pad: " + std::string(8300, 'p') + "\r\n"), 431},
      {"encoded slash", GetRequest("/douyu/1%2F..%2Fapi"), 400},
      {"dot segments", GetRequest("/douyu/../api/nc/stream/roomPlayer"), 400},
      {"dot", GetRequest("/douyu/1.2"), 400},
      {"query in the room", GetRequest("/douyu/1&did=x"), 400},
      {"encoded non-ASCII", GetRequest("/huya/%E4%B8%AD"), 400},
      {"empty room", GetRequest("/huya/"), 400},
      {"two segments", GetRequest("/huya/a/b"), 400},
      {"65 characters", GetRequest("/douyu/" + std::string(65, '7')), 400},
      {"unknown page", GetRequest("/etc/passwd"), 404},
      {"unknown service", GetRequest("/bilibili/1"), 404},
  };
  for (const BadRequest& c : cases) {
    RawResponse r = ExchangeOnce(port_, c.request);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == 405) {
      EXPECT_EQ(r.Field("Allow"), "GET, HEAD") << c.what;
    }
    ExpectStillServing();
  }
  // None of them reached the services.
  EXPECT_EQ(fixture_.Requests().size(), 0u);
  // And a good one still resolves.
  EXPECT_EQ(Get("/douyu/288016").status, 302);
}

TEST_F(ServeTest, ClosesAClientThatSendsNothingCompleteInTenSeconds) {
  Start(60);
  UniqueSocket s = ConnectLoopback(port_, 30000);
  // The blank line that ends the headers is left out. The request line alone already names a valid
  // room, so the check for no requests to the service shows that nothing is acted on before the
  // head is complete.
  ASSERT_TRUE(SendBytes(s.get(), "GET /douyu/288016 HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  std::string pending;
  // now_ is not moved in this test, so the time-out runs on real time and not on the handler's
  // clock, and the test really waits for it.
  RawResponse r = ReadAnswer(s.get(), pending);
  EXPECT_EQ(r.status, 408);
  EXPECT_TRUE(PeerClosed(s.get()));
  EXPECT_EQ(fixture_.Requests().size(), 0u);
  ExpectStillServing();
  auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find(" 408 no complete request within the time-out"), std::string::npos) << log[0];
}

TEST_F(ServeTest, SixtyFourConcurrentClientsAreAllServed) {
  Start(60);
  LiveDouyu();
  // Puts the address in the cache before the crowd arrives. Of the 64 clients, 48 ask for the
  // room: the first served gets the cached address, the next one back triggers the refresh, and as
  // the clock stands still no second refresh can follow.
  ASSERT_EQ(Get("/douyu/288016").status, 302);
  std::vector<RawResponse> answers(64);
  std::vector<std::thread> clients;
  for (int i = 0; i < 64; ++i)
    clients.emplace_back([&, i] { answers[i] = Get(i % 4 == 3 ? "/douyu/288016.m3u" : "/douyu/288016"); });
  for (auto& t : clients) t.join();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(answers[i].status, i % 4 == 3 ? 200 : 302) << i;
  // Requests back within 10 s of a cached answer get one fresh resolve, and only one.
  EXPECT_EQ(DouyuResolves(), 2);
  // One line for the request that filled the cache and one for each of the 64 clients, playlists
  // included.
  EXPECT_EQ(Log().size(), 65u);
}

TEST_F(ServeTest, PlaylistUsagePageAndLogLines) {
  Start(60);
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  // The playlist names this server, whatever Host the client sent, and resolves nothing.
  RawResponse r = ExchangeOnce(port_, "GET /huya/lpl.m3u HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Field("Content-Type"), "audio/x-mpegurl");
  // The address line is built from the server's own address and port, so the Host sent with the
  // request must not show up in it.
  EXPECT_EQ(r.body, "#EXTM3U\r\n#EXTINF:-1,huya/lpl\r\n" + self + "/huya/lpl\r\n");
  EXPECT_EQ(Get("/douyu/288016.m3u").body, "#EXTM3U\r\n#EXTINF:-1,douyu/288016\r\n" + self + "/douyu/288016\r\n");
  EXPECT_EQ(fixture_.Requests().size(), 0u);

  r = Get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find(self + "/huya/ROOM"), std::string::npos);
  EXPECT_NE(r.body.find("mpv " + self + "/douyu/288016"), std::string::npos);
  EXPECT_EQ(Head("/").body, "");

  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  EXPECT_EQ(Get("/douyu/77").status, 404);
  auto log = Log();
  // Two playlists, GET and HEAD of the usage page, and the failed room. The indexes below depend
  // on this order, which holds because the requests are made one at a time.
  ASSERT_EQ(log.size(), 5u);
  // "YYYY-MM-DD HH:MM:SS what status [note] N ms", ASCII only.
  for (const std::string& line : log) {
    EXPECT_EQ(line.size() > 20 && line[4] == '-' && line[10] == ' ' && line[13] == ':', true) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
    // The offline failure has a Chinese text in its response body, but the log line carries the
    // plain word "offline", so every byte stays within printable ASCII.
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
  }
  EXPECT_NE(log[0].find(" huya/lpl.m3u 200 "), std::string::npos) << log[0];
  EXPECT_NE(log[2].find(" GET / 200 "), std::string::npos) << log[2];
  EXPECT_NE(log[3].find(" HEAD / 200 "), std::string::npos) << log[3];
  EXPECT_NE(log[4].find(" douyu/77 404 offline "), std::string::npos) << log[4];
}

}  // namespace
}  // namespace quelvo::testing

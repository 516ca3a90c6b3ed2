// The two resolvers end to end against the loopback fixture server: the requests they
// send, and what they make of answers and failed requests (the shapes of the answers
// themselves are the readers' tests, ReaderTest.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/Resolvers.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "tests/app/RoomFailurePrinter.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

using testing::DouyuInfo;
using testing::DouyuPlayer;
using testing::Endpoint;
using testing::FixtureServer;
using testing::JsonResponse;
using testing::Response;
using testing::U8;

// Compared whole with the User-Agent of the Huya request. The comparison is with a list of one
// value, so a second User-Agent header beside this one would also fail the test.
const char kMobileAgent[] =
    "Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/34.0.1847.114 Mobile Safari/537.36";
// Expected on both Douyu requests, which keep the engine's default agent. Only the Huya request is
// expected to replace it.
const char kEngineAgent[] = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
// This text does not fix the failure kind: a Huya page without markers and an empty Douyu answer
// pair it with kNoAddress, while a Douyu room with status 3 pairs it with kOffline.
const char kNoAddress[] = "获取失败:未找到直播地址";
// The number and the phrase in the parentheses are the code and the text of the RoomFailure that
// the tests expect next to it, so a change to one needs the same change in the other.
const char kRefused[] = "获取失败:无法连接服务器(711 发送请求失败!)";
const char kUnanswered[] = "获取失败:无法连接服务器(712 服务器未响应!)";
const char kLongAddress[] = "获取失败:直播地址过长";

// GoogleTest builds a new fixture object for each test, so every test has its own server_. Inside
// one test the recorded requests add up, which is why the loops below clear them on each pass.
class ResolverTest : public ::testing::Test {
 protected:
  // Both services get the same root and are told apart by the request path alone. The same string
  // serves both resolvers although their default roots differ in the final slash.
  ResolverSettings Settings() const { return {server_.Root(), server_.Root()}; }
  Text Huya(TextView room) { return ResultText(ResolveHuya(room, Settings())); }
  Text Douyu(TextView room) { return ResultText(ResolveDouyu(room, Settings())); }
  FixtureServer server_;
};

// ---------------------------------------------------------------- Huya

TEST_F(ResolverTest, HuyaCutsNameStreamerAndAddressFromThePage) {
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "host/path_2000.m3u8")));
  RoomResult r = ResolveHuya("lpl", Settings());
  EXPECT_EQ(ResultText(r), "房间名:A\r\n主播:B\r\nhttps://host/path.m3u8");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(StreamAddress(r), "https://host/path.m3u8");
  EXPECT_FALSE(r.failure.Failed());

  auto requests = server_.Requests();
  // An assertion and not an expectation, because the lines below index the first request and must
  // not run on an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/lpl");
  EXPECT_TRUE(requests[0].body.empty());
  // The mobile browser's agent replaces the engine's own; the other defaults stay.
  EXPECT_EQ(requests[0].Header("User-Agent"), std::vector<std::string>{kMobileAgent});
  EXPECT_EQ(requests[0].Header("Accept-Language"), std::vector<std::string>{"zh-cn"});
  EXPECT_EQ(requests[0].Header("Cache-Control"), std::vector<std::string>{"no-cache"});
  EXPECT_TRUE(requests[0].Header("Cookie").empty());
}

// What the request brought: an answer, an error status or none.
struct HuyaCase {
  const char* what;
  // An empty string stands for no response at all: the server closes the connection. That differs
  // from Response(""), which is a complete answer with an empty body.
  std::string response;  // whole response
  Text expected;
  // A value-initialised failure, written {} in the table, means that the room was found. The loop
  // derives the expected value of found from it.
  RoomFailure failure;
};

TEST_F(ResolverTest, HuyaRequestOutcomes) {
  // The resolvers take 16 MB of body: 15 MB pass, 50 MB are refused by their length.
  const std::string big(15u << 20, 'x');
  // The page is read before its status counts: a 404 page with markers still gives a room, and
  // only one without them reports 404. An address over 4096 bytes is refused as a whole, since a
  // shortened one would not lead to the stream, while a name of 10 MB is cut to 256 characters and
  // the room is still found.
  const std::vector<HuyaCase> cases = {
      {"page without markers",
       Response("<html><body>nothing here</body></html>"),
       kNoAddress,
       {FailureKind::kNoAddress, 0, ""}},
      {"empty body", Response(""), kNoAddress, {FailureKind::kNoAddress, 0, ""}},
      {"error page",
       Response("<html><body><h1>404 Not Found</h1></body></html>", "404 Not Found"),
       "获取失败:服务器返回 404 Not Found",
       {FailureKind::kErrorStatus, 404, "Not Found"}},
      {"error status, page with markers",
       Response(testing::HuyaPage("A", "B", "h/p"), "404 Not Found"),
       "房间名:A\r\n主播:B\r\nhttps://h/p",
       {}},
      {"closes without answering", "", kUnanswered, {FailureKind::kUnreachable, 712, "服务器未响应!"}},
      {"page declaring utf-8",
       Response("<html><head><meta charset=\"utf-8\"></head>" + testing::HuyaPage(U8(u8"英雄联盟"), "x", "h/p")),
       "房间名:英雄联盟\r\n主播:x\r\nhttps://h/p",
       {}},
      {"15 MB page, markers at its end",
       Response(big + testing::HuyaPage("A", "B", "h/big_2000.flv")),
       "房间名:A\r\n主播:B\r\nhttps://h/big.flv",
       {}},
      {"15 MB page without markers", Response(big), kNoAddress, {FailureKind::kNoAddress, 0, ""}},
      {"50 MB page, over the limit",
       Response(std::string(50u << 20, 'x') + testing::HuyaPage("A", "B", "h/big.flv")),
       "获取失败:无法连接服务器(714 响应数据过大!)",
       {FailureKind::kUnreachable, 714, "响应数据过大!"}},
      {"100 KB address",
       Response(testing::HuyaPage("A", "B", "h/" + std::string(100u << 10, 'a'))),
       kLongAddress,
       {FailureKind::kUncleanAddress, 0, "the stream address is longer than 4096 bytes"}},
      {"10 MB address",
       Response(testing::HuyaPage("A", "B", "h/" + std::string(10u << 20, 'a'))),
       kLongAddress,
       {FailureKind::kUncleanAddress, 0, "the stream address is longer than 4096 bytes"}},
      {"10 MB name",
       Response(testing::HuyaPage(std::string(10u << 20, 'n'), "B", "h/p")),
       "房间名:" + std::string(256, 'n') + "\r\n主播:B\r\nhttps://h/p",
       {}},
  };
  // Each row goes through the same root and room, so the response is the only thing that differs
  // between passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Answer(Endpoint::kHuyaPage, c.response);
    RoomResult r = ResolveHuya("lpl", Settings());
    EXPECT_EQ(ResultText(r), c.expected);
    // Found and failed exclude each other: a result must be exactly one of them.
    EXPECT_EQ(r.found, !c.failure.Failed());
    // On failure the error field holds the same text as ResultText; on success it must be empty,
    // not merely ignored.
    EXPECT_EQ(r.error, r.found ? Text() : c.expected);
    EXPECT_EQ(r.failure, c.failure);
  }
}

TEST_F(ResolverTest, HuyaFailedRequestsSayTheEngineFailure) {
  // Nothing listens on the closed port, so the request fails when it is sent (711), before there
  // is any answer to wait for (712). The Douyu root may stay empty because only the Huya resolver
  // runs here.
  ResolverSettings refused{"http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/", ""};
  RoomResult r = ResolveHuya("lpl", refused);
  EXPECT_EQ(ResultText(r), kRefused);
  EXPECT_FALSE(r.found);
  // A failed result gives an empty address, so the failure text can never be taken for a stream
  // address.
  EXPECT_EQ(StreamAddress(r), "");
  EXPECT_EQ(r.failure, (RoomFailure{FailureKind::kUnreachable, 711, "发送请求失败!"}));

  // No usable address at all.
  r = ResolveHuya("lpl", ResolverSettings{"not a url", ""});
  // A root that cannot be parsed is also kUnreachable. Only the code, 701 here and 711 above,
  // tells a bad address from a refused connection.
  EXPECT_EQ(ResultText(r), "获取失败:无法连接服务器(701 解析URL地址失败!)");
  EXPECT_EQ(r.failure, (RoomFailure{FailureKind::kUnreachable, 701, "解析URL地址失败!"}));
}

TEST_F(ResolverTest, HuyaEmptyRoomRequestsTheBareRoot) {
  // An empty room is not refused beforehand: the request goes to the root itself, and whatever
  // that page holds is read like a room page.
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "h/p")));
  EXPECT_EQ(Huya(""), "房间名:A\r\n主播:B\r\nhttps://h/p");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/");
}

// Room identifiers are outside input: whatever they hold, they stay one path segment
// (and one form value), percent-encoded from their UTF-8 bytes.
struct RoomCase {
  // The room as it is typed, in the program's Text; the encoded form beside it is what must appear
  // on the wire, byte for byte.
  Text room;
  std::string encoded;
};

// Shared by three tests: the encoder alone, the Huya path, and the Douyu path and form body. A new
// row is therefore checked in all of those places.
std::vector<RoomCase> RoomCases() {
  std::string thousand, thousandEncoded;
  // 500 rounds give a room of 1000 characters and an encoded form of 2000, as each a& becomes the
  // four characters a%26. This shows that long rooms are not cut.
  for (int i = 0; i < 500; ++i) {
    thousand += "a&";
    thousandEncoded += "a%26";
  }
  // Letters, digits and - . _ ~ pass unchanged; all else becomes %XX. A slash turns into %2F, so
  // /../ cannot form path segments, and a percent sign turns into %25, so a typed %41 travels as
  // %2541 and is not decoded to A. The two characters of 房间 take three UTF-8 bytes each and give
  // six escapes.
  return {
      {"lpl", "lpl"},
      {"288016", "288016"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a'b\"c", "a%27b%22c"},
      {"1&did=evil&mt=2", "1%26did%3Devil%26mt%3D2"},
      {"a#frag", "a%23frag"},
      {"a?q=1/../x%41+", "a%3Fq%3D1%2F..%2Fx%2541%2B"},
      {"房间", "%E6%88%BF%E9%97%B4"},
      {"\t\r\nx", "%09%0D%0Ax"},
      {thousand, thousandEncoded},
      {Text(1000, '7'), std::string(1000, '7')},
  };
}

TEST_F(ResolverTest, RoomIdentifiersArePercentEncoded) {
  for (const auto& c : RoomCases()) {
    // The label is cut to 40 characters because the longest encoded room has 2000.
    SCOPED_TRACE(c.encoded.substr(0, 40));
    EXPECT_EQ(PercentEncodeRoom(c.room), c.encoded);
  }
}

TEST_F(ResolverTest, HuyaSendsEveryRoomAsOnePathSegment) {
  // Set once for the whole loop: clearing the requests leaves the prepared answer in place.
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "h/p")));
  for (const auto& c : RoomCases()) {
    SCOPED_TRACE(c.encoded.substr(0, 40));
    // Without this the second pass would find two requests and fail the count below.
    server_.ClearRequests();
    EXPECT_EQ(Huya(c.room), "房间名:A\r\n主播:B\r\nhttps://h/p");
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The recorded path is compared in its encoded form, so a room that was decoded or normalised
    // on its way, for instance by resolving /../, would show up here.
    EXPECT_EQ(requests[0].path, "/" + c.encoded);
    EXPECT_EQ(requests[0].method, "GET");
  }
}

// ---------------------------------------------------------------- Douyu

TEST_F(ResolverTest, DouyuLiveRoomAsksTheRoomPlayer) {
  // The first two arguments are the answer's code and the show status. Code 0 with status 1 is the
  // combination that lets the resolver go on to the room player; the others are name, streamer and
  // heat.
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", "Name", "Streamer", "12345")));
  server_.Answer(Endpoint::kDouyuPlayer,
                 JsonResponse(DouyuPlayer("http:\\/\\/hw.douyucdn.cn\\/live\\/288016.flv?wsAuth=ab\\u0026token=cd")));
  RoomResult r = ResolveDouyu("288016", Settings());
  EXPECT_EQ(ResultText(r),
            "房间名:Name\r\n主播:Streamer\r\n热度:12345\r\nhttp://hw.douyucdn.cn/live/288016.flv?wsAuth=ab&token=cd");
  EXPECT_TRUE(r.found);

  auto requests = server_.Requests();
  // The order matters as well as the count: the room information comes first, because its code and
  // status decide whether the player is asked at all.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/Live/Room/info/288016");
  EXPECT_TRUE(requests[0].body.empty());
  EXPECT_EQ(requests[0].Header("User-Agent"), std::vector<std::string>{kEngineAgent});
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/api/nc/stream/roomPlayer");
  // The room is the first form value, and the fixed tail follows it directly.
  EXPECT_EQ(requests[1].body, std::string("room_id=288016") + testing::kDouyuPlayerBodyTail);
  EXPECT_EQ(requests[1].Header("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(requests[1].Header("User-Agent"), std::vector<std::string>{kEngineAgent});
  // The announced length is checked against the bytes that arrived, so a body that was cut or
  // padded would not match.
  EXPECT_EQ(requests[1].Header("Content-Length"), std::vector<std::string>{std::to_string(requests[1].body.size())});
}

struct DouyuCase {
  const char* what;
  std::string info;    // whole response
  std::string player;  // whole response
  Text expected;
  // Tells at which step the resolver stopped, which the text alone cannot: kUnanswered appears
  // both with 1 and with 2.
  size_t requests;  // 1: the room player is not asked
  RoomFailure failure;
};

TEST_F(ResolverTest, DouyuRequestOutcomes) {
  // A player answer that would succeed. Rows that fail on the room information carry it, so their
  // failure cannot come from the player.
  const std::string live = JsonResponse(DouyuPlayer("https://x/1.flv"));
  // The counterpart for the player rows: a live room, so the resolver always reaches the second
  // request.
  const std::string info = JsonResponse(DouyuInfo("0", "1"));
  const std::string pad(15u << 20, 'p');  // under the resolvers' 16 MB
  // Statuses 2 and 3 are both kOffline but have different texts. An answer without an address is
  // kNoAddress from either endpoint, yet its text depends on which one gave it. When the player
  // fails, the name and streamer already read are dropped and only the failure text remains. The
  // failure text is ok in rows built with DouyuInfo, and empty in the handwritten last row, which
  // has no message field.
  const std::vector<DouyuCase> cases = {
      {"code 70006",
       JsonResponse(DouyuInfo("70006", "1")),
       live,
       "获取失败:房间未知错误",
       1,
       {FailureKind::kUnknownRoom, 70006, "ok"}},
      {"code 70007",
       JsonResponse(DouyuInfo("70007", "1")),
       live,
       "获取失败:房间被封禁",
       1,
       {FailureKind::kBanned, 70007, "ok"}},
      {"status 2", JsonResponse(DouyuInfo("0", "2")), live, "获取失败:房间未开播", 1, {FailureKind::kOffline, 0, "ok"}},
      {"status 3", JsonResponse(DouyuInfo("0", "3")), live, kNoAddress, 1, {FailureKind::kOffline, 0, "ok"}},
      {"raw UTF-8 Chinese name",
       JsonResponse(DouyuInfo("0", "1", U8(u8"英雄联盟赛事"), U8(u8"主播甲"))),
       live,
       "房间名:英雄联盟赛事\r\n主播:主播甲\r\n热度:12345\r\nhttps://x/1.flv",
       2,
       {}},
      {"empty body", JsonResponse(""), live, kNoAddress, 1, {FailureKind::kNoAddress, 0, ""}},
      {"HTML error page",
       Response("<html><body><h1>502 Bad Gateway</h1></body></html>", "502 Bad Gateway"),
       live,
       "获取失败:服务器返回 502 Bad Gateway",
       1,
       {FailureKind::kErrorStatus, 502, "Bad Gateway"}},
      {"closes without answering", "", live, kUnanswered, 1, {FailureKind::kUnreachable, 712, "服务器未响应!"}},
      {"player: no http in the address",
       info,
       JsonResponse(DouyuPlayer("rtmp://x/1")),
       "获取失败:请联系作者",
       2,
       {FailureKind::kNoAddress, 0, ""}},
      {"player: empty body", info, JsonResponse(""), "获取失败:请联系作者", 2, {FailureKind::kNoAddress, 0, ""}},
      {"player: HTML error page",
       info,
       Response("<html>500 error</html>", "500 Internal Server Error"),
       "获取失败:服务器返回 500 Internal Server Error",
       2,
       {FailureKind::kErrorStatus, 500, "Internal Server Error"}},
      {"player: closes without answering", info, "", kUnanswered, 2, {FailureKind::kUnreachable, 712, "服务器未响应!"}},
      {"player: 10 MB address",
       info,
       JsonResponse(DouyuPlayer("http://x/" + std::string(10u << 20, 'a'))),
       kLongAddress,
       2,
       {FailureKind::kUncleanAddress, 0, "the stream address is longer than 4096 bytes"}},
      {"15 MB room information",
       JsonResponse("{\"code\":0,\"data\":{\"room_name\":\"big\",\"nickname\":\"n\",\"online_num\":9,"
                    "\"show_status\":3,\"pad\":\"" +
                    pad + "\"}}"),
       live,
       kNoAddress,
       1,
       {FailureKind::kOffline, 0, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The count below must cover this row only.
    server_.ClearRequests();
    server_.Answer(Endpoint::kDouyuInfo, c.info);
    server_.Answer(Endpoint::kDouyuPlayer, c.player);
    RoomResult r = ResolveDouyu("288016", Settings());
    EXPECT_EQ(ResultText(r), c.expected);
    // Counts requests to both endpoints together, so 1 means that the resolver stopped after the
    // room information.
    EXPECT_EQ(server_.Requests().size(), c.requests);
    EXPECT_EQ(r.found, !c.failure.Failed());
    EXPECT_EQ(r.error, r.found ? Text() : c.expected);
    EXPECT_EQ(r.failure, c.failure);
  }
}

// The room player answers UTF-8, as the room information does: its Chinese address comes
// out as the same characters.
TEST_F(ResolverTest, DouyuRoomPlayerAnswerIsReadAsUtf8) {
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", U8(u8"英雄联盟"), "Host", "7")));
  server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer(U8(u8"https://x/直播/房间.flv?t=\\u4e2d"))));
  RoomResult r = ResolveDouyu("288016", Settings());
  EXPECT_EQ(ResultText(r), "房间名:英雄联盟\r\n主播:Host\r\n热度:7\r\nhttps://x/直播/房间.flv?t=中");
  EXPECT_EQ(StreamAddress(r), "https://x/直播/房间.flv?t=中");
  EXPECT_TRUE(r.found);
}

TEST_F(ResolverTest, DouyuFailedFirstRequestSaysTheEngineFailure) {
  // The Huya root is not used here. The Douyu root is written without a final slash, in the form
  // of its default.
  ResolverSettings refused{"", "http://127.0.0.1:" + std::to_string(testing::ClosedPort())};
  RoomResult r = ResolveDouyu("288016", refused);
  EXPECT_EQ(ResultText(r), kRefused);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.error, kRefused);
  EXPECT_EQ(r.failure, (RoomFailure{FailureKind::kUnreachable, 711, "发送请求失败!"}));
}

TEST_F(ResolverTest, DouyuSendsEveryRoomAsOnePathSegmentAndOneFormValue) {
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://x/1.flv")));
  // Each room is checked twice per pass: as the last path segment of the first request and as the
  // room_id value of the second.
  for (const auto& c : RoomCases()) {
    SCOPED_TRACE(c.encoded.substr(0, 40));
    server_.ClearRequests();
    // Room, Host and 12345 are what DouyuInfo fills in when only the code and the status are
    // given.
    EXPECT_EQ(Douyu(c.room), "房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttp://x/1.flv");
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/Live/Room/info/" + c.encoded);
    EXPECT_EQ(requests[1].path, "/api/nc/stream/roomPlayer");
    // An unescaped & or = in the room would start a second form field in front of the tail. The
    // row 1&did=evil&mt=2 tries exactly that and must arrive as 1%26did%3Devil%26mt%3D2.
    EXPECT_EQ(requests[1].body, "room_id=" + c.encoded + testing::kDouyuPlayerBodyTail);
  }
}

TEST_F(ResolverTest, DouyuEmptyRoomStillAsksBothEndpoints) {
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://x/1.flv")));
  // As with Huya, an empty room is sent on and the answers decide the result; the path then ends
  // in a slash and room_id has an empty value.
  EXPECT_EQ(Douyu(""), "房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttp://x/1.flv");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/Live/Room/info/");
  EXPECT_EQ(requests[1].body, std::string("room_id=") + testing::kDouyuPlayerBodyTail);
}

// ---------------------------------------------------------------- settings and texts

TEST_F(ResolverTest, RootsComeFromTheEnvironment) {
  // A null value removes the variable, so the defaults are tested even when the tests were started
  // with these roots set.
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
  ResolverSettings defaults = CurrentResolverSettings();
  EXPECT_EQ(defaults.huyaRoot, "https://m.huya.com/");
  EXPECT_EQ(defaults.douyuRoot, "https://m.douyu.com");

  std::u16string root = AnsiToWide(server_.Root());
  // The cast holds because wchar_t is 16 bits wide on Windows, like char16_t. The settings were
  // already read once above, so this also shows that a later change of the environment is noticed.
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", reinterpret_cast<const wchar_t*>(root.c_str()));
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", reinterpret_cast<const wchar_t*>(root.c_str()));
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "h/p")));
  // Status 2 ends the Douyu resolver after its first request, so the two calls below make one
  // request each.
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  EXPECT_EQ(ResolveHuyaRoom("lpl"), "房间名:A\r\n主播:B\r\nhttps://h/p");
  EXPECT_EQ(ResolveDouyuRoom("288016"), "获取失败:房间未开播");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/lpl");
  EXPECT_EQ(requests[1].path, "/Live/Room/info/288016");
  // The environment belongs to the whole process; left in place, the variables would point later
  // tests at a server that ends with this one.
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
}

// A Huya root must end in one slash because the room follows it directly. A Douyu root must end in
// none because its paths begin with one, so both slashes of m.douyu.com// are removed.
TEST(RootSetting, WrittenWithOrWithoutTheSlash) {
  EXPECT_EQ(NormalizedHuyaRoot("https://m.huya.com/"), "https://m.huya.com/");
  EXPECT_EQ(NormalizedHuyaRoot("https://mirror.example"), "https://mirror.example/");
  EXPECT_EQ(NormalizedDouyuRoot("https://m.douyu.com"), "https://m.douyu.com");
  EXPECT_EQ(NormalizedDouyuRoot("https://m.douyu.com//"), "https://m.douyu.com");
}

}  // namespace
}  // namespace quelvo::app

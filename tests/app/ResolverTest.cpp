// The two resolvers end to end against the loopback fixture server: the requests they
// send and the result texts they make of every kind of answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/Resolvers.h"
#include "tests/app/FixtureServer.h"
#include "tests/app/Fixtures.h"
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

const char kMobileAgent[] =
    "Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/34.0.1847.114 Mobile Safari/537.36";
const char kEngineAgent[] = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const char kEmptyHuya[] = "房间名:\r\n主播:\r\nhttps://";
const char kEmptyDouyu[] = "房间名:\r\n主播:\r\n热度:\r\n";

class ResolverTest : public ::testing::Test {
 protected:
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

  auto requests = server_.Requests();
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

struct HuyaCase {
  const char* what;
  std::string page;
  std::string status;
  Text expected;
};

TEST_F(ResolverTest, HuyaPagesOfEveryShape) {
  const std::string big(50u << 20, 'x');
  const std::vector<HuyaCase> cases = {
      {"two _2000 both removed", testing::HuyaPage("A", "B", "h/a_2000_2000.flv"), "200 OK",
       "房间名:A\r\n主播:B\r\nhttps://h/a.flv"},
      {"no markers", "<html><body>nothing here</body></html>", "200 OK", kEmptyHuya},
      {"empty body", "", "200 OK", kEmptyHuya},
      {"error page", "<html><body><h1>404 Not Found</h1></body></html>", "404 Not Found", kEmptyHuya},
      {"name without closing quote", "<script>var liveRoomName = 'A", "200 OK", kEmptyHuya},
      {"address without closing quote", "liveRoomName = 'A'; videoTitle = 'B'; hasvedio: '//h/x.flv", "200 OK",
       "房间名:A\r\n主播:B\r\nhttps://"},
      {"first occurrence of each marker wins",
       "liveRoomName = 'one'; liveRoomName = 'two'; videoTitle = 'v'; hasvedio: '//a/1'; hasvedio: '//b/2'",
       "200 OK", "房间名:one\r\n主播:v\r\nhttps://a/1"},
      {"GBK Chinese values", testing::HuyaPage("英雄联盟赛事", "主播甲", "al.flv.huya.com/src/1_2000.flv"),
       "200 OK", "房间名:英雄联盟赛事\r\n主播:主播甲\r\nhttps://al.flv.huya.com/src/1.flv"},
      {"page declaring utf-8",
       "<html><head><meta charset=\"utf-8\"></head>" + testing::HuyaPage(U8(u8"英雄联盟"), "x", "h/p"),
       "200 OK", "房间名:英雄联盟\r\n主播:x\r\nhttps://h/p"},
      {"50 MB page, markers at its end", big + testing::HuyaPage("A", "B", "h/big_2000.flv"), "200 OK",
       "房间名:A\r\n主播:B\r\nhttps://h/big.flv"},
      {"50 MB page without markers", big, "200 OK", kEmptyHuya},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.Answer(Endpoint::kHuyaPage, Response(c.page, c.status));
    EXPECT_EQ(Huya("lpl"), c.expected);
  }
}

TEST_F(ResolverTest, HuyaFailedRequestsGiveTheThreeEmptyLines) {
  ResolverSettings refused{"http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/", ""};
  RoomResult r = ResolveHuya("lpl", refused);
  EXPECT_EQ(ResultText(r), kEmptyHuya);
  EXPECT_FALSE(r.found);
  EXPECT_EQ(StreamAddress(r), "");

  // The server closes the connection without an answer.
  server_.Answer(Endpoint::kHuyaPage, "");
  EXPECT_EQ(Huya("lpl"), kEmptyHuya);
  // No usable address at all.
  EXPECT_EQ(ResultText(ResolveHuya("lpl", ResolverSettings{"not a url", ""})), kEmptyHuya);
}

TEST_F(ResolverTest, HuyaEmptyRoomRequestsTheBareRoot) {
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "h/p")));
  EXPECT_EQ(Huya(""), "房间名:A\r\n主播:B\r\nhttps://h/p");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/");
}

// Room identifiers are outside input: whatever they hold, they stay one path segment
// (and one form value), percent-encoded from their UTF-8 bytes.
struct RoomCase {
  Text room;
  std::string encoded;
};

std::vector<RoomCase> RoomCases() {
  std::string thousand, thousandEncoded;
  for (int i = 0; i < 500; ++i) {
    thousand += "a&";
    thousandEncoded += "a%26";
  }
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
    SCOPED_TRACE(c.encoded.substr(0, 40));
    EXPECT_EQ(PercentEncodeRoom(c.room), c.encoded);
  }
}

TEST_F(ResolverTest, HuyaSendsEveryRoomAsOnePathSegment) {
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "h/p")));
  for (const auto& c : RoomCases()) {
    SCOPED_TRACE(c.encoded.substr(0, 40));
    server_.ClearRequests();
    EXPECT_EQ(Huya(c.room), "房间名:A\r\n主播:B\r\nhttps://h/p");
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/" + c.encoded);
    EXPECT_EQ(requests[0].method, "GET");
  }
}

// ---------------------------------------------------------------- Douyu

TEST_F(ResolverTest, DouyuLiveRoomAsksTheRoomPlayer) {
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", "Name", "Streamer", "12345")));
  server_.Answer(Endpoint::kDouyuPlayer,
                 JsonResponse(DouyuPlayer("http:\\/\\/hw.douyucdn.cn\\/live\\/288016.flv?wsAuth=ab\\u0026token=cd")));
  RoomResult r = ResolveDouyu("288016", Settings());
  EXPECT_EQ(ResultText(r),
            "房间名:Name\r\n主播:Streamer\r\n热度:12345\r\nhttp://hw.douyucdn.cn/live/288016.flv?wsAuth=ab&token=cd");
  EXPECT_TRUE(r.found);

  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/Live/Room/info/288016");
  EXPECT_TRUE(requests[0].body.empty());
  EXPECT_EQ(requests[0].Header("User-Agent"), std::vector<std::string>{kEngineAgent});
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/api/nc/stream/roomPlayer");
  EXPECT_EQ(requests[1].body, std::string("room_id=288016") + testing::kDouyuPlayerBodyTail);
  EXPECT_EQ(requests[1].Header("Content-Type"), std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_EQ(requests[1].Header("User-Agent"), std::vector<std::string>{kEngineAgent});
  EXPECT_EQ(requests[1].Header("Content-Length"), std::vector<std::string>{std::to_string(requests[1].body.size())});
}

struct DouyuCase {
  const char* what;
  std::string info;        // whole response
  std::string player;      // whole response
  Text expected;
  size_t requests;         // 1: the room player is not asked
};

TEST_F(ResolverTest, DouyuAnswersOfEveryShape) {
  const std::string live = JsonResponse(DouyuPlayer("https://x/1.flv"));
  const std::string pad(50u << 20, 'p');
  const std::vector<DouyuCase> cases = {
      {"code 70006 whatever the status", JsonResponse(DouyuInfo("70006", "1")), live, "获取失败:房间未知错误", 1},
      {"code 70006 as a string", JsonResponse(DouyuInfo("\"70006\"", "2")), live, "获取失败:房间未知错误", 1},
      {"code 70007", JsonResponse(DouyuInfo("70007", "1")), live, "获取失败:房间被封禁", 1},
      {"code 70007 before status 2", JsonResponse(DouyuInfo("70007", "2")), live, "获取失败:房间被封禁", 1},
      {"status 2", JsonResponse(DouyuInfo("0", "2")), live, "获取失败:房间未开播", 1},
      {"status \"1\" as a string", JsonResponse(DouyuInfo("0", "\"1\"")), live,
       "房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttps://x/1.flv", 2},
      {"status 3", JsonResponse(DouyuInfo("0", "3")), live, "房间名:Room\r\n主播:Host\r\n热度:12345\r\n", 1},
      {"status missing", JsonResponse("{\"code\":0,\"data\":{\"room_name\":\"R\"}}"), live,
       "房间名:R\r\n主播:\r\n热度:\r\n", 1},
      {"raw UTF-8 Chinese name", JsonResponse(DouyuInfo("0", "1", U8(u8"英雄联盟赛事"), U8(u8"主播甲"))), live,
       "房间名:英雄联盟赛事\r\n主播:主播甲\r\n热度:12345\r\nhttps://x/1.flv", 2},
      {"\\u escapes of the room information stay undecoded", JsonResponse(DouyuInfo("0", "3", "a\\u4e2db")), live,
       "房间名:a\\u4e2db\r\n主播:Host\r\n热度:12345\r\n", 1},
      {"empty body", JsonResponse(""), live, kEmptyDouyu, 1},
      {"HTML error page", Response("<html><body><h1>502 Bad Gateway</h1></body></html>", "502 Bad Gateway"), live,
       kEmptyDouyu, 1},
      {"data an array", JsonResponse("{\"code\":0,\"data\":[{\"room_name\":\"x\",\"show_status\":1}]}"), live,
       kEmptyDouyu, 1},
      {"data a number", JsonResponse("{\"code\":0,\"data\":5}"), live, kEmptyDouyu, 1},
      {"top level an array", JsonResponse("[1,2,3]"), live, kEmptyDouyu, 1},
      {"broken JSON", JsonResponse("{\"code\":0,\"data\":{\"room_name\":\"x"), live, kEmptyDouyu, 1},
      {"player: no http in the address", JsonResponse(DouyuInfo("0", "1")),
       JsonResponse(DouyuPlayer("rtmp://x/1")), "获取失败:请联系作者", 2},
      {"player: empty body", JsonResponse(DouyuInfo("0", "1")), JsonResponse(""), "获取失败:请联系作者", 2},
      {"player: HTML error page", JsonResponse(DouyuInfo("0", "1")),
       Response("<html>500 error</html>", "500 Internal Server Error"), "获取失败:请联系作者", 2},
      {"player: data an array", JsonResponse(DouyuInfo("0", "1")),
       JsonResponse("{\"data\":[\"http://x\"]}"), "获取失败:请联系作者", 2},
      {"player: data a number", JsonResponse(DouyuInfo("0", "1")), JsonResponse("{\"data\":7}"),
       "获取失败:请联系作者", 2},
      {"player: closes without answering", JsonResponse(DouyuInfo("0", "1")), "", "获取失败:请联系作者", 2},
      {"50 MB room information",
       JsonResponse("{\"code\":0,\"data\":{\"room_name\":\"big\",\"nickname\":\"n\",\"online_num\":9,"
                    "\"show_status\":3,\"pad\":\"" + pad + "\"}}"),
       live, "房间名:big\r\n主播:n\r\n热度:9\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.ClearRequests();
    server_.Answer(Endpoint::kDouyuInfo, c.info);
    server_.Answer(Endpoint::kDouyuPlayer, c.player);
    EXPECT_EQ(Douyu("288016"), c.expected);
    EXPECT_EQ(server_.Requests().size(), c.requests);
  }
}

TEST_F(ResolverTest, DouyuFailedFirstRequestGivesTheFourLabels) {
  ResolverSettings refused{"", "http://127.0.0.1:" + std::to_string(testing::ClosedPort())};
  RoomResult r = ResolveDouyu("288016", refused);
  EXPECT_EQ(ResultText(r), kEmptyDouyu);
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(r.error.empty());

  server_.Answer(Endpoint::kDouyuInfo, "");
  EXPECT_EQ(Douyu("288016"), kEmptyDouyu);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(ResolverTest, DouyuSendsEveryRoomAsOnePathSegmentAndOneFormValue) {
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://x/1.flv")));
  for (const auto& c : RoomCases()) {
    SCOPED_TRACE(c.encoded.substr(0, 40));
    server_.ClearRequests();
    EXPECT_EQ(Douyu(c.room), "房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttp://x/1.flv");
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/Live/Room/info/" + c.encoded);
    EXPECT_EQ(requests[1].path, "/api/nc/stream/roomPlayer");
    EXPECT_EQ(requests[1].body, "room_id=" + c.encoded + testing::kDouyuPlayerBodyTail);
  }
}

TEST_F(ResolverTest, DouyuEmptyRoomStillAsksBothEndpoints) {
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://x/1.flv")));
  EXPECT_EQ(Douyu(""), "房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttp://x/1.flv");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/Live/Room/info/");
  EXPECT_EQ(requests[1].body, std::string("room_id=") + testing::kDouyuPlayerBodyTail);
}

// ---------------------------------------------------------------- settings and texts

TEST_F(ResolverTest, RootsComeFromTheEnvironment) {
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
  ResolverSettings defaults = CurrentResolverSettings();
  EXPECT_EQ(defaults.huyaRoot, "https://m.huya.com/");
  EXPECT_EQ(defaults.douyuRoot, "https://m.douyu.com");

  std::u16string root = AnsiToWide(server_.Root());
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", reinterpret_cast<const wchar_t*>(root.c_str()));
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", reinterpret_cast<const wchar_t*>(root.c_str()));
  server_.Answer(Endpoint::kHuyaPage, Response(testing::HuyaPage("A", "B", "h/p")));
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  EXPECT_EQ(ResolveHuyaRoom("lpl"), "房间名:A\r\n主播:B\r\nhttps://h/p");
  EXPECT_EQ(ResolveDouyuRoom("288016"), "获取失败:房间未开播");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/lpl");
  EXPECT_EQ(requests[1].path, "/Live/Room/info/288016");
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
}

TEST(RootSetting, WrittenWithOrWithoutTheSlash) {
  EXPECT_EQ(NormalizedHuyaRoot("https://m.huya.com/"), "https://m.huya.com/");
  EXPECT_EQ(NormalizedHuyaRoot("https://mirror.example"), "https://mirror.example/");
  EXPECT_EQ(NormalizedDouyuRoot("https://m.douyu.com"), "https://m.douyu.com");
  EXPECT_EQ(NormalizedDouyuRoot("https://m.douyu.com//"), "https://m.douyu.com");
}

TEST(ResultJson, FieldsInUtf8WithNullsForWhatIsMissing) {
  RoomResult huya;
  huya.service = Service::kHuya;
  huya.room = "lpl";
  huya.name = "英雄联盟\"赛事\"\\";
  huya.streamer = "a\r\n\t\x01";
  huya.address = "https://h/p";
  huya.found = true;
  EXPECT_EQ(ResultJson(huya), U8(u8"{\"service\":\"huya\",\"room\":\"lpl\",\"name\":\"英雄联盟\\\"赛事\\\"\\\\\","
                                 u8"\"streamer\":\"a\\r\\n\\t\\u0001\",\"url\":\"https://h/p\",\"error\":null}"));

  RoomResult douyu;
  douyu.service = Service::kDouyu;
  douyu.room = "房间";
  douyu.popularity = "9";
  douyu.error = "获取失败:房间未开播";
  EXPECT_EQ(ResultJson(douyu), U8(u8"{\"service\":\"douyu\",\"room\":\"房间\",\"name\":\"\",\"streamer\":\"\","
                                  u8"\"popularity\":\"9\",\"url\":null,\"error\":\"获取失败:房间未开播\"}"));
  EXPECT_EQ(ResultText(douyu), "获取失败:房间未开播");
}

}  // namespace
}  // namespace quelvo::app

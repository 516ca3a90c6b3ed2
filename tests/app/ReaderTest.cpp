// The readers of the two services' answers and the presentations of a room result, as
// pure functions: every shape of page and answer, without a request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RoomReaders.h"
#include "app/RoomResult.h"
#include "json/JsonDocument.h"
#include "tests/support/Fixtures.h"
#include "tests/app/RoomFailurePrinter.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

using testing::DouyuInfo;
using testing::DouyuPlayer;
using testing::HuyaPage;
using testing::U8;

const char kEmptyHuya[] = "房间名:\r\n主播:\r\nhttps://";
const char kEmptyDouyu[] = "房间名:\r\n主播:\r\n热度:\r\n";

// ---------------------------------------------------------------- Huya page

struct HuyaCase {
  const char* what;
  std::string page;  // GBK, as the engine answers it
  Text text;         // the result text
  bool found;
};

TEST(ReadHuyaPage, PagesOfEveryShape) {
  const std::string big(50u << 20, 'x');
  const std::vector<HuyaCase> cases = {
      {"all three markers", HuyaPage("A", "B", "host/path_2000.m3u8"), "房间名:A\r\n主播:B\r\nhttps://host/path.m3u8",
       true},
      {"two _2000 both removed", HuyaPage("A", "B", "h/a_2000_2000.flv"), "房间名:A\r\n主播:B\r\nhttps://h/a.flv",
       true},
      {"no markers", "<html><body>nothing here</body></html>", kEmptyHuya, false},
      {"empty page", "", kEmptyHuya, false},
      {"name without closing quote", "<script>var liveRoomName = 'A", kEmptyHuya, false},
      {"address without closing quote", "liveRoomName = 'A'; videoTitle = 'B'; hasvedio: '//h/x.flv",
       "房间名:A\r\n主播:B\r\nhttps://", false},
      {"empty address", HuyaPage("A", "B", ""), "房间名:A\r\n主播:B\r\nhttps://", false},
      {"first occurrence of each marker wins",
       "liveRoomName = 'one'; liveRoomName = 'two'; videoTitle = 'v'; hasvedio: '//a/1'; hasvedio: '//b/2'",
       "房间名:one\r\n主播:v\r\nhttps://a/1", true},
      {"GBK Chinese values", HuyaPage("英雄联盟赛事", "主播甲", "al.flv.huya.com/src/1_2000.flv"),
       "房间名:英雄联盟赛事\r\n主播:主播甲\r\nhttps://al.flv.huya.com/src/1.flv", true},
      {"50 MB page, markers at its end", big + HuyaPage("A", "B", "h/big_2000.flv"),
       "房间名:A\r\n主播:B\r\nhttps://h/big.flv", true},
      {"50 MB page without markers", big, kEmptyHuya, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomResult r;
    ReadHuyaPage(c.page, r);
    EXPECT_EQ(ResultText(r), c.text);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(StreamAddress(r), c.found ? Text(c.text.substr(c.text.rfind('\n') + 1)) : Text());
    EXPECT_TRUE(r.error.empty());
    EXPECT_EQ(r.failure, (c.found ? RoomFailure{} : RoomFailure{FailureKind::kNoAddress, 0, ""}));
  }
}

// ---------------------------------------------------------------- Douyu room information

struct InfoCase {
  const char* what;
  std::string answer;  // UTF-8 JSON
  bool askPlayer;
  Text text;  // the result text when the player is not asked
  RoomFailure failure;
};

TEST(ReadDouyuRoomInfo, AnswersOfEveryShape) {
  const std::string pad(50u << 20, 'p');
  const std::vector<InfoCase> cases = {
      {"live", DouyuInfo("0", "1"), true, "", {}},
      {"status \"1\" as a string", DouyuInfo("0", "\"1\""), true, "", {}},
      {"code 70006 whatever the status",
       DouyuInfo("70006", "1"),
       false,
       "获取失败:房间未知错误",
       {FailureKind::kUnknownRoom, 70006, "ok"}},
      {"code 70006 as a string",
       DouyuInfo("\"70006\"", "2"),
       false,
       "获取失败:房间未知错误",
       {FailureKind::kUnknownRoom, 70006, "ok"}},
      {"code 70007", DouyuInfo("70007", "1"), false, "获取失败:房间被封禁", {FailureKind::kBanned, 70007, "ok"}},
      {"code 70007 before status 2",
       DouyuInfo("70007", "2"),
       false,
       "获取失败:房间被封禁",
       {FailureKind::kBanned, 70007, "ok"}},
      {"status 2", DouyuInfo("0", "2"), false, "获取失败:房间未开播", {FailureKind::kOffline, 0, "ok"}},
      {"status 3",
       DouyuInfo("0", "3"),
       false,
       "房间名:Room\r\n主播:Host\r\n热度:12345\r\n",
       {FailureKind::kOffline, 0, "ok"}},
      {"status missing",
       "{\"code\":0,\"data\":{\"room_name\":\"R\"}}",
       false,
       "房间名:R\r\n主播:\r\n热度:\r\n",
       {FailureKind::kNoAddress, 0, ""}},
      {"raw UTF-8 Chinese values",
       DouyuInfo("0", "3", U8(u8"英雄联盟赛事"), U8(u8"主播甲")),
       false,
       "房间名:英雄联盟赛事\r\n主播:主播甲\r\n热度:12345\r\n",
       {FailureKind::kOffline, 0, "ok"}},
      {"raw UTF-8 Chinese message",
       U8(u8"{\"code\":70006,\"msg\":\"房间不存在\",\"data\":{}}"),
       false,
       "获取失败:房间未知错误",
       {FailureKind::kUnknownRoom, 70006, "房间不存在"}},
      {"\\u escapes stay undecoded",
       DouyuInfo("0", "3", "a\\u4e2db"),
       false,
       "房间名:a\\u4e2db\r\n主播:Host\r\n热度:12345\r\n",
       {FailureKind::kOffline, 0, "ok"}},
      {"empty answer", "", false, kEmptyDouyu, {FailureKind::kNoAddress, 0, ""}},
      {"HTML page",
       "<html><body><h1>502 Bad Gateway</h1></body></html>",
       false,
       kEmptyDouyu,
       {FailureKind::kNoAddress, 0, ""}},
      {"data an array",
       "{\"code\":0,\"data\":[{\"room_name\":\"x\",\"show_status\":1}]}",
       false,
       kEmptyDouyu,
       {FailureKind::kNoAddress, 0, ""}},
      {"data a number", "{\"code\":0,\"data\":5}", false, kEmptyDouyu, {FailureKind::kNoAddress, 0, ""}},
      {"top level an array", "[1,2,3]", false, kEmptyDouyu, {FailureKind::kNoAddress, 0, ""}},
      {"broken JSON", "{\"code\":0,\"data\":{\"room_name\":\"x", false, kEmptyDouyu, {FailureKind::kNoAddress, 0, ""}},
      {"50 MB answer",
       "{\"code\":0,\"data\":{\"room_name\":\"big\",\"nickname\":\"n\",\"online_num\":9,\"show_status\":3,\"pad\":\"" +
           pad + "\"}}",
       false,
       "房间名:big\r\n主播:n\r\n热度:9\r\n",
       {FailureKind::kOffline, 0, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomResult r;
    r.service = Service::kDouyu;
    EXPECT_EQ(ReadDouyuRoomInfo(c.answer, r), c.askPlayer);
    EXPECT_FALSE(r.found);
    if (!c.askPlayer) {
      EXPECT_EQ(ResultText(r), c.text);
    }
    EXPECT_EQ(r.failure, c.failure);
  }
}

// ---------------------------------------------------------------- Douyu room player

struct PlayerCase {
  const char* what;
  std::string answer;  // UTF-8 JSON
  Text address;        // the last line of the result text when one was found
  RoomFailure failure;
};

TEST(ReadDouyuRoomPlayer, AnswersOfEveryShape) {
  const std::vector<PlayerCase> cases = {
      {"escaped slashes and \\u0026",
       DouyuPlayer("http:\\/\\/hw.douyucdn.cn\\/live\\/1.flv?a=b\\u0026c=d"),
       "http://hw.douyucdn.cn/live/1.flv?a=b&c=d",
       {FailureKind::kNone, 0, ""}},
      // The answer is UTF-8: read as GBK, these bytes would come out as other characters.
      {"raw UTF-8 Chinese address",
       DouyuPlayer(U8(u8"https://x/直播/房间.flv")),
       "https://x/直播/房间.flv",
       {FailureKind::kNone, 0, ""}},
      {"\\u escaped Chinese address",
       DouyuPlayer("https://x/\\u76f4\\u64ad.flv"),
       "https://x/直播.flv",
       {FailureKind::kNone, 0, ""}},
      {"http anywhere in the address", DouyuPlayer("rtmp://x/http"), "rtmp://x/http", {FailureKind::kNone, 0, ""}},
      {"no http in the address", DouyuPlayer("rtmp://x/1"), "", {FailureKind::kNoAddress, 0, ""}},
      {"the service's own failure",
       U8(u8"{\"error\":-5,\"msg\":\"鉴权失败\",\"data\":\"\"}"),
       "",
       {FailureKind::kNoAddress, -5, "鉴权失败"}},
      {"empty answer", "", "", {FailureKind::kNoAddress, 0, ""}},
      {"HTML page", "<html>500 error</html>", "", {FailureKind::kNoAddress, 0, ""}},
      {"data an array", "{\"data\":[\"http://x\"]}", "", {FailureKind::kNoAddress, 0, ""}},
      {"data a number", "{\"data\":7}", "", {FailureKind::kNoAddress, 0, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomResult r;
    r.service = Service::kDouyu;
    ASSERT_TRUE(ReadDouyuRoomInfo(DouyuInfo("0", "1", U8(u8"名"), "Host", "7"), r));
    ReadDouyuRoomPlayer(c.answer, r);
    const bool found = !c.failure.Failed();
    EXPECT_EQ(r.found, found);
    EXPECT_EQ(ResultText(r), found ? "房间名:名\r\n主播:Host\r\n热度:7\r\n" + c.address : Text("获取失败:请联系作者"));
    EXPECT_EQ(StreamAddress(r), c.address);
    EXPECT_EQ(r.failure, c.failure);
  }
}

// ---------------------------------------------------------------- failed requests

TEST(UnreachableFailure, NumberAndTextOfTheEngineFailureOrTheStatus) {
  const struct {
    Text status;
    int code;
    Text text;
  } cases[] = {
      {"711 发送请求失败!", 711, "发送请求失败!"},
      {"701 解析URL地址失败!", 701, "解析URL地址失败!"},
      {"404 Not Found", 404, "Not Found"},
      {"502 Bad Gateway", 502, "Bad Gateway"},
      {"500", 500, ""},
      {"", 0, ""},
      {"no number", 0, "no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(UnreachableFailure(c.status), (RoomFailure{FailureKind::kUnreachable, c.code, c.text}));
  }
  for (Text ok : {"200 OK", "204 No Content", "299 x"}) EXPECT_TRUE(SuccessStatus(ok)) << ok;
  for (Text bad : {"199 x", "301 Moved Permanently", "404 Not Found", "711 发送请求失败!", "", "2000 x", "OK"})
    EXPECT_FALSE(SuccessStatus(bad)) << bad;
}

// ---------------------------------------------------------------- presentations

TEST(RoomFailure, KindNamesAndDescriptions) {
  EXPECT_STREQ(FailureKindName(FailureKind::kNone), "none");
  EXPECT_STREQ(FailureKindName(FailureKind::kUnknownRoom), "unknown-room");
  EXPECT_STREQ(FailureKindName(FailureKind::kBanned), "banned");
  EXPECT_STREQ(FailureKindName(FailureKind::kOffline), "offline");
  EXPECT_STREQ(FailureKindName(FailureKind::kNoAddress), "no-address");
  EXPECT_STREQ(FailureKindName(FailureKind::kUnreachable), "unreachable");

  EXPECT_EQ(Describe(RoomFailure{}), "");
  EXPECT_FALSE(RoomFailure{}.Failed());
  EXPECT_EQ(Describe({FailureKind::kUnreachable, 711, "发送请求失败!"}), "unreachable: 711 发送请求失败!");
  EXPECT_EQ(Describe({FailureKind::kUnreachable, 0, ""}), "unreachable");
  EXPECT_EQ(Describe({FailureKind::kNoAddress, 0, ""}), "no-address");
  EXPECT_EQ(Describe({FailureKind::kOffline, 0, "ok"}), "offline: ok");
  EXPECT_EQ(Describe({FailureKind::kUnknownRoom, 70006, "房间不存在"}), "unknown-room: 70006 房间不存在");
  EXPECT_EQ(Describe({FailureKind::kNoAddress, -5, ""}), "no-address: -5");
}

TEST(ResultJson, WrittenByTheJsonWriterInUtf8) {
  RoomResult huya;
  huya.service = Service::kHuya;
  huya.room = "lpl";
  huya.name = "英雄联盟\"赛事\"\\";
  huya.streamer = "a\r\n\t\x01\x1f";
  huya.address = "https://h/p";
  huya.found = true;
  EXPECT_EQ(ResultJson(huya),
            U8(u8"{\"service\":\"huya\",\"room\":\"lpl\",\"name\":\"英雄联盟\\\"赛事\\\"\\\\\","
               u8"\"streamer\":\"a\\r\\n\\t\\u0001\\u001f\",\"url\":\"https:\\/\\/h\\/p\",\"error\":null,"
               u8"\"failure\":null}"));

  RoomResult douyu;
  douyu.service = Service::kDouyu;
  douyu.room = "房间";
  douyu.popularity = "9";
  douyu.error = "获取失败:房间未开播";
  douyu.failure = {FailureKind::kOffline, 0, "ok"};
  EXPECT_EQ(ResultJson(douyu), U8(u8"{\"service\":\"douyu\",\"room\":\"房间\",\"name\":\"\",\"streamer\":\"\","
                                  u8"\"popularity\":\"9\",\"url\":null,\"error\":\"获取失败:房间未开播\","
                                  u8"\"failure\":{\"kind\":\"offline\",\"code\":0,\"text\":\"ok\"}}"));
  EXPECT_EQ(ResultText(douyu), "获取失败:房间未开播");

  // No failure text of the window's own: the error is the failure's description.
  RoomResult refused;
  refused.service = Service::kHuya;
  refused.address = "https://";
  refused.failure = {FailureKind::kUnreachable, 711, "发送请求失败!"};
  EXPECT_EQ(ResultJson(refused),
            U8(u8"{\"service\":\"huya\",\"room\":\"\",\"name\":\"\",\"streamer\":\"\",\"url\":null,"
               u8"\"error\":\"unreachable: 711 发送请求失败!\",\"failure\":{\"kind\":"
               u8"\"unreachable\",\"code\":711,\"text\":\"发送请求失败!\"}}"));
  EXPECT_EQ(ResultText(refused), kEmptyHuya);
}

// Whatever the fields hold, the JSON reads back to the same fields.
TEST(ResultJson, ReadsBackToTheSameFields) {
  // Every ASCII character but a lone line feed, which the JSON reader takes as a line break.
  Text every;
  for (int c = 1; c < 0x80; ++c)
    if (c != '\n') every += static_cast<char>(c);
  const std::vector<Text> values = {"", every, "英雄联盟/主播", "\\u0041", "</script>", Text(100000, 'x')};
  for (const Text& v : values) {
    SCOPED_TRACE(v.substr(0, 20));
    RoomResult r;
    r.service = Service::kDouyu;
    r.room = v;
    r.name = v;
    r.streamer = v;
    r.popularity = v;
    r.address = v;
    r.found = true;
    JsonDocument doc;
    int error = 0;
    ASSERT_TRUE(doc.Parse(Utf8ToAnsi(ResultJson(r)), true, &error)) << error;
    for (const char* key : {"room", "name", "streamer", "popularity", "url"}) EXPECT_EQ(doc.GetText(key), v) << key;
    EXPECT_EQ(doc.TypeOf("error"), kJsonNull);
    EXPECT_EQ(doc.TypeOf("failure"), kJsonNull);

    r.found = false;
    r.error.clear();
    r.failure = {FailureKind::kUnreachable, 712, v};
    ASSERT_TRUE(doc.Parse(Utf8ToAnsi(ResultJson(r)), true, &error)) << error;
    EXPECT_EQ(doc.TypeOf("url"), kJsonNull);
    EXPECT_EQ(doc.GetText("failure.kind"), "unreachable");
    EXPECT_EQ(doc.GetInt("failure.code"), 712);
    EXPECT_EQ(doc.GetText("failure.text"), v);
    EXPECT_EQ(doc.GetText("error"), Describe(r.failure));
  }
}

}  // namespace
}  // namespace quelvo::app

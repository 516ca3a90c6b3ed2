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

const char kNoAddress[] = "获取失败:未找到直播地址";

// ---------------------------------------------------------------- Huya page

struct HuyaCase {
  const char* what;
  std::string page;  // GBK, as the engine answers it
  Text text;         // the result text
  RoomFailure failure;
};

const RoomFailure kFound{};
const RoomFailure kNoAddressFailure{FailureKind::kNoAddress, 0, ""};
const RoomFailure kLongAddress{FailureKind::kUncleanAddress, 0, "the stream address is longer than 4096 bytes"};
const RoomFailure kUncleanAddress{FailureKind::kUncleanAddress, 0, "the stream address is not a clean http(s) URL"};

TEST(ReadHuyaPage, PagesOfEveryShape) {
  const std::string big(50u << 20, 'x');
  // "https://" and the cut make the address: 4096 bytes in all is the longest one.
  const std::string longest = "h/" + std::string(4096 - 10, 'a');
  const std::string longName(300, 'n');
  const std::string longChineseName = std::string(255, 'n') + "英雄联盟";
  const std::vector<HuyaCase> cases = {
      {"all three markers", HuyaPage("A", "B", "host/path_2000.m3u8"), "房间名:A\r\n主播:B\r\nhttps://host/path.m3u8",
       kFound},
      {"two _2000 both removed", HuyaPage("A", "B", "h/a_2000_2000.flv"), "房间名:A\r\n主播:B\r\nhttps://h/a.flv",
       kFound},
      {"no markers", "<html><body>nothing here</body></html>", kNoAddress, kNoAddressFailure},
      {"empty page", "", kNoAddress, kNoAddressFailure},
      {"name without closing quote", "<script>var liveRoomName = 'A", kNoAddress, kNoAddressFailure},
      {"address without closing quote", "liveRoomName = 'A'; videoTitle = 'B'; hasvedio: '//h/x.flv", kNoAddress,
       kNoAddressFailure},
      {"empty address", HuyaPage("A", "B", ""), kNoAddress, kNoAddressFailure},
      {"first occurrence of each marker wins",
       "liveRoomName = 'one'; liveRoomName = 'two'; videoTitle = 'v'; hasvedio: '//a/1'; hasvedio: '//b/2'",
       "房间名:one\r\n主播:v\r\nhttps://a/1", kFound},
      {"GBK Chinese values", HuyaPage("英雄联盟赛事", "主播甲", "al.flv.huya.com/src/1_2000.flv"),
       "房间名:英雄联盟赛事\r\n主播:主播甲\r\nhttps://al.flv.huya.com/src/1.flv", kFound},
      {"50 MB page, markers at its end", big + HuyaPage("A", "B", "h/big_2000.flv"),
       "房间名:A\r\n主播:B\r\nhttps://h/big.flv", kFound},
      {"50 MB page without markers", big, kNoAddress, kNoAddressFailure},
      {"address of 4096 bytes", HuyaPage("A", "B", longest), "房间名:A\r\n主播:B\r\nhttps://" + longest, kFound},
      {"address of 4097 bytes", HuyaPage("A", "B", longest + "b"), "获取失败:直播地址过长", kLongAddress},
      {"address of 10 MB", HuyaPage("A", "B", "h/" + std::string(10u << 20, 'a')), "获取失败:直播地址过长",
       kLongAddress},
      {"address with a space", HuyaPage("A", "B", "h/a b.flv"), "获取失败:直播地址无效", kUncleanAddress},
      {"name and streamer shown cut to 256 characters", HuyaPage(longName, longChineseName, "h/p"),
       "房间名:" + longName.substr(0, 256) + "\r\n主播:" + longChineseName.substr(0, 257) + "\r\nhttps://h/p", kFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomResult r;
    ReadHuyaPage(c.page, r);
    const bool found = !c.failure.Failed();
    EXPECT_EQ(ResultText(r), c.text);
    EXPECT_EQ(r.found, found);
    EXPECT_EQ(StreamAddress(r), found ? Text(c.text.substr(c.text.rfind('\n') + 1)) : Text());
    EXPECT_EQ(r.error, found ? Text() : c.text);
    EXPECT_EQ(r.failure, c.failure);
  }
  // The fields keep the values whole.
  RoomResult r;
  ReadHuyaPage(HuyaPage(longName, longChineseName, "h/p"), r);
  EXPECT_EQ(r.name, longName);
  EXPECT_EQ(r.streamer, longChineseName);
}

// ---------------------------------------------------------------- Douyu room information

struct InfoCase {
  const char* what;
  std::string answer;  // UTF-8 JSON
  // The expected return value: true means the room is live and the result is not final until
  // ReadDouyuRoomPlayer has read a second answer.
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
      {"status 3", DouyuInfo("0", "3"), false, kNoAddress, {FailureKind::kOffline, 0, "ok"}},
      {"status missing",
       "{\"code\":0,\"data\":{\"room_name\":\"R\"}}",
       false,
       kNoAddress,
       {FailureKind::kNoAddress, 0, ""}},
      {"raw UTF-8 Chinese values",
       DouyuInfo("0", "3", U8(u8"英雄联盟赛事"), U8(u8"主播甲")),
       false,
       kNoAddress,
       {FailureKind::kOffline, 0, "ok"}},
      {"raw UTF-8 Chinese message",
       U8(u8"{\"code\":70006,\"msg\":\"房间不存在\",\"data\":{}}"),
       false,
       "获取失败:房间未知错误",
       {FailureKind::kUnknownRoom, 70006, "房间不存在"}},
      {"\\u escapes stay undecoded", DouyuInfo("0", "3", "a\\u4e2db"), false, kNoAddress,
       {FailureKind::kOffline, 0, "ok"}},
      {"empty answer", "", false, kNoAddress, {FailureKind::kNoAddress, 0, ""}},
      {"HTML page",
       "<html><body><h1>502 Bad Gateway</h1></body></html>",
       false,
       kNoAddress,
       {FailureKind::kNoAddress, 0, ""}},
      {"data an array",
       "{\"code\":0,\"data\":[{\"room_name\":\"x\",\"show_status\":1}]}",
       false,
       kNoAddress,
       {FailureKind::kNoAddress, 0, ""}},
      {"data a number", "{\"code\":0,\"data\":5}", false, kNoAddress, {FailureKind::kNoAddress, 0, ""}},
      {"top level an array", "[1,2,3]", false, kNoAddress, {FailureKind::kNoAddress, 0, ""}},
      {"broken JSON", "{\"code\":0,\"data\":{\"room_name\":\"x", false, kNoAddress, {FailureKind::kNoAddress, 0, ""}},
      {"50 MB answer",
       "{\"code\":0,\"data\":{\"room_name\":\"big\",\"nickname\":\"n\",\"online_num\":9,\"show_status\":3,\"pad\":\"" +
           pad + "\"}}",
       false,
       kNoAddress,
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
      EXPECT_EQ(r.error, c.text);
    }
    EXPECT_EQ(r.failure, c.failure);
  }
  // The values read stay in the fields (the console's JSON shows them).
  const struct {
    std::string answer;
    Text name, streamer, popularity;
  } values[] = {
      {DouyuInfo("0", "3", U8(u8"英雄联盟赛事"), U8(u8"主播甲")), "英雄联盟赛事", "主播甲", "12345"},
      {DouyuInfo("0", "1", "a\\u4e2db"), "a\\u4e2db", "Host", "12345"},
      {DouyuInfo("70006", "1", "R", "H", "\"9x\""), "R", "H", "9x"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.answer);
    RoomResult r;
    ReadDouyuRoomInfo(v.answer, r);
    EXPECT_EQ(r.name, v.name);
    EXPECT_EQ(r.streamer, v.streamer);
    EXPECT_EQ(r.popularity, v.popularity);
  }
}

// ---------------------------------------------------------------- Douyu room player

struct PlayerCase {
  const char* what;
  std::string answer;  // UTF-8 JSON
  Text address;        // the last line of the result text when one was found
  RoomFailure failure;
  Text line = "获取失败:请联系作者";  // the result text when none was found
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
      {"http anywhere in the address, but not a clean one", DouyuPlayer("rtmp://x/http"), "", kUncleanAddress, "获取失败:直播地址无效"},
      {"no http in the address", DouyuPlayer("rtmp://x/1"), "", {FailureKind::kNoAddress, 0, ""}},
      {"address of 4097 bytes", DouyuPlayer("http://h/" + std::string(4097 - 9, 'a')), "", kLongAddress,
       "获取失败:直播地址过长"},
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
    EXPECT_EQ(ResultText(r), found ? "房间名:名\r\n主播:Host\r\n热度:7\r\n" + c.address : c.line);
    EXPECT_EQ(r.error, found ? Text() : c.line);
    EXPECT_EQ(StreamAddress(r), c.address);
    EXPECT_EQ(r.failure, c.failure);
  }
}

TEST(ReadDouyuRoomPlayer, TheRatesTheAnswerLists) {
  const struct {
    const char* what;
    std::string answer;
    std::vector<Quality> qualities;
  } cases[] = {
      {"three rates, in the answer's order",
       testing::DouyuPlayerWithRates("https://x/1.flv", 0,
                                     U8(u8"{\"name\":\"原画\",\"rate\":0,\"highBit\":1},"
                                        u8"{\"name\":\"蓝光\",\"rate\":4},{\"name\":\"超清\",\"rate\":3}")),
       {{"原画", 0}, {"蓝光", 4}, {"超清", 3}}},
      {"entries without a name or a whole rate are skipped",
       testing::DouyuPlayerWithRates("https://x/1.flv", 0,
                                     "{\"rate\":1},{\"name\":\"a\"},{\"name\":2,\"rate\":2},{\"name\":\"b\","
                                     "\"rate\":\"3\"},{\"name\":\"c\",\"rate\":2.5},7,{\"name\":\"\\u9ad8\",\"rate\":2}"),
       {{"高", 2}}},
      {"an empty list", testing::DouyuPlayerWithRates("https://x/1.flv", 0, ""), {}},
      {"no list", DouyuPlayer("https://x/1.flv"), {}},
      {"a list that is no array", "{\"data\":{\"live_url\":\"https://x\",\"multirates\":{\"name\":\"a\"}}}", {}},
      {"rates without an address", "{\"data\":{\"multirates\":[{\"name\":\"a\",\"rate\":1}]}}", {{"a", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomResult r;
    r.service = Service::kDouyu;
    r.qualities = {{"stale", 9}};
    ReadDouyuRoomPlayer(c.answer, r);
    EXPECT_EQ(r.qualities, c.qualities);
    // The window's text never shows them.
    RoomResult without = r;
    without.qualities.clear();
    EXPECT_EQ(ResultText(r), ResultText(without));
  }
}

TEST(ResultJson, QualitiesOnlyWhenTheAnswerListedSome) {
  RoomResult r;
  r.service = Service::kDouyu;
  r.room = "1";
  r.found = true;
  r.address = "https://x/1.flv";
  EXPECT_EQ(ResultJson(r).find("qualities"), std::string::npos);
  r.qualities = {{"原画", 0}, {"hd", 2}};
  const std::string json = ResultJson(r);
  EXPECT_EQ(json.substr(json.find(",\"failure\":")),
            U8(u8",\"failure\":null,\"qualities\":[{\"name\":\"原画\",\"rate\":0},{\"name\":\"hd\",\"rate\":2}]}"));
}

// ---------------------------------------------------------------- failed requests

TEST(RequestFailure, NumberAndTextOfTheEngineFailureOrTheStatus) {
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
    EXPECT_EQ(RequestFailure(c.status, false), (RoomFailure{FailureKind::kUnreachable, c.code, c.text}));
    EXPECT_EQ(RequestFailure(c.status, true), (RoomFailure{FailureKind::kErrorStatus, c.code, c.text}));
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
  EXPECT_STREQ(FailureKindName(FailureKind::kUncleanAddress), "unclean-address");
  EXPECT_STREQ(FailureKindName(FailureKind::kErrorStatus), "error-status");

  EXPECT_EQ(Describe(RoomFailure{}), "");
  EXPECT_FALSE(RoomFailure{}.Failed());
  EXPECT_EQ(Describe({FailureKind::kUnreachable, 711, "发送请求失败!"}), "unreachable: 711 发送请求失败!");
  EXPECT_EQ(Describe({FailureKind::kUnreachable, 0, ""}), "unreachable");
  EXPECT_EQ(Describe({FailureKind::kNoAddress, 0, ""}), "no-address");
  EXPECT_EQ(Describe({FailureKind::kOffline, 0, "ok"}), "offline: ok");
  EXPECT_EQ(Describe({FailureKind::kUnknownRoom, 70006, "房间不存在"}), "unknown-room: 70006 房间不存在");
  EXPECT_EQ(Describe({FailureKind::kNoAddress, -5, ""}), "no-address: -5");
  EXPECT_EQ(Describe({FailureKind::kErrorStatus, 404, "Not Found"}), "error-status: 404 Not Found");
}

TEST(RoomFailure, TheLineTheWindowShowsForEachKind) {
  const struct {
    RoomFailure failure;
    Text line;
  } cases[] = {
      {{FailureKind::kUnknownRoom, 70006, "x"}, "获取失败:房间未知错误"},
      {{FailureKind::kBanned, 70007, "x"}, "获取失败:房间被封禁"},
      {{FailureKind::kOffline, 0, "ok"}, "获取失败:房间未开播"},
      {{FailureKind::kUnreachable, 711, "发送请求失败!"}, "获取失败:无法连接服务器(711 发送请求失败!)"},
      {{FailureKind::kUnreachable, 0, ""}, "获取失败:无法连接服务器"},
      {{FailureKind::kErrorStatus, 404, "Not Found"}, "获取失败:服务器返回 404 Not Found"},
      {{FailureKind::kErrorStatus, 500, ""}, "获取失败:服务器返回 500"},
      {{FailureKind::kNoAddress, -5, "鉴权失败"}, "获取失败:未找到直播地址"},
      {{FailureKind::kUncleanAddress, 0, "x"}, "获取失败:直播地址无效"},
      {{}, "获取失败:未找到直播地址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.failure));
    EXPECT_EQ(FailureLine(c.failure), c.line);
    // A result without an address and without a line of its own shows it.
    RoomResult r;
    r.name = "N";
    r.address = "https://h/p";
    r.failure = c.failure;
    EXPECT_EQ(ResultText(r), c.line);
    EXPECT_EQ(FailureLineOf(r), c.line);
  }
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
                                  u8"\"popularity\":9,\"url\":null,\"error\":\"获取失败:房间未开播\","
                                  u8"\"failure\":{\"kind\":\"offline\",\"code\":0,\"text\":\"ok\"}}"));
  EXPECT_EQ(ResultText(douyu), "获取失败:房间未开播");

  // No failure text of its own: the error is the line the window shows for the failure.
  RoomResult refused;
  refused.service = Service::kHuya;
  refused.address = "https://";
  refused.failure = {FailureKind::kUnreachable, 711, "发送请求失败!"};
  EXPECT_EQ(ResultJson(refused),
            U8(u8"{\"service\":\"huya\",\"room\":\"\",\"name\":\"\",\"streamer\":\"\",\"url\":null,"
               u8"\"error\":\"获取失败:无法连接服务器(711 发送请求失败!)\",\"failure\":{\"kind\":"
               u8"\"unreachable\",\"code\":711,\"text\":\"发送请求失败!\"}}"));
  EXPECT_EQ(ResultText(refused), "获取失败:无法连接服务器(711 发送请求失败!)");
}

TEST(ResultJson, PopularityIsANumberWhenTheLiteralIsAWholeNumber) {
  const struct {
    Text literal;
    const char* json;
  } cases[] = {
      {"12345", "12345"},   {"0", "0"},       {"-7", "-7"},     {"999999999999999999", "999999999999999999"},
      {"", "null"},         {"1.5", "null"},  {"1e3", "null"},  {"12a", "null"},
      {"-", "null"},        {"9999999999999999999", "null"},    {"\"1\"", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    RoomResult r;
    r.service = Service::kDouyu;
    r.popularity = c.literal;
    r.found = true;
    const std::string json = ResultJson(r);
    EXPECT_NE(json.find(std::string("\"popularity\":") + c.json + ","), std::string::npos) << json;
  }
  // Long values are whole in the JSON, cut only in the result text.
  RoomResult r;
  r.service = Service::kHuya;
  r.name = Text(1000, 'n');
  r.found = true;
  EXPECT_NE(ResultJson(r).find("\"name\":\"" + std::string(1000, 'n') + "\""), std::string::npos);
  EXPECT_EQ(ResultText(r), "房间名:" + std::string(256, 'n') + "\r\n主播:\r\n");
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
    for (const char* key : {"room", "name", "streamer", "url"}) EXPECT_EQ(doc.GetText(key), v) << key;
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
    EXPECT_EQ(doc.GetText("error"), FailureLine(r.failure));
  }
}

}  // namespace
}  // namespace quelvo::app

// quelvo-cli as scripts use it: started with pipes against the loopback fixture server,
// checking what it prints, its JSON and its exit status.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QuelvoVersion.h"
#include "json/JsonDocument.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "text/Encoding.h"

namespace quelvo::testing {
namespace {

// The plain Chinese literals are GBK bytes. They go through UTF-16 to UTF-8, which is what the
// program prints unless --gbk is given.
std::string Utf8(const std::string& gbk) { return WideToAnsi(AnsiToWide(gbk), kCodePageUtf8); }

// Widens byte by byte, so it is right for ASCII only, such as the server's root address.
std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A child process inherits this process's environment, so a root set on the machine or left by
    // another test would send the requests elsewhere. A null value deletes the variable.
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
  }
  // Clears the roots again, also after a test that set them and left early at a failed ASSERT.
  void TearDown() override { SetUp(); }

  // quelvo-cli pointed at the fixture server, then the given arguments.
  ChildResult Cli(std::vector<std::wstring> args) {
    // The roots go first and the test's own arguments after them, so a test may put its options
    // before or behind the room.
    std::vector<std::wstring> all{L"--huya-root", W(server_.Root()), L"--douyu-root", W(server_.Root())};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(BuiltProgram(L"quelvo-cli.exe"), all);
  }
  // Adds no roots: the run depends on the given options and the environment alone, which the tests
  // of refused connections, roots and usage need.
  ChildResult Bare(std::vector<std::wstring> args) { return RunChild(BuiltProgram(L"quelvo-cli.exe"), args); }

  FixtureServer server_;
};

void LiveDouyu(FixtureServer& server, const std::string& name = "Room") {
  server.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", name, "Host", "12345")));
  server.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://x/1.flv?a=1\\u0026b=2")));
}

TEST_F(CliTest, PrintsTheResultTextAsUtf8ToAPipe) {
  server_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("英雄联盟", "主播甲", "h/p_2000.flv")));
  ChildResult r = Cli({L"huya", L"lpl"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.out, Utf8("房间名:英雄联盟\r\n主播:主播甲\r\nhttps://h/p.flv\r\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0u);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/lpl");

  // --gbk: the result text's own bytes.
  r = Cli({L"--gbk", L"huya", L"lpl"});
  // The literal is compared without Utf8(), as its bytes are GBK already.
  EXPECT_EQ(r.out, "房间名:英雄联盟\r\n主播:主播甲\r\nhttps://h/p.flv\r\n");
  EXPECT_EQ(r.exitCode, 0u);
}

TEST_F(CliTest, RawUtf8ChineseNameComesOutRightInTextAndJson) {
  // The server sends the name as raw UTF-8 bytes and not as JSON escapes, so the program must read
  // the answer in the right encoding before it can print it in another.
  LiveDouyu(server_, U8(u8"英雄联盟赛事"));
  ChildResult r = Cli({L"douyu", L"288016"});
  EXPECT_EQ(r.out, U8(u8"房间名:英雄联盟赛事\r\n主播:Host\r\n热度:12345\r\nhttp://x/1.flv?a=1&b=2\r\n"));
  EXPECT_EQ(r.exitCode, 0u);

  r = Cli({L"--json", L"douyu", L"288016"});
  // In the JSON a slash is written as \/ while & stays as it is; the keys that have no value are
  // present as null.
  EXPECT_EQ(r.out, U8(u8"{\"service\":\"douyu\",\"room\":\"288016\",\"name\":\"英雄联盟赛事\",\"streamer\":\"Host\","
                      u8"\"popularity\":12345,\"url\":\"http:\\/\\/x\\/1.flv?a=1&b=2\",\"error\":null,"
                      u8"\"failure\":null}\r\n"));
  EXPECT_EQ(r.exitCode, 0u);

  r = Cli({L"--gbk", L"douyu", L"288016"});
  EXPECT_EQ(r.out, "房间名:英雄联盟赛事\r\n主播:Host\r\n热度:12345\r\nhttp://x/1.flv?a=1&b=2\r\n");
}

// One row holds what the server answers and what the program must then print. The output of
// --url-only has no field of its own, as it follows from the text and the exit code.
struct CliCase {
  const char* what;
  std::wstring service;
  std::string page;    // Huya page response, or Douyu room information response
  std::string player;  // Douyu room player response
  std::string text;    // expected result text (GBK)
  std::string json;    // expected JSON (UTF-8) without the line break
  DWORD exitCode;
};

TEST_F(CliTest, EveryOutcomeInTextJsonAndUrlOnly) {
  const std::string kNoAddress = "获取失败:未找到直播地址";
  const std::string live = JsonResponse(DouyuPlayer("https://x/1.flv"));
  const std::string info = JsonResponse(DouyuInfo("0", "1"));
  // The JSON of a failure: the error line, then the failure as kind, code and text.
  auto failure = [](const std::string& error, const std::string& kind, int code, const std::string& text) {
    // Ends with two braces: the first closes the failure, the second the whole object. The
    // beginnings below therefore stop after a comma and leave the object open.
    return "\"error\":\"" + Utf8(error) + "\",\"failure\":{\"kind\":\"" + kind + "\",\"code\":" + std::to_string(code) +
           ",\"text\":\"" + Utf8(text) + "\"}}";
  };
  // Huya objects have no popularity key at all, while Douyu ones carry it as null when it is
  // unknown.
  const std::string huyaEmpty =
      "{\"service\":\"huya\",\"room\":\"288016\",\"name\":\"\",\"streamer\":\"\",\"url\":null,";
  const std::string douyuEmpty =
      "{\"service\":\"douyu\",\"room\":\"288016\",\"name\":\"\",\"streamer\":\"\",\"popularity\":null,\"url\":null,";
  // A room that is banned, unknown or offline still reports its name, streamer and popularity;
  // only the address is null.
  const std::string douyuValues =
      "{\"service\":\"douyu\",\"room\":\"288016\",\"name\":\"Room\",\"streamer\":\"Host\",\"popularity\":12345,"
      "\"url\":null,";
  // The rows where the room information fails have a live player answer ready, so an address in
  // the output would mean that the failure was passed over. Text and kind can differ: status 3
  // prints the line for a missing address, but its kind is "offline".
  const std::vector<CliCase> cases = {
      {"huya live", L"huya", Response(HuyaPage("A", "B", "h/p_2000.flv")), "", "房间名:A\r\n主播:B\r\nhttps://h/p.flv",
       "{\"service\":\"huya\",\"room\":\"288016\",\"name\":\"A\",\"streamer\":\"B\",\"url\":\"https:\\/\\/h\\/p.flv\","
       "\"error\":null,\"failure\":null}",
       0},
      {"huya page without markers", L"huya", Response("<html></html>"), "", kNoAddress,
       huyaEmpty + failure(kNoAddress, "no-address", 0, ""), 1},
      {"huya error page", L"huya", Response("<h1>404</h1>", "404 Not Found"), "", "获取失败:服务器返回 404 Not Found",
       huyaEmpty + failure("获取失败:服务器返回 404 Not Found", "error-status", 404, "Not Found"), 1},
      {"huya address without closing quote", L"huya",
       Response("liveRoomName = 'A'; videoTitle = 'B'; hasvedio: '//h/x"), "", kNoAddress,
       "{\"service\":\"huya\",\"room\":\"288016\",\"name\":\"A\",\"streamer\":\"B\",\"url\":null," +
           failure(kNoAddress, "no-address", 0, ""),
       1},
      {"douyu live", L"douyu", info, live, "房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttps://x/1.flv",
       "{\"service\":\"douyu\",\"room\":\"288016\",\"name\":\"Room\",\"streamer\":\"Host\",\"popularity\":12345,"
       "\"url\":\"https:\\/\\/x\\/1.flv\",\"error\":null,\"failure\":null}",
       0},
      {"douyu 70006", L"douyu", JsonResponse(DouyuInfo("70006", "1")), live, "获取失败:房间未知错误",
       douyuValues + failure("获取失败:房间未知错误", "unknown-room", 70006, "ok"), 1},
      {"douyu 70007", L"douyu", JsonResponse(DouyuInfo("70007", "1")), live, "获取失败:房间被封禁",
       douyuValues + failure("获取失败:房间被封禁", "banned", 70007, "ok"), 1},
      {"douyu offline", L"douyu", JsonResponse(DouyuInfo("0", "2")), live, "获取失败:房间未开播",
       douyuValues + failure("获取失败:房间未开播", "offline", 0, "ok"), 1},
      {"douyu status 3", L"douyu", JsonResponse(DouyuInfo("0", "3")), live, kNoAddress,
       douyuValues + failure(kNoAddress, "offline", 0, "ok"), 1},
      {"douyu empty body", L"douyu", JsonResponse(""), live, kNoAddress,
       douyuEmpty + failure(kNoAddress, "no-address", 0, ""), 1},
      {"douyu HTML error page", L"douyu", Response("<html>502</html>", "502 Bad Gateway"), live,
       "获取失败:服务器返回 502 Bad Gateway",
       douyuEmpty + failure("获取失败:服务器返回 502 Bad Gateway", "error-status", 502, "Bad Gateway"), 1},
      {"douyu data an array", L"douyu", JsonResponse("{\"code\":0,\"data\":[1]}"), live, kNoAddress,
       douyuEmpty + failure(kNoAddress, "no-address", 0, ""), 1},
      {"douyu player without address", L"douyu", info, JsonResponse("{\"data\":{}}"), "获取失败:请联系作者",
       douyuValues + failure("获取失败:请联系作者", "no-address", 0, ""), 1},
      {"douyu player closes without answering", L"douyu", info, "", "获取失败:无法连接服务器(712 服务器未响应!)",
       douyuValues + failure("获取失败:无法连接服务器(712 服务器未响应!)", "unreachable", 712, "服务器未响应!"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The page field is served as the Huya page and as the Douyu information alike. The service in
    // the row decides which of them is asked for, so the other does no harm.
    server_.Answer(Endpoint::kHuyaPage, c.page);
    server_.Answer(Endpoint::kDouyuInfo, c.page);
    server_.Answer(Endpoint::kDouyuPlayer, c.player);

    // --json stands behind the room here and --url-only stands before the service below, so both
    // places are covered.
    ChildResult json = Cli({c.service, L"288016", L"--json"});
    EXPECT_EQ(json.out, c.json + "\r\n");
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.exitCode, c.exitCode);
    // A failure's one line on standard error: the service, the room and the JSON's error.
    JsonDocument parsed;
    ASSERT_TRUE(parsed.Parse(TextView(Utf8ToAnsi(c.json)), true));
    const std::string service = c.service == L"huya" ? "huya" : "douyu";
    // Built from the expected JSON and not from the program's output, so a wrong error text cannot
    // confirm itself. A success expects an empty standard error.
    const std::string notice =
        c.exitCode == 0 ? "" : "quelvo-cli: " + service + " 288016: " + Utf8(parsed.GetText("error")) + "\r\n";

    ChildResult text = Cli({c.service, L"288016"});
    EXPECT_EQ(text.out, Utf8(c.text) + "\r\n");
    EXPECT_EQ(text.err, notice);
    EXPECT_EQ(text.exitCode, c.exitCode);

    ChildResult url = Cli({L"--url-only", c.service, L"288016"});
    EXPECT_EQ(url.exitCode, c.exitCode);
    if (c.exitCode == 0) {
      EXPECT_EQ(url.out, Utf8(c.text.substr(c.text.rfind('\n') + 1)) + "\r\n");
      EXPECT_EQ(url.err, "");
    } else {
      // Nothing for the player; the reason on standard error.
      EXPECT_EQ(url.out, "");
      EXPECT_EQ(url.err, notice);
    }
  }
}

// A refused connection is a failure in the JSON too, with the engine's failure; the
// result text says so in one line.
TEST_F(CliTest, RefusedConnectionIsAnErrorInJson) {
  const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/";
  // Bare is used because Cli would add the fixture server's roots, and that server does answer.
  ChildResult r = Bare({L"--json", L"--huya-root", refused, L"huya", L"lpl"});
  EXPECT_EQ(r.out, Utf8("{\"service\":\"huya\",\"room\":\"lpl\",\"name\":\"\",\"streamer\":\"\",\"url\":null,"
                        "\"error\":\"获取失败:无法连接服务器(711 发送请求失败!)\",\"failure\":{\"kind\":\"unreachable\","
                        "\"code\":711,\"text\":\"发送请求失败!\"}}\r\n"));
  EXPECT_EQ(r.exitCode, 1u);
  r = Bare({L"--json", L"--douyu-root", refused, L"douyu", L"288016"});
  EXPECT_EQ(r.out, Utf8("{\"service\":\"douyu\",\"room\":\"288016\",\"name\":\"\",\"streamer\":\"\","
                        "\"popularity\":null,\"url\":null,\"error\":\"获取失败:无法连接服务器(711 发送请求失败!)\","
                        "\"failure\":{\"kind\":\"unreachable\",\"code\":711,\"text\":\"发送请求失败!\"}}\r\n"));
  EXPECT_EQ(r.exitCode, 1u);
  // The same failure as text: the one line on standard output, with no empty name or streamer line
  // before it.
  r = Bare({L"--douyu-root", refused, L"douyu", L"288016"});
  EXPECT_EQ(r.out, Utf8("获取失败:无法连接服务器(711 发送请求失败!)\r\n"));
}
TEST_F(CliTest, RefusedConnectionsAndA50MegabytePage) {
  const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/";
  ChildResult r = Bare({L"--huya-root", refused, L"huya", L"lpl"});
  EXPECT_EQ(r.out, Utf8("获取失败:无法连接服务器(711 发送请求失败!)\r\n"));
  EXPECT_EQ(r.exitCode, 1u);
  r = Bare({L"--douyu-root", refused, L"douyu", L"288016"});
  EXPECT_EQ(r.out, Utf8("获取失败:无法连接服务器(711 发送请求失败!)\r\n"));
  EXPECT_EQ(r.exitCode, 1u);

  // Large answers under the resolvers' 16 MB limit.
  server_.Answer(Endpoint::kHuyaPage, Response(std::string(15u << 20, 'x') + HuyaPage("A", "B", "h/big.flv")));
  r = Cli({L"--url-only", L"huya", L"lpl"});
  EXPECT_EQ(r.out, "https://h/big.flv\r\n");
  EXPECT_EQ(r.exitCode, 0u);

  // Status 3 is a room that is not live, so the information answer alone settles the result. The
  // padding comes last, so the object is complete only when all of it has been read.
  server_.Answer(Endpoint::kDouyuInfo,
                 JsonResponse("{\"code\":0,\"data\":{\"room_name\":\"big\",\"nickname\":\"n\",\"online_num\":9,"
                              "\"show_status\":3,\"pad\":\"" + std::string(15u << 20, 'p') + "\"}}"));
  r = Cli({L"douyu", L"288016"});
  EXPECT_EQ(r.out, Utf8("获取失败:未找到直播地址\r\n"));
  EXPECT_EQ(r.exitCode, 1u);
}

// Answers of 100 KB and 10 MB, half room name and half address: the address is too long
// to be one, the text is the one failure line, and --json keeps the name whole.
TEST_F(CliTest, ALongAddressIsAFailureAndLongValuesAreCutOnlyForTheText) {
  // 102400 and 10485760 bytes, so the name and the address are 51200 and 5242880 characters long.
  for (std::size_t bytes : {std::size_t{100} << 10, std::size_t{10} << 20}) {
    SCOPED_TRACE(bytes);
    const std::string name(bytes / 2, 'n');
    server_.Answer(Endpoint::kHuyaPage, Response(HuyaPage(name, "B", "h/" + std::string(bytes / 2, 'a'))));
    ChildResult text = Cli({L"huya", L"lpl"});
    EXPECT_EQ(text.out, Utf8("获取失败:直播地址过长\r\n"));
    EXPECT_EQ(text.exitCode, 1u);
    ChildResult json = Cli({L"--json", L"huya", L"lpl"});
    EXPECT_EQ(json.exitCode, 1u);
    // On a failure the size of the output is shown and not the output itself, which may run to
    // megabytes.
    EXPECT_NE(json.out.find("\"name\":\"" + name + "\""), std::string::npos) << json.out.size();
    EXPECT_NE(json.out.find("\"kind\":\"unclean-address\""), std::string::npos);
    EXPECT_NE(json.out.find("\"url\":null"), std::string::npos);
  }
  // With a clean address the text shows 256 characters of each value.
  const std::string name(1000, 'n');
  // The 256th character is a Chinese one of two bytes in GBK, so 256 characters are 257 bytes. A
  // cut that counted bytes would split it in the middle.
  const std::string streamer = std::string(255, 's') + "英雄联盟";
  server_.Answer(Endpoint::kHuyaPage, Response(HuyaPage(name, streamer, "h/p.flv")));
  ChildResult text = Cli({L"huya", L"lpl"});
  EXPECT_EQ(text.out, Utf8("房间名:" + name.substr(0, 256) + "\r\n主播:" + streamer.substr(0, 257) + "\r\nhttps://h/p.flv\r\n"));
  EXPECT_EQ(text.exitCode, 0u);
}

TEST_F(CliTest, RoomsWithAnyCharactersStayOnePathSegmentAndOneFormValue) {
  std::wstring thousand;
  std::string thousandEncoded;
  // Makes a room of 1000 characters that all need escaping, which is 3000 once encoded.
  for (int i = 0; i < 500; ++i) {
    thousand += L"#&";
    thousandEncoded += "%23%26";
  }
  // A % in the room becomes %25, so it is not taken for an escape that is already there. The
  // Chinese room is encoded from its UTF-8 bytes, three for each character.
  const std::vector<std::pair<std::wstring, std::string>> rooms = {
      {L"a b", "a%20b"},
      {L"it's \"x\"", "it%27s%20%22x%22"},
      {L"1&did=evil", "1%26did%3Devil"},
      {L"a#b?c/d%e", "a%23b%3Fc%2Fd%25e"},
      {L"房间", "%E6%88%BF%E9%97%B4"},
      {thousand, thousandEncoded},
  };
  LiveDouyu(server_);
  server_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("A", "B", "h/p")));
  for (const auto& [room, encoded] : rooms) {
    SCOPED_TRACE(encoded.substr(0, 40));
    // Cleared for each room, so that the positions below count from this room's first request.
    server_.ClearRequests();
    EXPECT_EQ(Cli({L"huya", room}).exitCode, 0u);
    EXPECT_EQ(Cli({L"douyu", room}).exitCode, 0u);
    auto requests = server_.Requests();
    // One request for the Huya page and two for Douyu, first the information and then the player,
    // in the order of the two runs above.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/" + encoded);
    EXPECT_EQ(requests[1].path, "/Live/Room/info/" + encoded);
    // An & left as it is would begin a second form field: 1&did=evil must arrive as the one value
    // 1%26did%3Devil, with the usual rest of the body after it.
    EXPECT_EQ(requests[2].body, "room_id=" + encoded + kDouyuPlayerBodyTail);
  }
  // A room that begins with "-" after the end of the options.
  server_.ClearRequests();
  EXPECT_EQ(Cli({L"huya", L"--", L"-x"}).exitCode, 0u);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].path, "/-x");
}

TEST_F(CliTest, RootsFromTheEnvironmentAndTheCommandLine) {
  server_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("A", "B", "h/p")));
  LiveDouyu(server_);
  std::wstring root = W(server_.Root());
  // Set in the test process and inherited by each child started after this.
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", root.c_str());
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", root.c_str());
  EXPECT_EQ(Bare({L"huya", L"lpl"}).exitCode, 0u);
  EXPECT_EQ(Bare({L"douyu", L"288016"}).exitCode, 0u);
  // One for Huya and two for Douyu: both variables were used.
  EXPECT_EQ(server_.Requests().size(), 3u);

  // The options win over the environment.
  const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/";
  // The environment now leads to a port that refuses, so the runs below can succeed only if the
  // option replaces it.
  SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", refused.c_str());
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", refused.c_str());
  EXPECT_EQ(Bare({L"huya", L"lpl"}).exitCode, 1u);
  // Both spellings of the option are tried: the value after an equals sign, and as an argument of
  // its own behind the room.
  EXPECT_EQ(Bare({L"--huya-root=" + root, L"huya", L"lpl"}).exitCode, 0u);
  EXPECT_EQ(Bare({L"douyu", L"288016", L"--douyu-root", root}).exitCode, 0u);
}

TEST_F(CliTest, UsageErrorsHelpAndVersion) {
  // Among these are options with no value or an empty one, and two output forms that exclude each
  // other. Each must end as a usage error.
  const std::vector<std::vector<std::wstring>> wrong = {
      {},
      {L"huya"},
      {L"bilibili", L"1"},
      {L"--frobnicate", L"huya", L"lpl"},
      {L"--json", L"--url-only", L"huya", L"lpl"},
      {L"huya", L"lpl", L"--huya-root"},
      {L"--douyu-root=", L"douyu", L"1"},
      {L"huya", L"\x263A"},  // a character GBK cannot hold
      {L"huya", L""},        // an empty room is no request for the site root
      {L"douyu", L" "},
  };
  for (const auto& args : wrong) {
    SCOPED_TRACE(::testing::PrintToString(args.size()));
    ChildResult r = Bare(args);
    EXPECT_EQ(r.exitCode, 2u);
    // The message and the usage go to standard error alone, so a script that reads standard output
    // never takes them for a result.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("quelvo-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: quelvo-cli"), std::string::npos);
  }
  EXPECT_TRUE(server_.Requests().empty());

  ChildResult help = Bare({L"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  // Help that was asked for is a result: it goes to standard output with status 0, unlike the
  // usage text shown after an error.
  EXPECT_EQ(help.out.rfind("Usage: quelvo-cli [options] huya|douyu ROOM...\r\n", 0), 0u);
  EXPECT_NE(help.out.find("--url-only"), std::string::npos);
  EXPECT_EQ(help.err, "");

  ChildResult version = Bare({L"--version"});
  EXPECT_EQ(version.exitCode, 0u);
  // The version text is joined in from the macro at compile time, so a new version needs no change
  // here.
  EXPECT_EQ(version.out, "quelvo-cli " QV_VERSION_TEXT "\r\n");
}

}  // namespace
}  // namespace quelvo::testing

// The real quelvo-cli serve as its own process, against the loopback stand-in of the
// services: its Location is what "quelvo-cli douyu ROOM --url-only" prints, Ctrl+C stops
// it with exit 0, and its arguments are checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/BackgroundChild.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RawHttpClient.h"

namespace quelvo::testing {
namespace {

std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// quelvo-cli with the arguments, in the background on a console of its own.
struct Background : BackgroundChild {
  explicit Background(const std::vector<std::wstring>& args, ErrPipe err = ErrPipe::kRead)
      : BackgroundChild(BuiltProgram(L"quelvo-cli.exe"), args, err) {}
  // The port of serve's "listening on http://127.0.0.1:PORT/", or 0.
  int Port() {
    const std::string marker = "listening on http://127.0.0.1:";
    if (!WaitForErr(marker)) return 0;
    const std::string err = Err();
    return std::atoi(err.c_str() + err.find(marker) + marker.size());
  }
};

class ServeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", W(fixture_.Root()).c_str());
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", W(fixture_.Root()).c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
  }
  FixtureServer fixture_;
};

TEST_F(ServeCliTest, LocationIsWhatUrlOnlyPrintsAndCtrlCStopsCleanly) {
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  fixture_.Answer(Endpoint::kDouyuPlayer,
                  JsonResponse(DouyuPlayer("https://tx.flv.douyucdn.cn/live/288016rEi.flv?wsAuth=ab\\u0026token=7")));
  Background serve({L"serve", L"--port", L"0", L"--cache", L"0"});
  ASSERT_TRUE(serve.Started());
  const int port = serve.Port();
  ASSERT_NE(port, 0) << serve.Err();
  EXPECT_EQ(serve.Err().find("warning"), std::string::npos);

  RawResponse r = ExchangeOnce(port, GetRequest("/douyu/288016"));
  ASSERT_EQ(r.status, 302) << r.head;
  ChildResult printed = RunChild(BuiltProgram(L"quelvo-cli.exe"), {L"douyu", L"288016", L"--url-only"});
  ASSERT_EQ(printed.exitCode, 0u) << printed.err;
  EXPECT_EQ(r.Field("Location") + "\r\n", printed.out);
  EXPECT_EQ(r.Field("Location"), "https://tx.flv.douyucdn.cn/live/288016rEi.flv?wsAuth=ab&token=7");

  // A failure and a bad request, each with its log line.
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("70006", "2")));
  EXPECT_EQ(ExchangeOnce(port, GetRequest("/douyu/1")).status, 404);
  EXPECT_EQ(ExchangeOnce(port, GetRequest("/douyu/a.b")).status, 400);
  ASSERT_TRUE(serve.WaitForErr(" douyu/1 404 unknown-room "));
  EXPECT_TRUE(serve.WaitForErr(" douyu/288016 302 resolved "));
  EXPECT_TRUE(serve.WaitForErr(" GET /douyu/a.b 400 not-a-plain-room "));

  ASSERT_TRUE(serve.SendCtrlC());
  EXPECT_EQ(serve.WaitForExit(60000), 0u) << serve.Err();
  EXPECT_TRUE(serve.WaitForErr("quelvo-cli serve: stopped"));
  UniqueSocket after = ConnectLoopback(port, 2000);
  EXPECT_FALSE(after);  // nothing listens any more
}

// A player that reopens the address again and again (as mpv --loop-playlist=force does)
// while the stream server is down, or while the room is offline, costs the service a
// couple of resolves, not one per reopen.
TEST_F(ServeCliTest, ALoopingPlayerAgainstAStoppedStreamServerCostsFewResolves) {
  const int stopped = ClosedPort();  // the stream server: nothing listens there
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  fixture_.Answer(Endpoint::kDouyuPlayer,
                  JsonResponse(DouyuPlayer("http://127.0.0.1:" + std::to_string(stopped) + "/live/1.flv")));
  fixture_.AnswerRoom(Endpoint::kDouyuInfo, "2", JsonResponse(DouyuInfo("0", "2")));  // offline
  Background serve({L"serve", L"--port", L"0"});
  ASSERT_TRUE(serve.Started());
  const int port = serve.Port();
  ASSERT_NE(port, 0) << serve.Err();

  // Opens the room, follows the redirect to the stream server, is refused, and opens
  // again 150 ms later, for the given time; answers how many opens it made.
  auto loop = [&](const std::string& room, DWORD ms) {
    int opens = 0;
    for (const ULONGLONG end = GetTickCount64() + ms; GetTickCount64() < end; ++opens) {
      RawResponse r = ExchangeOnce(port, GetRequest("/douyu/" + room));
      if (r.status == 302) {
        EXPECT_EQ(r.Field("Location"), "http://127.0.0.1:" + std::to_string(stopped) + "/live/1.flv");
        EXPECT_FALSE(ConnectLoopback(stopped, 2000));
      } else {
        EXPECT_EQ(r.status, 404);
      }
      Sleep(150);
    }
    return opens;
  };
  auto resolvesOf = [&](const std::string& room) {
    int n = 0;
    for (const ServedRequest& s : fixture_.Served()) n += s.endpoint == Endpoint::kDouyuInfo && s.room == room;
    return n;
  };
  // The dead address: the first resolve, then one fresh resolve when the player is back
  // from a cached address, and no more within 10 s.
  EXPECT_GE(loop("1", 3000), 12);
  EXPECT_EQ(resolvesOf("1"), 2);
  // The offline room: remembered for 5 s.
  EXPECT_GE(loop("2", 3000), 12);
  EXPECT_EQ(resolvesOf("2"), 1);
  EXPECT_TRUE(serve.WaitForErr(" douyu/1 302 refreshed "));
  EXPECT_TRUE(serve.WaitForErr(" douyu/2 404 offline remembered "));
}

// A log line per request, and a standard error that is a pipe nobody reads: once the pipe
// is full, players (and the requests serve refuses itself) are still answered, and the
// lines that found no room are counted once standard error is read again.
TEST_F(ServeCliTest, AStandardErrorNobodyReadsHoldsUpNoPlayer) {
  fixture_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
  fixture_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://127.0.0.1:9/live/1.flv")));
  const int port = ClosedPort();
  Background serve({L"serve", L"--port", std::to_wstring(port)}, BackgroundChild::ErrPipe::kUnread);
  ASSERT_TRUE(serve.Started());
  UniqueSocket first;
  for (int i = 0; i < 300 && !first; ++i) {
    first = ConnectLoopback(port, 5000);
    if (!first) Sleep(100);
  }
  ASSERT_TRUE(first) << "serve does not listen on " << port;
  std::string pending;
  ASSERT_TRUE(SendBytes(first.get(), GetRequest("/douyu/288016")));
  ASSERT_EQ(ReadAnswer(first.get(), pending).status, 302);

  // About 200 KB of log lines, far past what a pipe holds.
  for (int i = 0; i < 4000; ++i) {
    ASSERT_TRUE(SendBytes(first.get(), GetRequest("/no-such-page")));
    ASSERT_EQ(ReadAnswer(first.get(), pending).status, 404) << "request " << i;
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ExchangeOnce(port, "NOT A REQUEST\r\n\r\n").status, 400) << i;
  EXPECT_EQ(ExchangeOnce(port, GetRequest("/douyu/288016")).status, 302);

  // Read at last: what did not fit was dropped and counted, and the lines go on.
  serve.ReadErr();
  EXPECT_TRUE(serve.WaitForErr(" log lines dropped (standard error took nothing for a while)\n"));
  ASSERT_TRUE(SendBytes(first.get(), GetRequest("/after")));
  ASSERT_EQ(ReadAnswer(first.get(), pending).status, 404);
  EXPECT_TRUE(serve.WaitForErr(" GET /after 404 "));
}

TEST_F(ServeCliTest, APortInUseSaysSoAndNamesThePortOption) {
  LoopbackServer taken([](const std::string&) { return Reply{}; });
  const std::wstring port = std::to_wstring(taken.Port());
  ChildResult r = RunChild(BuiltProgram(L"quelvo-cli.exe"), {L"serve", L"--port", port});
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.err, "quelvo-cli serve: port " + std::to_string(taken.Port()) +
                       " on 127.0.0.1 is already in use by another program (or another quelvo-cli serve); pick "
                       "another with --port N\n");
}

TEST_F(ServeCliTest, ArgumentsAreChecked) {
  struct Case {
    std::vector<std::wstring> args;
    DWORD exit;
    const char* err;
  };
  const Case cases[] = {
      {{L"serve", L"--port", L"http"}, 2, "--port takes a number"},
      {{L"serve", L"--port", L"65536"}, 2, "--port takes a number"},
      {{L"serve", L"--cache", L"-1"}, 2, "--cache takes seconds"},
      {{L"serve", L"--retry-after", L"3601"}, 2, "--retry-after takes seconds from 0 to 3600"},
      {{L"serve", L"--retry-after"}, 2, "needs a value"},
      {{L"serve", L"--bind", L"localhost"}, 2, "--bind takes an IPv4 address"},
      {{L"serve", L"--port"}, 2, "needs a value"},
      {{L"serve", L"extra"}, 2, "unknown argument 'extra'"},
      // Another address than loopback warns first; this one is not on this computer, so
      // listening fails and nothing listens beyond 127.0.0.1.
      {{L"serve", L"--bind", L"192.0.2.1", L"--port", L"0"}, 1, "warning: listening on 192.0.2.1"},
  };
  for (const Case& c : cases) {
    ChildResult r = RunChild(BuiltProgram(L"quelvo-cli.exe"), c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  ChildResult help = RunChild(BuiltProgram(L"quelvo-cli.exe"), {L"serve", L"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_NE(help.out.find("--port N           port to listen on (default 8780"), std::string::npos) << help.out;
  ChildResult usage = RunChild(BuiltProgram(L"quelvo-cli.exe"), {L"--help"});
  EXPECT_NE(usage.out.find("quelvo-cli serve [--port N]"), std::string::npos) << usage.out;
  EXPECT_NE(usage.out.find("port 8780 by default"), std::string::npos) << usage.out;
}

}  // namespace
}  // namespace quelvo::testing

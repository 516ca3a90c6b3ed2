// The real quelvo-cli watch against the loopback stand-in of the services, with the
// schedule's seconds shortened (QUELVO_WATCH_SECOND_MS) so that minutes pass in moments.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "json/JsonDocument.h"
#include "tests/support/BackgroundChild.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "text/Encoding.h"

namespace quelvo::testing {
namespace {

// Widens char by char without decoding, so it is right for ASCII only, such as the loopback
// addresses passed to it.
std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Goes through UTF-16 to UTF-8 because the watcher's captured output is compared and parsed as
// UTF-8.
std::string Utf8(const std::string& gbk) { return WideToAnsi(AnsiToWide(gbk), kCodePageUtf8); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text closed by CR LF counts as a line, so a tail still being written is dropped: "a\r\nb"
  // gives just "a", and empty text gives no lines.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The line without its leading time ("2027-01-02 21:00:00 ").
std::string Untimed(const std::string& line) { return line.size() > 20 ? line.substr(20) : line; }

class WatchCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This root is passed without the last character of Root(), the other one whole. The variables
    // have to be set before a watcher is started, since it gets its copy of the environment at
    // that moment.
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", W(server_.Root().substr(0, server_.Root().size() - 1)).c_str());
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", W(server_.Root()).c_str());
    SetEnvironmentVariableW(L"QUELVO_DEADLINE_SECONDS", L"5");
    Second(20);  // --every 10 is 200 ms
  }
  // A null value removes the variable, so nothing set by one test leaks into the next, even when
  // an assertion ended the test early. QV_EXEC_PROBE_FILE is set by a single test but cleared here
  // for that reason.
  void TearDown() override {
    for (const wchar_t* name : {L"QUELVO_DOUYU_ROOT", L"QUELVO_HUYA_ROOT", L"QUELVO_DEADLINE_SECONDS",
                                L"QUELVO_WATCH_SECOND_MS", L"QV_EXEC_PROBE_FILE"})
      SetEnvironmentVariableW(name, nullptr);
  }
  // Affects only a watcher started afterwards; tests that need another pace call it again before
  // creating the child.
  static void Second(int ms) { SetEnvironmentVariableW(L"QUELVO_WATCH_SECOND_MS", std::to_wstring(ms).c_str()); }

  void Live(const std::string& url = "http://cdn.test/live/1.flv?a=1\\u0026b=2") {
    server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", "Room", "Host")));
    server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer(url)));
  }
  int InfoRequests() {
    int n = 0;
    // rfind(prefix, 0) == 0 means "starts with"; the bool adds 0 or 1. Player requests are left
    // out, so the count stands for polls.
    for (const RecordedRequest& r : server_.Requests()) n += r.path.rfind("/Live/Room/info/", 0) == 0;
    return n;
  }
  // Waits until the stand-in has seen at least n more room-information requests.
  bool WaitForPolls(int n) {
    // The target counts from now, so polls made before the call do not satisfy it. The wait gives
    // up after 3000 rounds of 10 ms, about 30 s.
    const int target = InfoRequests() + n;
    for (int i = 0; i < 3000; ++i) {
      if (InfoRequests() >= target) return true;
      Sleep(10);
    }
    return false;
  }

  FixtureServer server_;
};

TEST_F(WatchCommandTest, EachChangeOfStateIsReportedOnce) {
  Live();
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"), {L"watch", L"--every", L"10", L"douyu:288016"});
  ASSERT_TRUE(watch.Started());
  ASSERT_TRUE(watch.WaitForOut("\r\n"));
  ASSERT_TRUE(WaitForPolls(4));  // unchanged polls print nothing
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  // Waiting for the line before counting more polls makes sure that those polls come after the
  // change was reported, so a repeated report would show up in the final list.
  ASSERT_TRUE(watch.WaitForOut(Utf8("下播")));
  ASSERT_TRUE(WaitForPolls(4));
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("70006", "2")));
  ASSERT_TRUE(watch.WaitForOut(Utf8("获取失败:房间未知错误")));
  ASSERT_TRUE(WaitForPolls(3));  // backing off now, but asked again
  Live("http://cdn.test/live/2.flv");
  ASSERT_TRUE(watch.WaitForOut("2.flv"));
  ASSERT_TRUE(WaitForPolls(3));

  std::vector<std::string> lines = Lines(watch.Out());
  std::vector<std::string> untimed;
  for (const std::string& line : lines) untimed.push_back(Untimed(line));
  // Comparing the whole list, not just searching it, is what proves the silence of the unchanged
  // polls: four changes, exactly four lines, in order.
  EXPECT_EQ(untimed, (std::vector<std::string>{
                         Utf8("douyu/288016 开播 Room 主播 Host http://cdn.test/live/1.flv?a=1&b=2"),
                         Utf8("douyu/288016 下播"),
                         Utf8("douyu/288016 获取失败:房间未知错误"),
                         Utf8("douyu/288016 开播 Room 主播 Host http://cdn.test/live/2.flv"),
                     }));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0][4], '-');  // "YYYY-MM-DD HH:MM:SS "
  EXPECT_EQ(lines[0][19], ' ');
}

TEST_F(WatchCommandTest, AFailingRoomIsAskedLessAndLessOftenAndReportedOnce) {
  // A closed answer: no connection. Without backoff, 3 s at 200 ms would be 15 polls;
  // backing off (0, +400, +800, +1600 ms) it is 4.
  server_.Answer(Endpoint::kDouyuInfo, "");
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"), {L"watch", L"--every", L"10", L"douyu:1"});
  ASSERT_TRUE(watch.WaitForOut("\r\n"));
  // The first poll has already failed by now, so about 3 s hold the polls at 0, 400, 1200 and 2800
  // ms. The bounds of 3 and 5 leave one poll either way for timing.
  Sleep(3000);
  const int polls = InfoRequests();
  EXPECT_GE(polls, 3);
  EXPECT_LE(polls, 5);
  EXPECT_EQ(Lines(watch.Out()).size(), 1u) << watch.Out();
  Live();
  // The room may be deep in its backoff when the answer turns good, so the recovery is given up to
  // 10 s.
  ASSERT_TRUE(watch.WaitForOut(Utf8("开播"), 10000));
  EXPECT_EQ(Lines(watch.Out()).size(), 2u);
}

TEST_F(WatchCommandTest, RoomsAreSpreadOverTheInterval) {
  // Must come before the child starts. Four rooms spread evenly over 400 ms are about 100 ms
  // apart, enough to keep their arrival order steady.
  Second(40);  // 400 ms
  Live();
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"),
                        {L"watch", L"--every", L"10", L"douyu:1", L"douyu:2", L"douyu:3", L"douyu:4"});
  ASSERT_TRUE(WaitForPolls(12));
  // Arrival order of the rooms after the first round: each comes in its own turn, so no
  // two rooms of a round arrive back to back while the others wait.
  std::vector<std::string> order;
  // The prefix is 16 characters long, so substr(16) leaves the room alone: "/Live/Room/info/3"
  // gives "3".
  for (const RecordedRequest& r : server_.Requests())
    if (r.path.rfind("/Live/Room/info/", 0) == 0) order.push_back(r.path.substr(16));
  ASSERT_GE(order.size(), 12u);
  // Starts at 4 to skip the first round and stops before an incomplete one: with 14 requests the
  // rounds at 4 and 8 are compared and the last two requests are ignored.
  for (size_t i = 4; i + 4 <= order.size(); i += 4) {
    std::vector<std::string> round(order.begin() + i, order.begin() + i + 4);
    EXPECT_EQ(round, (std::vector<std::string>{"1", "2", "3", "4"})) << i;
  }
  // Never more than one request of a room between two of another (at most one in flight).
  std::map<std::string, int> seen;
  for (const std::string& room : order) seen[room]++;
  // The requests may have been read in the middle of a round, so a difference of one is normal: 14
  // requests count as 4, 4, 3 and 3.
  for (auto& [room, n] : seen) EXPECT_LE(std::abs(n - seen["1"]), 1) << room;
}

TEST_F(WatchCommandTest, ExecGetsServiceRoomAndAddressAsArguments) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps test programs running at the same time from sharing a file. An old file
  // is deleted first, because the content is compared as a whole at the end.
  const std::wstring file = std::wstring(temp) + L"qv-exec-probe-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(file.c_str());
  SetEnvironmentVariableW(L"QV_EXEC_PROBE_FILE", file.c_str());
  // An address with shell characters reaches the program as one argument, unchanged.
  Live("http://cdn.test/live/1.flv?a=1\\u0026b=2|x");
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"),
                        {L"watch", L"--every", L"10", L"--exec", SupportProgram(L"qv_args_probe.exe"), L"douyu:288016"});
  // Status 7 is the probe's exit status. Seeing it reported also means that the first run has
  // ended before the state is changed.
  ASSERT_TRUE(watch.WaitForErr("--exec ended with exit status 7", 20000)) << watch.Err();
  // The room has to go offline in between, or the new address would not come as a fresh start of
  // the broadcast. The offline change itself must not run the program: the file is expected to
  // hold two blocks, not three.
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  ASSERT_TRUE(watch.WaitForOut(Utf8("下播")));
  Live("http://cdn.test/live/2.flv");
  ASSERT_TRUE(watch.WaitForOut("2.flv"));
  // Searches for a second "status 7" behind the first, for up to 10 s. Running out of time does
  // not fail here; the comparison of the file's content does.
  for (int i = 0; i < 500 && watch.Err().find("status 7", watch.Err().find("status 7") + 1) == std::string::npos; ++i)
    Sleep(20);
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[4096];
  DWORD got = 0;
  ReadFile(h, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(h);
  DeleteFileW(file.c_str());
  // One block per run, each argument on its own line and "--" at the end. The "&" and "|" would
  // have split or cut the address if a shell had read it.
  EXPECT_EQ(std::string(buffer, got),
            "douyu\n288016\nhttp://cdn.test/live/1.flv?a=1&b=2|x\n--\n"
            "douyu\n288016\nhttp://cdn.test/live/2.flv\n--\n");
  EXPECT_NE(watch.Err().find(" douyu/288016 --exec ended with exit status 7\r\n"), std::string::npos) << watch.Err();
}

TEST_F(WatchCommandTest, JsonLinesCarryStateAndPreviousState) {
  Live();
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"), {L"watch", L"--every", L"10", L"--json", L"douyu:288016"});
  ASSERT_TRUE(watch.WaitForOut("\r\n"));
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "2")));
  ASSERT_TRUE(watch.WaitForOut("\"offline\""));
  // Each line is a JSON document of its own, so the output is split first and the lines are parsed
  // one by one.
  std::vector<std::string> lines = Lines(watch.Out());
  ASSERT_EQ(lines.size(), 2u);
  JsonDocument first, second;
  ASSERT_TRUE(first.ParseWide(AnsiToWide(lines[0], kCodePageUtf8)));
  ASSERT_TRUE(second.ParseWide(AnsiToWide(lines[1], kCodePageUtf8)));
  EXPECT_EQ(first.GetText("state"), "live");
  // Comparing the two types with each other ties the first line's missing previous state to the
  // offline line's missing address.
  EXPECT_EQ(first.TypeOf("previous"), second.TypeOf("url"));  // both null
  EXPECT_EQ(first.GetText("service"), "douyu");
  EXPECT_EQ(first.GetText("room"), "288016");
  EXPECT_EQ(first.GetText("url"), "http://cdn.test/live/1.flv?a=1&b=2");
  // 19 characters is the length of "YYYY-MM-DD HH:MM:SS".
  EXPECT_EQ(first.GetText("time").size(), 19u);
  EXPECT_EQ(second.GetText("state"), "offline");
  EXPECT_EQ(second.GetText("previous"), "live");
}

TEST_F(WatchCommandTest, CtrlCEndsItAtOnceEvenDuringARequest) {
  LoopbackServer stalled([](const std::string&) { return Reply{"", true}; });
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", W(stalled.Url("")).c_str());
  // Replaces the 5 s of SetUp. With 60 s, a watcher that let its request run out before ending
  // would miss the 5 s limit below.
  SetEnvironmentVariableW(L"QUELVO_DEADLINE_SECONDS", L"60");
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"), {L"watch", L"douyu:288016"});
  // Ctrl+C is sent only once a connection exists, so that it falls into a request and not into
  // start-up or the wait between polls.
  for (int i = 0; i < 500 && stalled.Connections() == 0; ++i) Sleep(10);
  ASSERT_GT(stalled.Connections(), 0);
  const ULONGLONG before = GetTickCount64();
  ASSERT_TRUE(watch.SendCtrlC());
  // Being interrupted counts as a normal end, hence exit status 0.
  EXPECT_EQ(watch.WaitForExit(10000), 0u);
  EXPECT_LT(GetTickCount64() - before, 5000u);
}

TEST_F(WatchCommandTest, ArgumentsAreChecked) {
  struct Case {
    std::vector<std::wstring> args;
    const char* err;
  };
  // Every case must end with status 2 and name its cause on the error output. The value 9 sits
  // just under the smallest interval allowed, and the bare "288016" lacks the "douyu:" part.
  const Case cases[] = {
      {{L"watch"}, "no room to watch"},
      {{L"watch", L"288016"}, "names no service"},
      {{L"watch", L"--every", L"9", L"douyu:1"}, "--every takes seconds from 10"},
      {{L"watch", L"--every"}, "needs a value"},
      {{L"watch", L"--bogus", L"douyu:1"}, "unknown option '--bogus'"},
      {{L"watch", L"--exec", L"no-such-program-here", L"douyu:1"}, "--exec: cannot find the program"},
  };
  for (const Case& c : cases) {
    ChildResult r = RunChild(BuiltProgram(L"quelvo-cli.exe"), c.args);
    EXPECT_EQ(r.exitCode, 2u) << c.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  ChildResult help = RunChild(BuiltProgram(L"quelvo-cli.exe"), {L"watch", L"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_NE(help.out.find("Usage: quelvo-cli watch"), std::string::npos);
}

// Days of watching in moments: 10,000 polls of two rooms, one flipping between live
// and offline at every poll, while the process's handles and memory are read.
TEST_F(WatchCommandTest, HandlesAndMemoryStayFlatOverTenThousandPolls) {
  Second(1);  // --every 10 is 10 ms
  Live();
  // Counts the information requests of both rooms together. The counters are atomic because the
  // server's handler and the test body may use them on different threads.
  std::atomic<int> flips{0};
  std::atomic<int> asked[2] = {0, 0};
  LoopbackServer flipping([&](const std::string& request) {
    if (size_t at = request.find("/Live/Room/info/"); at != std::string::npos) {
      ++flips;
      const int room = request[at + 16] == '1' ? 0 : 1;
      // The old count decides: the first request of a room sees 0 and gets "2" (offline), the
      // second sees 1 and gets "1" (live), and so on. Each room has its own counter, so both
      // change at every poll.
      return Reply{JsonResponse(DouyuInfo("0", asked[room]++ % 2 ? "1" : "2"))};
    }
    return Reply{JsonResponse(DouyuPlayer("http://cdn.test/live/1.flv"))};
  });
  SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", W(flipping.Url("")).c_str());
  BackgroundChild watch(BuiltProgram(L"quelvo-cli.exe"), {L"watch", L"--every", L"10", L"douyu:1", L"douyu:2"});
  auto polls = [&] { return flips.load(); };
  auto sample = [&](int atPolls, DWORD& handles, SIZE_T& privateBytes) {
    // The 20 ms wait on the process handle serves as the pause between looks and ends the loop at
    // once if the watcher exits, so a crash cannot hang the test.
    while (polls() < atPolls && WaitForSingleObject(watch.Process(), 20) == WAIT_TIMEOUT) {
    }
    GetProcessHandleCount(watch.Process(), &handles);
    PROCESS_MEMORY_COUNTERS_EX m{};
    GetProcessMemoryInfo(watch.Process(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m);
    privateBytes = m.PrivateUsage;
  };
  DWORD handlesEarly = 0, handlesLate = 0;
  SIZE_T memoryEarly = 0, memoryLate = 0;
  // The first sample comes after 1000 polls, when start-up allocations are done; only growth from
  // there on is judged.
  sample(1000, handlesEarly, memoryEarly);
  sample(10000, handlesLate, memoryLate);
  ASSERT_GE(polls(), 10000) << "the watcher ended early";
  EXPECT_LE(handlesLate, handlesEarly + 10) << handlesEarly << " -> " << handlesLate;
  // Allows a tenth plus 1 MiB: from 10 MiB early on, up to 12 MiB is accepted.
  EXPECT_LE(memoryLate, memoryEarly + memoryEarly / 10 + (1u << 20)) << memoryEarly << " -> " << memoryLate;
  // Each room flips at every poll, so every poll is a change and prints its line.
  EXPECT_GE(Lines(watch.Out()).size() + 2, static_cast<size_t>(polls()) - 2);
}

}  // namespace
}  // namespace quelvo::testing

// quelvo-cli with several rooms, room page addresses and a rate, against the loopback
// stand-in of both services: the argument forms and their exit statuses, the rooms
// resolved at once in input order, JSON Lines, and what a failure writes where.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "json/JsonDocument.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "text/Encoding.h"

namespace quelvo::testing {
namespace {

// Expected text is written as narrow literals while the program's output is compared as UTF-8
// bytes, so the text is converted by way of wide characters.
std::string Utf8(const std::string& gbk) { return WideToAnsi(AnsiToWide(gbk), kCodePageUtf8); }

// Widens character by character, which is right for ASCII only; any other byte would become a
// wrong wide character.
std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The lines of an output, each of which must end with CR LF.
std::vector<std::string> CrLfLines(const std::string& out) {
  // The checks are EXPECTs, so a bad line is reported and the remaining lines are still returned.
  // Empty output gives no lines and passes, so a caller that needs output must check the count.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the output does not end its last line: " << out;
    // Treating the end of the text as the line's end keeps the unfinished last line in the result,
    // and start then passes out.size(), which ends the loop.
    if (end == std::string::npos) end = out.size();
    // The test end > start keeps out[end - 1] inside this line: a bare "\n" fails the check, while
    // "\r\n" passes as an empty line.
    EXPECT_TRUE(end > start && out[end - 1] == '\r') << "a line without CR LF: " << out.substr(start, end - start);
    // For "a\r\nb\r\n" the first round has start 0 and end 2, stores one character, "a", and goes
    // on at 3. Without a CR the whole line is kept.
    lines.push_back(out.substr(start, end > start && out[end - 1] == '\r' ? end - 1 - start : end - start));
    start = end + 1;
  }
  return lines;
}

// One JSON Lines line read back with the json/ library.
JsonDocument ParseLine(const std::string& utf8) {
  // The text is converted before parsing, so what GetText returns is not UTF-8; a comparison with
  // raw output has to pass it through Utf8 again.
  JsonDocument doc;
  EXPECT_TRUE(doc.Parse(TextView(Utf8ToAnsi(utf8)), true)) << utf8;
  return doc;
}

// GoogleTest builds a new fixture for each test, so answers set for single rooms in one test do
// not reach the next. Each test sets the answers it needs, runs the built program, then compares
// its output with what the server was asked.
class RoomsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null value deletes the variable from this process, so a root set in the shell that runs
    // the tests is not there for the child to inherit.
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
    // Every Douyu room is live and every Huya room has its page, unless a case says so.
    server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1")));
    // This address is what the tests expect for any room they give no player answer of its own.
    server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("https://d/live.flv")));
    server_.Answer(Endpoint::kHuyaPage, Response(HuyaPage("A", "B", "h/p_2000.flv")));
  }

  // The roots go in front so that the arguments under test stay last. The case that ends in
  // "--jobs" with no value depends on this: anything appended would be taken as the value.
  std::vector<std::wstring> WithRoots(std::vector<std::wstring> args) {
    std::vector<std::wstring> all{L"--huya-root", W(server_.Root()), L"--douyu-root", W(server_.Root())};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ChildResult Cli(std::vector<std::wstring> args) { return RunChild(BuiltProgram(L"quelvo-cli.exe"), WithRoots(args)); }
  ChildResult CliWithInput(std::vector<std::wstring> args, const std::string& input) {
    return RunChild(BuiltProgram(L"quelvo-cli.exe"), WithRoots(args), input);
  }
  // The rooms the stand-in was asked about, per endpoint, in the order asked.
  std::vector<std::string> Asked(Endpoint endpoint) {
    std::vector<ServedRequest> served = server_.Served();
    // Sorting by arrival makes the result independent of the order Served() returns. Rooms
    // resolved at once may arrive in any order, so callers that compare names sort again.
    std::sort(served.begin(), served.end(), [](auto& a, auto& b) { return a.arrivedMs < b.arrivedMs; });
    std::vector<std::string> rooms;
    for (const ServedRequest& s : served)
      if (s.endpoint == endpoint) rooms.push_back(s.room);
    return rooms;
  }

  // Answers stay until they are replaced, while ClearRequests forgets only what was asked. A test
  // can therefore set its answers once and run the program several times.
  FixtureServer server_;
};

struct FormCase {
  std::vector<std::wstring> args;
  // 0 when every room gave an address, 1 when at least one room failed, 2 for a usage error.
  DWORD exitCode;
  std::vector<std::string> douyu;  // rooms asked of Douyu (sorted); usage errors ask nothing
  std::vector<std::string> huya;
  // Compared as the start of standard error, right after "quelvo-cli: ", so it need not hold the
  // whole message.
  std::string problem;  // for a usage error: what standard error names
};

TEST_F(RoomsTest, ArgumentFormsAndTheirExitStatus) {
  server_.AnswerRoom(Endpoint::kDouyuInfo, "7", JsonResponse(DouyuInfo("0", "2")));  // offline
  // A leading service name applies to bare rooms; without it each room must name its service by
  // prefix or address. The name matches in any case, and a room with its own prefix is accepted if
  // the two agree. One bad room refuses the whole run: "douyu", "1", "" must not ask about room 1.
  // "--rate 0" with a Huya room is refused too, so it is the option's presence that counts, not
  // its value.
  const std::vector<FormCase> cases = {
      {{L"douyu", L"288016"}, 0, {"288016"}, {}, ""},
      {{L"douyu", L"288016", L"9999", L"71415"}, 0, {"288016", "71415", "9999"}, {}, ""},
      {{L"resolve", L"douyu:288016", L"huya:lpl", L"https://www.douyu.com/9999"}, 0, {"288016", "9999"}, {"lpl"}, ""},
      {{L"douyu:288016", L"HUYA:lpl"}, 0, {"288016"}, {"lpl"}, ""},
      {{L"douyu", L"https://m.douyu.com/288016?x=1", L"douyu.com/5"}, 0, {"288016", "5"}, {}, ""},
      {{L"huya", L"https://www.huya.com/lpl#a", L"www.huya.com/s2"}, 0, {}, {"lpl", "s2"}, ""},
      {{L"Douyu", L"douyu:1"}, 0, {"1"}, {}, ""},
      {{L"--jobs", L"1", L"douyu", L"1", L"2"}, 0, {"1", "2"}, {}, ""},
      {{L"--jobs=32", L"--rate", L"4", L"douyu", L"1"}, 0, {"1"}, {}, ""},
      {{L"douyu", L"7"}, 1, {"7"}, {}, ""},
      {{L"douyu", L"1", L"7", L"2"}, 1, {"1", "2", "7"}, {}, ""},
      {{L"resolve", L"douyu:7", L"huya:lpl"}, 1, {"7"}, {"lpl"}, ""},
      // Usage errors name what is wrong, and nothing is asked.
      {{L"douyu", L""}, 2, {}, {}, "the room is empty in ''"},
      {{L"douyu:"}, 2, {}, {}, "the room is empty in 'douyu:'"},
      {{L"douyu", L"1", L""}, 2, {}, {}, "the room is empty in ''"},
      {{L"douyu", L"https://www.huya.com/lpl"}, 2, {}, {}, "'https://www.huya.com/lpl' is a huya room, not douyu"},
      {{L"huya", L"douyu:1"}, 2, {}, {}, "'douyu:1' is a douyu room, not huya"},
      {{L"resolve", L"288016"}, 2, {}, {}, "'288016' names no service"},
      {{L"douyu:1", L"lpl"}, 2, {}, {}, "'lpl' names no service"},
      {{L"bilibili", L"1"}, 2, {}, {}, "'bilibili' names no service"},
      {{L"douyu"}, 2, {}, {}, "missing the room"},
      {{L"resolve"}, 2, {}, {}, "missing the service"},
      {{L"--jobs", L"0", L"douyu", L"1"}, 2, {}, {}, "--jobs takes a number from 1 to 32"},
      {{L"--jobs", L"33", L"douyu", L"1"}, 2, {}, {}, "--jobs takes a number from 1 to 32"},
      {{L"douyu", L"1", L"--jobs"}, 2, {}, {}, "--jobs takes a number from 1 to 32"},
      {{L"--rate", L"10", L"douyu", L"1"}, 2, {}, {}, "--rate takes a number from 0 to 9"},
      {{L"--rate=-1", L"douyu", L"1"}, 2, {}, {}, "--rate takes a number from 0 to 9"},
      {{L"--rate", L"2", L"huya", L"lpl"}, 2, {}, {}, "--rate is for Douyu rooms; a Huya page gives one address ('lpl')"},
      {{L"--rate", L"0", L"resolve", L"douyu:1", L"www.huya.com/lpl"}, 2, {}, {},
       "--rate is for Douyu rooms; a Huya page gives one address ('www.huya.com/lpl')"},
      {{L"--json", L"--url-only", L"douyu", L"1"}, 2, {}, {}, "--json and --url-only cannot be used together"},
  };
  for (const FormCase& c : cases) {
    std::string trace;
    // wchar_t is 16 bits on Windows, so copying unit by unit into a u16string loses nothing.
    for (const std::wstring& a : c.args) trace += WideToAnsi(std::u16string(a.begin(), a.end())) + " ";
    SCOPED_TRACE(trace);
    // Without this, Asked would also return the rooms of the earlier cases.
    server_.ClearRequests();
    ChildResult r = Cli(c.args);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::vector<std::string> douyu = Asked(Endpoint::kDouyuInfo), huya = Asked(Endpoint::kHuyaPage);
    // The expected lists are in string order, where "71415" comes before "9999"; the arrival order
    // of rooms resolved at once can change from run to run.
    std::sort(douyu.begin(), douyu.end());
    std::sort(huya.begin(), huya.end());
    EXPECT_EQ(douyu, c.douyu);
    EXPECT_EQ(huya, c.huya);
    if (c.exitCode == 2) {
      EXPECT_EQ(r.out, "");
      // rfind with position 0 can match only at the very start, so 0 means that the message begins
      // with this problem.
      EXPECT_EQ(r.err.rfind("quelvo-cli: " + c.problem, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("Usage: quelvo-cli"), std::string::npos);
      // Called for its line-end checks alone; the returned lines are dropped.
      CrLfLines(r.err);
    } else {
      CrLfLines(r.out);
    }
  }
}

TEST_F(RoomsTest, RateGoesIntoTheRoomPlayerRequest) {
  // The first two cases expect the same body, which fixes the default: leaving out --rate equals
  // --rate 0.
  for (const auto& [args, tail] : std::vector<std::pair<std::vector<std::wstring>, std::string>>{
           {{L"douyu", L"1"}, "&rate=0"},
           {{L"--rate", L"0", L"douyu", L"1"}, "&rate=0"},
           {{L"--rate", L"4", L"douyu", L"1"}, "&rate=4"},
           {{L"--rate=9", L"resolve", L"douyu:1"}, "&rate=9"}}) {
    SCOPED_TRACE(tail);
    server_.ClearRequests();
    ASSERT_EQ(Cli(args).exitCode, 0u);
    auto requests = server_.Requests();
    // One Douyu room takes two requests, information first and player second, so index 1 below is
    // the player request.
    ASSERT_EQ(requests.size(), 2u);
    std::string expected = "room_id=1" + std::string(kDouyuPlayerBodyTail);
    // Swaps the 7 characters of "&rate=0" for the case's tail, so "--rate 4" expects "&rate=4" and
    // the rest of the body unchanged. The constant must contain "&rate=0": otherwise rfind gives
    // npos and replace throws.
    expected.replace(expected.rfind("&rate=0"), 7, tail);
    EXPECT_EQ(requests[1].body, expected);
  }
}

TEST_F(RoomsTest, RatesTheRoomPlayerListsInTextAndJson) {
  // The extra "highBit" member is there to show that only name and rate reach the output.
  server_.AnswerRoom(Endpoint::kDouyuPlayer, "1",
                     JsonResponse(DouyuPlayerWithRates("https://d/1.flv", 0,
                                                       U8(u8"{\"name\":\"原画\",\"rate\":0,\"highBit\":1},"
                                                          u8"{\"name\":\"蓝光\",\"rate\":4},"
                                                          u8"{\"name\":\"超清\",\"rate\":3}"))));
  // Entries without a name or a whole rate are not rates; an empty list is no list.
  server_.AnswerRoom(Endpoint::kDouyuPlayer, "2",
                     JsonResponse(DouyuPlayerWithRates("https://d/2.flv", 2, "{\"rate\":1},{\"name\":\"x\"},"
                                                                              "{\"name\":\"hd\",\"rate\":2}")));
  server_.AnswerRoom(Endpoint::kDouyuPlayer, "3", JsonResponse(DouyuPlayerWithRates("https://d/3.flv", 0, "")));

  // A single room in text mode has no "douyu:1" heading; the heading appears only with several
  // rooms, as checked at the end of this test.
  ChildResult text = Cli({L"douyu", L"1"});
  EXPECT_EQ(text.exitCode, 0u);
  EXPECT_EQ(text.out, Utf8("房间名:Room\r\n主播:Host\r\n热度:12345\r\n清晰度:原画 0, 蓝光 4, 超清 3\r\n"
                           "https://d/1.flv\r\n"));

  // Room 4 has no answer of its own and gets the one from SetUp, which lists no rates; room 3 has
  // a list that is empty. Both must look the same in the output.
  ChildResult json = Cli({L"--json", L"douyu", L"1", L"2", L"3", L"4"});
  EXPECT_EQ(json.exitCode, 0u);
  std::vector<std::string> lines = CrLfLines(json.out);
  ASSERT_EQ(lines.size(), 4u);
  // Comparing the raw text up to the end of the line also fixes the member order and that
  // "qualities" comes last, which a parsed document would not show.
  EXPECT_EQ(lines[0].substr(lines[0].find(",\"failure\":")),
            U8(u8",\"failure\":null,\"qualities\":[{\"name\":\"原画\",\"rate\":0},{\"name\":\"蓝光\",\"rate\":4},"
               u8"{\"name\":\"超清\",\"rate\":3}]}"));
  JsonDocument second = ParseLine(lines[1]);
  // Of room 2's three entries, one lacks a name and one lacks a rate, so "hd" moves up to index 0.
  EXPECT_EQ(second.Count("qualities"), 1);
  EXPECT_EQ(second.GetText("qualities[0].name"), "hd");
  EXPECT_EQ(second.GetInt("qualities[0].rate"), 2);
  for (int i : {2, 3}) {
    EXPECT_FALSE(ParseLine(lines[i]).Exists("qualities")) << lines[i];
    // 16 is the length of ,"failure":null} and so the line must close right after that member.
    EXPECT_EQ(lines[i].substr(lines[i].size() - 16), ",\"failure\":null}");
  }

  // Several rooms in text: each headed by its room, a blank line between them; a room
  // without rates shows none.
  text = Cli({L"douyu", L"2", L"4"});
  EXPECT_EQ(text.out, Utf8("douyu:2\r\n房间名:Room\r\n主播:Host\r\n热度:12345\r\n清晰度:hd 2\r\nhttps://d/2.flv\r\n"
                           "\r\ndouyu:4\r\n房间名:Room\r\n主播:Host\r\n热度:12345\r\nhttps://d/live.flv\r\n"));
}

TEST_F(RoomsTest, AtMostJobsRoomsAtOnceEachRoomsRequestsInOrder) {
  server_.Delay(150);
  std::vector<std::wstring> rooms{L"douyu"};
  // Twelve rooms are more than the largest limit tried, 8, so it is the limit and not the number
  // of rooms that holds the overlap down.
  for (int i = 1; i <= 12; ++i) rooms.push_back(std::to_wstring(i));
  // An empty jobs text means the option is left out, so the second case checks the default of 8.
  for (const auto& [jobs, expected] : std::vector<std::pair<std::wstring, int>>{{L"3", 3}, {L"", 8}, {L"1", 1}}) {
    SCOPED_TRACE(expected);
    server_.ClearRequests();
    std::vector<std::wstring> args = rooms;
    if (!jobs.empty()) args.insert(args.begin(), {L"--jobs", jobs});
    ChildResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0u);
    std::vector<ServedRequest> served = server_.Served();
    // Twelve rooms with two requests each.
    ASSERT_EQ(served.size(), 24u);
    // With every answer 150 ms late the rooms overlap as far as they may, and no further.
    EXPECT_EQ(MostRoomsInFlight(served), expected);
    // Only an upper bound, since a room can be between its two requests at the moment the others
    // are waiting.
    EXPECT_LE(server_.MostInFlight(), expected);
    std::map<std::string, double> infoAnswered;
    for (const ServedRequest& s : served)
      if (s.endpoint == Endpoint::kDouyuInfo) infoAnswered[s.room] = s.answeredMs;
    for (const ServedRequest& s : served) {
      if (s.endpoint != Endpoint::kDouyuPlayer) continue;
      // Checked first because operator[] would insert 0 for an unknown room, and the comparison
      // below would then pass without proving anything.
      ASSERT_TRUE(infoAnswered.count(s.room)) << s.room;
      EXPECT_GE(s.arrivedMs, infoAnswered[s.room]) << "room " << s.room << " asked its player before its information";
    }
  }
}

TEST_F(RoomsTest, OutputKeepsTheInputOrderWhenLaterRoomsFinishFirst) {
  // The delays are 1200 ms for room 1 and 400 ms for room 2, with none for the other two. Four
  // rooms fit within the default of 8 at once, so they should finish with room 1 last although it
  // is printed first.
  server_.AnswerRoom(Endpoint::kDouyuInfo, "1", JsonResponse(DouyuInfo("0", "1", "first")), 1200);
  server_.AnswerRoom(Endpoint::kDouyuInfo, "2", JsonResponse(DouyuInfo("0", "2", "second")), 400);  // offline
  server_.AnswerRoom(Endpoint::kHuyaPage, "lpl", Response(HuyaPage("third", "B", "h/3.flv")));
  ChildResult r = Cli({L"--json", L"resolve", L"douyu:1", L"douyu:2", L"huya:lpl", L"https://www.douyu.com/4"});
  EXPECT_EQ(r.exitCode, 1u);
  std::vector<std::string> lines = CrLfLines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  const char* const rooms[] = {"1", "2", "lpl", "4"};
  const char* const services[] = {"douyu", "douyu", "huya", "douyu"};
  for (int i = 0; i < 4; ++i) {
    JsonDocument doc = ParseLine(lines[i]);
    EXPECT_EQ(doc.GetText("room"), rooms[i]);
    EXPECT_EQ(doc.GetText("service"), services[i]);
    // The offline room, at index 1, still has a "url" member, but it is null.
    EXPECT_EQ(doc.TypeOf("url"), i == 1 ? kJsonNull : kJsonString) << lines[i];
  }
  EXPECT_EQ(ParseLine(lines[0]).GetText("name"), "first");
  EXPECT_EQ(ParseLine(lines[1]).GetText("failure.kind"), "offline");
  // The later rooms were done first.
  std::map<std::string, double> answered;
  // A live Douyu room is answered twice, so the larger time is the one at which the room was done;
  // a new map entry starts at 0.
  for (const ServedRequest& s : server_.Served()) answered[s.room] = std::max(answered[s.room], s.answeredMs);
  EXPECT_LT(answered["lpl"], answered["1"]);
  EXPECT_LT(answered["4"], answered["2"]);
  EXPECT_LT(answered["2"], answered["1"]);
}

// A result is printed as soon as it and every room before it are done, not when all are.
TEST_F(RoomsTest, EachResultComesOutAsSoonAsItsTurnIsDone) {
  // The 4 second wait leaves time to read the first result while the second room is still
  // unanswered.
  server_.AnswerRoom(Endpoint::kDouyuInfo, "2", JsonResponse(DouyuInfo("0", "1")), 4000);
  // The test makes its own pipe because it must read output while the child is running, whereas
  // Cli returns a result that already holds the exit code.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  // Both ends were created inheritable, but the child needs only the write end.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(BuiltProgram(L"quelvo-cli.exe"), WithRoots({L"--url-only", L"douyu", L"1", L"2"}), nul, write,
                         nul, pi));
  // Must come after StartChild, which passes the handle on, and before reading to the end: while
  // this process holds a write end, the pipe never reports its end and the last read loop would
  // hang.
  CloseHandle(write);
  CloseHandle(nul);
  // Read byte by byte up to the first newline, so that nothing of the second result can end up in
  // this string.
  std::string first;
  char c = 0;
  DWORD got = 0;
  while (first.find('\n') == std::string::npos && ReadFile(read, &c, 1, &got, nullptr) && got == 1) first += c;
  // The first address is out while the second room still waits for its answer.
  EXPECT_EQ(first, "https://d/live.flv\r\n");
  // A wait of 0 ms only asks about the state: WAIT_TIMEOUT means that the process has not ended
  // yet.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  std::string rest;
  char buffer[256];
  while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) rest.append(buffer, got);
  EXPECT_EQ(rest, "https://d/live.flv\r\n");
  // The end of the pipe does not prove that the process has ended, and GetExitCodeProcess gives
  // STILL_ACTIVE for a running one, so wait first, for at most 30 seconds.
  WaitForSingleObject(pi.hProcess, 30000);
  DWORD exitCode = 0;
  GetExitCodeProcess(pi.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(read);
}

TEST_F(RoomsTest, RoomsFromStandardInput) {
  // Covers a byte order mark, a comment, both kinds of line end, an empty line, spaces around a
  // room, a room commented out and an address. Three rooms remain: 288016, 9999 and 5.
  const std::string input = "\xEF\xBB\xBF# my rooms\r\n288016\r\n\r\n  9999  \n#71415\nhttps://www.douyu.com/5\n";
  ChildResult r = CliWithInput({L"--url-only", L"douyu", L"1", L"-"}, input);
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // Room 1 from the command line plus three from the input. The addresses are all alike, so this
  // checks the count, and the sorted names below show which rooms were asked.
  EXPECT_EQ(r.out, "https://d/live.flv\r\nhttps://d/live.flv\r\nhttps://d/live.flv\r\nhttps://d/live.flv\r\n");
  EXPECT_EQ(Asked(Endpoint::kDouyuInfo).size(), 4u);
  std::vector<std::string> asked = Asked(Endpoint::kDouyuInfo);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "288016", "5", "9999"}));

  server_.ClearRequests();
  // Room 7 is live here, since this test sets no answer for it.
  r = CliWithInput({L"--json", L"resolve", L"-"}, "huya:lpl\ndouyu:7\n");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  std::vector<std::string> lines = CrLfLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ParseLine(lines[0]).GetText("room"), "lpl");
  EXPECT_EQ(ParseLine(lines[1]).GetText("room"), "7");

  // Standard input with no room, or with a bad one, is a usage error.
  r = CliWithInput({L"douyu", L"-"}, "# nothing\n\n");
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_EQ(r.err.rfind("quelvo-cli: missing the room", 0), 0u) << r.err;
  r = CliWithInput({L"resolve", L"-"}, "douyu:1\nlpl\n");
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_EQ(r.err.rfind("quelvo-cli: 'lpl' names no service", 0), 0u) << r.err;
}

// What a room without an address writes, in each mode: standard error gets one line
// naming the service, the room and the failure line (the JSON's "error").
TEST_F(RoomsTest, FailuresWriteOneLineToStandardErrorInTextAndUrlOnly) {
  server_.AnswerRoom(Endpoint::kDouyuInfo, "7", JsonResponse(DouyuInfo("0", "2")));
  server_.AnswerRoom(Endpoint::kDouyuInfo, "8", JsonResponse(DouyuInfo("70006", "1")));
  server_.AnswerRoom(Endpoint::kHuyaPage, "gone", Response("<html></html>"));
  // The failures differ: an offline room, an information answer with a code other than "0", and a
  // page without room data.
  const std::vector<std::pair<std::string, std::string>> failing = {{"douyu", "7"}, {"douyu", "8"}, {"huya", "gone"}};
  for (const auto& [service, room] : failing) {
    SCOPED_TRACE(service + " " + room);
    const std::vector<std::wstring> args{W(service), W(room)};
    // The JSON run comes first because its "error" supplies the text that the other two modes must
    // write. Its own standard error stays empty, as the line already carries the failure.
    ChildResult json = Cli({L"--json", W(service), W(room)});
    EXPECT_EQ(json.exitCode, 1u);
    EXPECT_EQ(json.err, "");
    std::vector<std::string> lines = CrLfLines(json.out);
    ASSERT_EQ(lines.size(), 1u);
    const std::string error = Utf8(ParseLine(lines[0]).GetText("error"));
    // An empty text would leave the notice with no reason in it, and the comparisons below would
    // prove little.
    ASSERT_FALSE(error.empty());
    const std::string notice = "quelvo-cli: " + service + " " + room + ": " + error + "\r\n";

    ChildResult text = Cli(args);
    EXPECT_EQ(text.exitCode, 1u);
    EXPECT_EQ(text.err, notice);
    CrLfLines(text.out);

    ChildResult url = Cli({L"--url-only", W(service), W(room)});
    EXPECT_EQ(url.exitCode, 1u);
    EXPECT_EQ(url.out, "");
    EXPECT_EQ(url.err, notice);
  }
  // Among several rooms, only the failing ones write to standard error, in input order.
  ChildResult r = Cli({L"--url-only", L"douyu", L"7", L"1", L"8"});
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out, "https://d/live.flv\r\n");
  EXPECT_EQ(r.err, Utf8("quelvo-cli: douyu 7: 获取失败:房间未开播\r\nquelvo-cli: douyu 8: 获取失败:房间未知错误\r\n"));
}

}  // namespace
}  // namespace quelvo::testing

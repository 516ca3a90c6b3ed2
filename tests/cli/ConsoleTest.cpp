// quelvo-cli on a console of its own: what the console shows is Unicode, whatever the
// console's code page. The console comes up on the display, so this test takes it alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"

namespace quelvo::testing {
namespace {

std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// What a console of its own shows after quelvo-cli ran on it with the given output code
// page: the exit code on the first line, then the screen rows. Empty when the platform
// gives the new console no screen buffer.
std::wstring ConsoleScreen(const char* codePage, const std::vector<std::wstring>& cliArgs, bool& noConsole) {
  noConsole = false;
  char tempDir[MAX_PATH];
  GetTempPathA(MAX_PATH, tempDir);
  const std::string outFile = std::string(tempDir) + "qv-console-probe.txt";
  DeleteFileA(outFile.c_str());
  std::vector<std::wstring> args = {TestProgram(L"cli_console_probe.exe"), Widen(outFile, CP_ACP), W(codePage),
                                    BuiltProgram(L"quelvo-cli.exe")};
  args.insert(args.end(), cliArgs.begin(), cliArgs.end());
  std::wstring line = CommandLine(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                      &si, &pi)) {
    ADD_FAILURE() << "the console probe did not start";
    return {};
  }
  if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, 10000);
  }
  DWORD probeExit = 0;
  GetExitCodeProcess(pi.hProcess, &probeExit);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (probeExit == 101 || probeExit == 104) {
    noConsole = true;
    return {};
  }
  EXPECT_EQ(probeExit, 0u) << "console probe failed";

  std::ifstream in(outFile, std::ios::binary);
  std::stringstream shown;
  shown << in.rdbuf();
  in.close();
  DeleteFileA(outFile.c_str());
  std::wstring screen = Widen(shown.str(), CP_UTF8);
  while (!screen.empty() && screen.back() == L'\n') screen.pop_back();
  return screen;
}

// A console shows Unicode whatever its code page: the characters written are the
// characters the console holds.
TEST(Console, ChineseOnAConsole) {
  FixtureServer server;
  server.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", U8(u8"斗鱼赛事"), "Host", "12345")));
  server.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://x/1.flv?a=1\\u0026b=2")));
  server.Answer(Endpoint::kHuyaPage, Response(HuyaPage("英雄联盟", "主播甲", "h/p")));
  const std::wstring root = W(server.Root());
  for (const char* codePage : {"936", "437", "65001"}) {
    SCOPED_TRACE(std::string("console code page ") + codePage);
    bool noConsole = false;
    std::wstring screen = ConsoleScreen(codePage, {L"--douyu-root", root, L"douyu", L"288016"}, noConsole);
    if (noConsole) GTEST_SKIP() << "no console screen buffer for a new console here";
    EXPECT_EQ(screen, L"0\n房间名:斗鱼赛事\n主播:Host\n热度:12345\nhttp://x/1.flv?a=1&b=2");

    screen = ConsoleScreen(codePage, {L"--huya-root", root, L"huya", L"lpl"}, noConsole);
    EXPECT_EQ(screen, L"0\n房间名:英雄联盟\n主播:主播甲\nhttps://h/p");
  }

  // The JSON line is longer than the screen is wide: joined again, it is the same text.
  bool noConsole = false;
  std::wstring screen = ConsoleScreen("437", {L"--json", L"--douyu-root", root, L"douyu", L"288016"}, noConsole);
  std::wstring joined;
  for (wchar_t c : screen)
    if (c != L'\n') joined += c;
  EXPECT_EQ(joined, L"0{\"service\":\"douyu\",\"room\":\"288016\",\"name\":\"斗鱼赛事\",\"streamer\":\"Host\","
                    L"\"popularity\":12345,\"url\":\"http:\\/\\/x\\/1.flv?a=1&b=2\",\"error\":null,"
                    L"\"failure\":null}");
}

}  // namespace
}  // namespace quelvo::testing

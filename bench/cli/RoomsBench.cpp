// quelvo-cli resolving many rooms in one call, against the services' stand-in on
// 127.0.0.1 that answers every request after a fixed 50 ms: the wall time of 100 rooms
// with --jobs 8 against the same 100 rooms one after another (--jobs 1, one process) and
// against 100 single calls in a row (a process per room, as a script did it before), and
// the program's peak memory with 100 and with 1,000 rooms.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"

namespace quelvo::bench {
namespace {

using testing::Endpoint;

constexpr int kDelayMs = 50;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double ms = 0;
  SIZE_T peakWorkingSet = 0;
  SIZE_T peakPrivate = 0;
  DWORD exitCode = 0;
  std::size_t lines = 0;
};

// quelvo-cli of the same build: bin/ beside bench/ in the build folder.
std::wstring CliProgram() {
  return testing::TestProgram(L"..\\..\\bin\\quelvo-cli.exe");
}

// Runs quelvo-cli with the rooms on its standard input ("-"), its output read and
// counted; the wall time from start to exit and the peak memory it used.
Run RunCli(const std::string& root, std::vector<std::wstring> args, const std::string& input) {
  std::vector<std::wstring> all{L"--douyu-root", std::wstring(root.begin(), root.end())};
  all.insert(all.end(), args.begin(), args.end());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  CreatePipe(&inRead, &inWrite, &inherit, static_cast<DWORD>(input.size() + 4096));
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  DWORD written = 0;
  WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(inWrite);
  Run run;
  PROCESS_INFORMATION pi{};
  const double start = NowMs();
  const bool started = testing::StartChild(CliProgram(), all, inRead, outWrite, outWrite, pi);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (!started) {
    CloseHandle(outRead);
    run.exitCode = 0xFFFFFFFF;
    return run;
  }
  // The peaks are read while the program runs, every 10 ms: Windows keeps them for an
  // ended process, Wine answers nothing once it is gone.
  std::thread sampler([&] {
    do {
      PROCESS_MEMORY_COUNTERS memory{};
      memory.cb = sizeof memory;
      if (GetProcessMemoryInfo(pi.hProcess, &memory, sizeof memory)) {
        run.peakWorkingSet = std::max(run.peakWorkingSet, memory.PeakWorkingSetSize);
        run.peakPrivate = std::max(run.peakPrivate, memory.PeakPagefileUsage);
      }
    } while (WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT);
  });
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
    for (DWORD i = 0; i < got; ++i) run.lines += buffer[i] == '\n';
  WaitForSingleObject(pi.hProcess, INFINITE);
  run.ms = NowMs() - start;
  sampler.join();
  GetExitCodeProcess(pi.hProcess, &run.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(outRead);
  return run;
}

std::string Rooms(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::to_string(100000 + i) + "\n";
  return text;
}

bool Check(const Run& r, std::size_t lines, const char* what) {
  if (r.exitCode == 0 && r.lines == lines) return true;
  std::printf("%s: exit %lu, %zu lines (expected 0 and %zu)\n", what, r.exitCode, r.lines, lines);
  return false;
}

}  // namespace
}  // namespace quelvo::bench

int wmain() {
  using namespace quelvo;
  using namespace quelvo::bench;
  testing::FixtureServer server;
  server.Answer(Endpoint::kDouyuInfo, testing::JsonResponse(testing::DouyuInfo("0", "1")));
  server.Answer(Endpoint::kDouyuPlayer, testing::JsonResponse(testing::DouyuPlayer("https://d/live.flv")));
  server.Delay(kDelayMs);
  const std::string root = server.Root();
  const std::string hundred = Rooms(100);

  std::printf("100 Douyu rooms, every answer %d ms late (2 requests a room)\n", kDelayMs);
  const Run eight = RunCli(root, {L"--url-only", L"--jobs", L"8", L"douyu", L"-"}, hundred);
  const Run one = RunCli(root, {L"--url-only", L"--jobs", L"1", L"douyu", L"-"}, hundred);
  if (!Check(eight, 100, "--jobs 8") || !Check(one, 100, "--jobs 1")) return 1;
  double singles = 0;
  for (int i = 0; i < 100; ++i) {
    const Run single = RunCli(root, {L"--url-only", L"douyu", L"-"}, std::to_string(100000 + i) + "\n");
    if (!Check(single, 1, "single")) return 1;
    singles += single.ms;
  }
  std::printf("  --jobs 8, one call           %8.0f ms\n", eight.ms);
  std::printf("  --jobs 1, one call           %8.0f ms   ratio %.3f (target <= 0.2, ideal 0.125)\n", one.ms,
              eight.ms / one.ms);
  std::printf("  100 single calls in a row    %8.0f ms   ratio %.3f\n", singles, eight.ms / singles);

  const Run small = RunCli(root, {L"--url-only", L"douyu", L"-"}, hundred);
  const Run large = RunCli(root, {L"--url-only", L"douyu", L"-"}, Rooms(1000));
  if (!Check(small, 100, "100 rooms") || !Check(large, 1000, "1000 rooms")) return 1;
  std::printf("Peak memory of quelvo-cli --jobs 8 (working set / private)\n");
  std::printf("  100 rooms                    %8.0f KB / %8.0f KB   %6.0f ms\n", small.peakWorkingSet / 1024.0,
              small.peakPrivate / 1024.0, small.ms);
  std::printf("  1,000 rooms                  %8.0f KB / %8.0f KB   %6.0f ms\n", large.peakWorkingSet / 1024.0,
              large.peakPrivate / 1024.0, large.ms);
  std::printf("  growth 100 -> 1,000 rooms    %.3fx / %.3fx\n",
              small.peakWorkingSet ? static_cast<double>(large.peakWorkingSet) / small.peakWorkingSet : 0.0,
              small.peakPrivate ? static_cast<double>(large.peakPrivate) / small.peakPrivate : 0.0);
  return 0;
}

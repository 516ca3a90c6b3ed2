// Figures of the top-level window and the application loop, each against a bare Win32
// program doing the same work in the same run:
//  - Start-up: from process start to the first visible top-level window of the process,
//    as another program sees it (this one polls for it), then the process is ended. The
//    peer is a bare program that registers a class and shows a window. Beside it, started
//    alternately in the same run: the framework alone (qvApplication + qvWindow + Run),
//    the tool's start-up notice alone in a bare program under the tool's manifest (the
//    least a program pays whose first window is that notice), and quelvo.exe (its first
//    window is the notice) as users get it, stripped, and as the test build has it. The
//    released tool's row is the start-up figure; the others say where its time goes.
//    Median of the runs.
//  - Run loop: 1,000,000 posted messages through qvApplication::Run to a framework
//    window (each handled message posts the next), against a bare GetMessageW /
//    TranslateMessage / DispatchMessageW loop and window procedure doing the same, in
//    interleaved quarters. A first argument changes the count, a second skips start-up.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/qvApplication.h"
#include "ui/qvWindow.h"

namespace {

using namespace quelvo;

int kMessages = 1000000;  // a first argument changes it (for a quick look)
constexpr UINT kStep = WM_APP + 1;
int g_count = 0;

std::wstring SiblingExe(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  return p.substr(0, p.find_last_of(L"\\/") + 1) + name;
}

struct FirstWindowSearch {
  DWORD pid;
  bool found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<FirstWindowSearch*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->pid && IsWindowVisible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

// Microseconds from CreateProcess to the first visible top-level window of the process, as
// another program sees it; -1 when none shows within 30 s. The process is then ended.
int WatchOnce(const std::wstring& exe) {
  std::wstring command = L"\"" + exe + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  LARGE_INTEGER start, now, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  int elapsed = -1;
  for (;;) {
    FirstWindowSearch search{pi.dwProcessId, false};
    EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    const LONGLONG us = (now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
    if (search.found) {
      elapsed = static_cast<int>(us);
      break;
    }
    if (us > 30000000 || WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return elapsed;
}

double Median(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct StartupProgram {
  const char* what;
  std::wstring exe;
  std::vector<int> runs;  // microseconds, the runs that showed a window
};

void StartupRows() {
  std::vector<StartupProgram> programs = {
      {"bare RegisterClass + ShowWindow (the peer)", SiblingExe(L"ui_startup_bare.exe"), {}},
      {"qvApplication + qvWindow + Run", SiblingExe(L"ui_startup_framework.exe"), {}},
      {"bare program showing the notice alone, same manifest", SiblingExe(L"ui_startup_notice.exe"), {}},
      {"quelvo.exe as released, stripped (first window: notice)", SiblingExe(L"quelvo-stripped.exe"), {}},
      {"quelvo.exe of the test build, with debug information", SiblingExe(L"..\\..\\bin\\quelvo.exe"), {}},
  };
  constexpr std::size_t kTool = 3;
  if (GetFileAttributesW(programs[kTool].exe.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::printf("Tool start-up: quelvo.exe is not built; the framework rows only\n");
    programs.resize(kTool);
  }
  for (StartupProgram& p : programs) WatchOnce(p.exe);  // warm the file cache and the prefix
  constexpr int kRuns = 15;
  for (int i = 0; i < kRuns; ++i)
    for (StartupProgram& p : programs)
      if (int us = WatchOnce(p.exe); us > 0) p.runs.push_back(us);
  if (programs[0].runs.empty()) {
    std::printf("Start-up: the bare program showed no window\n");
    return;
  }
  const double bare = Median(programs[0].runs) / 1000.0;
  std::printf("Start-up to the first visible window, from outside, median of %d runs each, started alternately:\n",
              kRuns);
  for (const StartupProgram& p : programs) {
    if (p.runs.empty()) {
      std::printf("  %-56s no visible window was seen\n", p.what);
      continue;
    }
    const double ms = Median(p.runs) / 1000.0;
    std::printf("  %-56s %6.1f ms  ratio %.3f  (%zu runs)\n", p.what, ms, ms / bare, p.runs.size());
  }
  if (programs.size() > kTool && !programs[kTool].runs.empty()) {
    const double tool = Median(programs[kTool].runs) / 1000.0;
    std::printf("Tool start-up to the first visible window, from outside, median of %zu runs: quelvo.exe (as "
                "released) %.1f ms, bare RegisterClass + ShowWindow %.1f ms, ratio %.3f\n",
                programs[kTool].runs.size(), tool, bare, tool / bare);
  }
}

LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStep) {
    if (++g_count < kMessages) PostMessageW(window, kStep, 0, g_count);
    else PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

EventResult FrameworkStep(HWND window, UINT message, WPARAM, LPARAM, int* handled) {
  if (message != kStep) return 0;
  *handled = 1;
  if (++g_count < kMessages) PostMessageW(window, kStep, 0, g_count);
  else PostQuitMessage(0);
  return 0;
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

double BareLoop(HWND window) {
  g_count = 0;
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  PostMessageW(window, kStep, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  QueryPerformanceCounter(&b);
  return Seconds(a, b);
}

double FrameworkLoop(qvApplication& app, qvWindow& window) {
  g_count = 0;
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  window.PostMsg(kStep, 0, 0);
  app.Run(window, false);
  QueryPerformanceCounter(&b);
  return Seconds(a, b);
}

void RunLoopRow() {
  qvApplication app;
  app.Initialise();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"BareLoop";
  RegisterClassExW(&wc);
  HWND bare = CreateWindowExW(0, L"BareLoop", L"", WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr, wc.hInstance, nullptr);
  qvWindow framework;
  framework.OnWndMsg(&FrameworkStep);
  if (!bare || !framework.CreateW(u"", TopLevelOptions().Style(WS_CAPTION))) {
    std::printf("Run loop: could not create the windows\n");
    return;
  }
  // Interleaved quarters, so both sides see the same load on the machine; the figures are
  // the sums over all kMessages messages.
  const int total = kMessages;
  kMessages = std::max(1, total / 50);
  BareLoop(bare);  // warm-up
  FrameworkLoop(app, framework);
  kMessages = std::max(1, total / 4);
  double sumBare = 0, sumFramework = 0;
  for (int quarter = 0; quarter < 4; ++quarter) {
    if (quarter % 2) {
      sumFramework += FrameworkLoop(app, framework);
      sumBare += BareLoop(bare);
    } else {
      sumBare += BareLoop(bare);
      sumFramework += FrameworkLoop(app, framework);
    }
  }
  const int sent = kMessages * 4;
  std::printf("Run loop, %d posted messages in interleaved quarters: qvApplication::Run %.3f s (%.0f ns/message), "
              "bare GetMessageW/DispatchMessageW %.3f s (%.0f ns/message), ratio %.3f\n",
              sent, sumFramework, sumFramework * 1e9 / sent, sumBare, sumBare * 1e9 / sent, sumFramework / sumBare);
  DestroyWindow(framework.GetHwnd());
  DestroyWindow(bare);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kMessages = std::max(1, std::atoi(argv[1]));
  if (argc <= 2) {
    StartupRows();
  }
  RunLoopRow();
  return 0;
}

#include "cli/StopSignal.h"

#include <atomic>

namespace quelvo::cli {
namespace {

HANDLE g_stopRequested = nullptr;
HANDLE g_stopped = nullptr;
std::atomic<int> g_presses{0};

BOOL WINAPI OnConsoleControl(DWORD type) {
  const bool keystroke = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  // A second Ctrl+C while the command still holds the stop ends the process at once.
  if (keystroke && g_presses++ > 0) return FALSE;
  SetEvent(g_stopRequested);
  // The console is closing or the session ending: the process ends when this returns.
  if (!keystroke) WaitForSingleObject(g_stopped, 4000);
  return TRUE;
}

}  // namespace

void InstallStopSignal() {
  if (g_stopRequested != nullptr) return;
  g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

HANDLE StopEvent() { return g_stopRequested; }

bool StopRequested() { return g_stopRequested != nullptr && WaitForSingleObject(g_stopRequested, 0) == WAIT_OBJECT_0; }

void MarkStopped() {
  if (g_stopped != nullptr) SetEvent(g_stopped);
}

}  // namespace quelvo::cli

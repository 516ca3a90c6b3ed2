// Stands in for a program the tools start (watch --exec, the player of .m3u files):
// appends its arguments, one a line (UTF-8), and a line "--" to the file named by
// QV_EXEC_PROBE_FILE, then ends with exit status 7. A windows program, as players are: a
// console program started from one would get a console of its own.
#include <windows.h>

#include <cstdlib>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const int argc = __argc;
  wchar_t** argv = __wargv;
  wchar_t file[MAX_PATH];
  if (GetEnvironmentVariableW(L"QV_EXEC_PROBE_FILE", file, MAX_PATH) == 0) return 1;
  std::string text;
  for (int i = 1; i < argc; ++i) {
    char buffer[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buffer, sizeof buffer, nullptr, nullptr);
    text.append(buffer, n > 0 ? n - 1 : 0);
    text += '\n';
  }
  text += "--\n";
  HANDLE h = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return 7;
}

// Test helper, started with a console of its own: runs a program on that console and
// writes what the console then shows (UTF-8, one line per screen row, trailing blanks
// cut) to a file, after a first line with the program's exit code.
//
//   cli_console_probe OUTFILE CODEPAGE PROGRAM [ARGS...]
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 100;
  const std::wstring outFile = argv[1];
  const UINT codePage = static_cast<UINT>(_wtoi(argv[2]));
  std::vector<std::wstring> args;
  for (int i = 3; i < argc; ++i) args.emplace_back(argv[i]);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return 101;
  if (codePage != 0 && !SetConsoleOutputCP(codePage)) return 102;

  std::wstring line = quelvo::testing::CommandLine(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = input;
  si.hStdOutput = screen;
  si.hStdError = screen;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(args[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return 103;
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, 10000);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(pi.hProcess, &exitCode);

  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) return 104;
  std::wstring shown = std::to_wstring(exitCode) + L"\n";
  const SHORT width = info.dwSize.X;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring cells(static_cast<size_t>(width), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(width), COORD{0, row}, &read);
    cells.resize(read);
    while (!cells.empty() && (cells.back() == L' ' || cells.back() == 0)) cells.pop_back();
    shown += cells + L"\n";
  }

  int n = WideCharToMultiByte(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), utf8.data(), n, nullptr, nullptr);
  HANDLE file = CreateFileW(outFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 105;
  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}

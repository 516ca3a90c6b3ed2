// player_stand_in.exe: the program a test registers for .m3u files. It records what it
// was asked to open: the file name it was given on the first line, then the bytes of
// that file, into the file QV_PLAYER_RECORD names (written once, then it ends).
#include <windows.h>

#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t record[MAX_PATH] = {};
  if (!argv || argc < 2 || !GetEnvironmentVariableW(L"QV_PLAYER_RECORD", record, MAX_PATH)) return 2;
  std::string text;
  const int n = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
  std::string name(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, name.data(), n, nullptr, nullptr);
  text = name + "\n";
  HANDLE in = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(in);
  }
  // Written under another name first, so the test never reads half a record.
  const std::wstring partial = std::wstring(record) + L".part";
  HANDLE out = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(out);
  MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING);
  LocalFree(argv);
  return 0;
}

// Start-up peer: a bare program whose first window is the tool's start-up notice alone,
// the same message box (text, caption, icon, one OK button, no owner) under the same
// common-controls manifest, kept until the process is ended from outside. It is the least
// any program pays that shows this notice first: the tool's figure minus this one is the
// tool's own start-up work.
#include <windows.h>

#include <cstddef>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* line = L"已知斗鱼的直播源生命周期为30分钟，过了就需要重新解析！";
  const std::size_t length = lstrlenW(line);
  wchar_t text[3 * 64] = {};
  std::size_t n = 0;
  for (int i = 0; i < 3; ++i) {
    if (i) text[n++] = L'\r', text[n++] = L'\n';
    for (std::size_t k = 0; k < length; ++k) text[n++] = line[k];
  }
  MessageBoxW(nullptr, text, L"提示", MB_OK | MB_ICONINFORMATION);
  return 0;
}

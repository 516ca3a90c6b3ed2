#include "app/PlayerLaunch.h"

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <string>

#include "text/Encoding.h"

namespace quelvo::app {

bool CopyToClipboard(HWND owner, std::u16string_view text) {
  if (!OpenClipboard(owner)) return false;
  bool copied = false;
  if (EmptyClipboard()) {
    const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      if (void* p = GlobalLock(memory)) {
        std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
        static_cast<char16_t*>(p)[text.size()] = 0;
        GlobalUnlock(memory);
        copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      }
      // The clipboard owns the memory once it took it.
      if (!copied) GlobalFree(memory);
    }
  }
  CloseClipboard();
  return copied;
}

bool OpenInPlayer(TextView gbkAddress, TextView gbkTitle) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) return false;
  // A new file each time: a player may still be reading the last one.
  static std::atomic<unsigned> counter{0};
  const std::wstring path = std::wstring(folder, n) + L"quelvo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter) + L".m3u";
  std::string title = WideToAnsi(AnsiToWide(gbkTitle), kCodePageUtf8);
  for (char& c : title)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string playlist =
      "#EXTM3U\r\n#EXTINF:-1," + title + "\r\n" + WideToAnsi(AnsiToWide(gbkAddress), kCodePageUtf8) + "\r\n";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole = WriteFile(file, playlist.data(), static_cast<DWORD>(playlist.size()), &written, nullptr) &&
                     written == playlist.size();
  CloseHandle(file);
  if (!whole) return false;
  const auto started =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return started > 32;
}

}  // namespace quelvo::app

/*
 * Hands a stream address to the user's other programs. One path copies text into movable global
 * memory and gives that to the clipboard; the other writes a one-entry playlist to a fixed file in
 * the temporary folder and has the shell open it. Both answer false on failure and leave any
 * message to the caller.
 */
#include "app/StreamHandoff.h"

#include <shellapi.h>

#include <cstring>

#include "runtime/WinHandles.h"

namespace quelvo::app {
namespace {

// OpenClipboard and CloseClipboard as one guard.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_;
};

}  // namespace

bool CopyToClipboard(HWND owner, std::u16string_view text) {
  // CF_UNICODETEXT needs a closing zero, so one unit more than the text is allocated: 5 units take
  // 12 bytes.
  const SIZE_T bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  if (void* at = GlobalLock(memory)) {
    std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
    static_cast<char16_t*>(at)[text.size()] = u'\0';
    GlobalUnlock(memory);
  } else {
    GlobalFree(memory);
    return false;
  }
  // Opened only once the memory is filled, so the clipboard is held briefly and a failed
  // allocation never touches it.
  OpenedClipboard clipboard(owner);
  // Once SetClipboardData takes the memory, the system owns it.
  if (!clipboard.Open() || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

std::wstring PlaylistPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  // A result above MAX_PATH is the buffer size the call needs, not a length it wrote.
  if (n == 0 || n > MAX_PATH) return {};
  std::wstring path(folder, n);
  if (path.back() != L'\\') path += L'\\';
  return path + L"quelvo.m3u";
}

Text PlaylistText(TextView address) { return TextConcat({"#EXTM3U\r\n", address, "\r\n"}); }

bool OpenWithPlayer(HWND owner, TextView address) {
  const std::wstring path = PlaylistPath();
  if (path.empty()) return false;
  const Text playlist = PlaylistText(address);
  {
    // The file is opened without sharing, so this block must end and close it before the shell
    // starts a player on it.
    const HANDLE created =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    UniqueKernelHandle file(created == INVALID_HANDLE_VALUE ? nullptr : created);
    if (!file) return false;
    DWORD written = 0;
    if (!WriteFile(file.get(), playlist.data(), static_cast<DWORD>(playlist.size()), &written, nullptr) ||
        written != playlist.size())
      return false;
  }
  // Above 32 is success; the player runs on its own from here. With no program for .m3u,
  // Windows' own "open with" chooser lets the user pick one, as Explorer does.
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result == SE_ERR_NOASSOC)
    result = reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"openas", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

}  // namespace quelvo::app

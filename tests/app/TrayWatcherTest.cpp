// quelvo.exe --watch as a user meets it, under Wine with its real notification area:
// the tip and the balloon read back from the shell's own tooltips, the icon clicked and
// its menu chosen with real input, the clipboard and the player read back.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "tests/ui/UiTestSupport.h"

namespace quelvo::testing {
namespace {

using test::MouseTo;

bool RunningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

using test::PumpUntil;

std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct FoundWindows {
  DWORD pid;
  const wchar_t* className;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND h, LPARAM p) {
  auto* f = reinterpret_cast<FoundWindows*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  if ((f->pid == 0 || owner == f->pid) && (!f->className || std::wstring(cls) == f->className)) f->found.push_back(h);
  return TRUE;
}

// Top-level windows of a process (any process when pid is 0) of a class (any when null).
std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className) {
  FoundWindows f{pid, className, {}};
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// What the shell's tooltips hold: for each tool, the window it belongs to (the icon the
// shell shows) and its text. Read inside the shell's process, where the tooltips live.
struct ShellTip {
  HWND tool;
  std::wstring text;
};

// The balloon the shell shows now: a visible balloon tooltip of another process, with
// its text (WM_GETTEXT is carried across processes) and its title.
struct ShownBalloon {
  std::wstring text, title;
};

// A message whose answer the tooltip writes into memory it is given, sent with that
// memory in the shell's process: the struct is copied there and back, and the text it
// points at is read from there.
template <typename Struct>
bool AskInShell(HWND tooltip, UINT message, WPARAM wParam, Struct& s, LPWSTR Struct::*text, std::wstring& out) {
  DWORD pid = 0;
  GetWindowThreadProcessId(tooltip, &pid);
  HANDLE shell = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
  if (!shell) return false;
  auto* remote = static_cast<char*>(VirtualAllocEx(shell, nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  s.*text = reinterpret_cast<LPWSTR>(remote + 1024);
  SIZE_T moved = 0;
  WriteProcessMemory(shell, remote, &s, sizeof s, &moved);
  const bool answered = SendMessageW(tooltip, message, wParam, reinterpret_cast<LPARAM>(remote)) != 0 ||
                        message == TTM_GETTITLE;  // answers nothing
  ReadProcessMemory(shell, remote, &s, sizeof s, &moved);
  wchar_t buffer[1024] = {};
  ReadProcessMemory(shell, remote + 1024, buffer, sizeof buffer - sizeof(wchar_t), &moved);
  out = buffer;
  VirtualFreeEx(shell, remote, 0, MEM_RELEASE);
  CloseHandle(shell);
  return answered;
}

std::wstring TitleOf(HWND tooltip) {
  TTGETTITLE t{sizeof t, 0, 1000, nullptr};
  std::wstring title;
  AskInShell(tooltip, TTM_GETTITLE, 0, t, &TTGETTITLE::pszTitle, title);
  return title;
}

std::vector<ShellTip> ShellTips() {
  std::vector<ShellTip> tips;
  for (HWND tooltip : TopWindows(0, L"tooltips_class32")) {
    const int tools = static_cast<int>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < tools; ++i) {
      TOOLINFOW info{};
      info.cbSize = sizeof info;
      std::wstring text;
      if (AskInShell(tooltip, TTM_ENUMTOOLSW, i, info, &TOOLINFOW::lpszText, text)) tips.push_back({info.hwnd, text});
    }
  }
  return tips;
}

BOOL CALLBACK FindBalloon(HWND window, LPARAM param) {
  wchar_t cls[32] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() || !IsWindowVisible(window) || !GetClassNameW(window, cls, 32) ||
      std::wstring(cls) != TOOLTIPS_CLASSW || !(GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON))
    return TRUE;
  *reinterpret_cast<HWND*>(param) = window;
  return FALSE;
}

std::optional<ShownBalloon> Balloon() {
  HWND balloon = nullptr;
  EnumWindows(&FindBalloon, reinterpret_cast<LPARAM>(&balloon));
  if (!balloon) return std::nullopt;
  ShownBalloon b;
  wchar_t text[300] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(balloon, WM_GETTEXT, 300, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, &copied);
  b.text = text;
  b.title = TitleOf(balloon);
  return b;
}

// The shell still has the icon: it refuses a modify of one it does not have.
bool ShellHasIcon(HWND window) {
  NOTIFYICONDATAW probe{};
  probe.cbSize = 936;
  probe.hWnd = window;
  probe.uID = 1;
  return Shell_NotifyIconW(NIM_MODIFY, &probe) != 0;
}

void Button(DWORD down, DWORD up, int times = 1) {
  for (int i = 0; i < times; ++i) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = down;
    in[1].mi.dwFlags = up;
    SendInput(2, in, sizeof(INPUT));
    Sleep(30);
  }
}

void Keys(std::initializer_list<WORD> keys) {
  for (WORD vk : keys) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
    Sleep(150);
  }
}

std::wstring ClipboardText() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// The stand-in player: .m3u opens with the argument probe, which writes down the file.
// Wine's HKEY_CLASSES_ROOT does not take in the user's own classes, so the association
// goes there directly (the test prefix is private).
void RegisterStandInPlayer() {
  const std::wstring command = L"\"" + SupportProgram(L"qv_args_probe.exe") + L"\" \"%1\"";
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, L".m3u", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"QuelvoTestPlaylist"), 38);
  RegCloseKey(key);
  RegCreateKeyExW(HKEY_CLASSES_ROOT, L"QuelvoTestPlaylist\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr,
                  &key, nullptr);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

class TrayWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", U8(u8"周末房间"), U8(u8"主播甲"))));
    server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(DouyuPlayer("http://cdn.test/live/288016.flv?t=1")));
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", W(server_.Root().substr(0, server_.Root().size() - 1)).c_str());
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", W(server_.Root()).c_str());
  }
  void TearDown() override {
    if (started_) {
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
      WaitForSingleObject(pi_.hProcess, 10000);
      CloseHandle(pi_.hThread);
      CloseHandle(pi_.hProcess);
    }
    for (const wchar_t* name : {L"QUELVO_DOUYU_ROOT", L"QUELVO_HUYA_ROOT", L"QUELVO_WATCH_SECOND_MS",
                                L"QV_EXEC_PROBE_FILE"})
      SetEnvironmentVariableW(name, nullptr);
  }

  // Starts quelvo.exe with the arguments and waits for its watcher window and its icon.
  void Start(const std::wstring& args) {
    std::wstring line = L"\"" + BuiltProgram(L"quelvo.exe") + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
    ASSERT_TRUE(started_);
    ASSERT_TRUE(PumpUntil(
        [&] {
          std::vector<HWND> w = TopWindows(pi_.dwProcessId, L"QuelvoWatch");
          watcher_ = w.empty() ? nullptr : w.front();
          return watcher_ && ShellHasIcon(watcher_);
        },
        20000))
        << "no notification icon";
  }
  // The shell's tool of our icon, once its text holds the wanted text.
  std::optional<ShellTip> WaitForTip(const std::wstring& text) {
    std::optional<ShellTip> found;
    PumpUntil(
        [&] {
          for (const ShellTip& t : ShellTips())
            if (t.text.find(text) != std::wstring::npos) found = t;
          return found.has_value();
        },
        20000);
    return found;
  }
  // Right-clicks the icon the shell shows and waits for the menu.
  void OpenMenu(HWND icon) {
    RECT r{};
    GetWindowRect(icon, &r);
    MouseTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Sleep(100);
    Button(MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (HWND m : TopWindows(pi_.dwProcessId, L"#32768"))
            if (IsWindowVisible(m)) return true;
          return false;
        },
        5000))
        << "no menu";
    Sleep(200);
  }
  DWORD WaitExit() {
    DWORD code = ~0u;
    if (WaitForSingleObject(pi_.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

  FixtureServer server_;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
  HWND watcher_ = nullptr;
};

TEST_F(TrayWatcherTest, ShowsNoWindowTellsWhoIsLiveAndCopiesAndPlaysFromTheMenu) {
  SetEnvironmentVariableW(L"QUELVO_WATCH_SECOND_MS", L"1000");
  // The player the program starts inherits the program's environment.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring probeFile = std::wstring(temp) + L"qv-player-probe.txt";
  DeleteFileW(probeFile.c_str());
  SetEnvironmentVariableW(L"QV_EXEC_PROBE_FILE", probeFile.c_str());
  RegisterStandInPlayer();
  Start(L"--watch douyu:288016");
  if (HasFatalFailure()) return;
  // Neither the main window nor the notice: nothing of the program shows but the icon.
  for (HWND w : TopWindows(pi_.dwProcessId, nullptr)) EXPECT_FALSE(IsWindowVisible(w));

  std::optional<ShellTip> tip = WaitForTip(L"主播甲");
  ASSERT_TRUE(tip) << "the tip never named the live streamer";
  EXPECT_EQ(tip->text, L"直播中: 主播甲");
  std::optional<ShownBalloon> balloon;
  PumpUntil([&] { return (balloon = Balloon()).has_value(); }, 10000);
  ASSERT_TRUE(balloon) << "no balloon";
  EXPECT_EQ(balloon->text, L"周末房间");
  // Wine's tooltips answer TTM_GETTITLE with nothing; the title itself is checked in the
  // watcher's texts test there.
  if (!(RunningUnderWine() && balloon->title.empty())) EXPECT_EQ(balloon->title, L"主播甲 开播了");

  // 复制地址: the room's entry, its first item.
  OpenMenu(tip->tool);
  Keys({VK_DOWN, VK_RIGHT, VK_RETURN});
  EXPECT_TRUE(PumpUntil([] { return ClipboardText() == L"http://cdn.test/live/288016.flv?t=1"; }, 5000))
      << "clipboard: " << std::string(ClipboardText().begin(), ClipboardText().end());

  // 用播放器打开: the registered player gets a playlist naming the address.
  OpenMenu(tip->tool);
  Keys({VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN});
  ASSERT_TRUE(PumpUntil([&] { return ReadWholeFile(probeFile).find("--\n") != std::string::npos; }, 10000))
      << "the player was not started";
  std::string given = ReadWholeFile(probeFile);
  given = given.substr(0, given.find('\n'));
  EXPECT_NE(given.find(".m3u"), std::string::npos) << given;
  std::wstring playlist(given.begin(), given.end());
  EXPECT_EQ(ReadWholeFile(playlist), "#EXTM3U\r\nhttp://cdn.test/live/288016.flv?t=1\r\n");
  DeleteFileW(probeFile.c_str());

  // 退出: the last item.
  OpenMenu(tip->tool);
  Keys({VK_UP, VK_RETURN});
  PumpUntil([&] { return !IsWindow(watcher_); }, 5000);
  EXPECT_FALSE(IsWindow(watcher_)) << "still there";
  EXPECT_EQ(WaitExit(), 0u);
  EXPECT_FALSE(ShellHasIcon(watcher_));
}

TEST_F(TrayWatcherTest, DoubleClickResolvesNowAndTheIconComesBackAfterTheShellRestarts) {
  SetEnvironmentVariableW(L"QUELVO_WATCH_SECOND_MS", L"1000");  // a minute between polls
  Start(L"--watch https://www.douyu.com/288016");
  if (HasFatalFailure()) return;
  std::optional<ShellTip> tip = WaitForTip(L"主播甲");
  ASSERT_TRUE(tip);
  auto infoRequests = [&] {
    int n = 0;
    for (const RecordedRequest& r : server_.Requests()) n += r.path == "/Live/Room/info/288016";
    return n;
  };
  const int before = infoRequests();
  RECT r{};
  GetWindowRect(tip->tool, &r);
  MouseTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  Sleep(100);
  Button(MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2);
  EXPECT_TRUE(PumpUntil([&] { return infoRequests() > before; }, 10000)) << "the double-click resolved nothing";

  // The shell forgets the icon, then says it is back ("TaskbarCreated").
  NOTIFYICONDATAW gone{};
  gone.cbSize = 936;
  gone.hWnd = watcher_;
  gone.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  ASSERT_FALSE(ShellHasIcon(watcher_));
  SendMessageW(watcher_, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(ShellHasIcon(watcher_));
  EXPECT_TRUE(WaitForTip(L"直播中: 主播甲"));
}

TEST_F(TrayWatcherTest, TheTipCountsTheLiveRoomsWhenTheirNamesDoNotFit) {
  const std::string longName(60, 'x');
  server_.Answer(Endpoint::kDouyuInfo, JsonResponse(DouyuInfo("0", "1", "Room", longName)));
  SetEnvironmentVariableW(L"QUELVO_WATCH_SECOND_MS", L"1000");
  Start(L"--watch douyu:1 douyu:2 douyu:3");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForTip(L"Quelvo: 3 个房间在直播 (共 3 个)"));
}

TEST_F(TrayWatcherTest, RoomsComeFromAFileToo) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + L"qv-watch-rooms.txt";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const std::string rooms = "# my rooms\r\n\r\ndouyu:288016\r\n";
  DWORD written = 0;
  WriteFile(h, rooms.data(), static_cast<DWORD>(rooms.size()), &written, nullptr);
  CloseHandle(h);
  SetEnvironmentVariableW(L"QUELVO_WATCH_SECOND_MS", L"1000");
  Start(L"--watch-file \"" + file + L"\"");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WaitForTip(L"直播中: 主播甲"));
  DeleteFileW(file.c_str());
}

}  // namespace
}  // namespace quelvo::testing

// quelvo.exe as a user meets it, started as its own process under the window manager and
// driven with real input: the notice, the main window and its six controls, the clicks
// and resolves against loopback stand-ins of both services, the keyboard, the three ways
// to end it, a second resolve during a transfer, and many random clicks and keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/Fixtures.h"
#include "tests/app/FormProbe.h"

namespace {

using quelvo::testing::Endpoint;
using quelvo::testing::FixtureServer;
using quelvo::testing::JsonResponse;
using quelvo::testing::ReadWholeFile;
using quelvo::testing::Response;

// Widens character by character, which is right for ASCII such as the loopback URLs passed here,
// but not for UTF-8 text.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Polls every 20 ms and returns whether the condition came true in time. The condition is tested
// at least once, and the time is looked at only after it has failed.
bool WaitFor(const std::function<bool()>& done, int giveUpMs = 15000) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(giveUpMs);
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

// The text of another process's window: WM_GETTEXT (GetWindowTextW answers "" for
// another process's edit box).
std::wstring TextOf(HWND window) {
  // Zeroed, so a window that does not answer within 5 seconds reads as an empty string. Longer
  // texts are cut to 8191 characters.
  wchar_t buffer[8192] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, &got);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

// WM_NULL asks for nothing, but the window's thread has to take it before the call returns. A
// reply therefore shows that the thread still handles messages; a hung or vanished window gives
// false.
bool Answers(HWND window) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
}

// Returns 0 when no reply comes within 5 seconds, just as for a real answer of 0 such as
// BST_UNCHECKED. Use Answers to tell the two apart.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

// Carries the wanted process id into CollectWindow and the matching windows back out.
struct ProcessWindows {
  DWORD pid = 0;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM lp) {
  auto* p = reinterpret_cast<ProcessWindows*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == p->pid) p->windows.push_back(window);
  return TRUE;
}

// Includes hidden and owned top-level windows; callers that care test visibility themselves.
std::vector<HWND> TopWindowsOf(DWORD pid) {
  ProcessWindows p{pid, {}};
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&p));
  return p.windows;
}

// Returns the first match, or null. With visibleOnly false it also finds the main window while
// that is still hidden behind the notice.
HWND FindTop(DWORD pid, const std::wstring& className, bool visibleOnly) {
  for (HWND w : TopWindowsOf(pid))
    if (ClassOf(w) == className && (!visibleOnly || IsWindowVisible(w))) return w;
  return nullptr;
}

// ---------------------------------------------------------------- real input

void Foreground(HWND window) {
  // The system may refuse a request for the foreground, so it is repeated at each poll, and
  // success is seen only on the next one. After 5 seconds this gives up silently, and the caller's
  // own check has to fail.
  WaitFor([&] {
    if (GetForegroundWindow() == window) return true;
    SetForegroundWindow(window);
    return false;
  }, 5000);
}

// The pointer to a point of the screen, then a press and release of a button (twice: a
// double-click).
void MouseButton(POINT screen, DWORD down, DWORD up, bool twice = false) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  in[0].type = INPUT_MOUSE;
  in[0].mi.dx = static_cast<LONG>((screen.x * 65535 + w / 2) / (w - 1));
  in[0].mi.dy = static_cast<LONG>((screen.y * 65535 + h / 2) / (h - 1));
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].type = INPUT_MOUSE;
  in[1].mi.dwFlags = down;
  in[2].type = INPUT_MOUSE;
  in[2].mi.dwFlags = up;
  SendInput(3, in, sizeof(INPUT));
  if (twice) SendInput(2, in + 1, sizeof(INPUT));
}

void MoveAndClick(POINT screen, bool twice = false) {
  MouseButton(screen, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, twice);
}

// A click at the centre of a window (a control of the tool).
void ClickCentre(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // Only a top-level window can come to the foreground, hence the climb from the control to its
  // root. Without this, the click could land on another window that covers the control.
  Foreground(GetAncestor(window, GA_ROOT));
  MoveAndClick(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Presses the held keys in order, taps vk, then releases the held keys in reverse. Key(VK_F4,
// {VK_MENU}) sends Alt down, F4 down, F4 up, Alt up.
void Key(WORD vk, std::initializer_list<WORD> held = {}) {
  std::vector<INPUT> in;
  auto add = [&](WORD k, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    // The scan code goes along with the virtual key, as it does from a real keyboard.
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(k, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  for (WORD h : held) add(h, false);
  add(vk, false);
  add(vk, true);
  for (auto it = held.end(); it != held.begin();) add(*--it, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

HWND FocusOf(HWND window);

// Sends only half a keystroke. Each press needs a later release, or Shift stays held for all input
// that follows.
void ShiftKey(bool up) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = VK_SHIFT;
  i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_SHIFT, MAPVK_VK_TO_VSC));
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &i, sizeof i);
}

// Describes the input state of the window's thread for failure messages. The structure starts
// zeroed, so a failed query reads as flags 0, no capture and no active window.
std::string ThreadState(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return "flags " + std::to_string(info.flags) + ", capture " + (info.hwndCapture ? "set" : "none") + ", active " +
         (info.hwndActive == window ? "the window" : info.hwndActive ? "another" : "none");
}

// Which control of the form has the focus, for failure messages.
std::string FocusName(HWND main, const HWND (&controls)[6]) {
  HWND f = FocusOf(main);
  for (int i = 0; i < 6; ++i)
    if (controls[i] == f) return "control " + std::to_string(i);
  return f == main ? "the main window" : f ? "another window" : "none";
}

// GetFocus knows only the calling thread's focus, so the window's own thread is asked instead.
// Null means that no window there has the focus.
HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus;
}

// ---------------------------------------------------------------- the tool

std::wstring ExePath(const std::wstring& name) { return quelvo::testing::BuiltProgram(name); }

// Turns the Unix build path into one on Wine's Z: drive: with QV_BINARY_DIR set to /build, the
// result is Z:\build\tests\app\quelvo_probe.exe.
std::wstring ProbePath() {
  const char* bin = std::getenv("QV_BINARY_DIR");
  std::string unix = std::string(bin ? bin : ".") + "/tests/app/quelvo_probe.exe";
  std::wstring path = L"Z:";
  for (char c : unix) path += (c == '/') ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

// The control order of the form, which is also the order among siblings.
enum Control { kResolve, kInput, kOutput, kLabel, kHuya, kDouyu, kControlCount };

// Owns one running copy of the program. The constructor starts it, WaitForNotice finds the message
// box, and AnswerNotice dismisses it and fills in the main window and controls; Start does both
// steps. Main and the index operator give null before that.
class Tool {
 public:
  Tool(const std::wstring& program, const std::string& huyaRoot, const std::string& douyuRoot) {
    // A child process copies the environment when it is created. The roots are therefore set just
    // before the start and removed right after it, so they do not reach a later child.
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", Wide(huyaRoot).c_str());
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", Wide(douyuRoot).c_str());
    std::wstring cmd = L"\"" + program + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // CreateProcessW may write to the command line it is given, so it gets the string's own buffer
    // and not a constant.
    started_ = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
    SetEnvironmentVariableW(L"QUELVO_HUYA_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUELVO_DOUYU_ROOT", nullptr);
  }
  ~Tool() {
    if (!started_) return;
    // A test that fails midway leaves the program running. It is ended here and waited for, so
    // that its windows do not get in the way of the next test.
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(pi_.hProcess, 1);
      WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  bool Started() const { return started_; }
  DWORD Pid() const { return pi_.dwProcessId; }

  HWND WaitForNotice() {
    // #32770 is the system's dialog class, which message boxes use.
    WaitFor([&] { return (notice_ = FindTop(Pid(), L"#32770", true)) != nullptr; }, 30000);
    return notice_;
  }
  // Answers the notice with a click on OK and waits for the main window to show.
  bool AnswerNotice() {
    if (!notice_ && !WaitForNotice()) return false;
    Sleep(300);  // painted and ready for input
    // Up to three tries, in case a click is lost. A box that is still visible is clicked again;
    // once it has gone, only the wait for the main window is repeated.
    for (int attempt = 0; attempt < 3 && !main_; ++attempt) {
      if (IsWindowVisible(notice_)) ClickCentre(GetDlgItem(notice_, IDOK));
      WaitFor([&] { return (main_ = FindTop(Pid(), L"KLVmain", true)) != nullptr; }, 5000);
    }
    if (!main_) return false;
    HWND child = GetWindow(main_, GW_CHILD);
    // Walks the siblings from the top, so the positions match the Control values. With fewer than
    // six children the last entry stays null, and the function returns false.
    for (int i = 0; i < kControlCount && child; ++i, child = GetWindow(child, GW_HWNDNEXT)) controls_[i] = child;
    Foreground(main_);
    // The window takes input once it has been activated and painted.
    WaitFor([&] { return Answers(main_) && GetForegroundWindow() == main_; }, 5000);
    Sleep(300);
    return controls_[kDouyu] != nullptr;
  }
  bool Start() { return Started() && WaitForNotice() && AnswerNotice(); }

  HWND Main() const { return main_; }
  std::string FocusName() const { return ::FocusName(main_, controls_); }
  HWND operator[](Control c) const { return controls_[c]; }

  // Waits for the process to end; its exit code, or ~0u when it did not end.
  DWORD WaitExit(int ms = 20000) {
    // A wait of 0 ms only asks whether the process has ended, and ~0u then means that it is still
    // running.
    if (WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return ~0u;
    DWORD code = ~0u;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

  // Presses "解析" with a click and waits until the output box shows `expected`.
  std::wstring ResolveByClick(const std::wstring& expected) {
    // The wait ends as soon as the box shows the expected text, so that text must differ from what
    // the box already shows. Otherwise the old result would pass for the new one.
    ClickCentre(controls_[kResolve]);
    WaitFor([&] { return TextOf(controls_[kOutput]) == expected; });
    // Read again and returned even after a timeout, so the caller's comparison prints what was
    // really shown.
    return TextOf(controls_[kOutput]);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
  HWND notice_ = nullptr;
  HWND main_ = nullptr;
  HWND controls_[kControlCount] = {};
};

const std::wstring kHuyaFound = L"房间名:A\r\n主播:B\r\nhttps://host/path.m3u8";
const std::wstring kDouyuFound = L"房间名:Name\r\n主播:Streamer\r\n热度:12345\r\nhttp://hw.douyucdn.cn/live/288016.flv";

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with its own server and a live room on both services; a test then replaces
    // only the answers it wants to differ.
    server_.Answer(Endpoint::kHuyaPage, Response(quelvo::testing::HuyaPage("A", "B", "host/path_2000.m3u8")));
    server_.Answer(Endpoint::kDouyuInfo, JsonResponse(quelvo::testing::DouyuInfo("0", "1", "Name", "Streamer")));
    // The address is sent with its slashes escaped as \/, so the expected text is reached only if
    // the JSON escapes are decoded.
    server_.Answer(Endpoint::kDouyuPlayer,
                   JsonResponse(quelvo::testing::DouyuPlayer("http:\\/\\/hw.douyucdn.cn\\/live\\/288016.flv")));
  }
  std::string Root() const { return server_.Root(); }
  FixtureServer server_;
};

// ---------------------------------------------------------------- the notice

// A 32-bit DIB of w x h, rows from the top.
BITMAPINFO TopDown32(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  return bi;
}

// The screen's pixels in a rectangle, rows from the top, 0x00RRGGBB.
std::vector<DWORD> ScreenPixels(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<DWORD> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP shot = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, shot);
  BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(dc, old);
  BITMAPINFO bi = TopDown32(w, h);
  GetDIBits(dc, shot, 0, static_cast<UINT>(h), pixels.data(), &bi, DIB_RGB_COLORS);
  DeleteObject(shot);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The icon of the box compared with the system's icons drawn on the box's own background:
// the information icon is the nearest.
int IconDistance(HWND iconControl, LPCWSTR systemIcon) {
  RECT r{};
  GetWindowRect(iconControl, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // What the screen shows there (the box is on top).
  const std::vector<DWORD> shown = ScreenPixels(r);
  BITMAPINFO bi = TopDown32(w, h);
  void* drawnBits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP drawn = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &drawnBits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, drawn);
  for (int i = 0; i < w * h; ++i) static_cast<DWORD*>(drawnBits)[i] = shown[0];
  DrawIconEx(dc, 0, 0, LoadIconW(nullptr, systemIcon), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
  GdiFlush();
  int differing = 0;
  for (int i = 0; i < w * h; ++i) differing += ((shown[i] ^ static_cast<DWORD*>(drawnBits)[i]) & 0xFFFFFF) ? 1 : 0;
  SelectObject(dc, old);
  DeleteObject(drawn);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return differing;
}

// The box's message text is a Static control too, so the style's type bits pick out the one that
// holds an icon. Null means that the box has none.
HWND IconOfBox(HWND box) {
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return c;
  return nullptr;
}

// Everything about the box and the hidden main window is read before AnswerNotice, since the click
// on OK ends that state.
TEST_F(MainFormTest, TheNoticeComesFirstAloneAndTheWindowShowsOnlyAfterOk) {
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Started());
  HWND box = tool.WaitForNotice();
  ASSERT_NE(box, nullptr) << "no notice appeared";
  wchar_t title[64] = {};
  GetWindowTextW(box, title, 64);
  EXPECT_EQ(std::wstring(title), L"提示");
  const std::wstring line = L"已知斗鱼的直播源生命周期为30分钟，过了就需要重新解析！";
  // 0xFFFF is the id of the message box's text control. The same sentence is expected three times,
  // joined by line breaks.
  EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), line + L"\r\n" + line + L"\r\n" + line);
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr) << "the notice has no owner";
  EXPECT_NE(GetDlgItem(box, IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr) << "one OK button only";
  // The icon is compared with what is on the screen, so the box must have been drawn before the
  // pixels are read.
  Sleep(500);  // painted
  HWND icon = IconOfBox(box);
  ASSERT_NE(icon, nullptr) << "the notice shows an icon";
  const int information = IconDistance(icon, IDI_INFORMATION);
  EXPECT_LT(information, IconDistance(icon, IDI_WARNING));
  EXPECT_LT(information, IconDistance(icon, IDI_ERROR));
  EXPECT_LT(information, IconDistance(icon, IDI_QUESTION));

  // Nothing behind it: the main window exists but is hidden, and the box is the one
  // visible window of the process.
  HWND main = FindTop(tool.Pid(), L"KLVmain", false);
  ASSERT_NE(main, nullptr) << "the notice is shown inside the window's creation";
  EXPECT_FALSE(IsWindowVisible(main));
  // Counts the visible top-level windows of the process, so a second window of any class would
  // fail the test as well.
  int visible = 0;
  for (HWND w : TopWindowsOf(tool.Pid())) visible += IsWindowVisible(w) ? 1 : 0;
  EXPECT_EQ(visible, 1);

  ASSERT_TRUE(tool.AnswerNotice());
  EXPECT_TRUE(IsWindowVisible(tool.Main()));
  EXPECT_EQ(FindTop(tool.Pid(), L"#32770", true), nullptr);
}

// ---------------------------------------------------------------- the window

struct ControlRow {
  // The position is in client coordinates of the main window, and the size is the outer size in
  // pixels, border included.
  const wchar_t* className;
  const wchar_t* text;
  POINT position;
  SIZE size;
  DWORD style;
  DWORD exStyle;
  int id;
};

TEST_F(MainFormTest, MainWindowAndItsSixControlsReadBackAsBuilt) {
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  HWND main = tool.Main();
  wchar_t caption[64] = {};
  GetWindowTextW(main, caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Quelvo");
  EXPECT_EQ(ClassOf(main), L"KLVmain");
  RECT r{};
  GetWindowRect(main, &r);
  EXPECT_EQ(r.right - r.left, 325);
  EXPECT_EQ(r.bottom - r.top, 219);
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // One pixel of tolerance covers rounding: on a screen 1024 wide, (1024 - 325) / 2 is 349.5, cut
  // to 349.
  EXPECT_NEAR(r.left, (cx - 325) / 2, 1) << "centred on the screen";
  EXPECT_NEAR(r.top, (cy - 219) / 2, 1);
  EXPECT_FALSE(r.left == 557 && r.top == 340);
  // No taskbar button: owned by a hidden window, not an app window.
  HWND owner = GetWindow(main, GW_OWNER);
  EXPECT_NE(owner, nullptr);
  EXPECT_FALSE(IsWindowVisible(owner));
  const DWORD style = static_cast<DWORD>(GetWindowLongW(main, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(GetWindowLongW(main, GWL_EXSTYLE));
  EXPECT_EQ(ex & WS_EX_APPWINDOW, 0u);
  EXPECT_EQ(style & (WS_SYSMENU | WS_CAPTION | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE),
            static_cast<DWORD>(WS_SYSMENU | WS_CAPTION | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VISIBLE));
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD), 0u);

  // The rows must stay in the order of Control, because the loop uses one index for both the row
  // and the control.
  const ControlRow rows[kControlCount] = {
      {L"Button", L"解析", {276, 5}, {40, 25}, 0x54012F00, 0, -1},
      {L"Edit", L"lpl", {181, 7}, {91, 20}, 0x54010080, WS_EX_CLIENTEDGE, -2},
      {L"Edit", L"", {-2, 36}, {323, 156}, 0x54000004, WS_EX_CLIENTEDGE, -3},
      {L"Static", L"房间ID", {128, 5}, {48, 24}, 0x54000300, 0, -4},
      // Checking a radio button gives it the tab stop.
      {L"Button", L"虎牙", {13, 5}, {48, 24}, 0x54010004, 0, -5},
      {L"Button", L"斗鱼", {65, 5}, {48, 24}, 0x54000004, 0, -6},
  };
  for (int i = 0; i < kControlCount; ++i) {
    const ControlRow& row = rows[i];
    SCOPED_TRACE("control " + std::to_string(i));
    HWND c = tool[static_cast<Control>(i)];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ClassOf(c), row.className);
    EXPECT_EQ(TextOf(c), row.text);
    RECT cr{};
    GetWindowRect(c, &cr);
    // GetWindowRect answers in screen coordinates, so the corner is converted before it is
    // compared. The output box's x of -2 puts its left edge just outside the client area.
    POINT at{cr.left, cr.top};
    ScreenToClient(main, &at);
    EXPECT_EQ(at.x, row.position.x);
    EXPECT_EQ(at.y, row.position.y);
    EXPECT_EQ(cr.right - cr.left, row.size.cx);
    EXPECT_EQ(cr.bottom - cr.top, row.size.cy);
    // The whole style word is compared, so an extra bit fails the test just as a missing one does.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE)), row.style);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(c, GWL_EXSTYLE)), row.exStyle);
    EXPECT_EQ(GetWindowLongW(c, GWL_ID), row.id);
  }
  EXPECT_EQ(GetWindow(tool[kDouyu], GW_HWNDNEXT), nullptr) << "six controls, no more";
  EXPECT_EQ(Send(tool[kHuya], BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(Send(tool[kDouyu], BM_GETCHECK), BST_UNCHECKED);
  // No control has the focus at start-up.
  HWND focus = FocusOf(main);
  // The focus may rest on the main window or nowhere, but on none of the six controls.
  for (int i = 0; i < kControlCount; ++i) EXPECT_NE(focus, tool[static_cast<Control>(i)]);
}

// ---------------------------------------------------------------- clicks and resolves

struct ResolveCase {
  // One failing answer: the endpoint it replaces, the response sent there, and the text the output
  // box should then show.
  const char* what;
  Endpoint endpoint;
  std::string response;
  std::wstring expected;
};

TEST_F(MainFormTest, ChoicesSetTheRoomAndTheButtonShowsEachResult) {
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());

  ClickCentre(tool[kDouyu]);
  EXPECT_TRUE(WaitFor([&] { return TextOf(tool[kInput]) == L"288016"; }));
  EXPECT_EQ(Send(tool[kDouyu], BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(Send(tool[kHuya], BM_GETCHECK), BST_UNCHECKED);
  ClickCentre(tool[kHuya]);
  EXPECT_TRUE(WaitFor([&] { return TextOf(tool[kInput]) == L"lpl"; }));
  EXPECT_EQ(Send(tool[kHuya], BM_GETCHECK), BST_CHECKED);
  EXPECT_EQ(Send(tool[kDouyu], BM_GETCHECK), BST_UNCHECKED);

  EXPECT_EQ(tool.ResolveByClick(kHuyaFound), kHuyaFound);
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/lpl");

  // A failure is one line that says why, never empty labels.
  const std::vector<std::pair<std::string, std::wstring>> huyaFailures = {
      {"", L"获取失败:无法连接服务器(712 服务器未响应!)"},  // the service cuts the connection
      {Response("<html>nothing</html>"), L"获取失败:未找到直播地址"},
      {Response("<html>gone</html>", "404 Not Found"), L"获取失败:服务器返回 404 Not Found"},
      {Response(quelvo::testing::HuyaPage("A", "B", "h/a b.flv")), L"获取失败:直播地址无效"},
  };
  for (const auto& [response, expected] : huyaFailures) {
    server_.Answer(Endpoint::kHuyaPage, response);
    EXPECT_EQ(tool.ResolveByClick(expected), expected);
  }

  ClickCentre(tool[kDouyu]);
  ASSERT_TRUE(WaitFor([&] { return TextOf(tool[kInput]) == L"288016"; }));
  server_.ClearRequests();
  EXPECT_EQ(tool.ResolveByClick(kDouyuFound), kDouyuFound);
  requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/Live/Room/info/288016");
  EXPECT_EQ(requests[1].path, "/api/nc/stream/roomPlayer");

  const std::vector<ResolveCase> cases = {
      {"unknown room", Endpoint::kDouyuInfo, JsonResponse(quelvo::testing::DouyuInfo("70006", "1")),
       L"获取失败:房间未知错误"},
      {"banned", Endpoint::kDouyuInfo, JsonResponse(quelvo::testing::DouyuInfo("70007", "1")), L"获取失败:房间被封禁"},
      {"offline", Endpoint::kDouyuInfo, JsonResponse(quelvo::testing::DouyuInfo("0", "2")), L"获取失败:房间未开播"},
      {"no address", Endpoint::kDouyuPlayer, JsonResponse(quelvo::testing::DouyuPlayer("rtmp://x/1")),
       L"获取失败:请联系作者"},
      {"status 3", Endpoint::kDouyuInfo, JsonResponse(quelvo::testing::DouyuInfo("0", "3")), L"获取失败:未找到直播地址"},
      {"error status", Endpoint::kDouyuInfo, Response("", "502 Bad Gateway"), L"获取失败:服务器返回 502 Bad Gateway"},
      {"no answer", Endpoint::kDouyuInfo, "", L"获取失败:无法连接服务器(712 服务器未响应!)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a live room, then the one answer that fails.
    server_.Answer(Endpoint::kDouyuInfo, JsonResponse(quelvo::testing::DouyuInfo("0", "1", "Name", "Streamer")));
    server_.Answer(Endpoint::kDouyuPlayer,
                   JsonResponse(quelvo::testing::DouyuPlayer("http:\\/\\/hw.douyucdn.cn\\/live\\/288016.flv")));
    server_.Answer(c.endpoint, c.response);
    EXPECT_EQ(tool.ResolveByClick(c.expected), c.expected);
  }
}

// ---------------------------------------------------------------- keyboard and editing

TEST_F(MainFormTest, TabCyclesInputChoiceButtonAndEnterDoesNotPressTheButton) {
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  // A known starting point: no control has the focus when the window opens, and each expected
  // sequence below begins from the input box.
  ClickCentre(tool[kInput]);
  ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kInput]; }));

  // Each key moves the focus once: wait for the move, then compare.
  auto step = [&](bool shift, Control expected) {
    // Taken before any key is sent, so the waits below can tell a moved focus from one that has
    // not changed yet.
    const HWND before = FocusOf(tool.Main());
    if (shift) {
      // Shift held as a person holds it: down before Tab, up after the focus moved.
      ShiftKey(false);
      // Gives the program time to see Shift go down before Tab arrives.
      Sleep(150);
      Key(VK_TAB);
      WaitFor([&] { return FocusOf(tool.Main()) != before; }, 5000);
      ShiftKey(true);
    } else {
      Key(VK_TAB);
    }
    // After Shift+Tab the focus has normally moved already and this returns at once; for a plain
    // Tab it is the real wait.
    WaitFor([&] { return FocusOf(tool.Main()) != before; }, 5000);
    EXPECT_EQ(FocusOf(tool.Main()), tool[expected])
        << (shift ? "Shift+Tab" : "Tab") << " should reach control " << expected << ", focus: " << tool.FocusName();
  };
  // The cycle has three stops: the input box, the checked choice and the button. Each direction
  // goes round twice, so a focus that fails to wrap is noticed. The output box and the unchecked
  // choice are skipped.
  for (Control expected : {kHuya, kResolve, kInput, kHuya, kResolve, kInput}) step(false, expected);
  for (Control expected : {kResolve, kHuya, kInput, kResolve, kHuya, kInput}) step(true, expected);

  // Enter on the button does nothing.
  step(true, kResolve);
  ASSERT_EQ(FocusOf(tool.Main()), tool[kResolve]);
  server_.ClearRequests();
  Key(VK_RETURN);
  // That nothing happens cannot be waited for, so a wrongly started resolve gets one second to
  // show itself.
  Sleep(1000);
  ASSERT_TRUE(Answers(tool.Main()));
  EXPECT_EQ(TextOf(tool[kOutput]), L"");
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(FocusOf(tool.Main()), tool[kResolve]);
  // Space presses it.
  Key(VK_SPACE);
  EXPECT_TRUE(WaitFor([&] { return TextOf(tool[kOutput]) == kHuyaFound; }));

  // The output box takes typing.
  ClickCentre(tool[kOutput]);
  ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kOutput]; }));
  // Ctrl+End puts the caret behind the last character, so the typed letters are appended to the
  // result.
  Key(VK_END, {VK_CONTROL});
  // 'Q' is the virtual key code, not the letter: without Shift it types a small q, hence the "qv"
  // expected below.
  Key('Q');
  Key('V');
  EXPECT_TRUE(WaitFor([&] { return TextOf(tool[kOutput]) == kHuyaFound + L"qv"; }));

  // With "斗鱼" checked, it is the choice in the cycle.
  ClickCentre(tool[kDouyu]);
  ASSERT_TRUE(WaitFor([&] { return Send(tool[kDouyu], BM_GETCHECK) == BST_CHECKED; }));
  ClickCentre(tool[kInput]);
  ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kInput]; }));
  // The same three stops, with the newly checked choice in place of the other one.
  for (Control expected : {kDouyu, kResolve, kInput}) step(false, expected);
  for (Control expected : {kResolve, kDouyu, kInput}) step(true, expected);
}

// ---------------------------------------------------------------- the end

class Decorated : public ::testing::Environment {
 public:
  // Wine draws the caption and its close box itself only without the window manager's
  // decoration; the setting is read by processes started after it is written.
  void SetUp() override {
    // The size is in bytes: "N" and its terminating null are two wchar_t of 2 bytes each.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, L"N", 4);
  }
};
// Registered while the program's globals are initialised, so SetUp runs before the first test
// starts the tool. The test framework takes ownership of the object.
const auto* const kDecorated = ::testing::AddGlobalTestEnvironment(new Decorated);

// Asks the window itself which points belong to its close box, row by row from the top and from
// right to left. The first hit is at the box's upper right, so the returned point is moved 2
// pixels left and 3 down, into the box. {-1, -1} means that none was found.
POINT CloseBoxPoint(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  for (int y = r.top + 1; y < r.top + 40; ++y)
    for (int x = r.right - 2; x > r.right - 60; --x)
      if (Send(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) return POINT{x - 2, y + 3};
  return POINT{-1, -1};
}

enum class Ending { kEsc, kCloseBox, kAltF4, kEscOnChoice, kPostedQuit };

class EndingTest : public MainFormTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsWithExitCodeZero) {
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  switch (GetParam()) {
    case Ending::kEsc:
      ClickCentre(tool[kOutput]);  // Esc works with the focus in any control
      ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kOutput]; }));
      Key(VK_ESCAPE);
      break;
    case Ending::kEscOnChoice:
      ClickCentre(tool[kDouyu]);
      ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kDouyu]; }));
      Key(VK_ESCAPE);
      break;
    case Ending::kCloseBox: {
      POINT p = CloseBoxPoint(tool.Main());
      ASSERT_NE(p.x, -1) << "the caption has a close box";
      Foreground(tool.Main());
      MoveAndClick(p);
      break;
    }
    case Ending::kAltF4:
      Foreground(tool.Main());
      Key(VK_F4, {VK_MENU});
      break;
    case Ending::kPostedQuit:  // as a session's end asks a program to stop
      ASSERT_TRUE(PostThreadMessageW(GetWindowThreadProcessId(tool.Main(), nullptr), WM_QUIT, 0, 0));
      break;
  }
  EXPECT_EQ(tool.WaitExit(), 0u);
}

std::string EndingName(const ::testing::TestParamInfo<Ending>& info) {
  static const char* const kNames[] = {"Esc", "CloseBox", "AltF4", "EscOnChoice", "PostedQuit"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest, ::testing::Values(Ending::kEsc, Ending::kCloseBox, Ending::kAltF4, Ending::kEscOnChoice,
                                                            Ending::kPostedQuit),
                         EndingName);

// ---------------------------------------------------------------- robustness

// A stand-in that takes a while to answer: the second click arrives during the first
// transfer and runs nested inside it.
TEST(MainFormRobustness, ASecondClickDuringATransferEndsWithOneCompleteResult) {
  // Atomic because the server's handler raises it while the test polls it.
  std::atomic<int> served{0};
  quelvo::testing::LoopbackServer slow([&](const std::string&) {
    // The number is taken before the delay, so the first request to arrive is named First even
    // while the second is being served.
    const int n = ++served;
    // Long enough for the test to notice the first request, wait 300 ms and click again while the
    // transfer is still open.
    Sleep(1500);
    const std::string name = n == 1 ? "First" : "Second";
    return quelvo::testing::Reply{Response(quelvo::testing::HuyaPage(name, "B", "host/" + name + "_2000.m3u8"))};
  });
  Tool tool(ExePath(L"quelvo.exe"), slow.Url("/"), slow.Url("/"));
  ASSERT_TRUE(tool.Start());
  ClickCentre(tool[kResolve]);
  ASSERT_TRUE(WaitFor([&] { return served >= 1; }));
  Sleep(300);
  ClickCentre(tool[kResolve]);
  const std::wstring first = L"房间名:First\r\n主播:B\r\nhttps://host/First.m3u8";
  const std::wstring second = L"房间名:Second\r\n主播:B\r\nhttps://host/Second.m3u8";
  ASSERT_TRUE(WaitFor([&] { return served >= 2; }, 30000)) << "the second click resolves too";
  // Both transfers end; then the box holds one whole result.
  Sleep(3500);
  ASSERT_TRUE(Answers(tool.Main()));
  const std::wstring shown = TextOf(tool[kOutput]);
  // Which of the two results is shown last is left open; a mixture of both, or a text cut short,
  // fails.
  EXPECT_TRUE(shown == first || shown == second) << "output length " << shown.size();
  EXPECT_EQ(tool.WaitExit(0), ~0u) << "still running";
  Foreground(tool.Main());
  Key(VK_ESCAPE);
  EXPECT_EQ(tool.WaitExit(), 0u);
}

std::string WindowList(DWORD pid) {
  std::string out;
  for (HWND w : TopWindowsOf(pid)) {
    const std::wstring c = ClassOf(w);
    // Narrowed character by character, which suits ASCII class names; the result is only used in a
    // failure message.
    out += " [" + std::string(c.begin(), c.end()) + (IsWindowVisible(w) ? " visible" : "") +
           (IsWindowEnabled(w) ? "" : " disabled") + "]";
  }
  return out;
}

LRESULT Probe(HWND probe, quelvo::testing::ProbeCount what) { return Send(probe, quelvo::testing::kProbeQuery, what); }

int RandomEvents() {
  // The environment variable sets another number of events, for a shorter or longer run. A value
  // that is not a number gives 0 events.
  const char* n = std::getenv("QV_FORM_RANDOM_EVENTS");
  return n ? std::atoi(n) : 5000;
}

TEST_F(MainFormTest, ManyRandomClicksAndKeysLeaveItResponsiveAndLeakNothing) {
  using namespace quelvo::testing;
  Tool tool(ProbePath(), Root(), Root());
  ASSERT_TRUE(tool.Start());
  // The search goes by class name alone and takes the first match, so only one probe program
  // should be running at a time.
  HWND probe = FindWindowExW(HWND_MESSAGE, nullptr, kProbeClass, nullptr);
  ASSERT_NE(probe, nullptr);
  // One of everything first, so first-use allocations are in the baseline.
  EXPECT_EQ(tool.ResolveByClick(kHuyaFound), kHuyaFound);
  ClickCentre(tool[kDouyu]);
  EXPECT_EQ(tool.ResolveByClick(kDouyuFound), kDouyuFound);
  // Back to the first choice, so the counts are taken in the state the form opens in.
  ClickCentre(tool[kHuya]);
  ASSERT_TRUE(WaitFor([&] { return TextOf(tool[kInput]) == L"lpl"; }));

  const ProbeCount kinds[] = {kProbeWindows, kProbeRecords, kProbePropertyTables, kProbeRegistered, kProbeBrushes,
                              kProbeFonts,   kProbeIcons,   kProbeRegions,        kProbeBitmaps,    kProbeDcs,
                              kProbeGdiplus};
  std::vector<LRESULT> before;
  // The list follows the order of ProbeCount, so before[0] is the window count and before[4] the
  // brush count.
  for (ProbeCount k : kinds) before.push_back(Probe(probe, k));
  EXPECT_GE(before[0], 7) << "the main window and its six controls";
  EXPECT_GE(before[4], 1) << "the edit boxes' brushes are counted";

  // The fixed seed gives the same sequence of events in each run, so a failure can be repeated.
  std::mt19937 random(15);
  RECT client{};
  GetClientRect(tool.Main(), &client);
  // Esc is left out on purpose, as it would close the form in the middle of the run.
  const WORD keys[] = {VK_TAB, VK_SPACE, VK_RETURN, VK_BACK, VK_LEFT, VK_RIGHT, VK_HOME, VK_END, VK_DELETE,
                       'A',    'Z',      '0',       '7',     VK_UP,   VK_DOWN};
  for (int i = 0; i < RandomEvents(); ++i) {
    // Brings the form back to the front every 100 events, in case something else has taken the
    // input.
    if (i % 100 == 0) Foreground(tool.Main());
    const int kind = static_cast<int>(random() % 10);
    // Of ten values, 0 to 2 give a single click, 3 a double click, 4 to 8 a plain key and 9 a key
    // with Shift.
    if (kind < 4) {
      // The remainder stays below the client width and height, so the clicks stay inside the
      // client area and never reach the close box in the caption.
      POINT p{static_cast<LONG>(random() % client.right), static_cast<LONG>(random() % client.bottom)};
      ClientToScreen(tool.Main(), &p);
      MoveAndClick(p, kind == 3);
    } else {
      const WORD k = keys[random() % std::size(keys)];
      if (kind == 9) {
        Key(k, {VK_SHIFT});
      } else {
        Key(k);
      }
    }
    if (i % 50 == 49) {
      // Asked after every 50 events, so a hang is reported close to the event that caused it.
      ASSERT_TRUE(Answers(tool.Main())) << "after " << i + 1 << " events";
    }
  }
  // Let the last input and any resolve it started finish.
  Sleep(2000);
  // Recorded now, because the failure messages below may be written when the window has changed or
  // gone.
  const std::string state = ThreadState(tool.Main()) + ", focus " + tool.FocusName();
  ASSERT_TRUE(Answers(tool.Main()));
  ASSERT_TRUE(IsWindowVisible(tool.Main()));
  // The counts must be equal, not merely no larger: a handle released once too often is an error
  // just like a leak.
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(Probe(probe, kinds[i]), before[i]) << "count " << kinds[i];

  // The keyboard still reaches it (the input box scrolls, so it always takes a key).
  ClickCentre(tool[kInput]);
  ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kInput]; }));
  Key(VK_END);
  // Keys of the storm still on their way land first: take the text once it has settled.
  std::wstring typed = TextOf(tool[kInput]);
  // The text counts as settled after five equal readings in a row, about half a second. A change
  // starts the count again, and after 100 readings, about 10 seconds, the loop gives up.
  for (int still = 0, i = 0; still < 5 && i < 100; ++i) {
    Sleep(100);
    const std::wstring now = TextOf(tool[kInput]);
    still = now == typed ? still + 1 : 0;
    typed = now;
  }
  Key('K');
  // Only the length is compared, as one key adds one character wherever the caret stands.
  EXPECT_TRUE(WaitFor([&] { return TextOf(tool[kInput]).size() == typed.size() + 1; }))
      << state << "; input " << typed.size() << " -> " << TextOf(tool[kInput]).size() << " characters";
  // A click of the storm may have started a resolve that is still inside the engine's
  // message pump, where Esc is no dialog key; Esc again once it has returned.
  Key(VK_ESCAPE);
  DWORD code = tool.WaitExit(5000);
  int extra = 0;
  // Repeats only while the process is still running, at most 20 times with 5 seconds each. Once an
  // exit code is there, no more keys are sent to whatever window is then in front.
  for (; code == ~0u && extra < 20; ++extra) {
    Foreground(tool.Main());
    Key(VK_ESCAPE);
    code = tool.WaitExit(5000);
  }
  // Printed on success as well, so a run that needed many presses can be told from one that ended
  // at once.
  std::printf("Esc presses after the first: %d\n", extra);
  EXPECT_EQ(code, 0u) << state << "; now " << ThreadState(tool.Main()) << "; main window "
                                 << (IsWindow(tool.Main()) ? "still there" : "gone") << ", windows of the process "
                                 << TopWindowsOf(tool.Pid()).size() << WindowList(tool.Pid());
}

// ---------------------------------------------------------------- the address, handed on

std::wstring ReadClipboard() {
  std::wstring text;
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* at = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = at;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void WriteClipboard(const std::wstring& text) {
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

// The screen point of a character of the output box (its cell's centre, a little inside).
POINT CharPoint(HWND box, int index) {
  const LRESULT at = Send(box, EM_POSFROMCHAR, static_cast<WPARAM>(index));
  POINT p{static_cast<short>(LOWORD(at)) + 2, static_cast<short>(HIWORD(at)) + 5};
  ClientToScreen(box, &p);
  return p;
}

void Selection(HWND box, int& start, int& end) {
  const LRESULT both = Send(box, EM_GETSEL);
  start = LOWORD(both);
  end = HIWORD(both);
}

// Right-clicks the box's centre and waits for the tool's pop-up menu.
HWND OpenMenu(const Tool& tool) {
  Foreground(tool.Main());
  RECT r{};
  GetWindowRect(tool[kOutput], &r);
  MouseButton(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
  HWND menu = nullptr;
  WaitFor([&] { return (menu = FindTop(tool.Pid(), L"#32768", true)) != nullptr; }, 5000);
  Sleep(200);  // drawn and taking keys
  return menu;
}

// Picks a menu item with the keyboard, as a person without the mouse does: Down from the
// top (the first item), Up from the bottom (the last).
void PickWithKeys(const Tool& tool, HWND menu, WORD direction, int presses) {
  for (int i = 0; i < presses; ++i) {
    Key(direction);
    Sleep(100);
  }
  Key(VK_RETURN);
  WaitFor([&] { return !IsWindowVisible(menu) || FindTop(tool.Pid(), L"#32768", true) == nullptr; }, 3000);
  if (FindTop(tool.Pid(), L"#32768", true)) Key(VK_ESCAPE);  // a greyed item leaves it open
  WaitFor([&] { return FindTop(tool.Pid(), L"#32768", true) == nullptr; }, 3000);
}

// Rows of the menu window that hold dark (text) pixels, in runs (a glyph's own gaps of up
// to 8 rows joined): one run per item whose text is drawn in the menu text colour; a
// greyed item's text is grey and makes none.
int DarkTextRuns(HWND menu) {
  RECT r{};
  GetWindowRect(menu, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const std::vector<DWORD> pixels = ScreenPixels(r);
  int runs = 0;
  int lastDark = -100;
  for (int y = 3; y < h - 3; ++y) {
    bool dark = false;
    for (int x = 3; x < w - 3 && !dark; ++x) {
      const DWORD c = pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      dark = ((c >> 16) & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
    }
    if (!dark) continue;
    if (y - lastDark > 8) ++runs;  // items are about 19 rows apart
    lastDark = y;
  }
  return runs;
}

// The stand-in player, registered for .m3u in this prefix's user classes (the way a
// player's installer registers itself), recording into a file of the test's own.
class PlayerForPlaylists {
 public:
  // Wine 8 finds associations only in HKLM\Software\Classes (it does not merge the
  // user's classes into HKEY_CLASSES_ROOT), so under Wine the machine's classes carry the
  // player too, unless userOnly asks for the user's classes alone.
  static bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

  explicit PlayerForPlaylists(bool userOnly = false) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    record_ = std::wstring(temp) + L"quelvo-player-record-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(record_.c_str());
    SetEnvironmentVariableW(L"QV_PLAYER_RECORD", record_.c_str());
    const std::wstring command = L"\"" + quelvo::testing::TestProgram(L"player_stand_in.exe") + L"\" \"%1\"";
    if (UnderWine() && !userOnly) {
      std::printf("Wine: the stand-in player is registered in HKLM\\Software\\Classes too\n");
      hives_.push_back(HKEY_LOCAL_MACHINE);
    }
    for (HKEY hive : hives_) {
      SetDefault(hive, L"Software\\Classes\\.m3u", L"QuelvoTestPlaylist");
      SetDefault(hive, L"Software\\Classes\\QuelvoTestPlaylist\\shell\\open\\command", command);
    }
  }
  ~PlayerForPlaylists() {
    for (HKEY hive : hives_) {
      RegDeleteTreeW(hive, L"Software\\Classes\\QuelvoTestPlaylist");
      RegDeleteTreeW(hive, L"Software\\Classes\\.m3u");
    }
    SetEnvironmentVariableW(L"QV_PLAYER_RECORD", nullptr);
    DeleteFileW(record_.c_str());
  }
  PlayerForPlaylists(const PlayerForPlaylists&) = delete;
  PlayerForPlaylists& operator=(const PlayerForPlaylists&) = delete;

  // What the player was given: the file name, a line break, the file's bytes; empty
  // while it has not run.
  std::string Record() const { return ReadWholeFile(record_); }
  void Forget() const { DeleteFileW(record_.c_str()); }

 private:
  static void SetDefault(HKEY hive, const std::wstring& key, const std::wstring& value) {
    RegSetKeyValueW(hive, key.c_str(), nullptr, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  std::vector<HKEY> hives_{HKEY_CURRENT_USER};
  std::wstring record_;
};

TEST_F(MainFormTest, TheAddressIsSelectedWholeCopiedAndOpenedInThePlayer) {
  PlayerForPlaylists player;
  // An address that wraps onto a second line of the box.
  const std::string address =
      "http://hw.douyucdn.cn/live/288016rEGhWzk2_4000.flv?wsAuth=3f5c8e0a1b2d4e6f&token=app-android1-0-288016";
  server_.Answer(Endpoint::kDouyuPlayer, JsonResponse(quelvo::testing::DouyuPlayer(address)));
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  ClickCentre(tool[kDouyu]);
  ASSERT_TRUE(WaitFor([&] { return TextOf(tool[kInput]) == L"288016"; }));
  const std::wstring expected = L"房间名:Name\r\n主播:Streamer\r\n热度:12345\r\n" + Wide(address);
  ASSERT_EQ(tool.ResolveByClick(expected), expected);
  HWND box = tool[kOutput];
  const int start = static_cast<int>(expected.rfind(L"\r\n") + 2);
  const int end = static_cast<int>(expected.size());
  ASSERT_GT(Send(box, EM_LINEFROMCHAR, end - 1), Send(box, EM_LINEFROMCHAR, start)) << "the address wraps";

  // A double-click on its second line selects all of it, and Ctrl+C copies exactly it.
  Foreground(tool.Main());
  MoveAndClick(CharPoint(box, end - 4), true);
  int selStart = -1, selEnd = -1;
  WaitFor([&] {
    Selection(box, selStart, selEnd);
    return selStart == start && selEnd == end;
  }, 5000);
  EXPECT_EQ(selStart, start);
  EXPECT_EQ(selEnd, end);
  WriteClipboard(L"before");
  Key('C', {VK_CONTROL});
  EXPECT_TRUE(WaitFor([&] { return ReadClipboard() == Wide(address); }, 5000)) << "clipboard: " << ReadClipboard().size();
  // Elsewhere a double-click still selects a word.
  MoveAndClick(CharPoint(box, 1), true);
  WaitFor([&] {
    Selection(box, selStart, selEnd);
    return selEnd != end;
  }, 5000);
  EXPECT_LT(selEnd, start) << "a word of the first line";

  // The menu: 复制地址 (the first item) copies the address, whatever is selected.
  WriteClipboard(L"before");
  HWND menu = OpenMenu(tool);
  ASSERT_NE(menu, nullptr) << "a right-click opens the box's menu";
  // With an address and a selection every item is in the text colour: 复制地址, 复制, 全选,
  // 用播放器打开.
  EXPECT_EQ(DarkTextRuns(menu), 4);
  PickWithKeys(tool, menu, VK_DOWN, 1);
  EXPECT_TRUE(WaitFor([&] { return ReadClipboard() == Wide(address); }, 5000));
  // 全选 (the third) selects the whole text, 复制 (the second) copies it.
  PickWithKeys(tool, OpenMenu(tool), VK_DOWN, 3);
  EXPECT_TRUE(WaitFor([&] {
    Selection(box, selStart, selEnd);
    return selStart == 0 && selEnd == end;
  }, 5000));
  WriteClipboard(L"before");
  PickWithKeys(tool, OpenMenu(tool), VK_DOWN, 2);
  EXPECT_TRUE(WaitFor([&] { return ReadClipboard() == expected; }, 5000));

  // 用播放器打开 (the last) hands a one-entry playlist in the temporary folder to the
  // program registered for .m3u.
  PickWithKeys(tool, OpenMenu(tool), VK_UP, 1);
  ASSERT_TRUE(WaitFor([&] { return !player.Record().empty(); }, 15000)) << "the player was not started";
  const std::string record = player.Record();
  const std::string given = record.substr(0, record.find('\n'));
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::string tempFolder;
  for (const wchar_t* c = temp; *c; ++c) tempFolder += static_cast<char>(*c);
  EXPECT_EQ(given.size() > 4 ? given.substr(given.size() - 4) : given, ".m3u") << given;
  EXPECT_EQ(given.substr(0, tempFolder.size()), tempFolder) << given;
  EXPECT_EQ(record.substr(record.find('\n') + 1), "#EXTM3U\r\n" + address + "\r\n");

  Foreground(tool.Main());
  Key(VK_ESCAPE);
  EXPECT_EQ(tool.WaitExit(), 0u);
}

// As a player's installer registers it on Windows: for the user alone.
TEST_F(MainFormTest, APlayerRegisteredForTheUserAloneIsTheOneOpened) {
  if (PlayerForPlaylists::UnderWine())
    GTEST_SKIP() << "Wine 8 reads file associations from HKLM\\Software\\Classes only, not the user's "
                    "HKCU\\Software\\Classes";
  PlayerForPlaylists player(true);
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  ASSERT_EQ(tool.ResolveByClick(kHuyaFound), kHuyaFound);
  PickWithKeys(tool, OpenMenu(tool), VK_UP, 1);
  ASSERT_TRUE(WaitFor([&] { return !player.Record().empty(); }, 15000)) << "the player was not started";
  const std::string record = player.Record();
  EXPECT_EQ(record.substr(record.find('\n') + 1), "#EXTM3U\r\nhttps://host/path.m3u8\r\n");
  Foreground(tool.Main());
  Key(VK_ESCAPE);
  EXPECT_EQ(tool.WaitExit(), 0u);
}

TEST_F(MainFormTest, WithoutAnAddressTheAddressItemsAreGreyedAndDoNothing) {
  PlayerForPlaylists player;
  server_.Answer(Endpoint::kHuyaPage, Response("<html>nothing</html>"));
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  ASSERT_EQ(tool.ResolveByClick(L"获取失败:未找到直播地址"), L"获取失败:未找到直播地址");
  HWND menu = OpenMenu(tool);
  ASSERT_NE(menu, nullptr);
  // No address and no selection: 全选 is the one item in the text colour.
  EXPECT_EQ(DarkTextRuns(menu), 1);
  WriteClipboard(L"before");
  PickWithKeys(tool, menu, VK_DOWN, 1);
  PickWithKeys(tool, OpenMenu(tool), VK_UP, 1);
  Sleep(1500);
  EXPECT_EQ(ReadClipboard(), L"before");
  EXPECT_EQ(player.Record(), "") << "no player for a failure";
  Foreground(tool.Main());
  Key(VK_ESCAPE);
  EXPECT_EQ(tool.WaitExit(), 0u);
}

TEST_F(MainFormTest, ALongRoomNameLeavesTheAddressLineInSight) {
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "英雄联盟";
  server_.Answer(Endpoint::kHuyaPage, Response(quelvo::testing::HuyaPage(longName, "B", "host/path.m3u8")));
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  ClickCentre(tool[kResolve]);
  HWND box = tool[kOutput];
  ASSERT_TRUE(WaitFor([&] { return TextOf(box).find(L"https://host/path.m3u8") != std::wstring::npos; }));
  const std::wstring shown = TextOf(box);
  // The name is shown cut to 256 characters.
  std::wstring cut;
  for (int i = 0; i < 64; ++i) cut += L"英雄联盟";
  EXPECT_EQ(shown.substr(0, 4 + 256 + 2), L"房间名:" + cut + L"\r\n");
  RECT client{};
  GetClientRect(box, &client);
  const int addressStart = static_cast<int>(shown.rfind(L"\r\n") + 2);
  const LRESULT at = Send(box, EM_POSFROMCHAR, static_cast<WPARAM>(addressStart));
  const int y = static_cast<short>(HIWORD(at));
  EXPECT_GE(y, 0) << "the address line is above the view";
  EXPECT_LT(y + 10, client.bottom) << "the address line is below the view";
  EXPECT_GT(Send(box, EM_GETFIRSTVISIBLELINE), 0) << "the view moved down";
}

// ---------------------------------------------------------------- waiting, pasting

HCURSOR CursorNow() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  GetCursorInfo(&info);
  return info.hCursor;
}

TEST(MainFormWaiting, TheWaitCursorShowsWhileResolvesRunAndGoesWhenTheLastEnds) {
  std::atomic<int> served{0};
  quelvo::testing::LoopbackServer slow([&](const std::string&) {
    ++served;
    Sleep(2500);
    return quelvo::testing::Reply{Response(quelvo::testing::HuyaPage("A", "B", "host/p.m3u8"))};
  });
  Tool tool(ExePath(L"quelvo.exe"), slow.Url("/"), slow.Url("/"));
  ASSERT_TRUE(tool.Start());
  // The pointer rests over the room label, where the window shows the arrow.
  RECT label{};
  GetWindowRect(tool[kLabel], &label);
  const POINT rest{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
  Foreground(tool.Main());
  SetCursorPos(rest.x, rest.y);
  Sleep(500);
  const HCURSOR arrow = CursorNow();
  ClickCentre(tool[kResolve]);
  ASSERT_TRUE(WaitFor([&] { return served >= 1; }));
  const HCURSOR wait = CursorNow();
  EXPECT_NE(wait, arrow) << "the wait cursor shows at once";
  // A second, nested resolve while the first waits; the cursor moves over the label.
  ClickCentre(tool[kResolve]);
  SetCursorPos(rest.x, rest.y);
  ASSERT_TRUE(WaitFor([&] { return served >= 2; }, 30000));
  Sleep(300);
  EXPECT_EQ(CursorNow(), wait) << "still waiting: the nested resolve runs";
  // Both end: the box shows the result and the cursor is the arrow again, unmoved.
  ASSERT_TRUE(WaitFor([&] { return TextOf(tool[kOutput]) == L"房间名:A\r\n主播:B\r\nhttps://host/p.m3u8"; }, 30000));
  Sleep(3000);
  EXPECT_EQ(CursorNow(), arrow) << "the arrow is back without the pointer moving";
  Foreground(tool.Main());
  Key(VK_ESCAPE);
  EXPECT_EQ(tool.WaitExit(), 0u);
}

TEST_F(MainFormTest, APastedRoomPageAddressResolvesItsRoom) {
  Tool tool(ExePath(L"quelvo.exe"), Root(), Root());
  ASSERT_TRUE(tool.Start());
  const struct {
    Control service;
    std::wstring pasted;
    std::string path;  // the first request's path
  } cases[] = {
      {kDouyu, L"https://www.douyu.com/288016", "/Live/Room/info/288016"},
      {kDouyu, L"  https://m.douyu.com/9999?x=1 ", "/Live/Room/info/9999"},
      {kDouyu, L" 288016\t", "/Live/Room/info/288016"},
      {kDouyu, L"https://www.huya.com/lpl", "/Live/Room/info/https%3A%2F%2Fwww.huya.com%2Flpl"},
      {kHuya, L"https://www.huya.com/lpl#a", "/lpl"},
      {kHuya, L"www.huya.com/xiaoyu ", "/xiaoyu"},
      {kHuya, L"lpl two", "/lpl%20two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    ClickCentre(tool[c.service]);
    ASSERT_TRUE(WaitFor([&] { return Send(tool[c.service], BM_GETCHECK) == BST_CHECKED; }));
    // Paste over the sample room as a person does: into the box, select it all, Ctrl+V.
    WriteClipboard(c.pasted);
    ClickCentre(tool[kInput]);
    ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool[kInput]; }));
    Key(VK_HOME);
    Key(VK_END, {VK_SHIFT});
    Key('V', {VK_CONTROL});
    ASSERT_TRUE(WaitFor([&] { return TextOf(tool[kInput]) == c.pasted; }));
    server_.ClearRequests();
    ClickCentre(tool[kResolve]);
    ASSERT_TRUE(WaitFor([&] { return !server_.Requests().empty(); }));
    EXPECT_EQ(server_.Requests()[0].path, c.path);
    // The next case starts once this resolve is over: every request of the room answered
    // (the box may already show the same text from the case before) and the result shown.
    const std::size_t requests = c.service == kDouyu ? 2 : 1;
    EXPECT_TRUE(WaitFor([&] { return server_.Served().size() >= requests; }, 30000));
    EXPECT_TRUE(WaitFor([&] { return TextOf(tool[kOutput]) == (c.service == kDouyu ? kDouyuFound : kHuyaFound); }));
    Sleep(300);
  }
}

TEST(MainFormRefused, AClosedPortSaysTheServerCannotBeReached) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(quelvo::testing::ClosedPort()) + "/";
  Tool tool(ExePath(L"quelvo.exe"), refused, refused);
  ASSERT_TRUE(tool.Start());
  const std::wstring line = L"获取失败:无法连接服务器(711 发送请求失败!)";
  EXPECT_EQ(tool.ResolveByClick(line), line);
}

// ---------------------------------------------------------------- long answers

std::size_t PeakMemory(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize;
}

TEST(MainFormLongAnswers, AnAddressOfAnyLengthIsAnsweredAtOnceInLittleMemory) {
  const struct {
    const char* what;
    std::size_t bytes;
  } sizes[] = {{"100 KB", 100u << 10}, {"10 MB", 10u << 20}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.what);
    std::atomic<ULONGLONG> answered{0};
    // Half of it the room name, half the address.
    const std::string page = Response(
        quelvo::testing::HuyaPage(std::string(size.bytes / 2, 'n'), "B", "h/" + std::string(size.bytes / 2, 'a')));
    quelvo::testing::LoopbackServer server([&](const std::string&) {
      answered = GetTickCount64();
      return quelvo::testing::Reply{page};
    });
    Tool tool(ExePath(L"quelvo.exe"), server.Url("/"), server.Url("/"));
    ASSERT_TRUE(tool.Start());
    const std::wstring line = L"获取失败:直播地址过长";
    ClickCentre(tool[kResolve]);
    ASSERT_TRUE(WaitFor([&] { return answered != 0; }));
    // The window answers (and shows the failure) soon after the answer went out: today's
    // fetch of such a page takes well under a second.
    ASSERT_TRUE(WaitFor([&] { return Answers(tool.Main()) && TextOf(tool[kOutput]) == line; }, 60000))
        << "shown: " << TextOf(tool[kOutput]).size() << " characters";
    const ULONGLONG took = GetTickCount64() - answered;
    std::printf("%s: shown %llu ms after the answer was sent\n", size.what, took);
    EXPECT_LT(took, 5000u);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, tool.Pid());
    ASSERT_NE(process, nullptr);
    const std::size_t peak = PeakMemory(process);
    CloseHandle(process);
    std::printf("%s: peak working set %zu KB\n", size.what, peak >> 10);
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, 100u << 20);
    Foreground(tool.Main());
    Key(VK_ESCAPE);
    EXPECT_EQ(tool.WaitExit(), 0u);
  }
}

}  // namespace

// The out-of-memory and fatal error boxes really appear and end the process: a child
// process fails, the test finds its box by caption, reads it, clicks OK and checks the
// child's exit code.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Cuts its own path after the last separator: C:\t\a.exe keeps five characters, C:\t\, and the
// child's name follows.
std::wstring ChildPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  path.resize(path.find_last_of(L"\\/") + 1);
  return path + L"runtime_fatal_child.exe";
}

std::u16string WindowText(HWND w) {
  // Holds at most 511 characters and the terminator; longer text is cut. No window or no text
  // gives an empty string.
  WCHAR buffer[512] = {};
  int n = GetWindowTextW(w, buffer, 512);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
}

// The defaults stand for a child that never started, and that exit code matches none the tests
// expect.
struct Outcome {
  bool boxFound = false;
  std::u16string text;
  DWORD exitCode = 0xFFFFFFFF;
};

// Starts the child, waits for its box, clicks OK and waits for the child to end.
Outcome RunChild(const char* mode, const char16_t* caption) {
  Outcome out;
  std::wstring command = L"\"" + ChildPath() + L"\" ";
  for (const char* m = mode; *m; ++m) command += static_cast<wchar_t>(*m);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // With no program name given, the quoted start of the command line names it. CreateProcessW may
  // write to that line, so it gets a modifiable buffer.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "child not started: " << GetLastError();
    return out;
  }
  // At 10 ms or more a round, 3000 rounds give the box at least 30 seconds to appear.
  for (int i = 0; i < 3000; ++i) {
    HWND box = FindWindowW(L"#32770", reinterpret_cast<LPCWSTR>(caption));
    DWORD owner = 0;
    // Another process may show a box with the same caption, so the window counts just when this
    // child owns it.
    if (box) GetWindowThreadProcessId(box, &owner);
    HWND ok = box ? GetDlgItem(box, IDOK) : nullptr;
    if (box && owner == pi.dwProcessId && ok && IsWindowVisible(box)) {
      out.boxFound = true;
      // Read before the click, which closes the box.
      out.text = WindowText(GetDlgItem(box, 0xFFFF));
      SendMessageW(ok, BM_CLICK, 0, 0);
      break;
    }
    // Doubles as the pause between two looks for the box.
    if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) break;  // ended without a box
  }
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
    // No expected code is 99, so a child that had to be stopped fails the exit code check.
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  GetExitCodeProcess(pi.hProcess, &out.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return out;
}

struct BoxCase {
  const char* mode;
  const char16_t* caption;
  std::u16string textStart;
  DWORD exitCode;
};

class FatalBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FatalBoxTest, BoxAppearsAndEndsTheProcess) {
  const BoxCase& c = GetParam();
  Outcome out = RunChild(c.mode, c.caption);
  EXPECT_TRUE(out.boxFound);
  // Compares the start alone, so the box may say more. Empty text is simply unequal, as substr
  // from 0 does not throw.
  EXPECT_EQ(out.text.substr(0, c.textStart.size()), c.textStart);
  EXPECT_EQ(out.exitCode, c.exitCode);
}

// The mode is both the child's argument and the test's name suffix, so modes must be unique and
// made of characters GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(
    Modes, FatalBoxTest,
    ::testing::Values(BoxCase{"oom", u"内存不足", u"内存不足，程序将退出。", 3},
                      BoxCase{"heap", u"内存不足", u"内存不足，程序将退出。", 3},
                      BoxCase{"new", u"内存不足", u"内存不足，程序将退出。", 3},
                      BoxCase{"fatal", u"内部错误", u"程序发生内部错误，将退出。\r\n\r\ndisk on fire", 4},
                      BoxCase{"delaydll", u"内部错误", u"程序发生内部错误，将退出。\r\n\r\ncannot load qv_missing.dll", 4},
                      BoxCase{"delayfunction", u"内部错误",
                              u"程序发生内部错误，将退出。\r\n\r\ngdiplus.dll has no function GdipMissing", 4}),
    [](const auto& info) { return std::string(info.param.mode); });

// The child knows no mode "none" and returns 0; the search for the box stops as soon as it has
// ended.
TEST(FatalBox, ChildWithoutFailureEndsNormally) {
  Outcome out = RunChild("none", u"内存不足");
  EXPECT_FALSE(out.boxFound);
  EXPECT_EQ(out.exitCode, 0u);
}

}  // namespace

// quelvo.exe as a user starts it: its resources, and the start-up notice it shows
// before anything else.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "text/Encoding.h"

namespace {

// Turns a Unix build directory into a path on drive Z:, where Wine by default shows the Unix root:
// /build becomes Z:\build\bin\quelvo.exe. Characters are widened one by one, so the directory name
// has to be ASCII.
std::wstring ProgramPath() {
  const char* bin = std::getenv("QV_BINARY_DIR");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  std::string unix = bin ? bin : ".";
  std::wstring path = L"Z:";
  for (char c : unix) path += (c == '/') ? L'\\' : static_cast<wchar_t>(c);
  return path + L"\\bin\\quelvo.exe";
}

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

// Carries the process to look for into the enumeration and the box found out of it; box stays null
// until there is a match.
struct FoundBox {
  DWORD pid = 0;
  HWND box = nullptr;
};

// Class #32770 is the system's dialog class, which message boxes use too. Returning FALSE stops
// the enumeration and makes EnumWindows itself return FALSE, so the caller looks at box and not at
// that result.
BOOL CALLBACK FindBoxOfProcess(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FoundBox*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (pid == f->pid && IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770") {
    f->box = hwnd;
    return FALSE;
  }
  return TRUE;
}

struct VisibleWindows {
  DWORD pid = 0;
  int count = 0;
};

// Returns TRUE throughout, as a count needs all top-level windows.
BOOL CALLBACK CountVisible(HWND hwnd, LPARAM lp) {
  auto* v = reinterpret_cast<VisibleWindows*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == v->pid && IsWindowVisible(hwnd)) ++v->count;
  return TRUE;
}

// The lower-case names of the DLLs loaded in a process, as the system lists them.
std::vector<std::wstring> ModulesOf(DWORD pid) {
  std::vector<std::wstring> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  // An empty list means that the modules could not be read, not that there are none; the caller
  // checks for user32.dll to tell the two apart.
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32W entry{};
  // Module32FirstW fails unless the structure's size is set first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    std::wstring name = entry.szModule;
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    names.push_back(name);
  }
  CloseHandle(snapshot);
  return names;
}

std::wstring TextOf(HWND hwnd) {
  wchar_t buf[1024] = {};
  GetWindowTextW(hwnd, buf, 1024);
  return buf;
}

TEST(Program, CarriesTheCommonControlsManifestAndAVersion) {
  const std::wstring path = ProgramPath();
  // Mapped as data only: the resources can be read and no code of the program runs.
  HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << "cannot open " << std::string(path.begin(), path.end());
  HRSRC res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(res, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(image, res)));
  // A resource is not null-terminated, so its length must come from SizeofResource. The copy also
  // stays valid after FreeLibrary.
  const std::string manifest(bytes, SizeofResource(image, res));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
  FreeLibrary(image);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string info(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  wchar_t* product = nullptr;
  UINT len = 0;
  // 0804 is simplified Chinese and 04B0 is 1200, the Unicode code page. The returned pointer leads
  // into info, which must outlive it.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\080404B0\\ProductName",
                             reinterpret_cast<void**>(&product), &len));
  EXPECT_EQ(std::wstring(product), L"Quelvo");
}

TEST(Program, ShowsTheStartUpNoticeFirstThenTheWindowAndEndsWithZero) {
  // The quotes keep a path with spaces together. CreateProcessW may write to its command line, so
  // it gets a modifiable string.
  std::wstring cmd = L"\"" + ProgramPath() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));

  FoundBox found{pi.dwProcessId, nullptr};
  // Looks every 50 ms, up to 300 times, so the notice has about 15 seconds to appear.
  for (int i = 0; i < 300 && !found.box; ++i) {
    Sleep(50);
    EnumWindows(&FindBoxOfProcess, reinterpret_cast<LPARAM>(&found));
  }
  ASSERT_NE(found.box, nullptr) << "no notice box appeared";

  EXPECT_EQ(TextOf(found.box), L"提示");
  // The message text is the box's static control 0xFFFF.
  const std::wstring expected = Wide(quelvo::AnsiToWide(quelvo::app::StartupNoticeText()));
  EXPECT_EQ(TextOf(GetDlgItem(found.box, 0xFFFF)), expected);
  EXPECT_NE(expected.find(L"已知斗鱼的直播源生命周期为30分钟，过了就需要重新解析！\r\n"), std::wstring::npos);
  EXPECT_EQ(GetWindow(found.box, GW_OWNER), nullptr) << "the notice has no owner window";
  EXPECT_NE(GetDlgItem(found.box, IDOK), nullptr);
  EXPECT_EQ(GetDlgItem(found.box, IDCANCEL), nullptr) << "one OK button only";

  // Nothing else of the program is visible while the notice waits.
  VisibleWindows visible{pi.dwProcessId, 0};
  EnumWindows(&CountVisible, reinterpret_cast<LPARAM>(&visible));
  // The notice itself is the one window counted.
  EXPECT_EQ(visible.count, 1);

  // What the program needs only after its first window is loaded at its first call: the
  // requests, GDI+ drawing and the shell are not there yet. (msimg32.dll is too, but the
  // theme may load it itself to draw the notice's button.)
  const std::vector<std::wstring> modules = ModulesOf(pi.dwProcessId);
  // Proves that the list was really read; with an empty list the checks for absent modules below
  // would pass without meaning anything.
  EXPECT_NE(std::find(modules.begin(), modules.end(), L"user32.dll"), modules.end()) << "the modules were read";
  for (const wchar_t* later : {L"winhttp.dll", L"gdiplus.dll", L"shell32.dll"}) {
    EXPECT_EQ(std::find(modules.begin(), modules.end(), later), modules.end())
        << std::string(later, later + wcslen(later)) << " is loaded before the first window";
  }

  // The same message that a click on OK sends to the dialog. It is posted, so the test does not
  // wait for the other process to handle it.
  PostMessageW(found.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(found.box, IDOK)));
  // Then the main window; closing it ends the program.
  HWND main = nullptr;
  for (int i = 0; i < 300 && !main; ++i) {
    Sleep(50);
    main = FindWindowW(L"KLVmain", nullptr);
    // The window can exist before it is shown; resetting the handle keeps the loop waiting until
    // it is visible.
    if (main && !IsWindowVisible(main)) main = nullptr;
  }
  ASSERT_NE(main, nullptr) << "the main window shows after the notice";
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  // Starts at a value other than 0, so a failed query cannot look like a clean exit.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  // CreateProcessW hands both handles to the caller, and each is closed separately.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

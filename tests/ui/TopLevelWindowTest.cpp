// Top-level windows and the application object on real windows: placement and the hidden
// taskbar owner, border kinds, the events of the top-level stage, menu and accelerator
// commands, modal runs (owner, result, refusal, a window destroyed directly, a quit during
// the run, modal inside modal), Run's results and the process queries.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/WinHandles.h"
#include "tests/ui/LoopScript.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/PropertyTable.h"
#include "ui/WindowRecord.h"
#include "ui/WindowRegistry.h"
#include "ui/qvApplication.h"
#include "ui/qvWindow.h"

namespace quelvo {
namespace {

using test::UnderWine;

// Both statics are set up in order on the first call, so Initialise runs once and before the
// object is handed out. Later calls return the same object, which lives until the process ends.
qvApplication& App() {
  static qvApplication app;
  static bool ready = app.Initialise();
  (void)ready;
  return app;
}

RECT WindowRectOf(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

// The primary monitor's area without the taskbar, in screen coordinates. Its left and top are not
// zero when a taskbar is docked on those sides, which the placement tests have to take into
// account.
RECT WorkArea() {
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

// The buffer holds 63 characters and the terminator; a longer class name comes back cut off.
std::wstring ClassOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

std::wstring CaptionOf(HWND w) {
  wchar_t text[64] = {};
  GetWindowTextW(w, text, 64);
  return text;
}

// Destroys a window when a test ends, also when an ASSERT leaves the test early. The tests declare
// it after the wrapper, so it runs first and the window goes while the wrapper is still alive. The
// IsWindow test covers a null handle and a window the test has already destroyed.
struct Destroyer {
  HWND w;
  ~Destroyer() {
    if (IsWindow(w)) DestroyWindow(w);
  }
};

// Makes sure the shared application object is initialised before a test creates its first window.
class TopLevel : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

// ---------------------------------------------------------------------------------------
// Placement

TEST_F(TopLevel, CreateWithEveryArgumentOmitted) {
  qvWindow w;
  ASSERT_EQ(w.CreateW(), 1);
  Destroyer d{w.GetHwnd()};
  HWND h = w.GetHwnd();
  RECT r = WindowRectOf(h), area = WorkArea();
  EXPECT_EQ(r.right - r.left, 380);
  // With a work area of 1920 x 1040 at the origin, the checks below expect left (1920 - 380) / 2 =
  // 770 and top (1040 - 250) / 2 = 395.
  EXPECT_EQ(r.bottom - r.top, 250);
  // StartPosition 2 without an owner: centred in the work area.
  EXPECT_EQ(r.left, area.left + ((area.right - area.left) - 380) / 2);
  EXPECT_EQ(r.top, area.top + ((area.bottom - area.top) - 250) / 2);
  EXPECT_EQ(ClassOf(h), L"qvWindow");
  EXPECT_EQ(CaptionOf(h), L"");
  LONG style = GetWindowLongW(h, GWL_STYLE);
  EXPECT_TRUE(IsWindowVisible(h));
  // WS_CAPTION consists of two bits, so the masked value is compared with the whole constant; a
  // plain truth test would pass with one of them set. The styles below are single bits.
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_CLIPCHILDREN);
  EXPECT_TRUE(style & WS_CLIPSIBLINGS);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), 0);
  EXPECT_EQ(w.GetType(), "窗口");
  EXPECT_EQ(w.StartPosition(), 2);
  // A second Create on a wrapper that has a window fails.
  EXPECT_EQ(w.CreateW(u"again"), 0);
}

// One placement: the kind given to StartPosition, and whether the window gets an owner. The name
// appears in failure messages.
struct StartCase {
  const char* name;
  int startPosition;
  bool withParent;
};

// TopLevel already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class StartPositions : public TopLevel, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartPositions, PlaceTheWindow) {
  const StartCase c = GetParam();
  HWND parent = nullptr;
  qvWindow owner;
  if (c.withParent) {
    // Kind 0 keeps the owner exactly at the given 100, 120, which the centring arithmetic below
    // relies on.
    owner.StartPosition(0);
    ASSERT_EQ(owner.CreateW(u"owner", TopLevelOptions().At(100, 120).Size(500, 400)), 1);
    parent = owner.GetHwnd();
  }
  // Null when the case has no parent, and then nothing is destroyed. The owned window's Destroyer
  // is declared later and so runs before this one.
  Destroyer od{parent};
  qvWindow w;
  w.StartPosition(c.startPosition);
  ASSERT_EQ(w.CreateW(u"placed", TopLevelOptions().Owner(parent).At(10, 20).Size(200, 100)), 1);
  Destroyer d{w.GetHwnd()};
  RECT r = WindowRectOf(w.GetHwnd()), area = WorkArea();
  POINT expected{};
  switch (c.startPosition) {
    case 1:  // the work area's size, from the screen origin
      // The work area's left and top are left out here, unlike kind 2 without an owner. For a work
      // area from y 40 to 1080, this expects top (1040 - 100) / 2 = 470, where kind 2 expects 510.
      expected = {((area.right - area.left) - 200) / 2, ((area.bottom - area.top) - 100) / 2};
      break;
    case 2:
      // With the owner at 100, 120 and 500 x 400 in size, the expected corner is 100 + 150 = 250
      // and 120 + 150 = 270.
      expected = c.withParent ? POINT{100 + (500 - 200) / 2, 120 + (400 - 100) / 2}
                              : POINT{area.left + ((area.right - area.left) - 200) / 2,
                                      area.top + ((area.bottom - area.top) - 100) / 2};
      break;
    // Kind 0 and the unknown kind 9 both keep the position given in the options.
    default:
      expected = {10, 20};
  }
  EXPECT_EQ(r.left, expected.x) << c.name;
  EXPECT_EQ(r.top, expected.y) << c.name;
  EXPECT_EQ(r.right - r.left, 200);
}

// The tests are named by index because the case names contain spaces and commas, which a test name
// may not have.
INSTANTIATE_TEST_SUITE_P(Cases, StartPositions,
                         ::testing::Values(StartCase{"given", 0, false}, StartCase{"given, owned", 0, true},
                                           StartCase{"work area", 1, false}, StartCase{"work area, owned", 1, true},
                                           StartCase{"owner", 2, true}, StartCase{"no owner", 2, false},
                                           StartCase{"unknown kind", 9, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The X window's _NET_WM_STATE, read with xprop started from inside Wine; *why says what
// was missing when that cannot be done here.
std::string NetWmState(HWND window, bool* available, std::string* why) {
  *available = false;
  // Wine's X11 driver keeps the X window's identifier in this window property. On Windows it is
  // absent, so the function ends here.
  auto xid = reinterpret_cast<UINT_PTR>(GetPropW(window, L"__wine_x11_whole_window"));
  if (!xid) {
    *why = "the X window of the top-level window is not known";
    return {};
  }
  // Wine maps drive Z: to the Unix root directory by default.
  if (GetFileAttributesW(L"Z:\\usr\\bin\\xprop") == INVALID_FILE_ATTRIBUTES) {
    *why = "xprop is not installed";
    return {};
  }
  *why = "this Wine does not start Unix programs from CreateProcess, so xprop cannot be run";
  // The reason is already set at this point, so a file that cannot be opened or a process that
  // does not start needs no text of its own. It is replaced further down when xprop ran but gave
  // no property.
  wchar_t tempDir[MAX_PATH], outPath[MAX_PATH];
  GetTempPathW(MAX_PATH, tempDir);
  GetTempFileNameW(tempDir, L"xp", 0, outPath);
  // The TRUE makes the file handle inheritable. Together with the TRUE passed to CreateProcessW,
  // it lets xprop write straight into the file.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  // GetTempFileNameW has already created the file, because its number argument is 0; CREATE_ALWAYS
  // opens that file again and empties it.
  HANDLE out = CreateFileW(outPath, GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  // Errors go into the same file, so a message from xprop ends up in the returned text too.
  si.hStdError = out;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  // A writable array, not a literal: CreateProcessW may modify the command line it is given.
  wchar_t command[128];
  swprintf(command, 128, L"Z:\\usr\\bin\\xprop -id %lu _NET_WM_STATE", static_cast<unsigned long>(xid));
  BOOL started = CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  if (started) {
    // The wait is limited to ten seconds, so a hanging xprop cannot block the test. Whatever it
    // has written by then is read below.
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  std::string text;
  // Sharing for writing is needed when xprop outlasted the wait: it still has the file open for
  // writing, and an open without that sharing would be refused.
  HANDLE in = CreateFileW(outPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in != INVALID_HANDLE_VALUE) {
    char buffer[1024];
    DWORD got = 0;
    if (ReadFile(in, buffer, sizeof(buffer), &got, nullptr)) text.assign(buffer, got);
    CloseHandle(in);
  }
  DeleteFileW(outPath);
  // "_NET_WM_STATE:  not found." is what an unmanaged X window answers: Wine sets the
  // property only on windows it hands to a window manager, and the test prefix keeps its
  // windows unmanaged (no window manager runs on the private display).
  *available = started && text.find("_NET_WM_STATE(ATOM)") != std::string::npos;
  if (started && !*available) *why = "the X window is unmanaged, and Wine sets _NET_WM_STATE only on managed ones";
  return text;
}

// A window made through w with the taskbar-owner flag, and that hidden owner (null when
// either is missing).
struct OffTaskbarWindow {
  HWND window = nullptr, owner = nullptr;
};
// The options are taken by value, so the flag is added to a copy. A failed creation gives two
// nulls, and a window without an owner gives a null owner; a test that asserts on the owner
// therefore covers both.
OffTaskbarWindow CreateOffTaskbar(qvWindow& w, std::u16string_view caption, TopLevelOptions options = {}) {
  if (w.CreateW(caption, options.OffTaskbar()) != 1) return {};
  return {w.GetHwnd(), GetWindow(w.GetHwnd(), GW_OWNER)};
}

TEST_F(TopLevel, HiddenOwnerKeepsTheWindowOffTheTaskbar) {
  qvWindow w;
  const auto [h, owner] = CreateOffTaskbar(w, u"no taskbar");
  Destroyer d{h};
  ASSERT_TRUE(owner);
  EXPECT_FALSE(IsWindowVisible(owner));
  EXPECT_EQ(ClassOf(owner), L"qvWindow");
  EXPECT_EQ(CaptionOf(owner), L"qvShowTaskbar");
  // The expected value lacks WS_VISIBLE, so this checks that the owner is a popup and also that it
  // was never shown.
  EXPECT_EQ(GetWindowLongW(owner, GWL_STYLE) & (WS_POPUP | WS_VISIBLE), WS_POPUP);
  RECT o = WindowRectOf(owner);
  EXPECT_EQ(o.left, 0);
  EXPECT_EQ(o.top, 0);
  EXPECT_EQ(o.right, 250);
  EXPECT_EQ(o.bottom, 110);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  // For a top-level window, GWLP_HWNDPARENT reads the owner and not a parent.
  EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrW(h, GWLP_HWNDPARENT)), owner);
  EXPECT_EQ(WindowRegistry::Find(owner), nullptr);  // default processing only
  // Centred on the owner's rectangle at the screen origin: partly off the screen.
  RECT r = WindowRectOf(h);
  // The owner is smaller than the window, so both results are negative: (250 - 380) / 2 = -65 and
  // (110 - 250) / 2 = -70.
  EXPECT_EQ(r.left, (250 - 380) / 2);
  EXPECT_EQ(r.top, (110 - 250) / 2);
  // State 3 centres on the screen, because that owner is not visible.
  EXPECT_EQ(w.WindowState(3), 0);
  r = WindowRectOf(h);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 380) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 250) / 2);
  // Centring moves the window without resizing it.
  EXPECT_EQ(r.right - r.left, 380);

  // The state is read while the window still exists but judged at the end, so the check that the
  // owner goes with the window runs even where the X state cannot be read.
  bool available = false;
  std::string why;
  std::string state = NetWmState(h, &available, &why);
  // The owner goes with the window it keeps off the taskbar.
  DestroyWindow(h);
  EXPECT_FALSE(IsWindow(owner));
  if (!available) {
    // Under Wine the unchecked part is reported as a skip with its reason. On Windows there is no
    // such property to read, and the test simply ends.
    if (UnderWine())
      GTEST_SKIP() << "no taskbar entry in the X window's _NET_WM_STATE not checked: " << why;
    return;
  }
  EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
}

// The tool's own ending: a quit posted to the thread ends the loop while the window is
// alive, then the application object and the window's wrapper go. The window outlives
// its wrapper (detached, still working, its record released once) and keeps its hidden
// owner until it is destroyed itself.
TEST_F(TopLevel, OffTaskbarWindowOutlivesItsWrapperAfterAPostedQuit) {
  // The number of live records before the test makes its own. It is compared after the wrapper has
  // gone and again after the window has.
  const long records = WindowRecord::LiveCount();
  HWND h = nullptr, owner = nullptr;
  int code = -1;
  {
    // Optionals let the test end the two objects at chosen moments: the application object first,
    // then the wrapper, both while the window is still alive.
    std::optional<qvApplication> app(std::in_place);
    std::optional<qvWindow> w(std::in_place);
    ASSERT_TRUE(app->Initialise());
    const OffTaskbarWindow made = CreateOffTaskbar(*w, u"outlives", TopLevelOptions().Style(WS_SYSMENU));
    h = made.window;
    owner = made.owner;
    ASSERT_TRUE(owner);
    // The quit is in the queue before Run starts, and its wParam of 0 becomes the result. The code
    // starts at -1, so the 0 checked below must come from Run.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0));
    code = app->Run(*w);
    app.reset();
    w.reset();
  }
  // From here on the test has just the raw handle; the wrapper that created the window is gone.
  Destroyer d{h};
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindow(owner));
  EXPECT_EQ(GetWindow(h, GW_OWNER), owner);
  // The window can no longer be found through the registry, and the record count below is back at
  // its start although the window lives on.
  EXPECT_EQ(WindowRegistry::Find(h), nullptr);
  EXPECT_EQ(WindowRecord::LiveCount(), records);
  // Still working, with default processing: its text, and a close that destroys it.
  EXPECT_TRUE(SetWindowTextW(h, L"still here"));
  EXPECT_EQ(CaptionOf(h), L"still here");
  // Default processing of WM_CLOSE destroys the window, and the hidden owner must go in the same
  // step.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(IsWindow(owner));
  // Counted a second time because destroying the window must not release the record again.
  EXPECT_EQ(WindowRecord::LiveCount(), records);
}

// Attaching another window ends the wrapper's first attachment only: the first window and
// its hidden owner stay until that window is destroyed.
TEST_F(TopLevel, AttachingAnotherWindowLeavesTheFirstWithItsOwner) {
  qvWindow w;
  const auto [first, owner] = CreateOffTaskbar(w, u"first");
  Destroyer d1{first};
  ASSERT_TRUE(owner);
  HWND other = test::MakeTopWindow();
  Destroyer d2{other};
  // Attach moves the wrapper and its record to the other window. The first one loses its registry
  // entry but is not destroyed.
  ASSERT_EQ(w.Attach(other), 1);
  EXPECT_EQ(w.GetHwnd(), other);
  EXPECT_EQ(WindowRegistry::Find(other), w.Record());
  ASSERT_TRUE(IsWindow(first));
  EXPECT_TRUE(IsWindow(owner));
  EXPECT_EQ(GetWindow(first, GW_OWNER), owner);
  EXPECT_EQ(WindowRegistry::Find(first), nullptr);
  // The hidden owner's life hangs on the first window and not on the wrapper, which now serves
  // another one.
  DestroyWindow(first);
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_TRUE(IsWindow(other));
}

TEST_F(TopLevel, WindowStateCentresOnAVisibleOwner) {
  qvWindow owner, w;
  owner.StartPosition(0);
  ASSERT_EQ(owner.CreateW(u"owner", TopLevelOptions().At(200, 150).Size(600, 500)), 1);
  Destroyer od{owner.GetHwnd()};
  w.StartPosition(0);
  // The odd size makes the halves round down: (600 - 301) / 2 and (500 - 201) / 2 are both 149, so
  // the corner is expected at 349, 299.
  ASSERT_EQ(w.CreateW(u"owned", TopLevelOptions().Owner(owner.GetHwnd()).At(0, 0).Size(301, 201)), 1);
  Destroyer d{w.GetHwnd()};
  w.WindowState(3);
  RECT r = WindowRectOf(w.GetHwnd());
  EXPECT_EQ(r.left, 200 + (600 - 301) / 2);
  EXPECT_EQ(r.top, 150 + (500 - 201) / 2);
  // A call with an argument answers the state before it, and a call without one reads the current
  // state. Centring with 3 is not kept as a state, so the first answer is 0; the values then run
  // 0, 2, 0, 1.
  EXPECT_EQ(w.WindowState(2), 0);
  EXPECT_EQ(w.WindowState(), 2);
  EXPECT_EQ(w.WindowState(0), 2);
  EXPECT_EQ(w.WindowState(), 0);
  EXPECT_EQ(w.WindowState(1), 0);
  EXPECT_EQ(w.WindowState(), 1);
  // State 7 leaves the window hidden, so it comes last.
  w.WindowState(7);
  EXPECT_FALSE(IsWindowVisible(w.GetHwnd()));
}

// The bits expected for one border kind, after masking with the styles named at each field; other
// styles are not compared.
struct BorderCase {
  int kind;
  DWORD style;  // of WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME
  DWORD exStyle;  // of WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW
};

class BorderKinds : public TopLevel, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderKinds, ApplyAtCreation) {
  const BorderCase c = GetParam();
  qvWindow w;
  w.Border(c.kind);  // before the window exists: only stored
  // The client edge is requested for each kind, so the cases that do not list it show that the
  // kind takes it away. Kinds 5 and 6 are the ones that expect it to remain.
  ASSERT_EQ(w.CreateW(u"border", TopLevelOptions().ExStyle(WS_EX_CLIENTEDGE)), 1);
  Destroyer d{w.GetHwnd()};
  const DWORD style = GetWindowLongW(w.GetHwnd(), GWL_STYLE) & (WS_POPUP | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME);
  const DWORD ex = GetWindowLongW(w.GetHwnd(), GWL_EXSTYLE) & (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_TOOLWINDOW);
  EXPECT_EQ(style, c.style) << c.kind;
  // The window manager may add the window edge to captioned windows by itself.
  EXPECT_EQ(ex & ~WS_EX_WINDOWEDGE, c.exStyle & ~WS_EX_WINDOWEDGE) << c.kind;
}

// The bits shared by the kinds other than 0. Kinds 7 and 99 expect the same styles as kind 2.
constexpr DWORD kSysCap = WS_SYSMENU | WS_CAPTION;
INSTANTIATE_TEST_SUITE_P(
    Cases, BorderKinds,
    ::testing::Values(BorderCase{0, WS_POPUP, 0}, BorderCase{1, kSysCap | WS_THICKFRAME, WS_EX_WINDOWEDGE},
                      BorderCase{2, kSysCap, WS_EX_WINDOWEDGE},
                      BorderCase{3, kSysCap | WS_THICKFRAME, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE},
                      BorderCase{4, kSysCap, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE},
                      BorderCase{5, kSysCap | WS_THICKFRAME, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE},
                      BorderCase{6, kSysCap, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE},
                      BorderCase{7, kSysCap, WS_EX_WINDOWEDGE}, BorderCase{99, kSysCap, WS_EX_WINDOWEDGE}));

// ---------------------------------------------------------------------------------------
// Events of the top-level stage

struct Call {
  // The callback's name without its Cb suffix. The arguments follow as integers, handles included,
  // so that calls with different signatures fit into one list.
  std::string event;
  std::vector<std::intptr_t> args;
  // Lets a test compare whole lists, which checks the order of the calls as well as their
  // arguments.
  bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;
// What the callbacks made by QV_WINDOW_CB answer. The close test sets it to 1 to refuse and back
// to 0 to accept.
std::intptr_t g_answer = 0;
std::vector<UINT> g_seen;  // what reached the generic dispatcher

std::intptr_t H(HWND w) { return reinterpret_cast<std::intptr_t>(w); }

EventResult OnCreateCb(HWND w) {
  // The visibility is taken at the moment of the call, since it may have changed by the time a
  // test looks at the list.
  g_calls.push_back({"OnCreate", {H(w), IsWindowVisible(w) ? 1 : 0}});
  return 0;
}
EventResult OnSizeCb(HWND w, int x, int y) {
  g_calls.push_back({"OnSize", {H(w), x, y}});
  return 0;
}
EventResult OnMoveCb(HWND w, int x, int y) {
  g_calls.push_back({"OnMove", {H(w), x, y}});
  return 0;
}
// Makes a callback named after the event with Cb added, which records the bare event name and
// answers g_answer. It serves the events whose one argument is the window.
#define QV_WINDOW_CB(Name)                   \
  EventResult Name##Cb(HWND w) {             \
    g_calls.push_back({#Name, {H(w)}});      \
    return g_answer;                         \
  }
QV_WINDOW_CB(OnClose)
QV_WINDOW_CB(OnDestory)
QV_WINDOW_CB(OnActivate)
QV_WINDOW_CB(OnUnActivate)
QV_WINDOW_CB(OnShow)
QV_WINDOW_CB(OnHide)
QV_WINDOW_CB(OnUserClose)
QV_WINDOW_CB(OnFirstActivate)
#undef QV_WINDOW_CB
EventResult OnMenuItemClickCb(HWND w, int id) {
  g_calls.push_back({"OnMenuItemClick", {H(w), id}});
  return 0;
}
EventResult OnNotifIconCb(HWND w, int code) {
  // The capture is read inside the callback so that a test can tell it is still held then;
  // afterwards it would be too late.
  g_calls.push_back({"OnNotifIcon", {H(w), code, H(GetCapture())}});
  return 0;
}
EventResult OnInitMenuPopupCb(HWND w, HMENU m, int pos, int sys) {
  g_calls.push_back({"OnInitMenuPopup", {H(w), reinterpret_cast<std::intptr_t>(m), pos, sys}});
  return 0;
}
EventResult OnMenuSelectCb(HWND w, HMENU m, int item, int flags) {
  g_calls.push_back({"OnMenuSelect", {H(w), reinterpret_cast<std::intptr_t>(m), item, flags}});
  return 0;
}
EventResult OnLButtonDownCb(HWND w, int x, int y, int) {
  g_calls.push_back({"OnLButtonDown", {H(w), x, y}});
  return 0;
}
// The generic message callback. A message that an earlier stage has finished does not arrive here,
// so its absence from g_seen shows that it was not passed on.
EventResult SeeAll(HWND, UINT message, WPARAM wParam, LPARAM, int* handled) {
  g_seen.push_back(message);
  // The drag a free-moving window starts is not run here: no button is really held.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MOVE) {
    // The low four bits of a system command belong to the system and are masked off before the
    // comparison: 0xF012 becomes 0xF010, which is SC_MOVE. Marking the message handled keeps the
    // system's move loop from starting.
    g_calls.push_back({"drag", {static_cast<std::intptr_t>(wParam)}});
    *handled = 1;
  }
  return 0;
}

bool Seen(UINT message) {
  for (UINT m : g_seen)
    if (m == message) return true;
  return false;
}

// A window with a recording callback for each tested event. The recordings are globals because the
// callbacks are plain functions, so SetUp clears what an earlier test left behind.
class Events : public TopLevel {
 protected:
  void SetUp() override {
    TopLevel::SetUp();
    g_calls.clear();
    g_seen.clear();
    g_answer = 0;
    // The callbacks are set before CreateW; otherwise the events of the creation itself would be
    // missed.
    w_.OnCreate(&OnCreateCb);
    w_.OnSize(&OnSizeCb);
    w_.OnMove(&OnMoveCb);
    w_.OnClose(&OnCloseCb);
    w_.OnDestory(&OnDestoryCb);
    w_.OnActivate(&OnActivateCb);
    w_.OnUnActivate(&OnUnActivateCb);
    w_.OnShow(&OnShowCb);
    w_.OnHide(&OnHideCb);
    w_.OnUserClose(&OnUserCloseCb);
    w_.OnFirstActivate(&OnFirstActivateCb);
    w_.OnMenuItemClick(&OnMenuItemClickCb);
    w_.OnNotifIcon(&OnNotifIconCb);
    w_.OnInitMenuPopup(&OnInitMenuPopupCb);
    w_.OnMenuSelect(&OnMenuSelectCb);
    w_.OnLButtonDown(&OnLButtonDownCb);
    w_.OnWndMsg(&SeeAll);
    w_.StartPosition(0);
    ASSERT_EQ(w_.CreateW(u"events", TopLevelOptions().At(30, 40).Size(300, 200).Style(WS_OVERLAPPEDWINDOW)),
              1);
    // Kept apart from the wrapper, whose own handle becomes null when the window is destroyed,
    // while tests and TearDown still need the old value.
    h_ = w_.GetHwnd();
  }
  void TearDown() override {
    if (IsWindow(h_)) DestroyWindow(h_);
  }
  // Picks the recorded calls of one event in their order. Tests use it where other events may come
  // in between.
  std::vector<Call> Named(const std::string& event) const {
    std::vector<Call> out;
    for (const auto& c : g_calls)
      if (c.event == event) out.push_back(c);
    return out;
  }
  qvWindow w_;
  HWND h_ = nullptr;
};

TEST_F(Events, CreationRaisesOnCreateWhileInvisibleThenTheClientSize) {
  ASSERT_GE(g_calls.size(), 2u);
  // The 0 is the visibility recorded by the callback: the window must not be on screen yet when
  // OnCreate runs.
  EXPECT_EQ(g_calls[0], (Call{"OnCreate", {H(h_), 0}}));
  RECT client{};
  GetClientRect(h_, &client);
  EXPECT_EQ(g_calls[1], (Call{"OnSize", {H(h_), client.right, client.bottom}}));
}

TEST_F(Events, MoveSizeShowHide) {
  g_calls.clear();
  // The -5 is packed into 16 bits as 0xFFFB. The callback must receive -5 again and not 65531, so
  // the coordinate has to be read as a signed word.
  SendMessageW(h_, WM_MOVE, 0, MAKELPARAM(-5, 12));
  SendMessageW(h_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(77, 66));
  SendMessageW(h_, WM_SHOWWINDOW, TRUE, 0);
  SendMessageW(h_, WM_SHOWWINDOW, FALSE, 0);
  SendMessageW(h_, WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessageW(h_, WM_ACTIVATE, WA_INACTIVE, 0);
  // Activation also makes the system activate the window for real; the events of the
  // messages sent come first and last.
  ASSERT_GE(g_calls.size(), 6u);
  // The first five calls are compared exactly and the last one by itself; calls from the real
  // activation may lie between them.
  EXPECT_EQ(std::vector<Call>(g_calls.begin(), g_calls.begin() + 5),
            (std::vector<Call>{{"OnMove", {H(h_), -5, 12}},
                               {"OnSize", {H(h_), 77, 66}},
                               {"OnShow", {H(h_)}},
                               {"OnHide", {H(h_)}},
                               {"OnActivate", {H(h_)}}}));
  EXPECT_EQ(g_calls.back(), (Call{"OnUnActivate", {H(h_)}}));
  // All of them are passed on.
  EXPECT_TRUE(Seen(WM_MOVE) && Seen(WM_SIZE) && Seen(WM_SHOWWINDOW) && Seen(WM_ACTIVATE));
}

// One WM_COMMAND: whether it carries a control's handle, the expected result of the message, and
// whether the callback must run.
struct CommandCase {
  WPARAM wParam;
  bool fromControl;
  LRESULT result;
  bool raised;
};

TEST_F(Events, OnMenuItemClickForMenusAndAcceleratorsOnly) {
  HWND button = CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD, 0, 0, 10, 10, h_, nullptr, nullptr, nullptr);
  const CommandCase cases[] = {
      {MAKEWPARAM(40001, 0), false, 0, true},   // menu command
      {MAKEWPARAM(40001, 1), false, 0, true},   // accelerator command
      {MAKEWPARAM(40001, 0), true, 0, false},   // a control's notification
      {MAKEWPARAM(40001, 5), false, 0, false},  // neither
      {MAKEWPARAM(IDOK, 0), false, 1, false},   // claimed by the default-button step
      {MAKEWPARAM(IDCANCEL, 0), false, 1, false},
      {MAKEWPARAM(IDOK, 1), false, 0, true},    // an accelerator may use identifier 1
  };
  // The control's handle in lParam tells a notification from a menu command: 40001 with high word
  // 0 raises the event without the handle and does not raise it with the handle.
  for (const auto& c : cases) {
    g_calls.clear();
    LRESULT r = SendMessageW(h_, WM_COMMAND, c.wParam, c.fromControl ? reinterpret_cast<LPARAM>(button) : 0);
    EXPECT_EQ(r, c.result) << std::hex << c.wParam;
    EXPECT_EQ(Named("OnMenuItemClick").size(), c.raised ? 1u : 0u) << std::hex << c.wParam;
    if (c.raised) {
      // The callback gets the identifier alone, without the high word that tells menu from
      // accelerator.
      EXPECT_EQ(Named("OnMenuItemClick")[0].args[1], LOWORD(c.wParam));
    }
  }
  EXPECT_TRUE(IsWindow(h_));  // cancel without "EscClose" does not close
}

TEST_F(Events, RealMenuBarCommandRaisesOnMenuItemClick) {
  qvMenu bar, file;
  ASSERT_TRUE(bar.CreateMenuBar());
  ASSERT_TRUE(file.CreatePopup());
  ASSERT_TRUE(file.AppendItem(std::u16string_view(u"&Open"), 40010));
  ASSERT_TRUE(bar.AppendSubMenu(file, std::u16string_view(u"&File")));
  ASSERT_TRUE(w_.SetWindowMenu(bar));
  EXPECT_EQ(w_.GetWindowMenu().GetHandle(), bar.GetHandle());
  ShowWindow(h_, SW_SHOW);
  // Real keystrokes go to the foreground window, so the test waits until this is the one and asks
  // again on each check.
  ASSERT_TRUE(test::PumpUntil([this] {
    SetForegroundWindow(h_);
    return GetForegroundWindow() == h_;
  }));
  g_calls.clear();
  // Alt+F opens the menu, O chooses its item: the menu reports it as a command.
  ASSERT_TRUE(test::PressKey('F', {VK_MENU}));
  ASSERT_TRUE(test::PressKey('O'));
  ASSERT_TRUE(test::PumpUntil([this] { return !Named("OnMenuItemClick").empty(); }));
  EXPECT_EQ(Named("OnMenuItemClick")[0].args, (std::vector<std::intptr_t>{H(h_), 40010}));
  // Without an argument the menu bar is taken off the window. This comes before Destroy because
  // the system destroys a menu still assigned to a window along with that window.
  EXPECT_TRUE(w_.SetWindowMenu());
  EXPECT_EQ(GetMenu(h_), nullptr);
  bar.Destroy();
}

TEST_F(Events, CloseCanBeRefusedTwice) {
  g_answer = 1;
  // The first chance to refuse: closing through the system menu asks OnUserClose, and a refusal
  // ends the command with 0 before any WM_CLOSE can destroy the window.
  EXPECT_EQ(SendMessageW(h_, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_EQ(Named("OnUserClose").size(), 1u);
  EXPECT_TRUE(IsWindow(h_));
  // The second chance: WM_CLOSE sent directly asks OnClose, whose answer of 1 becomes the result
  // of the message.
  EXPECT_EQ(SendMessageW(h_, WM_CLOSE, 0, 0), 1);
  EXPECT_TRUE(IsWindow(h_));
  g_answer = 0;
  g_calls.clear();
  SendMessageW(h_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h_));
  EXPECT_EQ(Named("OnClose").size(), 1u);
  EXPECT_EQ(Named("OnDestory").size(), 1u);
  EXPECT_FALSE(Seen(WM_DESTROY));  // "OnDestory" finishes the message
  EXPECT_EQ(w_.GetHwnd(), nullptr);
  // The wrapper can make a new window afterwards.
  EXPECT_EQ(w_.CreateW(u"again"), 1);
  // TearDown destroys the window in h_, so it has to be given the new one.
  h_ = w_.GetHwnd();
}

TEST_F(Events, NotificationIconCodes) {
  // Each pair holds the mouse message carried in lParam and the code the callback must receive;
  // code 0 means that no callback runs.
  const std::pair<UINT, int> cases[] = {{WM_MOUSEMOVE, 5},     {WM_LBUTTONUP, 1},   {WM_LBUTTONDBLCLK, 3},
                                        {WM_RBUTTONUP, 2},     {WM_RBUTTONDBLCLK, 4}, {0x402, 6},
                                        {0x404, 7},            {0x405, 8},          {WM_MBUTTONUP, 0}};
  for (auto [mouse, code] : cases) {
    g_calls.clear();
    SendMessageW(h_, 0x3019, 1, mouse);
    auto calls = Named("OnNotifIcon");
    ASSERT_EQ(calls.size(), code ? 1u : 0u) << mouse;
    if (code) {
      EXPECT_EQ(calls[0].args[1], code);
    }
  }
  // A button press captures the mouse without a callback; the release's callback runs
  // while captured, and the capture ends after it.
  g_calls.clear();
  SendMessageW(h_, 0x3019, 1, WM_LBUTTONDOWN);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(GetCapture(), h_);
  SendMessageW(h_, 0x3019, 1, WM_LBUTTONUP);
  // The third argument is the capture at the time of the callback. It is this window, while the
  // check below finds no capture once the message has returned.
  EXPECT_EQ(Named("OnNotifIcon")[0].args, (std::vector<std::intptr_t>{H(h_), 1, H(h_)}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Events, MenuPopupAndSelectArguments) {
  HMENU menu = CreatePopupMenu();
  g_seen.clear();
  EXPECT_EQ(SendMessageW(h_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(3, 1)), 0);
  // The item -2 travels as the word 0xFFFE and must reach the callback as -2, so it too is read as
  // signed.
  EXPECT_EQ(SendMessageW(h_, WM_MENUSELECT, MAKEWPARAM(-2, MF_POPUP), reinterpret_cast<LPARAM>(menu)), 0);
  auto m = reinterpret_cast<std::intptr_t>(menu);
  EXPECT_EQ(Named("OnInitMenuPopup")[0].args, (std::vector<std::intptr_t>{H(h_), m, 3, 1}));
  EXPECT_EQ(Named("OnMenuSelect")[0].args, (std::vector<std::intptr_t>{H(h_), m, -2, MF_POPUP}));
  // Both messages are answered with 0 and finished by the callback stage, so the generic callback
  // must not see them.
  EXPECT_FALSE(Seen(WM_INITMENUPOPUP));
  EXPECT_FALSE(Seen(WM_MENUSELECT));
  // This menu was never attached to a window, so no window destroys it and the test has to.
  DestroyMenu(menu);
}

TEST_F(Events, FlagsOfTheStage) {
  // "NCEverActive": deactivation is answered at once and the caption stays active.
  EXPECT_FALSE(w_.NCEverActive(true));
  g_seen.clear();
  // The answer of 1 lets the deactivation proceed while the generic callback, and with it the
  // default drawing of an inactive caption, is not reached.
  EXPECT_EQ(SendMessageW(h_, WM_NCACTIVATE, FALSE, 0), 1);
  EXPECT_FALSE(Seen(WM_NCACTIVATE));
  EXPECT_TRUE(w_.NCEverActive(false));
  SendMessageW(h_, WM_NCACTIVATE, FALSE, 0);
  EXPECT_TRUE(Seen(WM_NCACTIVATE));
  // "FirstActivte": once per window life (before the real activation below).
  g_calls.clear();
  // The message is sent twice, but one callback is expected; the property checked below is what
  // remains set for the rest of the window's life.
  SendMessageW(h_, WM_ACTIVATEAPP, TRUE, 0);
  SendMessageW(h_, WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(Named("OnFirstActivate").size(), 1u);
  EXPECT_EQ(w_.GetProp("FirstActivte"), 1);
  // "FreeMove": a real press in the client area starts the drag, then "OnLButtonDown"
  // still runs; without it only the event runs.
  ASSERT_TRUE(test::BringToFront(h_));
  // Two presses on one spot in quick succession would make a double click: two spots.
  auto pressAt = [this](int x, int y) {
    // The point is given in client coordinates, as the callback reports it, and converted to
    // screen coordinates for the mouse.
    POINT p{x, y};
    ClientToScreen(h_, &p);
    test::MouseTo(p.x, p.y);
    // Lets the window handle the move before the press arrives.
    test::Pump();
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Press and release go in as one batch, so no other input can come between them and the button
    // is not left down.
    SendInput(2, in, sizeof(INPUT));
    return test::PumpUntil([this] { return !Named("OnLButtonDown").empty(); });
  };
  w_.FreeMove(true);
  g_calls.clear();
  ASSERT_TRUE(pressAt(4, 5));
  // The drag command must be recorded before the event. Its 0xF012 is the full value, including
  // the low bits that SeeAll masks off for its comparison.
  EXPECT_EQ(g_calls, (std::vector<Call>{{"drag", {0xF012}}, {"OnLButtonDown", {H(h_), 4, 5}}}));
  EXPECT_TRUE(w_.FreeMove(false));
  g_calls.clear();
  ASSERT_TRUE(pressAt(60, 40));
  EXPECT_EQ(g_calls, (std::vector<Call>{{"OnLButtonDown", {H(h_), 60, 40}}}));
  // The wait cursor answers WM_SETCURSOR until it ends.
  w_.BeginWaitCursor();
  EXPECT_NE(w_.GetProp("WaitCursor"), 0);
  g_seen.clear();
  SendMessageW(h_, WM_SETCURSOR, reinterpret_cast<WPARAM>(h_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // The system's cursors are shared, so loading the wait cursor again gives the same handle and
  // the two can be compared.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_FALSE(Seen(WM_SETCURSOR));
  w_.EndWaitCursor();
  SendMessageW(h_, WM_SETCURSOR, reinterpret_cast<WPARAM>(h_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_TRUE(Seen(WM_SETCURSOR));
}

TEST_F(Events, PropertiesAnswerThePreviousValue) {
  EXPECT_EQ(w_.DialogResult(), 0);
  // A call with a value stores it and answers the one it replaces: 0 at first, then the 42. The
  // other properties in this test follow the same pattern.
  EXPECT_EQ(w_.DialogResult(42), 0);
  EXPECT_EQ(w_.DialogResult(-1), 42);
  EXPECT_FALSE(w_.EscClose(true));
  EXPECT_TRUE(w_.EscClose());
  EXPECT_EQ(w_.GetProp("EscClose"), 1);
  EXPECT_EQ(w_.StartPosition(1), 0);
  EXPECT_EQ(w_.BackColor(RGB(10, 20, 30)), 0u);
  // The property keeps the colour as alpha, red, green, blue: FF, then 0A = 10, 14 = 20, 1E = 30.
  // RGB(10, 20, 30) itself is 0x001E140A, so the setter reverses the bytes and the getter turns
  // them back.
  EXPECT_EQ(static_cast<std::uint32_t>(w_.GetProp("BackColor")), 0xFF0A141Eu);
  EXPECT_EQ(w_.BackColor(), RGB(10, 20, 30));
  EXPECT_EQ(w_.ImagePlacement(3), 0);
  EXPECT_EQ(w_.ImagePlacement(), 3);
}

TEST_F(Events, IconsAreCopiesOwnedByTheWindow) {
  GpIcon icon;
  ASSERT_TRUE(icon.LoadSystemIcon(IDI_INFORMATION));
  ASSERT_TRUE(w_.SetIcon(icon, true));
  auto big = reinterpret_cast<HICON>(w_.GetProp("BigIcon"));
  ASSERT_TRUE(big);
  // The window holds a copy, so the caller's icon object may end without taking the window's icon
  // with it.
  EXPECT_NE(big, icon.GetHandle());
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(h_, WM_GETICON, ICON_BIG, 0)), big);
  GpIcon read = w_.GetIcon(true);
  EXPECT_TRUE(read.GetHandle());
  // Reading makes another copy, so the returned object can be released without touching the handle
  // the window is using.
  EXPECT_NE(read.GetHandle(), big);
  GpIcon small = w_.GetIcon(false);  // none set: the standard application icon
  EXPECT_TRUE(small.GetHandle());
  DestroyWindow(h_);
  // The property is cleared with the window, so the wrapper does not keep a handle that belonged
  // to a destroyed one.
  EXPECT_EQ(w_.GetProp("BigIcon"), 0);
}

// Creation hooks, the layout's minimum size, the child table and the background colour.
std::vector<Call> g_order;
// Unlike OnCreate, this hook also receives the record and the value stored as "XmlNode", here
// 1234.
EventResult XmlCreate(WindowRecord* record, HWND w, std::intptr_t node) {
  g_order.push_back({"XmlresOnCreate", {reinterpret_cast<std::intptr_t>(record), H(w), node}});
  return 0;
}
EventResult PlainCreate(HWND w) {
  g_order.push_back({"OnCreate", {H(w)}});
  return 0;
}
// Stands in for a layout's message handler. It answers the one message that asks for the minimum
// size, with the width in the low word and the height in the high word, and leaves the others
// unhandled.
LRESULT MinimumLayout(WindowRecord*, HWND, UINT message, WPARAM, LPARAM, int* handled) {
  if (message != 0x403) return 0;
  *handled = 1;
  return MAKELONG(150, 120);
}

TEST_F(TopLevel, XmlCreationCallbackRunsBeforeOnCreate) {
  g_order.clear();
  qvWindow w;
  // Properties hold integers, so the function's address is stored as one; its signature must match
  // what the creation step calls.
  w.SetProp("XmlresOnCreate", reinterpret_cast<std::intptr_t>(&XmlCreate));
  w.SetProp("XmlNode", 1234);
  w.OnCreate(&PlainCreate);
  ASSERT_EQ(w.CreateW(u"xml"), 1);
  Destroyer d{w.GetHwnd()};
  EXPECT_EQ(g_order, (std::vector<Call>{{"XmlresOnCreate", {reinterpret_cast<std::intptr_t>(w.Record()),
                                                            H(w.GetHwnd()), 1234}},
                                        {"OnCreate", {H(w.GetHwnd())}}}));
}

TEST_F(TopLevel, LayoutSetsTheMinimumTrackingSize) {
  qvWindow w;
  ASSERT_EQ(w.CreateW(u"layout", TopLevelOptions().Style(WS_OVERLAPPEDWINDOW)), 1);
  HWND h = w.GetHwnd();
  Destroyer d{h};
  MINMAXINFO info{};
  // A recognisable value: if it is still there afterwards, nothing has set a minimum.
  info.ptMinTrackSize = {1, 1};
  SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 1);  // without a layout: the message's normal course
  // A bare record with a message handler is enough to act as a layout; no layout object is needed
  // for this test.
  WindowRecord* layout = WindowRecord::Create();
  layout->handlers.message = &MinimumLayout;
  w.SetProp("qvLayout", reinterpret_cast<std::intptr_t>(layout));  // the window owns this reference
  RECT outer = WindowRectOf(h), client{};
  GetClientRect(h, &client);
  // Cleared again, so the sizes checked below must have been written by the second message.
  info = MINMAXINFO{};
  EXPECT_EQ(SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
  // The layout answers in client size, while the tracking size includes the frame. With an outer
  // width of 316 and a client width of 300, the minimum is 150 + 16 = 166.
  EXPECT_EQ(info.ptMinTrackSize.x, 150 + (outer.right - outer.left) - client.right);
  EXPECT_EQ(info.ptMinTrackSize.y, 120 + (outer.bottom - outer.top) - client.bottom);
}

TEST_F(TopLevel, ChildControlTable) {
  qvWindow w;
  qvWindowBase reader;
  // No window and no table exist yet; the lookup must answer false and the list must be empty.
  EXPECT_FALSE(w.GetControl("ok", reader));
  EXPECT_TRUE(w.ListControls().empty());
  ASSERT_EQ(w.CreateW(u"controls"), 1);
  qvWindowBase child;
  PropertyTable* table = PropertyTable::Create();
  child.Record()->AddRef();  // the table's reference, released with the window
  table->Set("ok", reinterpret_cast<std::intptr_t>(child.Record()));
  // From here on the window owns the table, which is why nothing in this test releases it.
  w.SetProp("Controls", reinterpret_cast<std::intptr_t>(table));
  ASSERT_TRUE(w.GetControl("ok", reader));
  EXPECT_EQ(reader.Record(), child.Record());
  EXPECT_FALSE(w.GetControl("cancel", reader));
  EXPECT_EQ(w.ListControls(), std::vector<WindowRecord*>{child.Record()});
  // Counted after the lookup has bound the reader, so the drop by one below is the table's
  // reference alone.
  const long refs = child.RefCount();
  DestroyWindow(w.GetHwnd());
  EXPECT_EQ(child.RefCount(), refs - 1);
  EXPECT_TRUE(w.ListControls().empty());
}

TEST_F(TopLevel, BackgroundColourIsPaintedAtEraseTime) {
  qvWindow w;
  w.BackColor(RGB(200, 30, 40));
  ASSERT_EQ(w.CreateW(u"paint", TopLevelOptions().Size(200, 150)), 1);
  HWND h = w.GetHwnd();
  Destroyer d{h};
  // RDW_UPDATENOW has the erasing and painting done before the call returns, so the pixel can be
  // read at once without running a message loop.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  {
    WindowDc dc(h);
    EXPECT_EQ(GetPixel(dc.get(), 20, 20), RGB(200, 30, 40));
  }
  // Erasing is answered with 1 by the painter: the class brush never runs.
  UniqueMemoryDc mem(CreateCompatibleDC(nullptr));
  UniqueHbitmap bitmap;
  {
    // The bitmap is made to match the screen. A new memory context starts with a monochrome
    // bitmap, and one made compatible with that context could not hold the colour.
    WindowDc screen;
    bitmap.reset(CreateCompatibleBitmap(screen.get(), 50, 50));
  }
  // Declared after the context and the bitmap so that it ends first; a bitmap cannot be deleted
  // while it is selected into a context.
  SelectGuard select(mem.get(), bitmap.get());
  EXPECT_EQ(SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem.get()), 0), 1);
  EXPECT_EQ(GetPixel(mem.get(), 5, 5), RGB(200, 30, 40));
}

// ---------------------------------------------------------------------------------------
// Modal runs

struct ModalProbe {
  // The fixture fills in the owner, ModalCreated the modal window, and ModalTick the disabled flag
  // before it calls the test's own action.
  HWND owner = nullptr;
  HWND modal = nullptr;
  bool ownerDisabledDuring = false;
  std::function<void(HWND)> during;
};
ModalProbe g_probe;

void CALLBACK ModalTick(HWND window, UINT, UINT_PTR id, DWORD) {
  // Stopped before the action runs: the action may run a loop of its own, in which the timer would
  // fire again.
  KillTimer(window, id);
  g_probe.ownerDisabledDuring = g_probe.owner && !IsWindowEnabled(g_probe.owner);
  if (g_probe.during) g_probe.during(window);
}

EventResult ModalCreated(HWND window) {
  g_probe.modal = window;
  // The timer's callback is called when a loop dispatches it, so the action runs inside the modal
  // loop and not while the window is still being created.
  SetTimer(window, 1, 20, &ModalTick);
  return 0;
}

// An owner and a wrapper for the modal window. RunModal blocks until the modal window is gone, so
// a test puts what should happen meanwhile into g_probe.during, which the timer started at
// creation calls.
class Modal : public TopLevel {
 protected:
  void SetUp() override {
    TopLevel::SetUp();
    // Also drops the action of the previous test, which may refer to local variables that no
    // longer exist.
    g_probe = ModalProbe{};
    owner_.StartPosition(0);
    ASSERT_EQ(owner_.CreateW(u"owner", TopLevelOptions().At(50, 50).Size(500, 400)), 1);
    g_probe.owner = owner_.GetHwnd();
    modal_.OnCreate(&ModalCreated);
  }
  void TearDown() override {
    if (IsWindow(owner_.GetHwnd())) DestroyWindow(owner_.GetHwnd());
  }
  std::intptr_t RunModal() { return modal_.RunModalW(u"modal", TopLevelOptions().Owner(owner_.GetHwnd()).Size(200, 150)); }
  qvWindow owner_, modal_;
};

// Answers 1 on the first call and 0 on later ones. The count lasts as long as the process, so
// another test using it would get no refusal.
EventResult RefuseOnce(HWND) {
  static int calls = 0;
  return ++calls == 1;
}

struct ModalEndCase {
  const char* name;
  std::function<void(HWND)> end;
};

TEST_F(Modal, OwnerDisabledDuringAndEnabledAfterHoweverTheWindowEnds) {
  const ModalEndCase cases[] = {
      {"WM_CLOSE", [](HWND w) { SendMessageW(w, WM_CLOSE, 0, 0); }},
      {"destroyed directly", [](HWND w) { DestroyWindow(w); }},
      {"Close posted", [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }},
      {"closed from the system menu", [](HWND w) { SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each way of ending, so that a true value from the previous round cannot satisfy
    // the check.
    g_probe.ownerDisabledDuring = false;
    g_probe.during = [&](HWND w) {
      // A second wrapper bound to the running window sets the result from within. It does so
      // before the window ends, as the result must be stored when the run reads it.
      qvWindow self;
      self.BindExisting(w);
      self.DialogResult(11);
      c.end(w);
    };
    HWND focusBefore = GetFocus();
    // The same wrapper is run four times; after each run its window is gone and the next run
    // creates a new one.
    EXPECT_EQ(RunModal(), 11);
    EXPECT_TRUE(g_probe.ownerDisabledDuring);
    EXPECT_TRUE(IsWindowEnabled(owner_.GetHwnd()));
    EXPECT_FALSE(IsWindow(g_probe.modal));
    EXPECT_EQ(GetFocus(), focusBefore);
  }
}

TEST_F(Modal, OnCloseRefusesAndTheOwnerStaysDisabled) {
  modal_.OnClose(&RefuseOnce);
  bool stayed = false, stillDisabled = false;
  g_probe.during = [&](HWND w) {
    SendMessageW(w, WM_CLOSE, 0, 0);  // refused
    stayed = IsWindow(w);
    stillDisabled = !IsWindowEnabled(g_probe.owner);
    SendMessageW(w, WM_CLOSE, 0, 0);  // accepted
  };
  // No result was set, so the run answers the initial 0.
  EXPECT_EQ(RunModal(), 0);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(stillDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner_.GetHwnd()));
}

// What RunInsideTick calls from within the application's loop; a timer callback is a plain
// function and cannot capture anything.
std::function<void()> runInside;
void CALLBACK RunInsideTick(HWND w, UINT, UINT_PTR id, DWORD) {
  KillTimer(w, id);
  runInside();
}

// A quit during the modal run ends the run and reaches the loop outside with its code.
TEST_F(Modal, QuitDuringTheRunEndsItAndReachesTheOuterLoop) {
  std::intptr_t modalResult = -1;
  bool modalGone = false, ownerEnabled = false;
  // The state is recorded as soon as the modal run returns, before the outer loop gets the quit
  // and ends.
  runInside = [&] {
    modalResult = modal_.RunModalW(u"modal", TopLevelOptions().Owner(owner_.GetHwnd()));
    modalGone = !IsWindow(g_probe.modal);
    ownerEnabled = IsWindowEnabled(owner_.GetHwnd()) != 0;
  };
  g_probe.during = [](HWND w) {
    qvWindow self;
    self.BindExisting(w);
    // Two different numbers keep the results apart: the modal run answers the stored 5, while the
    // quit code 42 is meant for the loop outside.
    self.DialogResult(5);
    PostQuitMessage(42);
  };
  // The modal run starts inside the application's loop, as from a button of the main window.
  SetTimer(owner_.GetHwnd(), 7, 10, &RunInsideTick);
  // Run dispatches the owner's timer, which starts the modal run inside it. The quit posted there
  // ends the inner loop first, runInside finishes, and Run then ends with the same code.
  EXPECT_EQ(App().Run(owner_), 42);
  EXPECT_EQ(modalResult, 5);
  EXPECT_TRUE(modalGone);
  EXPECT_TRUE(ownerEnabled);
  EXPECT_TRUE(IsWindow(owner_.GetHwnd()));  // the quit ended the loop, not the main window
}

// Written by InnerTick while the inner run is active and checked by the test after both runs have
// ended.
bool g_mainDisabledInInner = false, g_outerDisabledInInner = false;
HWND g_mainWindow = nullptr;

void CALLBACK InnerTick(HWND w, UINT, UINT_PTR id, DWORD) {
  KillTimer(w, id);
  g_mainDisabledInInner = !IsWindowEnabled(g_mainWindow);
  // The inner window's owner is the outer modal window, so this looks at the middle one of the
  // three windows.
  g_outerDisabledInInner = !IsWindowEnabled(GetWindow(w, GW_OWNER));
  qvWindow self;
  self.BindExisting(w);
  self.DialogResult(9);
  PostMessageW(w, WM_CLOSE, 0, 0);
}

TEST_F(Modal, ModalInsideModal) {
  // These are static so that the lambdas below can use them without capturing them.
  static qvWindow inner;
  static bool outerEnabledAfterInner = false, mainDisabledAfterInner = false;
  static std::intptr_t innerResult = -1;
  g_mainWindow = owner_.GetHwnd();
  g_probe.during = [](HWND outer) {
    // A lambda without captures converts to the plain function pointer that a callback is stored
    // as.
    inner.OnCreate([](HWND w) -> EventResult {
      SetTimer(w, 3, 10, &InnerTick);
      return 0;
    });
    // Runs within the outer window's timer callback, so the outer loop stands still until the
    // inner window has closed.
    innerResult = inner.RunModalW(u"inner", TopLevelOptions().Owner(outer));
    outerEnabledAfterInner = IsWindowEnabled(outer) != 0;
    // Ending the inner run enables its own owner and nothing further; the main window has to wait
    // for the outer run to end.
    mainDisabledAfterInner = !IsWindowEnabled(g_mainWindow);
    qvWindow self;
    self.BindExisting(outer);
    self.DialogResult(8);
    SendMessageW(outer, WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(RunModal(), 8);
  EXPECT_EQ(innerResult, 9);
  EXPECT_TRUE(g_mainDisabledInInner);
  EXPECT_TRUE(g_outerDisabledInInner);
  EXPECT_TRUE(outerEnabledAfterInner);
  EXPECT_TRUE(mainDisabledAfterInner);
  EXPECT_TRUE(IsWindowEnabled(owner_.GetHwnd()));
}

TEST_F(Modal, RunModalWithoutAWindowAnswersZero) {
  modal_.DialogResult(77);
  ASSERT_EQ(modal_.CreateW(u"exists"), 1);  // the record has a window already
  // The stored 77 would come back if the result were read, so the 0 shows that no run took place.
  EXPECT_EQ(RunModal(), 0);
  DestroyWindow(modal_.GetHwnd());
  qvWindow bad;
  bad.DialogResult(77);
  // Creation fails (the parent is no window): no loop, and the result is not read.
  EXPECT_EQ(bad.RunModalW(u"bad", TopLevelOptions().Owner(reinterpret_cast<HWND>(0x1234))), 0);
  EXPECT_EQ(bad.GetHwnd(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Run and the application object

TEST_F(TopLevel, RunResults) {
  qvWindow none;
  EXPECT_EQ(App().Run(none), 1);  // no window: at once
  qvWindow main;
  ASSERT_EQ(main.CreateW(u"main"), 1);
  HWND h = main.GetHwnd();
  // The quit is pending before Run starts, so the loop ends with its code and the window is left
  // alone.
  PostQuitMessage(3);
  EXPECT_EQ(App().Run(main), 3);
  EXPECT_TRUE(IsWindow(h));
  // Closing the main window ends the loop with 0, whatever the last message carried.
  PostMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(App().Run(main), 0);
  EXPECT_FALSE(IsWindow(h));
  // A second wrapper replaces the watched window.
  qvWindow first, second;
  ASSERT_EQ(first.CreateW(u"first"), 1);
  ASSERT_EQ(second.CreateW(u"second"), 1);
  Destroyer d{first.GetHwnd()};
  PostMessageW(second.GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(App().Run(second), 0);
  EXPECT_TRUE(IsWindow(first.GetHwnd()));
  // The application object still names the wrapper last given to Run, even though its window has
  // been closed.
  EXPECT_EQ(App().MainWindow().Record(), second.Record());
}

TEST_F(TopLevel, InitialiseStartsTheServices) {
  // A second application object beside the shared one; the test calls Initialise on it twice.
  qvApplication app;
  EXPECT_TRUE(app.Initialise());
  EXPECT_TRUE(app.Initialise());  // again: keeps the registry and the token
  EXPECT_TRUE(WindowRegistry::Exists());
  EXPECT_EQ(qvApplication::Instance(), GetModuleHandleW(nullptr));
  // Every common-control class can be created.
  for (const wchar_t* cls : {WC_LISTVIEWW, WC_TREEVIEWW, PROGRESS_CLASSW, WC_TABCONTROLW, TOOLTIPS_CLASSW}) {
    HWND w = CreateWindowExW(0, cls, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(w) << cls;
    if (w) DestroyWindow(w);
  }
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  // The class is looked up under the module handle of atl.dll and then under a null instance;
  // finding it either way is enough.
  BOOL atl = GetClassInfoExW(GetModuleHandleW(L"atl.dll"), L"AtlAxWin", &info) ||
             GetClassInfoExW(nullptr, L"AtlAxWin", &info);
  EXPECT_TRUE(atl) << "the ActiveX host class";
}

TEST_F(TopLevel, ProcessQueries) {
  qvApplication& app = App();
  std::vector<std::u16string> wide;
  // The entry is there to show that the list is replaced and not appended to.
  std::vector<Text> narrow{"old"};
  int n = app.CommandLineArgsW(wide);
  ASSERT_GE(n, 1);
  EXPECT_EQ(static_cast<int>(wide.size()), n);
  EXPECT_EQ(app.CommandLineArgs(narrow), n);
  ASSERT_EQ(narrow.size(), wide.size());
  EXPECT_NE(narrow[0], "old");
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  // On Windows both character types are 16 bits wide, so the path can be read as UTF-16 text.
  std::u16string full(reinterpret_cast<const char16_t*>(path));
  std::u16string dir = app.ProgramDirectoryW(), file = app.ProgramFileNameW();
  // The tests must be built into an executable of this name; renaming it breaks this check and the
  // one at the end.
  EXPECT_EQ(file, u"ui_window.exe");
  // Directory and file name must make up the full path with one backslash between them, so the
  // directory comes without a trailing one.
  EXPECT_EQ(dir + u"\\" + file, full);
  EXPECT_NE(dir.back(), u'\\');
  EXPECT_EQ(app.ProgramFileName(), "ui_window.exe");
}

TEST_F(TopLevel, TopLevelParentAndFocusNextTabStop) {
  EXPECT_EQ(qvApplication::TopLevelParent(nullptr), nullptr);
  qvWindow w;
  ASSERT_EQ(w.CreateW(u"tabs"), 1);
  HWND h = w.GetHwnd();
  Destroyer d{h};
  EXPECT_EQ(qvApplication::TopLevelParent(h), h);
  auto child = [h](DWORD style) {
    return CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | style, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
  };
  // The children are created in tab order. From the first, the search must pass over the hidden,
  // the disabled and the plain button to reach the last.
  HWND a = child(WS_VISIBLE | WS_TABSTOP);
  HWND hidden = child(WS_TABSTOP);
  HWND disabled = child(WS_VISIBLE | WS_TABSTOP | WS_DISABLED);
  HWND plain = child(WS_VISIBLE);
  HWND b = child(WS_VISIBLE | WS_TABSTOP);
  // A child of a child, so that finding the top-level window takes more than one step upwards.
  HWND inner = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 5, 5, b, nullptr, nullptr, nullptr);
  EXPECT_EQ(qvApplication::TopLevelParent(inner), h);
  (void)hidden, (void)disabled;
  SetForegroundWindow(h);
  // The focus moves on from the first stop, wraps round from the last to the first, and stays
  // where it is when the given control is not a tab stop.
  struct Case {
    HWND focus;
    HWND after;
  } cases[] = {{a, b}, {b, a}, {plain, plain}};
  for (auto c : cases) {
    SetFocus(c.focus);
    // Without the keyboard focus the result would say nothing about the search, so the test is
    // skipped and not failed.
    if (GetFocus() != c.focus) GTEST_SKIP() << "the test window does not get the keyboard focus";
    qvApplication::FocusNextTabStop(c.focus);
    EXPECT_EQ(GetFocus(), c.after);
  }
}

}  // namespace
}  // namespace quelvo

/*
 * Runs the room watcher behind a notification icon, driven by one hidden window. The arguments
 * become a list of rooms, a RoomWatcher is built over them, and its wake-ups are posted to the
 * window as messages. Wake-ups, the timer and a refresh all end in the same pump, which takes the
 * changes, shows balloons, renews the tip and sets the timer again. The window's handlers reach
 * the shared state through a global pointer, which must be set before the window is created and
 * stay valid until the message loop has ended.
 */
#include "app/TrayWatcher.h"

#include <windows.h>

#include <memory>

#include "app/StreamHandoff.h"
#include "gfx/GpIcon.h"
#include "gfx/qvMenu.h"
#include "runtime/ShowMessage.h"
#include "runtime/ReadToEnd.h"
#include "text/Encoding.h"
#include "ui/TrayIcon.h"
#include "ui/qvApplication.h"
#include "ui/qvWindow.h"

namespace quelvo::app {
namespace {

// A worker's "a resolve has ended", posted to the watcher's window.
constexpr UINT kWatchWoken = WM_APP + 0x40;
constexpr UINT_PTR kPumpTimer = 1;
constexpr UINT kRefreshItem = 2;
constexpr UINT kExitItem = 3;
// The live room at place k in the menu gets 1000 + 2k for copy and 1001 + 2k for play.
constexpr UINT kFirstRoomItem = 1000;  // then two items a live room: copy, play
constexpr std::size_t kMaxTipUnits = 127;
constexpr std::size_t kMaxMenuNameUnits = 48;

// The ellipsis counts towards the limit: 60 units cut to 56 keep 55 and the ellipsis. units must
// be at least 1, or the subtraction wraps.
std::u16string Cut(std::u16string text, std::size_t units) {
  if (text.size() > units) text = text.substr(0, units - 1) + u"\u2026";
  return text;
}

// The name a live room is shown by: its streamer, else its room name, else the room.
std::u16string ShownName(const RoomWatcher& w, std::size_t room) {
  const RoomResult& r = w.Last(room);
  if (!r.streamer.empty()) return AnsiToWide(r.streamer);
  if (!r.name.empty()) return AnsiToWide(r.name);
  return AnsiToWide(w.Room(room).room);
}

struct Tray {
  qvApplication application;
  qvWindow window;
  std::unique_ptr<RoomWatcher> watcher;
  // The live room each pair of menu items stands for, as the menu was built.
  std::vector<std::size_t> menuRooms;
};
// The window's handlers are plain functions without a context argument, so they find the state
// here. It points to a local of RunTrayWatcherIfAsked and is null outside that call.
Tray* g_tray = nullptr;

// Takes what the watcher has to report and sets the timer for its next turn. A room that went live
// gets a balloon; any change renews the tip, so a room going offline leaves it too.
void PumpWatcher() {
  Tray& t = *g_tray;
  RoomWatcher::Pumped pumped = t.watcher->Pump();
  bool changed = false;
  for (const RoomChange& c : pumped.changes) {
    changed = true;
    if (c.state != RoomState::kLive) continue;
    const Balloon b = LiveBalloon(*t.watcher, c);
    tray::ShowBalloon(t.window, b.text, b.title);
  }
  if (changed) tray::SetTip(t.window, WatchTip(*t.watcher));
  HWND hwnd = t.window.GetHwnd();
  // The largest value means there is no time to wait for; the next pump then comes from a posted
  // wake-up or a refresh.
  if (pumped.waitMs == UINT64_MAX) {
    KillTimer(hwnd, kPumpTimer);
  } else {
    // The wait is 64 bits wide and SetTimer takes a UINT, so it is capped before the cast and then
    // raised to the shortest period a timer allows.
    const UINT wait = pumped.waitMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<UINT>(pumped.waitMs);
    SetTimer(hwnd, kPumpTimer, wait < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : wait, nullptr);
  }
}

void ShowMenu(HWND window) {
  Tray& t = *g_tray;
  qvMenu menu;
  if (!menu.CreatePopup()) return;
  t.menuRooms.clear();
  std::vector<qvMenu> subMenus;
  for (std::size_t i = 0; i < t.watcher->Rooms(); ++i) {
    if (t.watcher->State(i) != RoomState::kLive) continue;
    const UINT first = kFirstRoomItem + 2 * static_cast<UINT>(t.menuRooms.size());
    // Recorded before the sub-menu is created: if that fails, the room keeps its place and the
    // numbers of later rooms still match their index here.
    t.menuRooms.push_back(i);
    qvMenu sub;
    if (!sub.CreatePopup()) continue;
    sub.AppendItem(TextView("复制地址"), first);
    sub.AppendItem(TextView("用播放器打开"), first + 1);
    const RoomResult& r = t.watcher->Last(i);
    const std::u16string entry = Cut(ShownName(*t.watcher, i), kMaxMenuNameUnits) + u" - " +
                                 Cut(AnsiToWide(r.name.empty() ? t.watcher->Room(i).room : r.name), kMaxMenuNameUnits);
    menu.AppendSubMenu(sub, WideView(entry));
  }
  if (t.menuRooms.empty()) {
    menu.AppendItem(TextView("没有房间在直播"), 0);
    // Zero is also what TrackPopup answers when nothing is chosen, and no branch below acts on it.
    menu.SetItemState(0, MFS_GRAYED, true);
  }
  menu.AppendSeparator();
  menu.AppendItem(TextView("立即刷新"), kRefreshItem);
  menu.AppendItem(TextView("退出"), kExitItem);
  POINT at{};
  GetCursorPos(&at);
  // TPM_RETURNCMD makes the choice the return value, so it is handled here and not through a
  // command message.
  const int chosen = menu.TrackPopup(at.x, at.y, window, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY);
  // The menu closes properly when the window gets a message after it (a known shell rule).
  PostMessageW(window, WM_NULL, 0, 0);
  menu.Destroy();  // with its sub-menus

  if (chosen == static_cast<int>(kExitItem)) {
    tray::Delete(t.window);
    DestroyWindow(window);
    // The loop looks at the window after each message, and none may come now.
    t.application.Quit();
  } else if (chosen == static_cast<int>(kRefreshItem)) {
    t.watcher->RefreshAll();
    PumpWatcher();
  } else if (chosen >= static_cast<int>(kFirstRoomItem)) {
    // Undoes the numbering: 1003 gives pick 3, so the room at menuRooms[1] and, being odd, its
    // player item.
    const std::size_t pick = static_cast<std::size_t>(chosen - kFirstRoomItem);
    if (pick / 2 >= t.menuRooms.size()) return;
    const std::size_t room = t.menuRooms[pick / 2];
    const RoomResult& r = t.watcher->Last(room);
    // Messages are still dispatched while the menu is open, so a pump may have replaced the result
    // since the menu was built.
    if (!r.found) return;
    if (pick % 2 == 0) {
      CopyToClipboard(window, AnsiToWide(r.address));
    } else {
      OpenWithPlayer(window, r.address);
    }
  }
}

EventResult OnIcon(HWND window, int code) {
  if (code == 2) ShowMenu(window);  // right button up
  if (code == 3) {                  // left double-click
    g_tray->watcher->RefreshAll();
    PumpWatcher();
  }
  return 0;
}

EventResult OnTimer(HWND, UINT_PTR id) {
  if (id == kPumpTimer) PumpWatcher();
  return 0;
}

EventResult OnMessage(HWND, UINT message, WPARAM, LPARAM, int* handled) {
  if (message != kWatchWoken) return 0;
  *handled = 1;
  PumpWatcher();
  return 0;
}

// The rooms the arguments name, or the problem with them. asked is false when the
// arguments do not ask for the watcher at all.
struct Asked {
  bool asked = false;
  std::vector<RoomRef> rooms;
  Text problem;
};

// ok tells an unreadable file from an empty one, since both give empty text.
Text ReadFileText(const std::u16string& path, bool& ok) {
  ok = false;
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Text bytes = ReadToEnd(file, 1u << 20);
  CloseHandle(file);
  ok = true;
  return bytes;
}

// Both options may be repeated and mixed; their rooms are gathered in the order given. "--watch"
// takes the arguments up to the next one that starts with "--", and arguments outside the two
// options are passed over. The first problem found ends the reading, with asked already true so
// that the caller reports it.
Asked ReadArguments(const std::vector<std::u16string>& args) {
  Asked a;
  std::vector<std::u16string> roomArgs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"--watch") {
      a.asked = true;
      while (i + 1 < args.size() && args[i + 1].rfind(u"--", 0) != 0) roomArgs.push_back(args[++i]);
    } else if (args[i] == u"--watch-file") {
      a.asked = true;
      if (i + 1 >= args.size()) {
        a.problem = "--watch-file needs a file";
        return a;
      }
      bool ok = false;
      Text utf8 = ReadFileText(args[++i], ok);
      if (!ok) {
        a.problem = "cannot read the file " + WideToAnsi(args[i]);
        return a;
      }
      for (std::u16string& line : RoomLines(AnsiToWide(utf8, kCodePageUtf8))) roomArgs.push_back(std::move(line));
    }
  }
  if (!a.asked) return a;
  for (const std::u16string& arg : roomArgs) {
    RoomArgument read = ReadRoomArgument(WideToAnsi(arg), std::nullopt);
    if (!read.room) {
      a.problem = read.problem;
      return a;
    }
    a.rooms.push_back(*read.room);
  }
  if (a.rooms.empty()) a.problem = "no room to watch: quelvo.exe --watch douyu:288016 huya:lpl";
  return a;
}

}  // namespace

// The title stays within its field: at most 56 units of name and 4 of suffix make 60.
Balloon LiveBalloon(const RoomWatcher& w, const RoomChange& c) {
  // The shell's fields hold 63 and 255 characters.
  return {Cut(ShownName(w, c.room), 56) + u" 开播了", Cut(AnsiToWide(c.result.name), 255)};
}

std::u16string WatchTip(const RoomWatcher& w) {
  std::u16string names;
  std::size_t live = 0;
  for (std::size_t i = 0; i < w.Rooms(); ++i) {
    if (w.State(i) != RoomState::kLive) continue;
    if (live++) names += u", ";
    names += ShownName(w, i);
  }
  const std::u16string all = std::u16string(AnsiToWide(std::to_string(w.Rooms())));
  if (live == 0) return u"Quelvo: 没有房间在直播 (共 " + all + u" 个)";
  std::u16string tip = u"直播中: " + names;
  // The prefix takes 5 units, so up to 122 units of joined names fit; beyond that the count
  // replaces the whole list, never part of it.
  if (tip.size() <= kMaxTipUnits) return tip;
  return u"Quelvo: " + AnsiToWide(std::to_string(live)) + u" 个房间在直播 (共 " + all + u" 个)";
}

std::optional<int> RunTrayWatcherIfAsked(const std::vector<std::u16string>& args) {
  Asked asked = ReadArguments(args);
  if (!asked.asked) return std::nullopt;
  if (!asked.problem.empty()) {
    ShowMessage("quelvo.exe: " + asked.problem, MB_OK | MB_ICONERROR, Text("Quelvo"));
    return 2;
  }
  Tray tray;
  g_tray = &tray;
  tray.application.Initialise();
  tray.window.OnNotifIcon(&OnIcon);
  tray.window.OnTimer(&OnTimer);
  tray.window.OnWndMsg(&OnMessage);
  // A window that never shows: the icon's messages and the watcher's wake-ups come to it.
  if (!tray.window.Create("Quelvo", TopLevelOptions().Style(WS_POPUP).ExStyle(WS_EX_TOOLWINDOW), "QuelvoWatch")) {
    g_tray = nullptr;
    return 0;
  }
  HWND hwnd = tray.window.GetHwnd();
  WatchSettings settings;
  settings.rooms = asked.rooms;
  settings.resolvers = CurrentResolverSettings();
  const std::uint64_t second = WatchSecondMs();
  settings.intervalMs = 60 * second;
  settings.maxBackoffMs = 600 * second;
  // Built after the window because the callback needs its handle. The callback only posts, so the
  // pump itself runs in the window's message handling.
  tray.watcher = std::make_unique<RoomWatcher>(settings, [hwnd] { PostMessageW(hwnd, kWatchWoken, 0, 0); });
  GpIcon icon;
  icon.LoadSystemIcon(IDI_APPLICATION);
  tray::Add(tray.window, icon, WideView(WatchTip(*tray.watcher)));
  // The first pump sets the timer before the loop starts waiting for messages.
  PumpWatcher();
  const int code = tray.application.Run(tray.window, false);
  tray.watcher.reset();
  g_tray = nullptr;
  return code;
}

}  // namespace quelvo::app

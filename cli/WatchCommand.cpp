// The watch command: rooms resolved again and again, a line for each change of a
// room's state, and a program started when a room goes live.
//
//   quelvo-cli watch [--every SECONDS] [--json] [--exec PROGRAM] ROOM...
#include <windows.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/RoomWatcher.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/RoomForms.h"
#include "cli/StopSignal.h"
#include "text/Encoding.h"

namespace quelvo::cli {
namespace {

using app::RoomChange;
using app::RoomState;
using app::RoomWatcher;
using app::WatchSettings;

constexpr long kDefaultEverySeconds = 60;
constexpr long kMinEverySeconds = 10;

const char kWatchUsage[] =
    "Usage: quelvo-cli watch [options] ROOM...\n"
    "Resolves each room now and then again and again, and prints a line when a room goes\n"
    "live, goes offline or cannot be resolved (a failure once, then again when it recovers):\n"
    "  TIME service/room \xE5\xBC\x80\xE6\x92\xAD NAME \xE4\xB8\xBB\xE6\x92\xAD STREAMER ADDRESS\n"
    "  TIME service/room \xE4\xB8\x8B\xE6\x92\xAD\n"
    "  TIME service/room \xE8\x8E\xB7\xE5\x8F\x96\xE5\xA4\xB1\xE8\xB4\xA5:REASON\n"
    "ROOM: douyu:288016, huya:lpl, a room page address (https://www.douyu.com/288016), or\n"
    "- for rooms from standard input, one a line (blank lines and # lines skipped).\n"
    "\n"
    "Options:\n"
    "  --every SECONDS    ask each room this often (default 60, at least 10); the rooms'\n"
    "                     turns are spread over it, and a failing room is asked less and\n"
    "                     less often, at most every 10 minutes, until it recovers\n"
    "  --json             one JSON object per line (UTF-8): time, state (live, offline,\n"
    "                     failed), previous (null at the first resolve), and the fields of\n"
    "                     quelvo-cli --json\n"
    "  --exec PROGRAM     start PROGRAM when a room goes live, with the service, the room and\n"
    "                     the address as its three arguments (no shell; at most one run per\n"
    "                     room at a time; its exit status goes to standard error)\n"
    "  --gbk              write the text as GBK bytes instead of UTF-8\n"
    "  --huya-root URL    Huya mobile site root (environment QUELVO_HUYA_ROOT)\n"
    "  --douyu-root URL   Douyu mobile API root (environment QUELVO_DOUYU_ROOT)\n"
    "  --help             show this help\n"
    "Lines end with CR LF. Ctrl+C stops it (exit status 0); 2 for a usage error.\n";

struct WatchOptions {
  long everySeconds = kDefaultEverySeconds;
  bool json = false;
  bool gbk = false;
  std::optional<std::u16string> program;
  std::optional<std::u16string> huyaRoot, douyuRoot;
  std::vector<std::u16string> rooms;
};

Text RoomName(const app::RoomRef& room) { return Text(app::ServiceName(room.service)) + "/" + room.room; }

// The text line of a change (GBK, no line break), values as a terminal may show them.
Text ChangeLine(const Text& time, const app::RoomRef& room, const RoomChange& c) {
  app::RoomResult r = c.result;
  for (Text* value : {&r.name, &r.streamer, &r.address, &r.error}) ReplaceControlCharacters(*value);
  Text line = time + " " + RoomName(room) + " ";
  switch (c.state) {
    case RoomState::kLive:
      return line + "开播 " + r.name + " 主播 " + r.streamer + " " + r.address;
    case RoomState::kOffline:
      return line + "下播";
    default:
      return line + (r.error.empty() ? app::FailureLine(r.failure) : r.error);
  }
}

// The JSON line of a change: the time, the state and the one before, then the resolve's
// own fields in the form quelvo-cli --json prints them.
std::string ChangeJson(const Text& time, const RoomChange& c) {
  std::string result = app::ResultJson(c.result);
  std::string previous = c.previous == RoomState::kUnknown ? "null" : std::string("\"") + RoomStateName(c.previous) + "\"";
  return "{\"time\":\"" + time + "\",\"state\":\"" + RoomStateName(c.state) + "\",\"previous\":" + previous + "," +
         result.substr(1);
}

// One argument as the C runtime splits a command line back into its arguments.
std::u16string Quoted(const std::u16string& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) return arg;
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}

// The program of --exec, at most one run per room.
class Launcher {
 public:
  Launcher(std::u16string program, ConsoleStream& err, bool gbk) : program_(std::move(program)), err_(err), gbk_(gbk) {}
  ~Launcher() {
    for (auto& [room, process] : running_) CloseHandle(process);
  }

  void Start(const app::RoomRef& room, const Text& address) {
    const Text name = RoomName(room);
    if (running_.count(name)) {
      Log(name, "--exec is still running from the last time, not started again");
      return;
    }
    std::u16string line = Quoted(program_);
    for (const std::u16string& arg :
         {std::u16string(u"") + AnsiToWide(app::ServiceName(room.service)), AnsiToWide(room.room), AnsiToWide(address)})
      line += u" " + Quoted(arg);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Nothing of the answer is read as a command: the program is the one given, and the
    // address is one quoted argument.
    if (!CreateProcessW(reinterpret_cast<const wchar_t*>(program_.c_str()), reinterpret_cast<wchar_t*>(line.data()),
                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      Log(name, "--exec could not start the program (Windows error " + std::to_string(GetLastError()) + ")");
      return;
    }
    CloseHandle(pi.hThread);
    running_[name] = pi.hProcess;
  }

  // Logs the runs that ended; answers whether any is still running.
  bool Reap() {
    for (auto it = running_.begin(); it != running_.end();) {
      DWORD code = 0;
      if (WaitForSingleObject(it->second, 0) != WAIT_OBJECT_0) {
        ++it;
        continue;
      }
      GetExitCodeProcess(it->second, &code);
      Log(it->first, "--exec ended with exit status " + std::to_string(code));
      CloseHandle(it->second);
      it = running_.erase(it);
    }
    return !running_.empty();
  }

 private:
  void Log(const Text& room, const std::string& what) { err_.WriteText(LocalTimeStamp() + " " + room + " " + what + "\r\n", gbk_); }

  std::u16string program_;
  ConsoleStream& err_;
  bool gbk_;
  std::map<Text, HANDLE> running_;
};

int UsageError(ConsoleStream& err, std::u16string_view problem) {
  err.WriteWide(u"quelvo-cli watch: ");
  err.WriteWide(problem);
  err.WriteWide(u"\n");
  err.WriteUtf8(kWatchUsage);
  return 2;
}

// Answers an empty text when the arguments are good, else what is wrong with them.
std::u16string ReadWatchArguments(int argc, wchar_t** argv, int first, WatchOptions& o, bool& help) {
  ArgumentReader args(argc, argv, first);
  while (args.Next()) {
    if (!args.IsOption()) {
      o.rooms.push_back(args.Whole());
      continue;
    }
    const std::u16string& name = args.Name();
    if (name == u"--help" || name == u"-h" || name == u"-?") {
      help = true;
      return {};
    }
    if (name == u"--json" || name == u"--gbk") {
      if (args.HasInlineValue()) return u"option '" + name + u"' takes no value";
      (name == u"--json" ? o.json : o.gbk) = true;
      continue;
    }
    if (name != u"--every" && name != u"--exec" && name != u"--huya-root" && name != u"--douyu-root")
      return u"unknown option '" + args.Whole() + u"'";
    std::optional<std::u16string> value = args.Value();
    if (!value || value->empty()) return u"option '" + name + u"' needs a value";
    if (name == u"--every") {
      std::optional<long> seconds = WholeNumber(*value, kMinEverySeconds, 86400);
      if (!seconds) return u"--every takes seconds from 10 to 86400";
      o.everySeconds = *seconds;
    } else if (name == u"--exec") {
      o.program = *value;
    } else {
      (name == u"--huya-root" ? o.huyaRoot : o.douyuRoot) = *value;
    }
  }
  return {};
}

}  // namespace

int RunWatchCommand(int argc, wchar_t** argv, int first) {
  ConsoleStream out(STD_OUTPUT_HANDLE);
  ConsoleStream err(STD_ERROR_HANDLE);
  WatchOptions o;
  bool help = false;
  if (std::u16string problem = ReadWatchArguments(argc, argv, first, o, help); !problem.empty())
    return UsageError(err, problem);
  if (help) {
    out.WriteUtf8(kWatchUsage);
    return 0;
  }

  WatchSettings settings;
  settings.resolvers = app::CurrentResolverSettings();
  if (o.huyaRoot && !ToGbk(*o.huyaRoot, settings.resolvers.huyaRoot))
    return UsageError(err, u"the Huya root is not a GBK text");
  if (o.douyuRoot && !ToGbk(*o.douyuRoot, settings.resolvers.douyuRoot))
    return UsageError(err, u"the Douyu root is not a GBK text");
  for (const std::u16string& arg : WithStandardInputRooms(o.rooms)) {
    RoomForm form = ReadRoomForm(arg, std::nullopt);
    if (!form.room) return UsageError(err, form.problem);
    settings.rooms.push_back(*form.room);
  }
  if (settings.rooms.empty()) return UsageError(err, u"no room to watch");
  const std::uint64_t second = app::WatchSecondMs();
  settings.intervalMs = static_cast<std::uint64_t>(o.everySeconds) * second;
  settings.maxBackoffMs = 600 * second;

  if (o.program) {
    // The program as a person names it: a path, or a name found the way the console
    // finds one (the current folder, then PATH; ".exe" may be left out).
    wchar_t found[MAX_PATH];
    const DWORD n = SearchPathW(nullptr, reinterpret_cast<const wchar_t*>(o.program->c_str()), L".exe", MAX_PATH,
                                found, nullptr);
    if (n == 0 || n >= MAX_PATH) return UsageError(err, u"--exec: cannot find the program '" + *o.program + u"'");
    o.program = std::u16string(reinterpret_cast<const char16_t*>(found), n);
  }

  InstallStopSignal();
  HANDLE woken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  RoomWatcher watcher(settings, [woken] { SetEvent(woken); });
  std::optional<Launcher> launcher;
  if (o.program) launcher.emplace(*o.program, err, o.gbk);

  for (;;) {
    RoomWatcher::Pumped pumped = watcher.Pump();
    for (const RoomChange& c : pumped.changes) {
      const Text time = LocalTimeStamp();
      if (o.json) {
        out.WriteUtf8(ChangeJson(time, c) + "\r\n");
      } else {
        out.WriteText(ChangeLine(time, watcher.Room(c.room), c) + "\r\n", o.gbk);
      }
      if (launcher && c.state == RoomState::kLive) launcher->Start(watcher.Room(c.room), c.result.address);
    }
    std::uint64_t wait = pumped.waitMs;
    // A run of --exec is looked at every 200 ms until it ends.
    if (launcher && launcher->Reap()) wait = wait < 200 ? wait : 200;
    HANDLE handles[] = {StopEvent(), woken};
    DWORD timeout = wait >= INFINITE ? INFINITE : static_cast<DWORD>(wait);
    if (WaitForMultipleObjects(2, handles, FALSE, timeout) == WAIT_OBJECT_0) break;
  }
  // At once: a resolve still running is not waited for.
  ExitProcess(0);
}

}  // namespace quelvo::cli

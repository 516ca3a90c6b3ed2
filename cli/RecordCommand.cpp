// quelvo-cli record: one room watched and its stream saved to files, until Ctrl+C.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "app/Resolvers.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Recorder.h"
#include "cli/RoomForms.h"
#include "cli/StopSignal.h"
#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace quelvo::cli {
namespace {

// Printed to standard output for --help and after the problem on a usage error. The ranges it
// names are checked in RunRecordCommand, so a limit changed there has to be changed here too.
const char kRecordUsage[] =
    "Usage: quelvo-cli record ROOM [-o DIR] [--segment MINUTES] [--rate N] [--json]\n"
    "Watches a room and saves its stream: while the room is offline it is resolved again\n"
    "every interval; once live, the stream is written to DIR as\n"
    "service-room-YYYYMMDD-HHMMSS.flv (HTTP-FLV) or .ts (HLS), a new file after each cut.\n"
    "\n"
    "ROOM:  douyu:288016, huya:lpl, or a room page address (https://www.douyu.com/288016)\n"
    "\n"
    "Options:\n"
    "  -o DIR             the folder for the files (default: the current folder)\n"
    "  --segment MINUTES  start a new file after this many minutes (at the next key frame\n"
    "                     or HLS segment)\n"
    "  --rate N           Douyu stream rate, 0 to 9 (default 0, the original stream);\n"
    "                     not for Huya, whose page gives one address\n"
    "  --json             log JSON Lines instead of text lines\n"
    "  --interval SECONDS how often an offline room is asked again (default 60; failures\n"
    "                     back off up to 10 minutes)\n"
    "  --stall SECONDS    a stream that sends nothing this long is resolved again (default 20)\n"
    "  --huya-root URL    Huya mobile site root (environment QUELVO_HUYA_ROOT)\n"
    "  --douyu-root URL   Douyu mobile API root (environment QUELVO_DOUYU_ROOT)\n"
    "  --help             show this help\n"
    "\n"
    "Ctrl+C closes the file being written and stops. A line per event goes to standard\n"
    "error. Free disk space below 200 MB stops the recording.\n"
    "Exit status: 0 stopped by Ctrl+C, 1 low disk space or a failed write, 2 usage error.\n";

std::string Utf8Of(std::u16string_view wide) { return WideToAnsi(wide, kCodePageUtf8); }

void WriteError(std::string_view utf8) { ConsoleStream(STD_ERROR_HANDLE).WriteUtf8(utf8); }

// Answers the exit status for a usage error, so that a failed check can report and leave in one
// return statement.
int UsageError(const std::string& problem) {
  WriteError("quelvo-cli record: " + problem + "\n" + kRecordUsage);
  return 2;
}

// A text from the network or the file system as one log line may hold it.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: the bytes of a UTF-8 sequence are 0x80 and above,
    // would compare as negative and would each become '?'. With it only control characters, line
    // breaks and tabs among them, are replaced.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

// Rounded to one decimal: 61234 ms gives "61.2".
std::string Seconds(std::uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000);
  return text;
}

// "2027-01-02 21:15:00 douyu/288016 file-closed D:\rec\douyu-....flv 1234567 bytes 61.2 s"
std::string EventLine(const std::string& room, const RecordEvent& e) {
  std::string line = LocalTimeStamp() + " " + room + " " + RecordEventName(e.kind);
  if (!e.file.empty()) line += " " + OneLine(e.file);
  // Bytes and duration are filled in only when a file is closed; for another event they would
  // print as meaningless numbers.
  if (e.kind == RecordEventKind::kFileClosed)
    line += " " + std::to_string(e.bytes) + " bytes " + Seconds(e.durationMs) + " s";
  if (!e.detail.empty()) line += " " + OneLine(e.detail);
  return line + "\n";
}

// {"time":"...","room":"douyu/288016","event":"file-closed","file":"...","bytes":N,"seconds":61.2}
std::string EventJson(const std::string& room, const RecordEvent& e) {
  JsonDocument doc = JsonDocument::NewObject();
  auto utf8 = [&doc](const char* name, const std::string& value) {
    // Values arrive as UTF-8 and the document takes UTF-16, hence the code page named for the
    // value; the member names are plain ASCII literals.
    doc.SetStringWide(AnsiToWide(name), AnsiToWide(OneLine(value), kCodePageUtf8));
  };
  utf8("time", LocalTimeStamp());
  utf8("room", room);
  utf8("event", RecordEventName(e.kind));
  if (!e.file.empty()) utf8("file", e.file);
  if (e.kind == RecordEventKind::kFileClosed) {
    doc.SetMember("", "bytes", JsonDocument::NewInt64(static_cast<std::int64_t>(e.bytes)));
    // The whole division cuts to tenths before the value becomes a double: 61290 ms gives 612,
    // then 61.2.
    doc.SetDouble("seconds", static_cast<double>(e.durationMs / 100) / 10);
  }
  if (!e.detail.empty()) utf8("detail", e.detail);
  return WideToAnsi(doc.ToJsonWide(), kCodePageUtf8) + "\n";
}

// Held while a log line is written, so lines logged from different threads cannot mix. The usage
// errors and the closing message are written without it.
std::mutex g_logMutex;

}  // namespace

// Works in three steps: reads the arguments from index first, checks what depends on several of
// them, then fills in the callbacks and blocks in Record until it ends. The checks come before
// Record, so a usage error creates no file.
int RunRecordCommand(int argc, wchar_t** argv, int first) {
  RecorderSettings settings;
  // The starting values; --rate and the two root options each replace one field and leave the
  // others as they were.
  app::ResolverSettings resolvers = app::CurrentResolverSettings();
  std::optional<app::RoomRef> room;
  bool json = false;
  bool rateGiven = false;
  ArgumentReader args(argc, argv, first);
  while (args.Next()) {
    // A name that is not ASCII becomes empty, matches no option and ends in the unknown-argument
    // error, which prints the argument as it was typed.
    const std::string name = AsciiArgument(args.Name()).value_or("");
    if (!args.IsOption()) {
      if (room) return UsageError("one room per recorder");
      RoomForm form = ReadRoomForm(args.Whole(), std::nullopt);
      if (!form.room) return UsageError(Utf8Of(form.problem));
      room = form.room;
      continue;
    }
    if (name == "--help" || name == "-h" || name == "-?") {
      // Arguments are read left to right, so help is shown only if nothing before it was refused.
      ConsoleStream(STD_OUTPUT_HANDLE).WriteBytes(kRecordUsage);
      return 0;
    }
    if (name == "--json") {
      json = true;
      continue;
    }
    // Tested before the value is read, so a mistyped option is called unknown, not short of a
    // value. The last else below relies on this list: it takes whatever is left for one of the two
    // root options. A new option with a value needs its name here and a branch of its own there.
    if (name != "-o" && name != "--segment" && name != "--interval" && name != "--stall" && name != "--rate" &&
        name != "--huya-root" && name != "--douyu-root")
      return UsageError("unknown argument '" + Utf8Of(args.Whole()) + "'");
    std::optional<std::u16string> value = args.Value();
    if (!value || value->empty()) return UsageError("option '" + name + "' needs a value");
    if (name == "-o") {
      settings.folder = *value;
    } else if (name == "--segment") {
      std::optional<long> minutes = WholeNumber(*value, 1, 24 * 60);
      if (!minutes) return UsageError("--segment takes minutes from 1 to 1440");
      // 90 minutes become 5400000 ms. The recorder compares this with the open file's duration and
      // never cuts by time when it is 0.
      settings.segmentMs = static_cast<std::uint64_t>(*minutes) * 60000;
    } else if (name == "--interval") {
      std::optional<long> seconds = WholeNumber(*value, 1, 3600);
      if (!seconds) return UsageError("--interval takes seconds from 1 to 3600");
      settings.pollIntervalMs = static_cast<std::uint64_t>(*seconds) * 1000;
    } else if (name == "--rate") {
      std::optional<long> rate = WholeNumber(*value, 0, 9);
      if (!rate) return UsageError("--rate takes a number from 0 to 9");
      resolvers.douyuRate = static_cast<int>(*rate);
      // Remembered rather than judged here, since the room may come after the option; the check
      // against a Huya room waits until all arguments are read.
      rateGiven = true;
    } else if (name == "--stall") {
      std::optional<long> seconds = WholeNumber(*value, 1, 3600);
      if (!seconds) return UsageError("--stall takes seconds from 1 to 3600");
      settings.stallMs = static_cast<int>(*seconds) * 1000;
    } else {
      std::optional<std::string> url = AsciiArgument(*value);
      if (!url) return UsageError("option '" + name + "' needs an ASCII URL");
      (name == "--huya-root" ? resolvers.huyaRoot : resolvers.douyuRoot) = *url;
    }
  }
  if (!room) return UsageError("which room? (douyu:ROOM, huya:ROOM or a room page address)");
  if (rateGiven && room->service == app::Service::kHuya)
    return UsageError("--rate is for Douyu rooms; a Huya page gives one address");
  // The folder must already exist, as the recorder only creates files in it. The cast is sound
  // because wchar_t has 16 bits on Windows, like char16_t.
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(settings.folder.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return UsageError("no folder '" + Utf8Of(settings.folder) + "'");

  settings.room = *room;
  // Record calls this again for every poll and after every cut. The room and the resolver settings
  // are captured by value, so each call asks with the same ones.
  settings.resolve = [room = *room, resolvers] {
    return room.service == app::Service::kHuya ? app::ResolveHuya(room.room, resolvers)
                                                : app::ResolveDouyu(room.room, resolvers);
  };
  const std::string roomName = std::string(app::ServiceName(room->service)) + "/" + Utf8Of(AnsiToWide(room->room));
  settings.log = [json, roomName](const RecordEvent& e) {
    // The line is built before the lock is taken, which keeps the lock to the write itself.
    std::string line = json ? EventJson(roomName, e) : EventLine(roomName, e);
    std::lock_guard<std::mutex> lock(g_logMutex);
    WriteError(line);
  };
  InstallStopSignal();
  // Has to be set before Record starts: it waits on this event between polls and hands it to each
  // download, which is how Ctrl+C ends either one.
  settings.stop = StopEvent();
  RecordOutcome outcome = Record(settings);
  // Reached however Record ended, and only after it has closed the file it was writing.
  MarkStopped();
  if (outcome.end == RecordEnd::kFailed) {
    // The same message has already gone out as a "failed" event; this line names the program and
    // stays plain text even with --json.
    WriteError("quelvo-cli record: stopped: " + outcome.message + "\n");
    return 1;
  }
  return 0;
}

}  // namespace quelvo::cli

// The resolve command: rooms of either service, printed as text, JSON Lines or the bare
// addresses.
//
//   quelvo-cli [options] huya|douyu ROOM...
//   quelvo-cli [resolve] [options] douyu:ROOM huya:ROOM PAGE-ADDRESS... (or "-": standard input)
//
// Exit status: 0 every room has a clean stream address, 1 some room has none (or none
// that is clean), 2 usage error, 3 out of memory, 4 internal error. Nothing in an answer
// reaches the output unchecked: an address is handed on only when it is a clean http(s)
// URL, and the text output shows control characters as "?".
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "QuelvoVersion.h"
#include "app/Resolvers.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/RoomBatch.h"
#include "cli/RoomForms.h"
#include "cli/RoomOutput.h"

namespace quelvo::cli {
namespace {

using app::ResolverSettings;
using app::RoomRef;
using app::Service;

const char kUsage[] =
    "Usage: quelvo-cli [options] huya|douyu ROOM...\n"
    "       quelvo-cli [resolve] [options] douyu:ROOM huya:ROOM ROOM-PAGE-ADDRESS...\n"
    "       quelvo-cli serve [--port N] [--bind ADDR] [--cache SECONDS]\n"
    "         (a loopback address for players, port 8780 by default; serve --help)\n"
    "       quelvo-cli watch [options] ROOM...   (tells when rooms go live; watch --help)\n"
    "Resolves Huya and Douyu live rooms into their stream addresses.\n"
    "\n"
    "Rooms: after a service name, each room of that service (a room page address of it\n"
    "too); otherwise douyu:288016, huya:lpl or a room page address such as\n"
    "https://www.douyu.com/288016 or www.huya.com/lpl. \"-\" reads rooms from standard\n"
    "input, one a line (blank lines and lines starting with # are skipped).\n"
    "Several rooms are resolved at once and printed in the order given, each as soon as\n"
    "it and all before it are done; text results are then headed \"service:room\".\n"
    "\n"
    "Options:\n"
    "  --json             print one JSON object (UTF-8) a line, one per room: service,\n"
    "                     room, name, streamer, popularity (Douyu only), url, error (the\n"
    "                     failure line) and failure (kind, code and text); url null when\n"
    "                     no address was found, error and failure null when there is no\n"
    "                     failure;\n"
    "                     qualities [{name, rate}] when the room player lists its rates\n"
    "  --url-only         print only the stream addresses (nothing for a room without one)\n"
    "  --gbk              write the text as GBK bytes instead of UTF-8 (pipes and files;\n"
    "                     JSON output stays UTF-8)\n"
    "  --rate N           Douyu stream rate, 0 to 9 (default 0, the original stream;\n"
    "                     other numbers are the lower rates as Douyu numbers them; the\n"
    "                     rates a room offers are listed with its result when Douyu\n"
    "                     names them); not for Huya, whose page gives one address\n"
    "  --jobs N           rooms resolved at once, 1 to 32 (default 8)\n"
    "  --huya-root URL    Huya mobile site root (default https://m.huya.com/,\n"
    "                     environment QUELVO_HUYA_ROOT)\n"
    "  --douyu-root URL   Douyu mobile API root (default https://m.douyu.com,\n"
    "                     environment QUELVO_DOUYU_ROOT)\n"
    "                     (each request ends after 60 s, environment\n"
    "                     QUELVO_DEADLINE_SECONDS; answers over 16 MB are refused)\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "  --                 end of options (for a room that begins with '-')\n"
    "\n"
    "Every line written ends with CR LF. A room without an address also writes a line to\n"
    "standard error in text and --url-only modes: quelvo-cli: SERVICE ROOM: REASON.\n"
    "Exit status: 0 every room has a stream address, 1 some room has none or no clean one\n"
    "(only an absolute http or https URL without spaces, backslashes or control\n"
    "characters is printed), 2 usage error, 3 out of memory, 4 internal error.\n";

struct Options {
  OutputOptions output;
  bool outputGiven = false;
  bool help = false;
  bool version = false;
  int jobs = kDefaultJobs;
  std::optional<int> rate;
  std::optional<std::u16string> huyaRoot;
  std::optional<std::u16string> douyuRoot;
  std::vector<std::u16string> positional;
};

// Answers an empty text when the options are good, else what is wrong with them.
std::u16string ReadOptions(int argc, wchar_t** argv, int first, Options& o) {
  auto setOutput = [&](OutputMode mode) -> std::u16string {
    if (o.outputGiven && o.output.mode != mode) return u"--json and --url-only cannot be used together";
    o.output.mode = mode;
    o.outputGiven = true;
    return {};
  };
  ArgumentReader args(argc, argv, first);
  while (args.Next()) {
    const std::u16string& arg = args.Whole();
    if (!args.IsOption()) {
      o.positional.push_back(arg);
      continue;
    }
    const std::u16string& name = args.Name();
    std::optional<std::u16string>* root = nullptr;
    if (name == u"--huya-root") root = &o.huyaRoot;
    if (name == u"--douyu-root") root = &o.douyuRoot;
    if (root) {
      std::optional<std::u16string> value = args.Value();
      if (!value || value->empty()) return u"option '" + name + u"' needs a URL";
      *root = *value;
      continue;
    }
    if (name == u"--jobs" || name == u"--rate") {
      const bool jobs = name == u"--jobs";
      std::optional<std::u16string> value = args.Value();
      std::optional<long> n = value ? WholeNumber(*value, jobs ? 1 : 0, jobs ? kMaxJobs : 9) : std::nullopt;
      if (!n) return jobs ? u"--jobs takes a number from 1 to 32" : u"--rate takes a number from 0 to 9";
      if (jobs) {
        o.jobs = static_cast<int>(*n);
      } else {
        o.rate = static_cast<int>(*n);
      }
      continue;
    }
    if (args.HasInlineValue()) return u"unknown option '" + arg + u"'";
    if (arg == u"--help" || arg == u"-h" || arg == u"-?") {
      o.help = true;
    } else if (arg == u"--version" || arg == u"-V") {
      o.version = true;
    } else if (arg == u"--json") {
      if (auto e = setOutput(OutputMode::kJson); !e.empty()) return e;
    } else if (arg == u"--url-only") {
      if (auto e = setOutput(OutputMode::kUrlOnly); !e.empty()) return e;
    } else if (arg == u"--gbk") {
      o.output.gbk = true;
    } else {
      return u"unknown option '" + arg + u"'";
    }
  }
  return {};
}

// The rooms of the positional arguments: after a service name its rooms, otherwise rooms
// that name their service. Answers an empty text when every room is good.
std::u16string ReadRooms(const Options& o, std::vector<RoomRef>& rooms) {
  // The command's name may follow the options too ("quelvo-cli --json resolve ...").
  const std::size_t start = !o.positional.empty() && o.positional[0] == u"resolve" ? 1 : 0;
  if (o.positional.size() == start) return u"missing the service (huya or douyu) and the room";
  std::optional<Service> named;
  if (std::optional<std::string> first = AsciiArgument(o.positional[start])) named = app::ServiceFromName(*first);
  std::vector<std::u16string> args(o.positional.begin() + start + (named ? 1 : 0), o.positional.end());
  if (args.empty()) return u"missing the room";
  for (const std::u16string& arg : WithStandardInputRooms(std::move(args))) {
    RoomForm form = ReadRoomForm(arg, named);
    if (!form.room) return form.problem;
    if (o.rate && form.room->service == Service::kHuya)
      return u"--rate is for Douyu rooms; a Huya page gives one address ('" + arg + u"')";
    rooms.push_back(std::move(*form.room));
  }
  if (rooms.empty()) return u"missing the room (standard input held none)";
  return {};
}

int Usage(ConsoleStream& err, std::u16string_view problem) {
  err.WriteWide(u"quelvo-cli: ");
  err.WriteWide(problem);
  err.WriteUtf8(kLineEnd + WithCrLf(kUsage));
  return 2;
}

}  // namespace

int RunResolveCommand(int argc, wchar_t** argv, int first) {
  ConsoleStream out(STD_OUTPUT_HANDLE);
  ConsoleStream err(STD_ERROR_HANDLE);
  Options o;
  if (std::u16string problem = ReadOptions(argc, argv, first, o); !problem.empty()) return Usage(err, problem);
  if (o.help) {
    out.WriteUtf8(WithCrLf(kUsage));
    return 0;
  }
  if (o.version) {
    out.WriteUtf8(WithCrLf("quelvo-cli " QV_VERSION_TEXT "\n"));
    return 0;
  }

  ResolverSettings settings = app::CurrentResolverSettings();
  if (o.huyaRoot && !ToGbk(*o.huyaRoot, settings.huyaRoot)) return Usage(err, u"the Huya root is not a GBK text");
  if (o.douyuRoot && !ToGbk(*o.douyuRoot, settings.douyuRoot))
    return Usage(err, u"the Douyu root is not a GBK text");
  settings.douyuRate = o.rate.value_or(0);
  std::vector<RoomRef> rooms;
  if (std::u16string problem = ReadRooms(o, rooms); !problem.empty()) return Usage(err, problem);

  o.output.headed = rooms.size() > 1;
  int status = 0;
  ResolveInOrder(
      rooms, o.jobs,
      [&settings](const RoomRef& room) {
        return room.service == Service::kHuya ? app::ResolveHuya(room.room, settings)
                                              : app::ResolveDouyu(room.room, settings);
      },
      [&](std::size_t index, const RoomResult& r) {
        if (!r.found) status = 1;
        WriteRoomResult(out, err, r, index, o.output);
      });
  return status;
}

}  // namespace quelvo::cli

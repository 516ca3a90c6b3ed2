// The resolve command: one room of one service, printed as text, JSON or the bare
// address.
//
//   quelvo-cli [options] huya|douyu ROOM
//
// Exit status: 0 a clean stream address was found, 1 the result is a failure text or
// carries no clean address, 2 usage error, 3 out of memory, 4 internal error. Nothing in
// an answer reaches the output unchecked: an address is handed on only when it is a clean
// http(s) URL, and the text output shows control characters as "?".
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "QuelvoVersion.h"
#include "app/Resolvers.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "text/Encoding.h"

namespace quelvo::cli {
namespace {

using app::ResolverSettings;

const char kUsage[] =
    "Usage: quelvo-cli [options] huya|douyu ROOM\n"
    "       quelvo-cli serve [--port N] [--bind ADDR] [--cache SECONDS]\n"
    "         (a loopback address for players, port 8780 by default; serve --help)\n"
    "Resolves a Huya or Douyu live room into its stream address.\n"
    "\n"
    "Options:\n"
    "  --json             print one JSON object (UTF-8): service, room, name, streamer,\n"
    "                     popularity (Douyu only), url, error and failure (kind, code\n"
    "                     and text); url null when no address was found, error and\n"
    "                     failure null when there is no failure\n"
    "  --url-only         print only the stream address\n"
    "  --gbk              write the text as GBK bytes instead of UTF-8 (pipes and files;\n"
    "                     JSON output stays UTF-8)\n"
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
    "Exit status: 0 a stream address was found, 1 failure or no clean address (only an\n"
    "absolute http or https URL without spaces, backslashes or control characters is\n"
    "printed), 2 usage error, 3 out of memory, 4 internal error.\n";

enum class Output { kText, kJson, kUrlOnly };

struct Options {
  Output output = Output::kText;
  bool outputGiven = false;
  bool gbk = false;
  bool help = false;
  bool version = false;
  std::optional<std::u16string> huyaRoot;
  std::optional<std::u16string> douyuRoot;
  std::vector<std::u16string> positional;
};

// Answers an empty text when the arguments are good, else what is wrong with them.
std::u16string ParseArguments(int argc, wchar_t** argv, int first, Options& o) {
  auto setOutput = [&](Output out) -> std::u16string {
    if (o.outputGiven && o.output != out) return u"--json and --url-only cannot be used together";
    o.output = out;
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
    if (args.HasInlineValue()) return u"unknown option '" + arg + u"'";
    if (arg == u"--help" || arg == u"-h" || arg == u"-?") {
      o.help = true;
    } else if (arg == u"--version" || arg == u"-V") {
      o.version = true;
    } else if (arg == u"--json") {
      if (auto e = setOutput(Output::kJson); !e.empty()) return e;
    } else if (arg == u"--url-only") {
      if (auto e = setOutput(Output::kUrlOnly); !e.empty()) return e;
    } else if (arg == u"--gbk") {
      o.gbk = true;
    } else {
      return u"unknown option '" + arg + u"'";
    }
  }
  if (o.help || o.version) return {};
  if (o.positional.empty()) return u"missing the service (huya or douyu) and the room";
  if (!EqualsAsciiNoCase(o.positional[0], "huya") && !EqualsAsciiNoCase(o.positional[0], "douyu"))
    return u"unknown service '" + o.positional[0] + u"' (huya or douyu)";
  if (o.positional.size() < 2) return u"missing the room";
  if (o.positional.size() > 2) return u"too many arguments: '" + o.positional[2] + u"'";
  return {};
}

int Usage(ConsoleStream& err, std::u16string_view problem) {
  err.WriteWide(u"quelvo-cli: ");
  err.WriteWide(problem);
  err.WriteWide(u"\n");
  err.WriteUtf8(kUsage);
  return 2;
}

}  // namespace

int RunResolveCommand(int argc, wchar_t** argv, int first) {
  ConsoleStream out(STD_OUTPUT_HANDLE);
  ConsoleStream err(STD_ERROR_HANDLE);
  Options o;
  if (std::u16string problem = ParseArguments(argc, argv, first, o); !problem.empty()) return Usage(err, problem);
  if (o.help) {
    out.WriteUtf8(kUsage);
    return 0;
  }
  if (o.version) {
    out.WriteUtf8("quelvo-cli " QV_VERSION_TEXT "\n");
    return 0;
  }

  ResolverSettings settings = app::CurrentResolverSettings();
  if (o.huyaRoot && !ToGbk(*o.huyaRoot, settings.huyaRoot)) return Usage(err, u"the Huya root is not a GBK text");
  if (o.douyuRoot && !ToGbk(*o.douyuRoot, settings.douyuRoot))
    return Usage(err, u"the Douyu root is not a GBK text");
  Text room;
  if (!ToGbk(o.positional[1], room)) return Usage(err, u"the room holds characters GBK cannot hold");

  const bool huya = EqualsAsciiNoCase(o.positional[0], "huya");
  RoomResult result = huya ? app::ResolveHuya(room, settings) : app::ResolveDouyu(room, settings);
  RefuseUncleanAddress(result);
  const int status = result.found ? 0 : 1;

  switch (o.output) {
    case Output::kJson:
      out.WriteUtf8(ResultJson(result) + "\n");
      break;
    case Output::kUrlOnly:
      if (result.found) {
        out.WriteText(StreamAddress(result) + "\n", o.gbk);
      } else {
        // Nothing on standard output, so "$(quelvo-cli --url-only ...)" stays empty; the
        // reason goes to standard error.
        err.WriteText(TerminalText(result) + "\r\n", o.gbk);
      }
      break;
    case Output::kText:
      out.WriteText(TerminalText(result) + "\r\n", o.gbk);
      break;
  }
  return status;
}

}  // namespace quelvo::cli

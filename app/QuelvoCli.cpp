// quelvo-cli: the resolvers on the command line, for scripts and for handing a stream
// address to a player.
//
//   quelvo-cli [options] huya|douyu ROOM
//
// Exit status: 0 a stream address was found, 1 the result is a failure text or carries
// no address, 2 usage error.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "QuelvoVersion.h"
#include "app/Resolvers.h"
#include "app/Serve.h"
#include "runtime/Fatal.h"
#include "text/Encoding.h"

namespace quelvo::app {
namespace {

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
    "  --help             show this help\n"
    "  --version          show the version\n"
    "  --                 end of options (for a room that begins with '-')\n"
    "\n"
    "Exit status: 0 a stream address was found, 1 failure or no address, 2 usage error.\n";

// One of the standard handles: Unicode through the console when it is one, otherwise the
// bytes of the text (UTF-8, or whatever the caller made them).
class Stream {
 public:
  // A character device need not be a console (NUL is one too), so GetConsoleMode has the last
  // word. A null or invalid handle leaves console_ false, which sends all output to WriteBytes,
  // where it is dropped.
  explicit Stream(DWORD which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_CHAR &&
               GetConsoleMode(handle_, &mode);
  }

  // WriteConsoleW may take fewer units than offered, so the view advances by the count written,
  // not by the chunk. 20000 units go out as 8192, 8192 and 3616 when each call takes its whole
  // chunk. A failed call or a count of zero ends the loop, which would otherwise spin forever, and
  // the rest of the text is dropped without a report.
  void WriteWide(std::u16string_view text) {
    if (console_) {
      while (!text.empty()) {
        DWORD chunk = static_cast<DWORD>(text.size() < 8192 ? text.size() : 8192);
        DWORD written = 0;
        if (!WriteConsoleW(handle_, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
      }
    } else {
      WriteBytes(WideToAnsi(text, kCodePageUtf8));
    }
  }

  void WriteBytes(std::string_view bytes) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
      // The 1 MiB cap keeps the size within a DWORD however long the text is: 2.5 MiB takes at
      // least three writes.
      DWORD chunk = static_cast<DWORD>(bytes.size() < (1u << 20) ? bytes.size() : (1u << 20));
      DWORD written = 0;
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) return;
      bytes.remove_prefix(written);
    }
  }

  // A GBK text, shown as Unicode on a console and written as UTF-8 elsewhere, or as its
  // own bytes when raw GBK was asked for.
  void WriteText(TextView gbk, bool rawGbk) {
    // Tested before the console check in WriteWide, so raw GBK bytes reach even a console
    // unconverted.
    if (rawGbk) {
      WriteBytes(gbk);
    } else {
      WriteWide(AnsiToWide(gbk));
    }
  }

  void WriteUtf8(std::string_view utf8) {
    // A console gets UTF-16, so the display does not depend on its output code page.
    if (console_) {
      WriteWide(AnsiToWide(utf8, kCodePageUtf8));
    } else {
      WriteBytes(utf8);
    }
  }

 private:
  HANDLE handle_;
  bool console_ = false;
};

enum class Output { kText, kJson, kUrlOnly };

// What the command line said, before any default is applied. An empty huyaRoot or douyuRoot means
// the option was absent, and the root from CurrentResolverSettings stays. outputGiven tells a
// chosen output from the initial kText.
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

// The cast relies on wchar_t being a 16-bit UTF-16 unit, as it is on Windows.
std::u16string U(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// Only a is folded, so b must be given in lower case: "HuYa" matches "huya", but nothing matches a
// b of "Huya". The length check comes first because the loop indexes b by a's length.
bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (x != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// Answers an empty text when the arguments are good, else what is wrong with them.
std::u16string ParseArguments(int argc, wchar_t** argv, Options& o) {
  bool optionsEnded = false;
  auto setOutput = [&](Output out) -> std::u16string {
    // Repeating the same output option is accepted; only two different ones conflict.
    if (o.outputGiven && o.output != out) return u"--json and --url-only cannot be used together";
    o.output = out;
    o.outputGiven = true;
    return {};
  };
  for (int i = 1; i < argc; ++i) {
    std::u16string arg = U(argv[i]);
    // A lone "-" and an empty argument count as positional, as does everything after "--", so a
    // room "-5" is given as "huya -- -5".
    if (optionsEnded || arg.empty() || arg[0] != u'-' || arg == u"-") {
      o.positional.push_back(arg);
      continue;
    }
    if (arg == u"--") {
      optionsEnded = true;
    } else if (arg == u"--help" || arg == u"-h" || arg == u"-?") {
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
      std::optional<std::u16string>* root = nullptr;
      std::u16string name = arg, value;
      bool inlineValue = false;
      if (size_t eq = arg.find(u'='); eq != std::u16string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
      if (name == u"--huya-root") root = &o.huyaRoot;
      if (name == u"--douyu-root") root = &o.douyuRoot;
      if (!root) return u"unknown option '" + arg + u"'";
      if (!inlineValue) {
        if (i + 1 >= argc) return u"option '" + name + u"' needs a URL";
        // Advancing i consumes the value, so the loop does not read it again as an option or a
        // room. It is taken whatever it begins with.
        value = U(argv[++i]);
      }
      // Covers both forms, "--huya-root=" and a separate empty argument. When a root is given
      // twice, the later value replaces the earlier one.
      if (value.empty()) return u"option '" + name + u"' needs a URL";
      *root = value;
    }
  }
  // Help and version need no service or room, so they skip the positional checks. A bad option met
  // in the loop has already returned its error, even beside --help.
  if (o.help || o.version) return {};
  if (o.positional.empty()) return u"missing the service (huya or douyu) and the room";
  // The service is checked before the count, so "foo" alone reports an unknown service, not a
  // missing room.
  if (!EqualsAsciiNoCase(o.positional[0], "huya") && !EqualsAsciiNoCase(o.positional[0], "douyu"))
    return u"unknown service '" + o.positional[0] + u"' (huya or douyu)";
  if (o.positional.size() < 2) return u"missing the room";
  if (o.positional.size() > 2) return u"too many arguments: '" + o.positional[2] + u"'";
  return {};
}

// The tool's texts are GBK; an argument GBK cannot hold would silently turn into a
// different identifier or address, so it is refused.
bool ToGbk(const std::u16string& wide, Text& out) {
  // The round trip finds the loss: a character replaced during conversion comes back different,
  // and the comparison fails. out is overwritten even then, so callers must not use it after
  // false.
  out = WideToAnsi(wide);
  return AnsiToWide(out) == wide;
}

// Returns the usage exit status, so a caller can report and leave in one statement.
int Usage(Stream& err, std::u16string_view problem) {
  err.WriteWide(u"quelvo-cli: ");
  err.WriteWide(problem);
  err.WriteWide(u"\n");
  err.WriteUtf8(kUsage);
  return 2;
}

// Success of ParseArguments without help or version guarantees exactly two positional arguments,
// which the indexing below relies on. All usage errors are reported before the resolver is called.
int Run(int argc, wchar_t** argv) {
  Stream out(STD_OUTPUT_HANDLE);
  Stream err(STD_ERROR_HANDLE);
  Options o;
  if (std::u16string problem = ParseArguments(argc, argv, o); !problem.empty()) return Usage(err, problem);
  if (o.help) {
    out.WriteUtf8(kUsage);
    return 0;
  }
  if (o.version) {
    out.WriteUtf8("quelvo-cli " QV_VERSION_TEXT "\n");
    return 0;
  }

  // Starts from the defaults and environment; the command line is applied afterwards and so wins
  // over both.
  ResolverSettings settings = CurrentResolverSettings();
  if (o.huyaRoot && !ToGbk(*o.huyaRoot, settings.huyaRoot)) return Usage(err, u"the Huya root is not a GBK text");
  if (o.douyuRoot && !ToGbk(*o.douyuRoot, settings.douyuRoot))
    return Usage(err, u"the Douyu root is not a GBK text");
  Text room;
  if (!ToGbk(o.positional[1], room)) return Usage(err, u"the room holds characters GBK cannot hold");

  // Anything but huya is douyu here, because ParseArguments let only these two through.
  const bool huya = EqualsAsciiNoCase(o.positional[0], "huya");
  RoomResult result = huya ? ResolveHuya(room, settings) : ResolveDouyu(room, settings);
  // Taken from found alone, so the exit status is the same in every output mode.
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
        err.WriteText(ResultText(result) + "\r\n", o.gbk);
      }
      break;
    case Output::kText:
      out.WriteText(ResultText(result) + "\r\n", o.gbk);
      break;
  }
  return status;
}

}  // namespace
}  // namespace quelvo::app

// The out-of-memory handler is installed before either mode starts its work. "serve" is recognised
// only as the first argument and in exactly this spelling; "--json serve" goes to Run, which
// rejects it as an unknown service.
int wmain(int argc, wchar_t** argv) {
  quelvo::runtime::InstallOutOfMemoryHandler();
  if (argc >= 2 && std::wstring_view(argv[1]) == L"serve") return quelvo::app::RunServe(argc, argv);
  return quelvo::app::Run(argc, argv);
}

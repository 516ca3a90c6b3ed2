// quelvo-cli serve: the serve handler behind the HTTP server, until Ctrl+C.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ServeHandler.h"
#include "cli/StopSignal.h"

namespace quelvo::cli {
namespace {

using app::ServeHandler;
using app::ServeSettings;

// Goes to standard output for --help and to standard error after a usage problem. The defaults are
// written out as text (8780, 60, 5), so a changed default has to be changed here as well.
const char kServeUsage[] =
    "Usage: quelvo-cli serve [--port N] [--bind ADDR] [--cache SECONDS] [--retry-after SECONDS]\n"
    "Answers players on a loopback address: GET /huya/ROOM or /douyu/ROOM redirects to the\n"
    "room's stream address, resolved when the player connects (or reconnects);\n"
    "/douyu/ROOM?rate=N asks for Douyu's rate N (0 the original, the default).\n"
    "\n"
    "Options:\n"
    "  --port N           port to listen on (default 8780; 0 picks a free one)\n"
    "  --bind ADDR        IPv4 address to listen on (default 127.0.0.1; any other address\n"
    "                     lets other computers use the server, with a warning)\n"
    "  --cache SECONDS    reuse a resolved address this long (default 60; 0 turns it off);\n"
    "                     a player back within 10 s of a reused address gets a fresh one\n"
    "  --retry-after SECONDS\n"
    "                     answer a failed resolve from memory this long (default 5;\n"
    "                     0 asks the service on every request)\n"
    "  --huya-root URL    Huya mobile site root (environment QUELVO_HUYA_ROOT)\n"
    "  --douyu-root URL   Douyu mobile API root (environment QUELVO_DOUYU_ROOT)\n"
    "  --help             show this help\n"
    "\n"
    "Play a room:   mpv http://127.0.0.1:8780/douyu/288016\n"
    "               vlc http://127.0.0.1:8780/huya/lpl.m3u\n"
    "Ctrl+C stops the server. A line per request goes to standard error.\n"
    "Exit status: 0 stopped by Ctrl+C, 1 could not listen, 2 usage error.\n";

// The server's texts are ASCII, which a console and a pipe take alike.
void Write(DWORD which, std::string_view ascii) { ConsoleStream(which).WriteBytes(ascii); }

// serve's lines to standard error, written by a thread of their own: a standard error
// that nobody reads (a full pipe) holds up that thread only, never a connection. A line
// that finds kMaxQueuedLines waiting is dropped, and the count of dropped lines is
// written before the next line that gets through.
class ErrorLog {
 public:
  static constexpr std::size_t kMaxQueuedLines = 1000;

  // The thread is detached and holds its own shared_ptr to the state. A write that hangs can
  // therefore outlive this object without touching freed memory, and nothing has to join it.
  ErrorLog() : state_(std::make_shared<State>()) {
    std::thread([state = state_] { Drain(*state); }).detach();
  }
  // The thread ends once it has written what is queued, or with the process.
  ~ErrorLog() {
    // Set under the mutex, so Drain cannot check its condition, miss the change and then sleep
    // through the wake. Nothing waits here for the lines still queued; Flush does that.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->ending = true;
    state_->wake.notify_one();
  }
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Waits until what is queued has been written, for at most kFlushMs: a standard error
  // that takes nothing must not keep serve from ending.
  void Flush() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // An empty queue is not enough: Drain takes lines off before it writes them, so writing must
    // be false too. The result is ignored, because serve ends either way.
    state_->idle.wait_for(lock, std::chrono::milliseconds(kFlushMs),
                          [&] { return state_->lines.empty() && !state_->writing; });
  }

  // Never waits for standard error.
  void Line(std::string line) {
    line += '\n';
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The line that would be number 1001 in the queue is only counted. The batch Drain is writing
    // has already left the queue and does not count towards the limit.
    if (state_->lines.size() >= kMaxQueuedLines) {
      ++state_->dropped;
      return;
    }
    state_->lines.push_back(std::move(line));
    state_->wake.notify_one();
  }

 private:
  static constexpr int kFlushMs = 2000;
  // Shared by the callers of Line and Flush and the writer thread; every field is read and changed
  // under mutex. wake tells the writer of new lines or the end, idle tells Flush that a batch is
  // out.
  struct State {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::string> lines;
    unsigned long long dropped = 0;
    bool writing = false, ending = false;
  };

  // The writer thread's whole life: sleep until there is work, gather a batch under the lock,
  // write it with the lock released, report, repeat.
  static void Drain(State& state) {
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
      state.wake.wait(lock, [&] { return !state.lines.empty() || state.ending; });
      // Woken with nothing queued means ending is set. Lines are looked at before ending, so what
      // was queued when the log was destroyed is still written first.
      if (state.lines.empty()) return;
      std::string text;
      // Read and reset under one lock, so a line dropped during the write below is counted for the
      // next batch and none is counted twice.
      if (state.dropped > 0) {
        text = "quelvo-cli serve: " + std::to_string(state.dropped) +
               " log lines dropped (standard error took nothing for a while)\n";
        state.dropped = 0;
      }
      // The size is tested before a line is added, so a batch may pass 64 KiB by its last line.
      // One write for many lines lets the queue empty faster after a stall.
      while (!state.lines.empty() && text.size() < 64 * 1024) {
        text += state.lines.front();
        state.lines.pop_front();
      }
      // Set before the lock is released; otherwise Flush could see an empty queue and return while
      // this batch is still unwritten.
      state.writing = true;
      // The write may block for as long as nobody reads standard error. Holding the mutex through
      // it would block every caller of Line as well.
      lock.unlock();
      Write(STD_ERROR_HANDLE, text);
      lock.lock();
      state.writing = false;
      state.idle.notify_all();
    }
  }

  std::shared_ptr<State> state_;
};

// Why the server could not listen, in words; a port taken by another program is the
// common case, and --port is the way out.
std::string WhyNotListening(const HttpServerStart& start, const HttpServerOptions& server) {
  const std::string where = server.address + ":" + std::to_string(server.port);
  if (start.error == WSAEADDRINUSE)
    return "port " + std::to_string(server.port) + " on " + server.address +
           " is already in use by another program (or another quelvo-cli serve); pick another with --port N";
  if (start.error == WSAEACCES)
    return "port " + std::to_string(server.port) + " on " + server.address +
           " is not open to this program (Windows keeps it for another); pick another with --port N";
  if (start.error == WSAEADDRNOTAVAIL)
    return "cannot listen on " + where + ": " + server.address + " is not an address of this computer (--bind)";
  return "cannot listen on " + where + ": " + start.Describe();
}

// Returns the exit status, so a caller can report and leave in one statement.
int UsageError(const std::string& problem) {
  Write(STD_ERROR_HANDLE, "quelvo-cli serve: " + problem + "\n" + kServeUsage);
  return 2;
}

}  // namespace

// Returns the process's exit status: 0 after help or a stop, 1 when listening failed, 2 for a
// usage error. All arguments are read before anything starts, and an option given twice keeps its
// last value.
int RunServeCommand(int argc, wchar_t** argv, int first) {
  HttpServerOptions server;
  server.port = app::kDefaultServePort;
  ServeSettings settings;
  settings.resolvers = app::CurrentResolverSettings();
  ArgumentReader args(argc, argv, first);
  while (args.Next()) {
    std::optional<std::string> arg = AsciiArgument(args.Whole());
    if (!arg) return UsageError("arguments are ASCII");
    const std::string name = AsciiArgument(args.Name()).value_or("");
    if (args.IsOption() && (name == "--help" || name == "-h" || name == "-?")) {
      Write(STD_OUTPUT_HANDLE, kServeUsage);
      return 0;
    }
    // The name is checked before a value is asked for, so a mistyped option is reported as unknown
    // and not as lacking a value.
    if (!args.IsOption() || (name != "--port" && name != "--bind" && name != "--cache" && name != "--retry-after" &&
                             name != "--huya-root" && name != "--douyu-root"))
      return UsageError("unknown argument '" + *arg + "'");
    std::optional<std::u16string> wideValue = args.Value();
    if (!wideValue) return UsageError("option '" + name + "' needs a value");
    std::optional<std::string> value = AsciiArgument(*wideValue);
    if (!value) return UsageError("arguments are ASCII");
    if (name == "--port") {
      // The range makes the cast to 16 bits below lossless. 0 is valid and leaves the choice of
      // port to the system.
      std::optional<long> port = WholeNumber(*wideValue, 0, 65535);
      if (!port) return UsageError("--port takes a number from 0 to 65535");
      server.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--cache") {
      std::optional<long> seconds = WholeNumber(*wideValue, 0, 86400);
      if (!seconds) return UsageError("--cache takes seconds from 0 to 86400");
      settings.cacheSeconds = static_cast<int>(*seconds);
    } else if (name == "--retry-after") {
      std::optional<long> seconds = WholeNumber(*wideValue, 0, 3600);
      if (!seconds) return UsageError("--retry-after takes seconds from 0 to 3600");
      settings.retryAfterSeconds = static_cast<int>(*seconds);
    } else if (name == "--bind") {
      in_addr parsed{};
      // InetPtonA returns 1 only for a full dotted address, so "localhost" and "127.1" are
      // refused. The parsed form is dropped; the text is what the server gets.
      if (InetPtonA(AF_INET, value->c_str(), &parsed) != 1) return UsageError("--bind takes an IPv4 address");
      server.address = *value;
    } else if (value->empty()) {
      return UsageError("option '" + name + "' needs a URL");
    } else {
      (name == "--huya-root" ? settings.resolvers.huyaRoot : settings.resolvers.douyuRoot) = *value;
    }
  }
  if (server.address.rfind("127.", 0) != 0) {
    Write(STD_ERROR_HANDLE, "quelvo-cli serve: warning: listening on " + server.address +
                                ", not on the loopback address: other computers can reach this server and make "
                                "this computer query the services.\n");
  }

  // log, handler and http are declared in this order because each uses the one before. They are
  // destroyed in reverse, so the log is still there while the server and handler go away.
  ErrorLog log;
  // The view is copied into a string because the queue keeps the line after this call has
  // returned.
  settings.log = [&log](std::string_view line) { log.Line(std::string(line)); };
  ServeHandler handler(settings);
  HttpServer http(handler);
  InstallStopSignal();
  HttpServerStart start = http.Start(server);
  if (!start.ok) {
    // Written directly and not through log: the process is about to end, and the log's detached
    // thread might not get to the line in time.
    Write(STD_ERROR_HANDLE, "quelvo-cli serve: " + WhyNotListening(start, server) + "\n");
    return 1;
  }
  // Asked of the running server, because with --port 0 the number in the options is not the one in
  // use.
  const std::string port = std::to_string(http.Port());
  // Holds at least one host whatever the address, which the call to front() below relies on.
  std::vector<std::string> hosts = app::HostsOfListenAddress(server.address);
  std::string roots;
  for (const std::string& host : hosts) roots += (roots.empty() ? "http://" : ", http://") + host + ":" + port + "/";
  const std::string root = "http://" + hosts.front() + ":" + port + "/";
  log.Line("quelvo-cli serve: listening on " + roots + " (cache " + std::to_string(settings.cacheSeconds) +
           " s). Play " + root + "douyu/ROOM or " + root + "huya/ROOM. Ctrl+C stops.");

  // This thread only waits from here on; requests are answered on other threads.
  WaitForSingleObject(StopEvent(), INFINITE);
  log.Line("quelvo-cli serve: stopping");
  http.Stop();
  log.Line("quelvo-cli serve: stopped");
  // The writer thread ends with the process, so without this wait the last lines could be lost. It
  // comes after the final Line call and before MarkStopped, which reports the stop as complete.
  log.Flush();
  MarkStopped();
  return 0;
}

}  // namespace quelvo::cli

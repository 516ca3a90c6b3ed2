/*
 * Implements the serve command: it turns a request for a room into a redirect to a stream address
 * resolved on demand. RunServe reads the arguments, starts the HTTP server with a ServeHandler and
 * sleeps until a console event asks it to stop. Answer checks the method, path and room, then
 * passes room requests to Resolve, which shares results between requests through cache_ and calls
 * ResolveNow when there is nothing to reuse. The cache and its flights change only under mutex_,
 * while the resolve itself runs with the mutex released. Log lines pass through LogLine to
 * standard error.
 */
#include "app/Serve.h"

#include <windows.h>
#include <ws2tcpip.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/StreamAddress.h"
#include "text/Encoding.h"

namespace quelvo::app {

// The outcome may be read only once done is true, and both are guarded by the handler's mutex_.
// Waiting requests hold it by shared_ptr, so it outlives its cache entry when a failure is dropped
// from the map.
struct ServeHandler::Flight {
  bool done = false;
  Outcome outcome;
};

namespace {

// Distinct rooms kept at once; past it expired addresses go first, then the oldest.
constexpr std::size_t kMaxCacheEntries = 1024;
// Log lines show at most this much of a request target.
constexpr std::size_t kLoggedTargetLength = 96;

// The names double as the first path segment of playlist URLs, so they must match the "/huya/" and
// "/douyu/" prefixes that Answer looks for; otherwise a playlist would lead to a 404.
const char* ServiceName(Service s) { return s == Service::kHuya ? "huya" : "douyu"; }

std::string Utf8(TextView gbk) { return WideToAnsi(AnsiToWide(gbk), kCodePageUtf8); }

HttpAnswer TextAnswer(int status, std::string body, const char* contentType = "text/plain; charset=utf-8") {
  HttpAnswer a;
  a.status = status;
  a.fields.emplace_back("Content-Type", contentType);
  // Stops a player or proxy from keeping a redirect whose address goes stale; reuse is decided by
  // cache_ alone.
  a.fields.emplace_back("Cache-Control", "no-store");
  a.body = std::move(body);
  return a;
}

std::string UsagePage(std::string_view host) {
  std::string h(host);
  return "quelvo-cli serve: a loopback address that always plays.\n"
         "\n"
         "  http://" + h + "/huya/ROOM        redirects to the Huya room's stream, resolved now\n"
         "  http://" + h + "/douyu/ROOM       redirects to the Douyu room's stream, resolved now\n"
         "  http://" + h + "/huya/ROOM.m3u    a playlist naming that address (also /douyu/ROOM.m3u)\n"
         "\n"
         "Open one in a player, for example:  mpv http://" + h + "/douyu/288016\n"
         "Each time the player connects or reconnects it is sent a fresh address.\n";
}

std::uint64_t SteadyMs() { return GetTickCount64(); }

RoomResult RealResolve(Service service, TextView room, const ResolverSettings& settings) {
  return service == Service::kHuya ? ResolveHuya(room, settings) : ResolveDouyu(room, settings);
}

}  // namespace

// Compares explicit ranges instead of using isalnum, so the locale has no say and bytes from 0x80
// up are refused. The dot is refused too, which is why Answer strips ".m3u" first.
bool IsPlainRoomIdentifier(std::string_view room) {
  if (room.empty() || room.size() > kMaxRoomLength) return false;
  for (char c : room) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

int StatusForFailure(FailureKind kind) {
  switch (kind) {
    case FailureKind::kUnknownRoom:
    case FailureKind::kBanned:
    case FailureKind::kOffline:
      return 404;
    case FailureKind::kUnreachable:
    case FailureKind::kNoAddress:
    case FailureKind::kNone:  // no address and no reason: still nothing to play
      return 502;
  }
  // Reached only by a value outside the listed kinds.
  return 502;
}

std::string LocationValue(TextView cleanGbkAddress) {
  // ASCII is copied; each run of two-byte GBK characters is encoded as the resolvers
  // encode a room (UTF-8, every byte %XX), stepping over a pair as one character.
  std::string out;
  const TextView a = cleanGbkAddress;
  for (std::size_t i = 0; i < a.size();) {
    std::size_t j = i;
    // Finds the end of a non-ASCII run. For the bytes 61 81 5C 62, the 61 is copied, then j goes
    // from 1 to 3 over the pair 81 5C, so the 5C is encoded with its lead byte and not copied as a
    // backslash. 0x80 and 0xFF start no pair, and a lead byte at the very end counts as one, so j
    // cannot pass the end.
    while (j < a.size() && static_cast<unsigned char>(a[j]) >= 0x80) {
      const bool lead = static_cast<unsigned char>(a[j]) != 0x80 && static_cast<unsigned char>(a[j]) != 0xFF;
      j += lead && j + 1 < a.size() ? 2 : 1;
    }
    if (j == i) {
      out += a[i++];
    } else {
      out += PercentEncodeRoom(a.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

// Fills in the resolver and the clock so the other methods can call them without a test. The log
// may stay empty; Log checks for that itself.
ServeHandler::ServeHandler(ServeSettings settings) : settings_(std::move(settings)) {
  if (!settings_.resolve) settings_.resolve = &RealResolve;
  if (!settings_.clockMs) settings_.clockMs = &SteadyMs;
}

// Builds the whole line before a single call to the sink. After the time stamp a cached redirect
// reads "douyu/288016 302 cached 0 ms"; an empty note leaves no double space.
void ServeHandler::Log(std::string_view what, int status, std::string_view note, std::uint64_t ms) {
  if (!settings_.log) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  std::string line = stamp;
  line += what;
  line += ' ';
  line += std::to_string(status);
  if (!note.empty()) {
    line += ' ';
    line += note;
  }
  line += ' ';
  line += std::to_string(ms);
  line += " ms";
  settings_.log(line);
}

// Status 0 stands for a connection closed without an answer, so the reason gets a "closed: "
// prefix. The dash takes the place of a request target, and no time is measured.
void ServeHandler::Refused(int status, std::string_view why, std::string_view peerAddress) {
  Log(std::string(peerAddress) + " -", status, status == 0 ? "closed: " + std::string(why) : std::string(why), 0);
}

HttpAnswer ServeHandler::Answer(const HttpServerRequest& request) {
  const std::uint64_t start = settings_.clockMs();
  const RequestHead& head = request.head;
  std::string target(head.target.substr(0, kLoggedTargetLength));
  // Each return below goes through this, which gives one log line per request, timed from the
  // start of Answer and so including any resolve or wait.
  auto done = [&](HttpAnswer a, std::string_view what, std::string_view note) {
    Log(what, a.status, note, settings_.clockMs() - start);
    return a;
  };

  if (head.method != "GET" && head.method != "HEAD") {
    HttpAnswer a = TextAnswer(405, "Only GET and HEAD are answered here.\n");
    a.fields.emplace_back("Allow", "GET, HEAD");
    return done(std::move(a), std::string(head.method) + " " + target, "");
  }
  const std::string_view path = head.path;
  if (path == "/") return done(TextAnswer(200, UsagePage(request.localAddress)), std::string(head.method) + " /", "");

  Service service;
  std::string_view room;
  // The prefix includes the closing slash: "/huya" falls through to 404, while "/huya/" gives an
  // empty room and ends as 400.
  if (path.substr(0, 6) == "/huya/") {
    service = Service::kHuya;
    room = path.substr(6);
  } else if (path.substr(0, 7) == "/douyu/") {
    service = Service::kDouyu;
    room = path.substr(7);
  } else {
    return done(TextAnswer(404, "No such page. GET / tells what there is.\n"), "GET " + target, "");
  }
  // A bare ".m3u" is not longer than the suffix, so it stays as the room and is refused for its
  // dot. "lpl.m3u" becomes the playlist of room "lpl".
  const bool playlist = room.size() > 4 && room.substr(room.size() - 4) == ".m3u";
  if (playlist) room.remove_suffix(4);
  if (!IsPlainRoomIdentifier(room)) {
    return done(TextAnswer(400, "A room is letters, digits, '_' and '-' (at most " + std::to_string(kMaxRoomLength) +
                                    "), as in /douyu/288016.\n"),
                "GET " + target, "not-a-plain-room");
  }
  const std::string name = std::string(ServiceName(service)) + "/" + std::string(room);

  if (playlist) {
    // It names this server as the client reached it (never the client's Host field),
    // so the player comes back here and gets a fresh address on every open.
    std::string url = "http://" + std::string(request.localAddress) + "/" + name;
    return done(TextAnswer(200, "#EXTM3U\r\n#EXTINF:-1," + name + "\r\n" + url + "\r\n", "audio/x-mpegurl"),
                name + ".m3u", "");
  }

  std::string how;
  Outcome o = Resolve(service, std::string(room), how);
  if (o.status == 302) {
    HttpAnswer a = TextAnswer(302, o.location + "\n");
    a.fields.emplace_back("Location", o.location);
    return done(std::move(a), name, how);
  }
  // A plain resolve is the ordinary case for a failure and goes unmentioned; a request that waited
  // for another's logs, for example, "unclean-address joined".
  return done(TextAnswer(o.status, o.text + "\n"), name, o.note + (how == "resolved" ? "" : " " + how));
}

// Called without mutex_ held, as the resolve may take long. It touches no shared state besides
// reading settings_, and leaves caching to Resolve.
ServeHandler::Outcome ServeHandler::ResolveNow(Service service, const std::string& room) {
  RoomResult r = settings_.resolve(service, room, settings_.resolvers);
  Outcome o;
  if (r.found) {
    Text address = StreamAddress(r);
    if (!IsCleanStreamAddress(address)) {
      // Anything else in a Location field could split the answer or point the player at
      // something that is not a stream.
      o.status = 502;
      o.text = "The service gave a stream address that is not a clean http(s) URL.";
      o.note = "unclean-address";
      return o;
    }
    o.status = 302;
    // LocationValue copies ASCII bytes unchanged, so the check above must come first to keep
    // control characters and spaces out of the header.
    o.location = LocationValue(address);
    return o;
  }
  o.status = StatusForFailure(r.failure.kind);
  // The resolver's own error text wins; the general description of the failure stands in when that
  // is empty.
  o.text = Utf8(r.error.empty() ? Describe(r.failure) : r.error);
  o.note = FailureKindName(r.failure.kind);
  return o;
}

// Every request for a room goes through here: a fresh cached address is reused, a
// resolve in progress is waited for, and otherwise this request resolves for everyone
// that asks meanwhile. Only redirects are kept, for cacheSeconds.
ServeHandler::Outcome ServeHandler::Resolve(Service service, const std::string& room, std::string& how) {
  const std::string key = std::string(ServiceName(service)) + "/" + room;
  std::unique_lock<std::mutex> lock(mutex_);
  if (auto it = cache_.find(key); it != cache_.end()) {
    // Takes its own reference, because the wait below releases the mutex and the entry may be
    // erased before this thread runs again.
    std::shared_ptr<Flight> flight = it->second.flight;
    // This test must precede the one on expires: a flight in progress has expires 0 and would
    // otherwise look stale and be resolved twice.
    if (!flight->done) {
      how = "joined";
      ++joined_;
      // All rooms share one condition variable, so the predicate sends a waiter back to sleep when
      // another room's flight lands. The waiter then takes the outcome whatever it is, failures
      // included, even with caching off.
      landed_.wait(lock, [&] { return flight->done; });
      return flight->outcome;
    }
    if (settings_.clockMs() < it->second.expires) {
      how = "cached";
      return flight->outcome;
    }
    cache_.erase(it);
  }
  auto flight = std::make_shared<Flight>();
  // The entry goes in before the mutex is released, so later requests for this room find the
  // flight and join it. Evict cannot drop it, since it is not done.
  cache_[key] = Entry{flight, 0};
  Evict(settings_.clockMs());
  lock.unlock();
  ++resolves_;

  Outcome o = ResolveNow(service, room);

  lock.lock();
  flight->outcome = o;
  flight->done = true;
  // Looks the entry up afresh, as the map may have changed while unlocked, and touches it only if
  // it still holds this request's flight.
  if (auto it = cache_.find(key); it != cache_.end() && it->second.flight == flight) {
    if (o.status == 302 && settings_.cacheSeconds > 0) {
      // The time runs from the landing, not from the request. With 60 seconds, a resolve that
      // lands at 10000 ms is reused up to 69999 and resolved anew at 70000.
      it->second.expires = settings_.clockMs() + static_cast<std::uint64_t>(settings_.cacheSeconds) * 1000;
    } else {
      cache_.erase(it);
    }
  }
  landed_.notify_all();
  how = "resolved";
  return o;
}

// Keeps the cache bounded however many distinct rooms are asked for. Resolves in
// progress stay (their number is bounded by the open connections).
void ServeHandler::Evict(std::uint64_t now) {
  if (cache_.size() <= kMaxCacheEntries) return;
  for (auto it = cache_.begin(); it != cache_.end();) {
    // Checks done first because a flight in progress carries expires 0 and would pass as expired.
    if (it->second.flight->done && it->second.expires <= now) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  while (cache_.size() > kMaxCacheEntries) {
    auto oldest = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
      if (it->second.flight->done && (oldest == cache_.end() || it->second.expires < oldest->second.expires)) oldest = it;
    // Everything left is in progress, so the cache stays above its limit for now instead of losing
    // a flight that others could join.
    if (oldest == cache_.end()) break;
    cache_.erase(oldest);
  }
}

// ---- The command ----

namespace {

const char kServeUsage[] =
    "Usage: quelvo-cli serve [--port N] [--bind ADDR] [--cache SECONDS]\n"
    "Answers players on a loopback address: GET /huya/ROOM or /douyu/ROOM redirects to the\n"
    "room's stream address, resolved when the player connects (or reconnects).\n"
    "\n"
    "Options:\n"
    "  --port N           port to listen on (default 8780; 0 picks a free one)\n"
    "  --bind ADDR        IPv4 address to listen on (default 127.0.0.1; any other address\n"
    "                     lets other computers use the server, with a warning)\n"
    "  --cache SECONDS    reuse a resolved address this long (default 60; 0 turns it off)\n"
    "  --huya-root URL    Huya mobile site root (environment QUELVO_HUYA_ROOT)\n"
    "  --douyu-root URL   Douyu mobile API root (environment QUELVO_DOUYU_ROOT)\n"
    "  --help             show this help\n"
    "\n"
    "Play a room:   mpv http://127.0.0.1:8780/douyu/288016\n"
    "               vlc http://127.0.0.1:8780/huya/lpl.m3u\n"
    "Ctrl+C stops the server. A line per request goes to standard error.\n"
    "Exit status: 0 stopped by Ctrl+C, 1 could not listen, 2 usage error.\n";

// The server's texts are ASCII, which a console and a pipe take alike.
void Write(DWORD which, std::string_view ascii) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, ascii.data(), static_cast<DWORD>(ascii.size()), &written, nullptr);
}

std::mutex g_logMutex;
// Joins the newline to the text so each line goes out in one write, under a lock that keeps lines
// from different threads apart.
void LogLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard<std::mutex> lock(g_logMutex);
  Write(STD_ERROR_HANDLE, text);
}

int UsageError(const std::string& problem) {
  Write(STD_ERROR_HANDLE, "quelvo-cli serve: " + problem + "\n" + kServeUsage);
  return 2;
}

// An argument as ASCII, or nothing when it holds anything else.
std::optional<std::string> Ascii(const wchar_t* arg) {
  std::string out;
  for (const wchar_t* p = arg; *p; ++p) {
    if (*p < 0x20 || *p > 0x7E) return std::nullopt;
    out += static_cast<char>(*p);
  }
  return out;
}

std::optional<long> Number(const std::string& s, long max) {
  // Nine digits at most, so stol cannot overflow a 32-bit long: 999999999 is below 2147483647.
  // Signs and spaces are refused, which also rules out negative values.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  long v = std::stol(s);
  if (v > max) return std::nullopt;
  return v;
}

HANDLE g_stopRequested = nullptr;
HANDLE g_stopped = nullptr;
std::atomic<int> g_presses{0};

// Windows calls this on a thread of its own, so it only signals RunServe and leaves the stopping
// to the main thread.
BOOL WINAPI OnConsoleControl(DWORD type) {
  const bool keystroke = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  // A second Ctrl+C while a resolve still holds the stop ends the process at once.
  if (keystroke && g_presses++ > 0) return FALSE;
  SetEvent(g_stopRequested);
  // The console is closing or the session ending: the process ends when this returns.
  if (!keystroke) WaitForSingleObject(g_stopped, 4000);
  return TRUE;
}

}  // namespace

int RunServe(int argc, wchar_t** argv) {
  HttpServerOptions server;
  server.port = kDefaultServePort;
  ServeSettings settings;
  settings.resolvers = CurrentResolverSettings();
  for (int i = 2; i < argc; ++i) {
    std::optional<std::string> arg = Ascii(argv[i]);
    if (!arg) return UsageError("arguments are ASCII");
    if (*arg == "--help" || *arg == "-h" || *arg == "-?") {
      Write(STD_OUTPUT_HANDLE, kServeUsage);
      return 0;
    }
    std::string name = *arg, value;
    bool inlineValue = false;
    // Splits at the first "=", so a URL value may hold more of them. "--port=0" gives the name
    // "--port" and the value "0"; "--port=" keeps its empty value and fails the number check
    // instead of taking the next argument.
    if (size_t eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    if (name != "--port" && name != "--bind" && name != "--cache" && name != "--huya-root" && name != "--douyu-root")
      return UsageError("unknown argument '" + *arg + "'");
    if (!inlineValue) {
      if (i + 1 >= argc) return UsageError("option '" + name + "' needs a value");
      std::optional<std::string> next = Ascii(argv[++i]);
      if (!next) return UsageError("arguments are ASCII");
      value = *next;
    }
    if (name == "--port") {
      std::optional<long> port = Number(value, 65535);
      if (!port) return UsageError("--port takes a number from 0 to 65535");
      server.port = static_cast<std::uint16_t>(*port);
    } else if (name == "--cache") {
      std::optional<long> seconds = Number(value, 86400);
      if (!seconds) return UsageError("--cache takes seconds from 0 to 86400");
      settings.cacheSeconds = static_cast<int>(*seconds);
    } else if (name == "--bind") {
      in_addr parsed{};
      // Parsed only to validate it; the server is given the text as typed.
      if (InetPtonA(AF_INET, value.c_str(), &parsed) != 1) return UsageError("--bind takes an IPv4 address");
      server.address = value;
    } else if (value.empty()) {
      return UsageError("option '" + name + "' needs a URL");
    } else {
      (name == "--huya-root" ? settings.resolvers.huyaRoot : settings.resolvers.douyuRoot) = value;
    }
  }
  if (server.address.rfind("127.", 0) != 0) {
    Write(STD_ERROR_HANDLE, "quelvo-cli serve: warning: listening on " + server.address +
                                ", not on the loopback address: other computers can reach this server and make "
                                "this computer query the services.\n");
  }

  settings.log = &LogLine;
  ServeHandler handler(settings);
  // Declared after the handler, so it is destroyed before the handler it was given.
  HttpServer http(handler);
  // Both events exist before the control handler that uses them is installed. They are
  // manual-reset, so a Ctrl+C that arrives during the start is still seen by the wait below.
  g_stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  HttpServerStart start = http.Start(server);
  if (!start.ok) {
    Write(STD_ERROR_HANDLE, "quelvo-cli serve: cannot listen on " + server.address + ":" + std::to_string(server.port) +
                                ": " + start.Describe() + "\n");
    return 1;
  }
  // Asks the server for its port, because with --port 0 the number is known only after the start.
  const std::string root = "http://" + server.address + ":" + std::to_string(http.Port()) + "/";
  Write(STD_ERROR_HANDLE, "quelvo-cli serve: listening on " + root + " (cache " + std::to_string(settings.cacheSeconds) +
                              " s). Play " + root + "douyu/ROOM or " + root + "huya/ROOM. Ctrl+C stops.\n");

  WaitForSingleObject(g_stopRequested, INFINITE);
  Write(STD_ERROR_HANDLE, "quelvo-cli serve: stopping\n");
  http.Stop();
  Write(STD_ERROR_HANDLE, "quelvo-cli serve: stopped\n");
  // Releases a control handler waiting on a console close, which lets the process end; it
  // therefore comes after Stop and the last message.
  SetEvent(g_stopped);
  return 0;
}

}  // namespace quelvo::app

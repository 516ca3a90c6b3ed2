/*
 * Turns a request for a room into a redirect to its stream address, a small playlist, or a text
 * that says why there is none. Answer and AnswerAtOnce both run Respond, which routes the path and
 * checks the room, then asks Resolve for an outcome. Resolve shares outcomes between connections
 * through cache_ under mutex_, and calls ResolveNow with the mutex released, so a slow service
 * holds up only those who want that room. AnswerAtOnce gives nothing where an answer would need a
 * resolve or a wait.
 */
#include "cli/ServeHandler.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "app/StreamAddress.h"
#include "cli/Console.h"
#include "text/Encoding.h"

namespace quelvo::app {

// One resolve, shared by the request that makes it and those that wait for it. Both fields are
// guarded by mutex_, and outcome means something only once done is true. It is held by shared_ptr,
// so a waiter can still read it after its cache entry is gone.
struct ServeHandler::Flight {
  bool done = false;
  Outcome outcome;
};

namespace {

// Distinct rooms kept at once; past it expired addresses go first, then the oldest.
constexpr std::size_t kMaxCacheEntries = 1024;
// Log lines show at most this much of a request target.
constexpr std::size_t kLoggedTargetLength = 96;

std::string Utf8(TextView gbk) { return WideToAnsi(AnsiToWide(gbk), kCodePageUtf8); }

// no-store keeps a client from reusing a redirect on its own after the stream address has gone
// stale.
HttpAnswer TextAnswer(int status, std::string body, const char* contentType = "text/plain; charset=utf-8") {
  HttpAnswer a;
  a.status = status;
  a.fields.emplace_back("Content-Type", contentType);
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
         "  http://" + h + "/douyu/ROOM?rate=N  the same at Douyu's rate N (0 the original, the default)\n"
         "  http://" + h + "/huya/ROOM.m3u    a playlist naming that address (also /douyu/ROOM.m3u)\n"
         "\n"
         "Open one in a player, for example:  mpv http://" + h + "/douyu/288016\n"
         "Each time the player connects or reconnects it is sent a fresh address.\n";
}

// Milliseconds since the system started, so setting the wall clock neither expires nor prolongs a
// cache entry.
std::uint64_t SteadyMs() { return GetTickCount64(); }

// The Douyu rate a query asks for: its "rate=N" field, N one digit; 0 otherwise.
int RateOfQuery(std::string_view query) {
  // The first matching field wins. "a=1&rate=4" skips "a=1" and gives 4; "rate=10" is seven
  // characters long, does not match, and gives 0.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (field.size() == 6 && field.substr(0, 5) == "rate=" && field[5] >= '0' && field[5] <= '9') return field[5] - '0';
  }
  return 0;
}

RoomResult RealResolve(Service service, TextView room, const ResolverSettings& settings) {
  return service == Service::kHuya ? ResolveHuya(room, settings) : ResolveDouyu(room, settings);
}

}  // namespace

// 404 where the room itself is the reason, 502 where the service or its answer is.
int StatusForFailure(FailureKind kind) {
  switch (kind) {
    case FailureKind::kUnknownRoom:
    case FailureKind::kBanned:
    case FailureKind::kOffline:
      return 404;
    case FailureKind::kUnreachable:
    case FailureKind::kErrorStatus:
    case FailureKind::kNoAddress:
    case FailureKind::kUncleanAddress:
    case FailureKind::kNone:  // no address and no reason: still nothing to play
      return 502;
  }
  return 502;
}

std::string LocationValue(TextView cleanGbkAddress) {
  // ASCII is copied; each run of two-byte GBK characters is encoded as the resolvers
  // encode a room (UTF-8, every byte %XX), stepping over a pair as one character.
  std::string out;
  const TextView a = cleanGbkAddress;
  for (std::size_t i = 0; i < a.size();) {
    std::size_t j = i;
    while (j < a.size() && static_cast<unsigned char>(a[j]) >= 0x80) {
      // A GBK second byte can lie in the ASCII range: in 81 40 the 40 is also '@'. Stepping by
      // pairs keeps it with its lead byte. 80 and FF start no pair, and a lead byte at the very
      // end counts as one, so j never passes the end.
      const bool lead = static_cast<unsigned char>(a[j]) != 0x80 && static_cast<unsigned char>(a[j]) != 0xFF;
      j += lead && j + 1 < a.size() ? 2 : 1;
    }
    // No high byte at i, so it is a plain ASCII character of the URL and is kept, escapes and
    // separators included.
    if (j == i) {
      out += a[i++];
    } else {
      out += PercentEncodeRoom(a.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

std::vector<std::string> HostsOfListenAddress(const std::string& bound) {
  if (bound != "0.0.0.0") return {bound};
  std::vector<std::string> hosts{"127.0.0.1"};
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 16384;
  std::vector<unsigned char> buffer;
  ULONG got = ERROR_BUFFER_OVERFLOW;
  // size goes in as the buffer's size and comes back as the size needed when that was too small.
  // Adapters can appear between two calls, hence more than one retry, with a limit.
  for (int attempt = 0; attempt < 3 && got == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    got = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // A failed query still leaves the loopback address to show.
  if (got != NO_ERROR) return hosts;
  // The list and the addresses it points to lie inside buffer, which must stay untouched during
  // the walk.
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    if (a->OperStatus != IfOperStatusUp) continue;
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      if (!InetNtopA(AF_INET, &v4->sin_addr, text, sizeof text)) continue;
      if (std::find(hosts.begin(), hosts.end(), text) == hosts.end()) hosts.emplace_back(text);
    }
  }
  return hosts;
}

ServeHandler::ServeHandler(ServeSettings settings) : settings_(std::move(settings)) {
  // With these two filled in, the other methods call them unchecked. log may stay empty, and Log
  // tests for that.
  if (!settings_.resolve) settings_.resolve = &RealResolve;
  if (!settings_.clockMs) settings_.clockMs = &SteadyMs;
}

// Builds one line, for example the time stamp followed by "douyu/288016 302 cached 0 ms".
void ServeHandler::Log(std::string_view what, int status, std::string_view note, std::uint64_t ms) {
  if (!settings_.log) return;
  std::string line = cli::LocalTimeStamp();
  line += ' ';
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

void ServeHandler::Refused(int status, std::string_view why, std::string_view peerAddress) {
  // Status 0 marks a connection closed without an answer. The "-" stands where other lines have
  // the room or target.
  Log(std::string(peerAddress) + " -", status, status == 0 ? "closed: " + std::string(why) : std::string(why), 0);
}

// The dereference holds because Respond gives nothing only when atOnce is true.
HttpAnswer ServeHandler::Answer(const HttpServerRequest& request) { return *Respond(request, false); }

std::optional<HttpAnswer> ServeHandler::AnswerAtOnce(const HttpServerRequest& request) { return Respond(request, true); }

std::optional<HttpAnswer> ServeHandler::Respond(const HttpServerRequest& request, bool atOnce) {
  const std::uint64_t start = settings_.clockMs();
  const RequestHead& head = request.head;
  // Shortened for the log alone; routing below works on the full path.
  std::string target(head.target.substr(0, kLoggedTargetLength));
  // Each answer leaves through here and is logged once. The path that returns nothing skips it, so
  // a request that is not answered yet leaves no line.
  auto done = [&](HttpAnswer a, std::string_view what, std::string_view note) -> std::optional<HttpAnswer> {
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
  if (path.substr(0, 6) == "/huya/") {
    service = Service::kHuya;
    room = path.substr(6);
  } else if (path.substr(0, 7) == "/douyu/") {
    service = Service::kDouyu;
    room = path.substr(7);
  } else {
    return done(TextAnswer(404, "No such page. GET / tells what there is.\n"), "GET " + target, "");
  }
  // The length test leaves a bare ".m3u" as a room name to be judged below; "lpl.m3u" becomes the
  // room "lpl".
  const bool playlist = room.size() > 4 && room.substr(room.size() - 4) == ".m3u";
  if (playlist) room.remove_suffix(4);
  // Must come before the room is used: from here on it goes unescaped into the log, the cache key,
  // the playlist and its URL.
  if (!IsPlainRoomIdentifier(room)) {
    return done(TextAnswer(400, "A room is letters, digits, '_' and '-' (at most " + std::to_string(kMaxRoomLength) +
                                    "), as in /douyu/288016.\n"),
                "GET " + target, "not-a-plain-room");
  }
  std::string name = std::string(ServiceName(service)) + "/" + std::string(room);

  if (playlist) {
    // It names this server as the client reached it (never the client's Host field),
    // so the player comes back here and gets a fresh address on every open.
    std::string url = "http://" + std::string(request.localAddress) + "/" + name;
    return done(TextAnswer(200, "#EXTM3U\r\n#EXTINF:-1," + name + "\r\n" + url + "\r\n", "audio/x-mpegurl"),
                name + ".m3u", "");
  }

  // Huya has no rate here, so a rate in its query is ignored and does not split the room into
  // several cache entries.
  const int rate = service == Service::kDouyu ? RateOfQuery(head.query) : 0;
  if (rate != 0) name += "?rate=" + std::to_string(rate);
  std::string how;
  std::optional<Outcome> found = Resolve(service, std::string(room), rate, how, atOnce);
  if (!found) return std::nullopt;  // a resolve to make or to wait for
  const Outcome& o = *found;
  if (o.status == 302) {
    HttpAnswer a = TextAnswer(302, o.location + "\n");
    a.fields.emplace_back("Location", o.location);
    return done(std::move(a), name, how);
  }
  HttpAnswer a = TextAnswer(o.status, o.text + "\n");
  // This is the full time a failure is remembered, not what is left of it: with 5 set, a failure
  // from 3 s ago still says 5.
  if (settings_.retryAfterSeconds > 0) a.fields.emplace_back("Retry-After", std::to_string(settings_.retryAfterSeconds));
  // A failure found by this request shows its note alone; one from memory reads like
  // "unclean-address remembered".
  return done(std::move(a), name, o.note + (how == "resolved" ? "" : " " + how));
}

// Runs without mutex_, possibly on several threads at once. The rate is set on a copy of the
// resolver settings, so requests for different rates do not disturb each other.
ServeHandler::Outcome ServeHandler::ResolveNow(Service service, const std::string& room, int rate) {
  ResolverSettings resolvers = settings_.resolvers;
  resolvers.douyuRate = rate;
  RoomResult r = settings_.resolve(service, room, resolvers);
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
    o.location = LocationValue(address);
    return o;
  }
  o.status = StatusForFailure(r.failure.kind);
  o.text = Utf8(FailureLineOf(r));
  o.note = FailureKindName(r.failure.kind);
  return o;
}

// Every request for a room goes through here: a fresh cached address is reused (unless
// the player is back for a new one), a remembered failure is answered again, a resolve in
// progress is waited for, and otherwise this request resolves for everyone that asks
// meanwhile. atOnce: nothing (and nothing changed) where it would wait or resolve.
std::optional<ServeHandler::Outcome> ServeHandler::Resolve(Service service, const std::string& room, int rate,
                                                           std::string& how, bool atOnce) {
  // Each rate has an entry of its own: "douyu/288016" for rate 0 and "douyu/288016?rate=4" for
  // rate 4.
  std::string key = std::string(ServiceName(service)) + "/" + room;
  if (rate != 0) key += "?rate=" + std::to_string(rate);
  std::unique_lock<std::mutex> lock(mutex_);
  std::uint64_t refreshedAt = 0;
  how = "resolved";
  if (auto it = cache_.find(key); it != cache_.end()) {
    Entry& entry = it->second;
    // A copy of the pointer, because the wait below releases the mutex and the entry may be erased
    // or replaced meanwhile. After the wait only flight is used, never entry or it.
    std::shared_ptr<Flight> flight = entry.flight;
    if (!flight->done) {
      if (atOnce) return std::nullopt;
      how = "joined";
      ++joined_;
      landed_.wait(lock, [&] { return flight->done; });
      return flight->outcome;
    }
    const std::uint64_t now = settings_.clockMs();
    refreshedAt = entry.refreshedAt;
    if (now < entry.expires) {
      // A remembered failure is repeated until it expires; the come-back rule below is for
      // addresses only.
      if (flight->outcome.status != 302) {
        how = "remembered";
        return flight->outcome;
      }
      // A player that returns so soon after a reused address probably could not play it. 0 means
      // no cached answer yet, so the first reuse never counts. The subtractions are unsigned and
      // need a clock that does not run backwards.
      const bool cameBack = entry.cachedAnswerAt != 0 && now - entry.cachedAnswerAt < kComeBackMs;
      // Limits forced resolves for a player that keeps reconnecting. With kComeBackMs at 10 s:
      // reused at 20 s, back at 25 s, refreshed; back at 30 s and 34 s, cached; back at 36 s,
      // refreshed again.
      const bool refreshedLately = refreshedAt != 0 && now - refreshedAt < kComeBackMs;
      if (!cameBack || refreshedLately) {
        entry.cachedAnswerAt = now;
        how = "cached";
        return flight->outcome;
      }
      refreshedAt = now;
      how = "refreshed";
    }
    if (atOnce) return std::nullopt;
    cache_.erase(it);
  }
  if (atOnce) return std::nullopt;
  auto flight = std::make_shared<Flight>();
  // The unfinished flight is in the map before the mutex is released, so a request arriving during
  // the resolve joins it instead of starting a second one. refreshedAt is carried over from the
  // erased entry, or the limit on refreshes would be forgotten.
  cache_[key] = Entry{flight, 0, 0, refreshedAt};
  Evict(settings_.clockMs());
  lock.unlock();
  ++resolves_;

  Outcome o = ResolveNow(service, room, rate);

  lock.lock();
  flight->outcome = o;
  flight->done = true;
  // Only the entry that still holds this flight may be given an expiry or be erased.
  if (auto it = cache_.find(key); it != cache_.end() && it->second.flight == flight) {
    const int keep = o.status == 302 ? settings_.cacheSeconds : settings_.retryAfterSeconds;
    if (keep > 0) {
      // Counted from the end of the resolve, not its start: 60 s gives now + 60000.
      it->second.expires = settings_.clockMs() + static_cast<std::uint64_t>(keep) * 1000;
    } else {
      // With nothing to keep, the next request resolves anew. Those already waiting still get the
      // outcome through their own pointer.
      cache_.erase(it);
    }
  }
  // One condition variable serves all rooms, so every waiter is woken and checks its own flight.
  landed_.notify_all();
  return o;
}

// Keeps the cache bounded however many distinct rooms are asked for. Resolves in
// progress stay (their number is bounded by the open connections).
void ServeHandler::Evict(std::uint64_t now) {
  // The caller holds mutex_ and has just added its entry, so the 1025th room is the first to get
  // past this line.
  if (cache_.size() <= kMaxCacheEntries) return;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.flight->done && it->second.expires <= now) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
  // Oldest means first to expire, so a failure kept for 5 s goes before an address with 50 s left,
  // even if the failure is newer.
  while (cache_.size() > kMaxCacheEntries) {
    auto oldest = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
      if (it->second.flight->done && (oldest == cache_.end() || it->second.expires < oldest->second.expires)) oldest = it;
    // Everything left is still being resolved. Without this exit the loop would never end, so the
    // cache may stay above its limit for a while.
    if (oldest == cache_.end()) break;
    cache_.erase(oldest);
  }
}

}  // namespace quelvo::app

#pragma once
// The answers of quelvo-cli serve: a loopback HTTP server that answers a player's
// request for a room with a redirect to the room's current stream address, resolved on
// demand.
//
//   GET /huya/ROOM, GET /douyu/ROOM   302 Found, Location: the stream address
//   GET /douyu/ROOM?rate=N            the same at Douyu's rate N (0 to 9; 0 the original)
//   GET /huya/ROOM.m3u (and Douyu)    an M3U playlist naming the loopback address
//   GET /                             a short usage page
//   HEAD                              as GET, without the body
// A room the service calls unknown, banned or offline answers 404; an unreachable
// service, an answer without an address, or an address that is not a clean http(s) URL
// answers 502. The failure text is the UTF-8 body. A room that is not a plain identifier
// answers 400; other methods 405; other paths 404. Any other query is ignored.
//
// Addresses are reused for cacheSeconds, per room and rate; a failure is remembered for
// retryAfterSeconds, so a player that reopens the address many times a second does not
// ask the service each time. A player that comes back within kComeBackMs of being sent a
// cached address gets a fresh resolve (at most once per room and rate in kComeBackMs),
// since the address it was given most likely no longer plays.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Resolvers.h"
#include "app/RoomAddress.h"
#include "app/RoomResult.h"
#include "net/HttpServer.h"

namespace quelvo::app {

inline constexpr std::uint16_t kDefaultServePort = 8780;
inline constexpr int kDefaultCacheSeconds = 60;
inline constexpr int kDefaultRetryAfterSeconds = 5;
inline constexpr std::uint64_t kComeBackMs = 10000;
// The HTTP status that answers a resolve that found no address, by its failure kind:
// unknown, banned and offline rooms 404; an unreachable service or no address 502.
int StatusForFailure(FailureKind kind);

// A clean GBK stream address as a Location value: UTF-8, with every byte from 0x80 up
// written as %XX (ASCII stays as it is).
std::string LocationValue(TextView cleanGbkAddress);

// The hosts a player can use to reach a server listening on an address: the address
// itself, or for 0.0.0.0 this computer's own IPv4 addresses (of the network adapters that
// are up), the loopback one first.
std::vector<std::string> HostsOfListenAddress(const std::string& bound);

struct ServeSettings {
  ResolverSettings resolvers;
  int cacheSeconds = kDefaultCacheSeconds;  // how long an address is reused; 0: never
  int retryAfterSeconds = kDefaultRetryAfterSeconds;  // how long a failure is answered from memory; 0: never
  // The resolve of one room; the real resolvers unless replaced.
  std::function<RoomResult(Service, TextView room, const ResolverSettings&)> resolve;
  // Milliseconds of a steady clock; GetTickCount64 unless replaced.
  std::function<std::uint64_t()> clockMs;
  // One log line (ASCII, no line break) per request; none when empty.
  std::function<void(std::string_view line)> log;
};

// The answers of the serve command, as the HTTP server's handler. Thread-safe.
class ServeHandler : public HttpHandler {
 public:
  explicit ServeHandler(ServeSettings settings);
  HttpAnswer Answer(const HttpServerRequest& request) override;
  // Every answer but a resolve made or waited for: a cached address, a remembered failure,
  // the usage page, a playlist, a refusal of the path or method.
  std::optional<HttpAnswer> AnswerAtOnce(const HttpServerRequest& request) override;
  void Refused(int status, std::string_view why, std::string_view peerAddress) override;

  // Since construction: resolves started, and requests that waited for another's resolve.
  int Resolves() const { return resolves_; }
  int Joined() const { return joined_; }

 private:
  // What one resolve gave: a redirect, or a failure status with its text.
  struct Outcome {
    int status = 502;
    std::string location;  // 302: the Location value
    std::string text;      // UTF-8 body of a failure
    std::string note;      // for the log: the failure kind, or "unclean-address"
  };
  struct Flight;  // one resolve in progress or done, shared by the requests that wait on it
  struct Entry {
    std::shared_ptr<Flight> flight;
    std::uint64_t expires = 0;
    std::uint64_t cachedAnswerAt = 0;  // when a request was last answered from this entry
    std::uint64_t refreshedAt = 0;     // when a player coming back last caused a resolve
  };

  std::optional<HttpAnswer> Respond(const HttpServerRequest& request, bool atOnce);
  std::optional<Outcome> Resolve(Service service, const std::string& room, int rate, std::string& how, bool atOnce);
  Outcome ResolveNow(Service service, const std::string& room, int rate);
  void Evict(std::uint64_t now);
  void Log(std::string_view what, int status, std::string_view note, std::uint64_t ms);

  ServeSettings settings_;
  std::mutex mutex_;  // cache_ and every Flight
  std::condition_variable landed_;
  std::map<std::string, Entry> cache_;  // "douyu/288016", "douyu/288016?rate=2"
  std::atomic<int> resolves_{0}, joined_{0};
};

}  // namespace quelvo::app

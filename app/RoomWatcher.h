#pragma once
// Watching rooms: each room is resolved on the poll schedule (app/PollSchedule.h) on a
// few worker threads, never two resolves of one room at once, and every change of a
// room's state is handed to the owner, in the order the resolves ended. The owner runs
// the watcher from one thread of its own: it calls Pump whenever the wake callback has
// been called or the wait Pump answered has passed (a console loop waits on an event,
// a window on a posted message or a timer).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/Resolvers.h"
#include "app/RoomAddress.h"
#include "app/RoomResult.h"

namespace quelvo::app {

// The length of one second of the watchers' schedules: 1000, unless the environment
// variable QUELVO_WATCH_SECOND_MS (1 to 1000) shortens it, as the tests do so that
// minutes of watching pass in moments.
std::uint64_t WatchSecondMs();

enum class RoomState { kUnknown, kLive, kOffline, kFailed };

// "unknown", "live", "offline", "failed".
const char* RoomStateName(RoomState state);

// A resolve's state: live with an address; offline when the service says the room is not
// live; failed for every other failure (unknown or banned rooms, no answer, no address).
RoomState StateOf(const RoomResult& result);

struct RoomChange {
  std::size_t room = 0;  // index into WatchSettings::rooms
  RoomState previous = RoomState::kUnknown;
  RoomState state = RoomState::kUnknown;
  RoomResult result;  // the resolve that changed it
};

struct WatchSettings {
  std::vector<RoomRef> rooms;
  std::uint64_t intervalMs = 60000;
  std::uint64_t maxBackoffMs = 10 * 60 * 1000;
  int jobs = 8;  // resolves at once, between rooms
  ResolverSettings resolvers;
  // The resolve of one room; the real resolvers unless replaced.
  std::function<RoomResult(const RoomRef&, const ResolverSettings&)> resolve;
  // Milliseconds of a steady clock; GetTickCount64 unless replaced.
  std::function<std::uint64_t()> clockMs;
};

class RoomWatcher {
 public:
  // wake is called from a worker thread each time a resolve has ended.
  RoomWatcher(WatchSettings settings, std::function<void()> wake);
  // Stops handing out work; resolves still running end on their own (their threads are
  // not waited for, so stopping never waits for a slow service).
  ~RoomWatcher();
  RoomWatcher(const RoomWatcher&) = delete;
  RoomWatcher& operator=(const RoomWatcher&) = delete;

  struct Pumped {
    std::vector<RoomChange> changes;
    std::uint64_t waitMs = 0;  // until the next room is due; UINT64_MAX: until woken
  };
  // Takes the ended resolves (their changes), hands due rooms to the workers.
  Pumped Pump();
  // Every room not being resolved is due now.
  void RefreshAll();

  std::size_t Rooms() const;
  RoomState State(std::size_t room) const;
  // The last resolve of the room (empty before the first).
  const RoomResult& Last(std::size_t room) const;
  const RoomRef& Room(std::size_t room) const;
  // Resolves ended since the start.
  std::uint64_t Polls() const { return polls_; }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::uint64_t polls_ = 0;
};

}  // namespace quelvo::app

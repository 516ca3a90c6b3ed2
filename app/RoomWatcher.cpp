/*
 * Resolves rooms on detached worker threads when the schedule makes them due, and reports state
 * changes to a single owner thread. Pump takes the ended results, records them and queues the due
 * rooms. A worker takes a room from the queue, resolves it without the lock, stores the result and
 * calls wake, so that the owner pumps again. The mutex guards the queues and counters, while the
 * schedule, the states and the last results are touched by the owner alone.
 */
#include "app/RoomWatcher.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/PollSchedule.h"

namespace quelvo::app {
namespace {

RoomResult RealResolve(const RoomRef& room, const ResolverSettings& settings) {
  return room.service == Service::kHuya ? ResolveHuya(room.room, settings) : ResolveDouyu(room.room, settings);
}

std::uint64_t SteadyMs() { return GetTickCount64(); }

}  // namespace

std::uint64_t WatchSecondMs() {
  wchar_t value[16];
  const DWORD n = GetEnvironmentVariableW(L"QUELVO_WATCH_SECOND_MS", value, 16);
  // 0 means unset or empty, and 16 or more that the value did not fit. At most 15 digits remain,
  // so the sum below cannot overflow 64 bits.
  if (n == 0 || n >= 16) return 1000;
  std::uint64_t ms = 0;
  for (DWORD i = 0; i < n; ++i) {
    if (value[i] < L'0' || value[i] > L'9') return 1000;
    ms = ms * 10 + (value[i] - L'0');
  }
  // "250" gives 250; "0" and "5000" both fall back to 1000.
  return ms >= 1 && ms <= 1000 ? ms : 1000;
}

const char* RoomStateName(RoomState state) {
  switch (state) {
    case RoomState::kLive:
      return "live";
    case RoomState::kOffline:
      return "offline";
    case RoomState::kFailed:
      return "failed";
    case RoomState::kUnknown:
      break;
  }
  return "unknown";
}

RoomState StateOf(const RoomResult& r) {
  if (r.found) return RoomState::kLive;
  return r.failure.kind == FailureKind::kOffline ? RoomState::kOffline : RoomState::kFailed;
}

// What the owner and the workers share. The workers hold it too, so it outlives a
// watcher whose resolves are still running.
struct RoomWatcher::Shared {
  struct Ended {
    std::size_t room;
    RoomResult result;
  };

  // Workers read this without the lock, so it must not change once they run. It is declared before
  // schedule, states and last because their initialisers read it.
  WatchSettings settings;
  std::function<void()> wake;
  PollSchedule schedule;
  std::vector<RoomState> states;
  std::vector<RoomResult> last;

  std::mutex mutex;  // work, ended, quit, workers, inFlight (the rest is the owner thread's)
  std::condition_variable workReady;
  std::deque<std::size_t> work;
  std::deque<Ended> ended;
  bool quit = false;
  int workers = 0;
  // Counts a room from its queueing in Pump until a later Pump takes its result, so results not
  // yet taken still fill a job.
  int inFlight = 0;

  Shared(WatchSettings s, std::function<void()> w)
      : settings(std::move(s)),
        wake(std::move(w)),
        schedule(settings.rooms.size(), settings.intervalMs, settings.clockMs(), settings.maxBackoffMs),
        states(settings.rooms.size(), RoomState::kUnknown),
        last(settings.rooms.size()) {}

  static void Work(std::shared_ptr<Shared> self) {
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
      self->workReady.wait(lock, [&] { return self->quit || !self->work.empty(); });
      // Quitting comes before queued work, which is then abandoned.
      if (self->quit) return;
      const std::size_t room = self->work.front();
      self->work.pop_front();
      lock.unlock();
      RoomResult result = self->settings.resolve(self->settings.rooms[room], self->settings.resolvers);
      lock.lock();
      // The watcher may have gone during the resolve; the result is then dropped and wake is not
      // called.
      if (self->quit) return;
      self->ended.push_back({room, std::move(result)});
      lock.unlock();
      // Called without the lock, so the owner can enter Pump at once.
      self->wake();
      lock.lock();
    }
  }
};

RoomWatcher::RoomWatcher(WatchSettings settings, std::function<void()> wake) {
  // The defaults are filled in before Shared is made: its constructor already calls clockMs, and
  // calling an empty std::function throws. With jobs below 1, Pump would never start a resolve.
  if (!settings.resolve) settings.resolve = &RealResolve;
  if (!settings.clockMs) settings.clockMs = &SteadyMs;
  if (settings.jobs < 1) settings.jobs = 1;
  shared_ = std::make_shared<Shared>(std::move(settings), std::move(wake));
}

RoomWatcher::~RoomWatcher() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Set under the mutex, so a worker about to sleep cannot miss the notification.
  shared_->quit = true;
  shared_->workReady.notify_all();
}

RoomWatcher::Pumped RoomWatcher::Pump() {
  Shared& s = *shared_;
  Pumped out;
  std::deque<Shared::Ended> ended;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The swap keeps the lock short; the results are then handled without holding up the workers.
    ended.swap(s.ended);
    s.inFlight -= static_cast<int>(ended.size());
  }
  for (Shared::Ended& e : ended) {
    ++polls_;
    const RoomState state = StateOf(e.result);
    const RoomState previous = s.states[e.room];
    s.schedule.Finished(e.room, state == RoomState::kFailed, s.settings.clockMs());
    s.states[e.room] = state;
    // Copied here before the move below empties it.
    s.last[e.room] = e.result;
    // States start as kUnknown, which StateOf never returns, so a room's first resolve is always a
    // change. Offline, offline, live gives two changes.
    if (state != previous) out.changes.push_back(RoomChange{e.room, previous, state, std::move(e.result)});
  }
  const std::uint64_t now = s.settings.clockMs();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    while (s.inFlight < s.settings.jobs) {
      std::optional<std::size_t> room = s.schedule.TakeDue(now);
      if (!room) break;
      s.work.push_back(*room);
      ++s.inFlight;
      // One worker per resolve in flight, at most jobs of them; they stay for the next.
      if (s.workers < s.inFlight) {
        ++s.workers;
        std::thread(&Shared::Work, shared_).detach();
      }
      s.workReady.notify_one();
    }
  }
  const std::uint64_t next = s.schedule.NextDueMs();
  if (next == PollSchedule::kNever) {
    out.waitMs = UINT64_MAX;
  } else {
    // The values are unsigned, so an overdue room is tested for first; the subtraction would wrap.
    out.waitMs = next > now ? next - now : 0;
  }
  // A room due while every worker is busy waits for a resolve to end, which wakes.
  if (out.waitMs == 0) {
    // With jobs at 2 and both taken, a third due room would give a wait of 0 and keep the owner
    // pumping in a loop.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.inFlight >= s.settings.jobs) out.waitMs = UINT64_MAX;
  }
  return out;
}

// Changes the schedule alone; the resolves start at the next Pump, which this does not call.
void RoomWatcher::RefreshAll() { shared_->schedule.DueAllNow(shared_->settings.clockMs()); }

std::size_t RoomWatcher::Rooms() const { return shared_->settings.rooms.size(); }
RoomState RoomWatcher::State(std::size_t room) const { return shared_->states[room]; }
// The index must be below Rooms(). The reference stays valid while the watcher lives, but a later
// Pump may overwrite what it refers to.
const RoomResult& RoomWatcher::Last(std::size_t room) const { return shared_->last[room]; }
const RoomRef& RoomWatcher::Room(std::size_t room) const { return shared_->settings.rooms[room]; }

}  // namespace quelvo::app

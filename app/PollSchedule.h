#pragma once
// When each of a set of watched rooms is asked next: all at once at the start, then
// every interval, with the rooms' turns spread evenly over the interval (room i of n is
// asked i/n of an interval after room 0) so the service never gets them all at once. A
// room whose poll failed backs off, two intervals, then four, and so on up to a cap
// (kMaxBackoffMs unless given), until a poll succeeds again. A room in flight is never due. Times are
// milliseconds of a steady clock, given by the caller.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quelvo::app {

class PollSchedule {
 public:
  static constexpr std::uint64_t kMaxBackoffMs = 10 * 60 * 1000;
  static constexpr std::uint64_t kNever = UINT64_MAX;

  PollSchedule(std::size_t rooms, std::uint64_t intervalMs, std::uint64_t startMs,
               std::uint64_t maxBackoffMs = kMaxBackoffMs);

  // A room that is due at nowMs (the one due longest), marked in flight; nothing when no
  // room is due.
  std::optional<std::size_t> TakeDue(std::uint64_t nowMs);
  // When the next room that is not in flight is due; kNever when all are in flight.
  std::uint64_t NextDueMs() const;
  // The poll of a room taken by TakeDue ended at nowMs.
  void Finished(std::size_t room, bool failed, std::uint64_t nowMs);
  // Every room not in flight is due at nowMs (the user asked for a refresh).
  void DueAllNow(std::uint64_t nowMs);

  std::size_t Rooms() const { return rooms_.size(); }
  bool InFlight(std::size_t room) const { return rooms_[room].inFlight; }
  int ConsecutiveFailures(std::size_t room) const { return rooms_[room].failures; }

 private:
  struct Room {
    std::uint64_t dueMs = 0;
    std::uint64_t slotMs = 0;  // the room's turn in the spread rhythm
    int failures = 0;
    bool inFlight = false;
  };
  std::uint64_t intervalMs_;
  std::uint64_t maxBackoffMs_;
  std::vector<Room> rooms_;
};

}  // namespace quelvo::app

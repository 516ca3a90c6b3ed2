#include "app/PollSchedule.h"

#include <algorithm>

namespace quelvo::app {

PollSchedule::PollSchedule(std::size_t rooms, std::uint64_t intervalMs, std::uint64_t startMs,
                           std::uint64_t maxBackoffMs)
    : intervalMs_(std::max<std::uint64_t>(intervalMs, 1)), maxBackoffMs_(maxBackoffMs), rooms_(rooms) {
  for (std::size_t i = 0; i < rooms; ++i) {
    rooms_[i].dueMs = startMs;
    rooms_[i].slotMs = startMs + intervalMs_ + intervalMs_ * i / rooms;
  }
}

std::optional<std::size_t> PollSchedule::TakeDue(std::uint64_t nowMs) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < rooms_.size(); ++i) {
    const Room& r = rooms_[i];
    if (r.inFlight || r.dueMs > nowMs) continue;
    if (!best || r.dueMs < rooms_[*best].dueMs) best = i;
  }
  if (best) rooms_[*best].inFlight = true;
  return best;
}

std::uint64_t PollSchedule::NextDueMs() const {
  std::uint64_t next = kNever;
  for (const Room& r : rooms_)
    if (!r.inFlight) next = std::min(next, r.dueMs);
  return next;
}

void PollSchedule::Finished(std::size_t room, bool failed, std::uint64_t nowMs) {
  Room& r = rooms_[room];
  r.inFlight = false;
  // The rhythm moves on past now, however long the poll took, so a slow answer does not
  // make the room due again at once.
  while (r.slotMs <= nowMs) r.slotMs += intervalMs_;
  if (!failed) {
    r.failures = 0;
    r.dueMs = r.slotMs;
    return;
  }
  r.failures = std::min(r.failures + 1, 62);
  std::uint64_t wait = maxBackoffMs_;
  if (r.failures < 40 && (intervalMs_ << r.failures) >> r.failures == intervalMs_)
    wait = std::min(wait, intervalMs_ << r.failures);
  // Never sooner than the plain interval, even when that is above the backoff's cap.
  r.dueMs = nowMs + std::max(wait, intervalMs_);
}

void PollSchedule::DueAllNow(std::uint64_t nowMs) {
  for (Room& r : rooms_)
    if (!r.inFlight) r.dueMs = nowMs;
}

}  // namespace quelvo::app

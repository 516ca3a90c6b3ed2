#include "app/PollSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelvo::app {
namespace {

TEST(PollSchedule, AllAtTheStartThenSpreadOverTheInterval) {
  PollSchedule s(4, 60000, 1000);
  std::vector<std::size_t> first;
  while (auto room = s.TakeDue(1000)) first.push_back(*room);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(s.NextDueMs(), PollSchedule::kNever);  // all in flight
  for (std::size_t room : first) s.Finished(room, false, 1500);
  // Room i comes back i/4 of the interval after room 0.
  EXPECT_EQ(s.NextDueMs(), 61000u);
  EXPECT_FALSE(s.TakeDue(60999));
  std::vector<std::uint64_t> due;
  for (std::uint64_t t = 61000; t <= 121000; t += 1000) {
    while (auto room = s.TakeDue(t)) {
      due.push_back(t);
      s.Finished(*room, false, t);
    }
  }
  EXPECT_EQ(due, (std::vector<std::uint64_t>{61000, 76000, 91000, 106000, 121000}));
}

TEST(PollSchedule, AFailingRoomBacksOffUpToTenMinutesAndRecovers) {
  PollSchedule s(1, 60000, 0);
  std::uint64_t now = 0;
  std::vector<std::uint64_t> waits;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(s.TakeDue(now));
    s.Finished(0, true, now);
    waits.push_back(s.NextDueMs() - now);
    now = s.NextDueMs();
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{120000, 240000, 480000, 600000, 600000, 600000}));
  EXPECT_EQ(s.ConsecutiveFailures(0), 6);
  ASSERT_TRUE(s.TakeDue(now));
  s.Finished(0, false, now);
  EXPECT_EQ(s.ConsecutiveFailures(0), 0);
  EXPECT_LE(s.NextDueMs() - now, 60000u);
  EXPECT_GT(s.NextDueMs(), now);
}

TEST(PollSchedule, ASlowPollIsNotDueAgainAtOnceAndRefreshMakesAllDue) {
  PollSchedule s(2, 10000, 0);
  auto a = s.TakeDue(0), b = s.TakeDue(0);
  ASSERT_TRUE(a && b);
  s.Finished(*a, false, 35000);  // took three and a half intervals
  EXPECT_GT(s.NextDueMs(), 35000u);
  EXPECT_FALSE(s.TakeDue(35000));
  s.DueAllNow(36000);
  EXPECT_EQ(s.TakeDue(36000), a);
  EXPECT_FALSE(s.TakeDue(36000));  // b is still in flight: never two polls of one room
}

}  // namespace
}  // namespace quelvo::app

/*
 * Checks that deadlines stay at the start plus whole periods: passed() takes the time a tick was
 * handled, and deadline() then gives the first such point strictly after it.
 */
#include "kit/tick_schedule.h"

#include <gtest/gtest.h>

namespace {

TEST(TickSchedule, DeadlinesStayOnTheGridWhateverTheLateness) {
  kit::TickSchedule s(1000, 10);
  const std::int64_t lateness[] = {0, 3, 9, 1, 0, 7};
  for (std::int64_t late : lateness) {
    const std::int64_t due = s.deadline();
    EXPECT_EQ((due - 1000) % 10, 0);
    s.passed(due + late);
  }
  EXPECT_EQ(s.deadline(), 1000 + 7 * 10) << "no drift after six late ticks";
}

TEST(TickSchedule, AnOverrunDropsTheMissedTicks) {
  kit::TickSchedule s(0, 10);
  s.passed(95); // tick 1 was handled 85 units late
  EXPECT_EQ(s.deadline(), 100);
  s.passed(100);
  EXPECT_EQ(s.deadline(), 110);
}

// The period alone, about 4.3e13 units, needs more than 32 bits.
TEST(TickSchedule, LongestPeriodInHundredNanosecondUnitsDoesNotOverflow) {
  const std::int64_t period = 4294967295LL * 10'000; // 2^32 - 1 ms
  kit::TickSchedule s(0x7000'0000'0000LL, period);
  EXPECT_EQ(s.deadline() - 0x7000'0000'0000LL, period);
  s.passed(s.deadline());
  EXPECT_EQ(s.deadline() - 0x7000'0000'0000LL, 2 * period);
}

// If passed(1) left the deadline at 1, a caller waiting for it would wake again at once.
TEST(TickSchedule, WakingExactlyOnTheDeadlineStillAdvances) {
  kit::TickSchedule s(0, 1);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(s.deadline(), i);
    s.passed(i);
  }
}

} // namespace

// The deadline wait on a fake clock whose timer wakes as late as each case
// says: never early, a busy wait only inside the margin and no longer than
// the timer has been late, a margin that follows the lateness within its
// bounds, and wakes that end it at once.

#include "kit/deadline_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using kit::DeadlineClock;
using kit::DeadlineWait;

constexpr std::int64_t kUs = 1'000;
constexpr std::int64_t kMs = 1'000'000;

class FakeClock final : public DeadlineClock {
public:
  // How late the timer wakes for the n-th sleep (negative: early, as a
  // signal would end it).
  std::function<std::int64_t(int)> lateness = [](int) { return std::int64_t{0}; };
  std::int64_t time = 1'000 * kMs;
  std::int64_t wakeAt = kForever;
  std::vector<std::int64_t> relaxedAt; // this wait's busy steps
  int sleeps = 0;

  std::int64_t now() override { return time; }
  void sleepUntil(std::int64_t at) override {
    const std::int64_t fire = at == kForever ? kForever : at + lateness(sleeps++);
    time = std::max(time, std::min(fire, wakeAt));
  }
  bool takeWake() override {
    if (time < wakeAt) return false;
    wakeAt = kForever;
    return true;
  }
  void relax() override {
    relaxedAt.push_back(time);
    time += 1 * kUs;
  }
};

// One wait, and what it showed.
struct Waited {
  std::int64_t late;      // return time past the deadline
  std::int64_t spinStart; // how long before the deadline the busy wait began (0: none)
  std::int64_t spun;      // time spent in the busy wait
  std::int64_t margin;    // the larger of the margins before and after
};

Waited WaitOnce(DeadlineWait &w, FakeClock &clock, std::int64_t deadline) {
  clock.relaxedAt.clear();
  const std::int64_t before = w.marginNs();
  w.wait(clock, deadline);
  return {clock.time - deadline, clock.relaxedAt.empty() ? 0 : deadline - clock.relaxedAt.front(),
          static_cast<std::int64_t>(clock.relaxedAt.size()) * kUs, std::max(before, w.marginNs())};
}

struct TimerCase {
  std::string name;
  std::function<std::int64_t(int)> lateness;
};

std::function<std::int64_t(int)> Uniform(std::int64_t low, std::int64_t high) {
  auto rng = std::make_shared<std::mt19937>(7);
  return [rng, low, high](int) { return std::uniform_int_distribution<std::int64_t>(low, high)(*rng); };
}

class EveryTimer : public testing::TestWithParam<TimerCase> {};

std::int64_t Median(std::vector<std::int64_t> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

TEST_P(EveryTimer, NeverEarlyTheSpinIsShortAndTheTicksLandSoonerThanOnTheBareTimer) {
  for (const std::int64_t period : {1 * kMs, 10 * kMs, 100 * kMs}) {
    SCOPED_TRACE(period);
    DeadlineWait w;
    FakeClock clock;
    std::vector<std::int64_t> timerLate; // the lateness of every timer wake
    clock.lateness = [&timerLate, l = GetParam().lateness](int n) {
      const std::int64_t late = l(n);
      if (late >= 0) timerLate.push_back(late);
      return late;
    };
    const std::int64_t start = clock.time;
    std::vector<std::int64_t> late;
    std::int64_t spun = 0;
    for (int k = 1; k <= 1000; ++k) {
      const Waited r = WaitOnce(w, clock, start + k * period);
      ASSERT_GE(r.late, 0) << "tick " << k << " ended early";
      EXPECT_LE(r.spinStart, r.margin) << "tick " << k << " spun outside the margin";
      EXPECT_GE(w.marginNs(), DeadlineWait::kMinMarginNs);
      EXPECT_LE(w.marginNs(), DeadlineWait::kMaxMarginNs);
      if (k > 200) {
        // Learnt: no wait spins longer than the timer has ever been late.
        EXPECT_LE(r.spun, std::max(*std::max_element(timerLate.begin(), timerLate.end()), DeadlineWait::kMinMarginNs))
            << "tick " << k;
        late.push_back(r.late);
        spun += r.spun;
      }
      clock.time += 30 * kUs; // the click itself
    }
    // The usual tick lands well before the bare timer's usual wake, and the
    // busy wait costs a small part of that lateness per tick on average.
    const std::int64_t timerMedian = Median(timerLate);
    EXPECT_LE(Median(late), timerMedian * 3 / 4 + 2 * kUs);
    EXPECT_LE(spun / static_cast<std::int64_t>(late.size()), timerMedian / 10 + 2 * kUs);
  }
}

TEST_P(EveryTimer, ACoarseTimersMarginLandsThreeTicksInFourOnTime) {
  for (const std::int64_t period : {1 * kMs, 10 * kMs, 100 * kMs}) {
    SCOPED_TRACE(period);
    DeadlineWait w(DeadlineWait::Timer::Coarse);
    FakeClock clock;
    clock.lateness = GetParam().lateness;
    const std::int64_t start = clock.time;
    int onTime = 0;
    for (int k = 1; k <= 1000; ++k) {
      const Waited r = WaitOnce(w, clock, start + k * period);
      ASSERT_GE(r.late, 0) << "tick " << k << " ended early";
      EXPECT_LE(r.spinStart, r.margin) << "tick " << k << " spun outside the margin";
      if (k > 200 && r.late <= 2 * kUs) ++onTime;
      clock.time += 30 * kUs; // the click itself
    }
    // A wake that late would cost the tick its precision: the margin
    // covers the lateness of three wakes in four, and a quarter more.
    EXPECT_GE(onTime, 800 * 3 / 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Timers, EveryTimer,
    testing::Values(TimerCase{"precise", [](int) { return 3 * kUs; }},
                    TimerCase{"rounded_to_half_a_millisecond", Uniform(0, 500 * kUs)},
                    TimerCase{"rounded_to_the_next_millisecond", Uniform(100 * kUs, 1'200 * kUs)},
                    TimerCase{"late_now_and_then", [](int n) { return n % 40 == 39 ? 6 * kMs : 40 * kUs; }},
                    TimerCase{"ends_early_now_and_then", [](int n) { return n % 3 == 2 ? -300 * kUs : 400 * kUs; }}),
    [](const testing::TestParamInfo<TimerCase> &c) { return c.param.name; });

struct GrowCase {
  std::string name;
  std::int64_t lateness;
  std::int64_t settled; // the margin it settles at
};

class MarginGrowth : public testing::TestWithParam<GrowCase> {};

TEST_P(MarginGrowth, LateWakesGrowTheMarginUpToTheLatenessOrItsBound) {
  DeadlineWait w;
  FakeClock clock;
  const std::int64_t lateness = GetParam().lateness;
  clock.lateness = [lateness](int) { return lateness; };
  const std::int64_t start = clock.time;
  // What no margin within its bound could hide.
  const std::int64_t beyond = lateness - std::min(lateness, DeadlineWait::kMaxMarginNs);
  bool everLate = false;
  for (int k = 1; k <= 300; ++k) {
    const Waited r = WaitOnce(w, clock, start + k * 10 * kMs);
    everLate = everLate || r.late > beyond + 1 * kUs;
    if (k > 120) {
      EXPECT_LE(r.late, beyond + 1 * kUs) << "tick " << k << ": still late after the margin had time to grow";
    }
    EXPECT_LE(w.marginNs(), std::min(lateness, DeadlineWait::kMaxMarginNs)) << "tick " << k;
  }
  EXPECT_TRUE(everLate) << "the first margin was a guess below the lateness";
  EXPECT_GE(w.marginNs(), GetParam().settled * 9 / 10);
  EXPECT_LE(w.marginNs(), GetParam().settled);
}

INSTANTIATE_TEST_SUITE_P(Timers, MarginGrowth,
                         testing::Values(GrowCase{"late_by_a_tenth_of_a_millisecond", 100 * kUs, 100 * kUs},
                                         GrowCase{"late_by_most_of_a_millisecond", 800 * kUs, 800 * kUs},
                                         GrowCase{"late_past_the_bound", 5 * kMs, DeadlineWait::kMaxMarginNs}),
                         [](const testing::TestParamInfo<GrowCase> &c) { return c.param.name; });

struct DecayCase {
  std::string name;
  std::int64_t period;
  DeadlineWait::Timer timer;
};

class MarginDecay : public testing::TestWithParam<DecayCase> {};

TEST_P(MarginDecay, APreciseTimerShrinksTheMarginBackAndTheSpinWithIt) {
  DeadlineWait w(GetParam().timer);
  FakeClock clock;
  const std::int64_t period = GetParam().period;
  int n = 0;
  clock.lateness = [&n](int) { return n < 600 ? 5 * kMs : 10 * kUs; };
  const std::int64_t start = clock.time;
  for (; n < 600; ++n) (void)WaitOnce(w, clock, start + (n + 1) * period);
  EXPECT_GT(w.marginNs(), 500 * kUs) << "grown";
  EXPECT_LE(w.marginNs(), DeadlineWait::kMaxMarginNs) << "bounded however late the timer";
  std::int64_t spun = 0;
  for (; n < 2600; ++n) {
    const Waited r = WaitOnce(w, clock, start + (n + 1) * period);
    if (n >= 2500) spun = std::max(spun, r.spinStart);
  }
  EXPECT_LT(w.marginNs(), 50 * kUs);
  EXPECT_LT(spun, 50 * kUs);
}

INSTANTIATE_TEST_SUITE_P(Periods, MarginDecay,
                         testing::Values(DecayCase{"longer_than_the_margin", 10 * kMs, DeadlineWait::Timer::Tight},
                                         DecayCase{"shorter_than_the_margin", 1 * kMs, DeadlineWait::Timer::Tight},
                                         DecayCase{"coarse_timer", 10 * kMs, DeadlineWait::Timer::Coarse}),
                         [](const testing::TestParamInfo<DecayCase> &c) { return c.param.name; });

struct WakeCase {
  std::string name;
  std::int64_t wakeAfter; // from the start of the wait
  std::int64_t lateness;
};

class AWake : public testing::TestWithParam<WakeCase> {};

TEST_P(AWake, EndsTheWaitAtOnce) {
  for (const std::int64_t deadline : {10 * kMs, DeadlineClock::kForever}) {
    DeadlineWait w;
    FakeClock clock;
    clock.lateness = [late = GetParam().lateness](int) { return late; };
    const std::int64_t start = clock.time;
    clock.wakeAt = start + GetParam().wakeAfter;
    w.wait(clock, deadline == DeadlineClock::kForever ? deadline : start + deadline);
    EXPECT_EQ(clock.time, start + GetParam().wakeAfter) << "woken, the wait returns without reaching the deadline";
    EXPECT_EQ(clock.wakeAt, DeadlineClock::kForever) << "the wake was taken";
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, AWake,
                         testing::Values(WakeCase{"before_the_wait", 0, 0},
                                         WakeCase{"while_the_timer_sleeps", 3 * kMs, 0},
                                         WakeCase{"in_the_busy_wait", 10 * kMs - 100 * kUs, 0}),
                         [](const testing::TestParamInfo<WakeCase> &c) { return c.param.name; });

} // namespace

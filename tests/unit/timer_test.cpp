// The UI timer's semantics against the fake platform, the same for an
// ordinary timer (UI thread) and for one on a thread of its own.

#include "kit/timer.h"

#include <gtest/gtest.h>

#include <atomic>

#include "kit/application.h"
#include "kit/exceptions.h"
#include "kit/fake/fake_platform.h"

namespace {

using Thread = kit::Timer::Thread;

class TimerTest : public ::testing::TestWithParam<Thread> {
protected:
  kit::fake::FakePlatform platform;
  kit::Application app{platform};
  std::vector<std::int64_t> ticks;

  std::unique_ptr<kit::Timer> make(bool enabled, std::uint32_t interval) {
    return std::make_unique<kit::Timer>(app, "t", enabled, interval, GetParam());
  }
  // Attaches `handler` in the way the timer's kind asks for; it gets the
  // worker's input, or nullptr on the UI thread.
  void attach(kit::Timer &t, std::function<void(kit::Injector *)> handler) {
    if (GetParam() == Thread::Ui)
      t.SetOnTimer([handler = std::move(handler)] { handler(nullptr); });
    else
      t.SetOnThreadTimer([handler = std::move(handler)](kit::Injector &input) { handler(&input); });
  }
  void record(kit::Timer &t) {
    attach(t, [this](kit::Injector *) { ticks.push_back(platform.now()); });
  }
};

TEST_P(TimerTest, TicksEveryIntervalOnlyWhenEnabledNonZeroAndAttached) {
  auto t = make(true, 100);
  platform.advance(500);
  EXPECT_TRUE(ticks.empty()) << "no handler attached";

  record(*t);
  platform.advance(350);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{600, 700, 800}));

  t->SetInterval(0);
  platform.advance(1000);
  EXPECT_EQ(ticks.size(), 3u);
  EXPECT_FALSE(t->running());

  t->SetInterval(100);
  t->SetEnabled(false);
  platform.advance(1000);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_P(TimerTest, SameValueKeepsCountdownNewValueRestartsFullPeriod) {
  auto t = make(true, 1000);
  record(*t);
  platform.advance(600);
  t->SetInterval(1000);
  t->SetEnabled(true);
  platform.advance(400);
  ASSERT_EQ(ticks, (std::vector<std::int64_t>{1000}));

  platform.advance(600); // now 1600
  t->SetInterval(500);
  platform.advance(600);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1000, 2100}));

  t->SetEnabled(false);
  platform.advance(200); // now 2400
  t->SetEnabled(true);
  platform.advance(500);
  EXPECT_EQ(ticks.back(), 2900);
}

TEST_P(TimerTest, AFixedScheduleDropsTicksMissedByALongTick) {
  auto t = make(true, 10);
  int calls = 0;
  attach(*t, [&](kit::Injector *input) {
    ticks.push_back(platform.now());
    if (++calls != 2) return;
    // This tick overruns 3 deadlines: its thread is busy for 35 ms.
    if (input)
      input->sleep(35);
    else
      platform.advance(35);
  });
  platform.advance(100);
  // 10, 20 (ends at 55), then one tick at the next deadline ahead, never a
  // burst and never a schedule shifted by the overrun.
  ASSERT_GE(ticks.size(), 4u);
  EXPECT_EQ(ticks[0], 10);
  EXPECT_EQ(ticks[1], 20);
  EXPECT_EQ(ticks[2], 60);
  EXPECT_EQ(ticks[3], 70);
}

TEST_P(TimerTest, NoTimerLeftRaisesAndDoesNotTick) {
  auto t = make(false, 100);
  record(*t);
  platform.timersLeft = 0;
  try {
    t->SetEnabled(true);
    FAIL() << "no error";
  } catch (const kit::EOutOfResources &e) {
    EXPECT_STREQ(e.what(), "Not enough timers available");
  }
  EXPECT_TRUE(t->Enabled());
  platform.advance(1000);
  EXPECT_TRUE(ticks.empty());

  platform.timersLeft = 1;
  t->SetInterval(200);
  platform.advance(200);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_P(TimerTest, LargestIntervalNeedsSixtyFourBitTime) {
  auto t = make(true, 0xFFFFFFFFu);
  record(*t);
  platform.advance(0xFFFFFFFEll);
  EXPECT_TRUE(ticks.empty());
  platform.advance(1);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_P(TimerTest, ErrorInTickIsReportedAndTicksHeldBackWhileItsReportIsOpen) {
  auto t = make(true, 1);
  std::atomic<int> calls = 0;
  attach(*t, [&](kit::Injector *) {
    ++calls;
    throw kit::EConvertError("bad");
  });
  int reports = 0;
  platform.whileModal = [&](const std::string &box) {
    EXPECT_EQ(box, "error |bad.");
    const int before = calls;
    if (++reports <= 3) platform.advance(20); // ticks fall due while the box is open
    EXPECT_EQ(calls, before) << "no tick while its report is open";
  };
  platform.advance(1);
  EXPECT_GE(reports, 1);
  EXPECT_EQ(platform.maxOpenBoxes, 1) << "one report at a time";
  platform.whileModal = nullptr;
  const int before = calls;
  platform.advance(2);
  EXPECT_GT(calls, before) << "ticking resumes once the report is closed";
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimerTest, ::testing::Values(Thread::Ui, Thread::Own),
                         [](const auto &p) { return p.param == Thread::Ui ? "UiThread" : "OwnThread"; });

} // namespace

// The UI timer's semantics against the fake tick source.

#include "kit/timer.h"

#include <gtest/gtest.h>

#include "kit/application.h"
#include "kit/exceptions.h"
#include "kit/fake/fake_platform.h"

namespace {

class TimerTest : public ::testing::Test {
protected:
  kit::fake::FakePlatform platform;
  kit::Application app{platform};
  std::vector<std::int64_t> ticks;

  std::function<void()> recorder() {
    return [this] { ticks.push_back(platform.now()); };
  }
};

TEST_F(TimerTest, TicksEveryIntervalOnlyWhenEnabledNonZeroAndAttached) {
  kit::Timer t(app, "t", true, 100);
  platform.advance(500);
  EXPECT_TRUE(ticks.empty()) << "no handler attached";

  t.SetOnTimer(recorder());
  platform.advance(350);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{600, 700, 800}));

  t.SetInterval(0);
  platform.advance(1000);
  EXPECT_EQ(ticks.size(), 3u);
  EXPECT_FALSE(t.running());

  t.SetInterval(100);
  t.SetEnabled(false);
  platform.advance(1000);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(TimerTest, SameValueKeepsCountdownNewValueRestartsFullPeriod) {
  kit::Timer t(app, "t", true, 1000);
  t.SetOnTimer(recorder());
  platform.advance(600);
  t.SetInterval(1000);
  t.SetEnabled(true);
  platform.advance(400);
  ASSERT_EQ(ticks, (std::vector<std::int64_t>{1000}));

  platform.advance(600); // now 1600
  t.SetInterval(500);
  platform.advance(600);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1000, 2100}));

  t.SetEnabled(false);
  platform.advance(200); // now 2400
  t.SetEnabled(true);
  platform.advance(500);
  EXPECT_EQ(ticks.back(), 2900);
}

TEST_F(TimerTest, NoTimerLeftRaisesAndDoesNotTick) {
  kit::Timer t(app, "t", false, 100);
  t.SetOnTimer(recorder());
  platform.timersLeft = 0;
  try {
    t.SetEnabled(true);
    FAIL() << "no error";
  } catch (const kit::EOutOfResources &e) {
    EXPECT_STREQ(e.what(), "Not enough timers available");
  }
  EXPECT_TRUE(t.Enabled());
  platform.advance(1000);
  EXPECT_TRUE(ticks.empty());

  platform.timersLeft = 1;
  t.SetInterval(200);
  platform.advance(200);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TimerTest, LargestIntervalNeedsSixtyFourBitTime) {
  kit::Timer t(app, "t", true, 0xFFFFFFFFu);
  t.SetOnTimer(recorder());
  platform.advance(0xFFFFFFFEll);
  EXPECT_TRUE(ticks.empty());
  platform.advance(1);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(TimerTest, ErrorInTickIsReportedAndTicksHeldBackWhileItsReportIsOpen) {
  kit::Timer t(app, "t", true, 1);
  int calls = 0;
  t.SetOnTimer([&] {
    ++calls;
    throw kit::EConvertError("bad");
  });
  int nested = 0;
  platform.whileModal = [&](const std::string &) {
    if (nested++ < 3) platform.advance(20); // ticks arrive while the box is open
  };
  platform.advance(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(platform.maxOpenBoxes, 1);
  platform.whileModal = nullptr;
  platform.advance(2);
  EXPECT_EQ(calls, 3) << "ticking resumes once the report is closed";
}

} // namespace

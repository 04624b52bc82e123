// The Windows tick source itself, under Wine: ticks arrive as posted
// messages, and a busy UI thread gets one late tick, not a burst.

#include "kit/win32/tick_source.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr UINT kTick = WM_APP + 7;

class TickSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { DestroyWindow(window); }

  // Pumps for the given time and counts delivered ticks.
  int pump(kit::win32::TickSource &source, std::chrono::milliseconds duration) {
    int ticks = 0;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, window, kTick, kTick, PM_REMOVE)) {
        EXPECT_EQ(msg.wParam, 42u);
        source.delivered();
        ++ticks;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_POSTMESSAGE);
    }
    return ticks;
  }

  HWND window = nullptr;
};

TEST_F(TickSourceTest, TicksAboutEveryPeriod) {
  auto source = kit::win32::TickSource::start(window, kTick, 42, 20);
  ASSERT_NE(source, nullptr);
  const int ticks = pump(*source, std::chrono::milliseconds(1000));
  EXPECT_GE(ticks, 25); // about 50; loose bounds for a shared machine
  EXPECT_LE(ticks, 55);
}

TEST_F(TickSourceTest, ABusyThreadGetsOneLateTickNotABurst) {
  auto source = kit::win32::TickSource::start(window, kTick, 42, 5);
  ASSERT_NE(source, nullptr);
  Sleep(300); // 60 periods pass while nothing is taken from the queue
  MSG msg;
  int queued = 0;
  while (PeekMessageW(&msg, window, kTick, kTick, PM_REMOVE)) ++queued;
  EXPECT_EQ(queued, 1);
  source->delivered();
  EXPECT_GT(pump(*source, std::chrono::milliseconds(200)), 5) << "ticking resumes";
}

TEST_F(TickSourceTest, StopsWhenDestroyed) {
  auto source = kit::win32::TickSource::start(window, kTick, 42, 1);
  ASSERT_NE(source, nullptr);
  pump(*source, std::chrono::milliseconds(50));
  source.reset();
  MSG msg;
  while (PeekMessageW(&msg, window, kTick, kTick, PM_REMOVE)) {
  }
  Sleep(50);
  EXPECT_FALSE(PeekMessageW(&msg, window, kTick, kTick, PM_REMOVE));
}

} // namespace

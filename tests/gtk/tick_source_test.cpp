#include "kit/gtk/tick_source.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace {

// Runs the default main loop until `done` or about `limitMs` passed.
template <class Done> void iterateUntil(Done done, int limitMs = 5000) {
  const std::int64_t end = kit::gtk::MonotonicNs() + std::int64_t{limitMs} * 1'000'000;
  while (!done() && kit::gtk::MonotonicNs() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(200);
}

} // namespace

TEST(TickSource, TicksOnItsPeriod) {
  int ticks = 0;
  const std::int64_t start = kit::gtk::MonotonicNs();
  auto source = kit::gtk::TickSource::start(5, [&] { ++ticks; });
  ASSERT_TRUE(source);
  iterateUntil([&] { return ticks >= 20; });
  const double elapsedMs = static_cast<double>(kit::gtk::MonotonicNs() - start) / 1e6;
  EXPECT_GE(ticks, 20);
  EXPECT_GE(elapsedMs, 20 * 5 - 1) << "ticks never come early";
  EXPECT_EQ(source->delivered(), static_cast<std::uint64_t>(ticks));
}

TEST(TickSource, MissedTicksAreDroppedNotBunched) {
  int ticks = 0;
  auto source = kit::gtk::TickSource::start(2, [&] { ++ticks; });
  ASSERT_TRUE(source);
  g_usleep(60'000); // about 30 deadlines pass while the loop is busy
  iterateUntil([&] { return ticks >= 1; });
  ASSERT_EQ(ticks, 1);
  // Right after the overrun nothing else is due: the next deadline lies ahead.
  g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ticks, 1);
}

TEST(TickSource, ATickMayStopItsOwnSource) {
  std::unique_ptr<kit::gtk::TickSource> source;
  int ticks = 0;
  source = kit::gtk::TickSource::start(1, [&] {
    ++ticks;
    source.reset();
  });
  iterateUntil([&] { return !source; });
  g_usleep(10'000);
  for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ticks, 1);
}

#include "kit/pointer_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1'000'000;

// A display server whose pointer the test places; it notes every round
// trip and every switch of the motion events.
class FakeServer final : public kit::PointerCache::Server {
public:
  bool ask(kit::Point &pos) override {
    ++asks;
    if (!readable) return false;
    pos = at;
    return true;
  }
  void listen(bool on) override {
    listening = on;
    ++switches;
  }

  kit::Point at{10, 20};
  bool readable = true;
  bool listening = false;
  int asks = 0;
  int switches = 0;
};

// One step of a scenario, at a time in ms: a move (told by an event, or
// not, as a warp), a read, or a change of watching.
struct Step {
  enum Kind { Watch, Unwatch, Move, Warp, Read, Unreadable } kind;
  std::int64_t atMs = 0;
  kit::Point to{};
  // For a read: the position it must give and whether it asked the server.
  bool asks = false;
};

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class PointerCacheTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(PointerCacheTest, AsksOnlyWhenThePointerMayHaveMoved) {
  FakeServer server;
  kit::PointerCache cache;
  int i = 0;
  for (const Step &step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    switch (step.kind) {
    case Step::Watch: cache.setWatching(server, true); break;
    case Step::Unwatch: cache.setWatching(server, false); break;
    case Step::Move:
      server.at = step.to;
      // The server tells of motion only to a client that listens.
      if (server.listening) cache.moved(server);
      break;
    case Step::Warp: server.at = step.to; break;
    case Step::Unreadable: server.readable = false; break;
    case Step::Read: {
      const int before = server.asks;
      kit::Point p{-1, -1};
      const bool ok = cache.read(server, step.atMs * kMs, p);
      EXPECT_EQ(server.asks - before, step.asks ? 1 : 0);
      EXPECT_EQ(ok, server.readable || !step.asks);
      if (ok) {
        EXPECT_EQ(p.x, step.to.x);
        EXPECT_EQ(p.y, step.to.y);
      }
      break;
    }
    }
  }
}

using S = Step;
const Scenario kScenarios[] = {
    {"a still pointer is asked once, then again only after a second",
     {{S::Watch},
      {S::Read, 0, {10, 20}, true},
      {S::Read, 100, {10, 20}, false},
      {S::Read, 999, {10, 20}, false},
      {S::Read, 1000, {10, 20}, true},
      {S::Read, 1100, {10, 20}, false}}},
    {"a told motion is asked at the next read",
     {{S::Watch},
      {S::Read, 0, {10, 20}, true},
      {S::Move, 0, {30, 40}},
      {S::Read, 100, {30, 40}, true},
      {S::Read, 200, {30, 40}, false}}},
    {"a warp no event tells of is seen within a second",
     {{S::Watch},
      {S::Read, 0, {10, 20}, true},
      {S::Warp, 0, {50, 60}},
      {S::Read, 500, {10, 20}, false},
      {S::Read, 1000, {50, 60}, true}}},
    {"not watching, every read asks",
     {{S::Read, 0, {10, 20}, true},
      {S::Read, 1, {10, 20}, true},
      {S::Watch},
      {S::Read, 2, {10, 20}, true},
      {S::Unwatch},
      {S::Read, 3, {10, 20}, true}}},
    {"motion while events were off is asked for once they are back",
     {{S::Watch},
      {S::Read, 0, {10, 20}, true},
      {S::Unwatch},
      {S::Move, 0, {70, 80}},
      {S::Watch},
      {S::Read, 10, {70, 80}, true},
      {S::Read, 20, {70, 80}, false}}},
    {"a failed read is asked again at the next one",
     {{S::Watch}, {S::Unreadable}, {S::Read, 0, {}, true}, {S::Read, 100, {}, true}}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, PointerCacheTest, ::testing::ValuesIn(kScenarios));

// While the pointer moves, the events stop at the first motion and come
// back at the next read, before it asks: a motion just after an answer is
// never lost, and a moving pointer wakes the program once between reads.
TEST(PointerCache, MotionEventsStopAtTheFirstAndResumeBeforeTheNextAsk) {
  FakeServer server;
  kit::PointerCache cache;
  cache.setWatching(server, true);
  kit::Point p;
  for (int i = 0; i < 5; ++i) {
    cache.read(server, i * 100 * kMs, p);
    EXPECT_TRUE(server.listening) << "listening while the answer is taken";
    server.at = {i, i};
    cache.moved(server);
    EXPECT_FALSE(server.listening) << "no more events after the first";
  }
  cache.read(server, 500 * kMs, p);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(server.asks, 6);
  EXPECT_EQ(server.switches, 11);
  cache.setWatching(server, false);
  EXPECT_FALSE(server.listening);
}

} // namespace

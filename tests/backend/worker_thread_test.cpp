// A backend's worker thread: exact deadlines on a fixed schedule, wakes
// that are never lost, and joining. The same tests run against the Linux
// backend and, under Wine, the Windows one.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "kit/win32/win32_worker_thread.h"
namespace backend = kit::win32;
#else
#include "kit/linux/worker_thread.h"
namespace backend = kit::linuxos;
#endif

namespace {

#ifdef _WIN32
std::unique_ptr<kit::Worker> StartWorker(std::function<void(kit::WorkerContext &)> body) {
  return backend::WorkerThread::start(std::move(body));
}
#else
struct NoInput final : kit::Injector { // the worker times its pauses itself
  kit::Rect screen() override { return {0, 0, 1, 1}; }
  bool moveTo(kit::Point) override { return true; }
  bool click(kit::MouseButton) override { return true; }
  bool press(kit::MouseButton) override { return true; }
  bool release(kit::MouseButton) override { return true; }
  void sleep(std::uint32_t) override {}
};
std::unique_ptr<kit::Worker> StartWorker(std::function<void(kit::WorkerContext &)> body) {
  return backend::WorkerThread::start(std::make_unique<NoInput>(), std::move(body));
}
#endif

constexpr std::int64_t kMs = 1'000'000;

TEST(WorkerThread, WaitsForEveryDeadlineOfAFixedSchedule) {
  std::vector<std::int64_t> woke; // relative to each deadline
  std::int64_t elapsed = 0;
  auto worker = StartWorker([&](kit::WorkerContext &c) {
    const std::int64_t start = c.nowNs();
    for (int k = 1; k <= 30; ++k) {
      const std::int64_t deadline = start + k * 10 * kMs;
      c.waitUntil(deadline);
      woke.push_back(c.nowNs() - deadline);
    }
    elapsed = c.nowNs() - start;
  });
  ASSERT_TRUE(worker);
  worker.reset(); // joins once the body is done
  ASSERT_EQ(woke.size(), 30u);
  for (const std::int64_t late : woke) EXPECT_GE(late, 0) << "never before the deadline";
  // 30 periods of 10 ms: a thread waking twice as often, or half as often,
  // falls outside.
  EXPECT_GE(elapsed, 300 * kMs);
  EXPECT_LT(elapsed, 450 * kMs);
}

TEST(WorkerThread, AWakeEndsTheWaitAndIsKeptWhenItComesFirst) {
  std::atomic<int> phase{0};
  std::int64_t waited = 0;
  auto worker = StartWorker([&](kit::WorkerContext &c) {
    const std::int64_t start = c.nowNs();
    c.waitUntil(kit::WorkerContext::kForever); // until the first wake
    phase = 1;
    while (phase != 2) std::this_thread::yield(); // the second wake comes before the next wait
    const std::int64_t before = c.nowNs();
    c.waitUntil(before + 5000 * kMs);
    waited = c.nowNs() - before;
    (void)start;
  });
  ASSERT_TRUE(worker);
  const std::int64_t sent = backend::MonotonicNs();
  worker->wake();
  while (phase != 1) std::this_thread::yield();
  EXPECT_LT(backend::MonotonicNs() - sent, 2000 * kMs);
  worker->wake();
  phase = 2;
  worker.reset();
  EXPECT_LT(waited, 2000 * kMs) << "the early wake was kept";
  EXPECT_GE(waited, 0);
}

TEST(WorkerThread, APauseInAClickLastsItsTimeAndAWakeWaitsForTheNextWait) {
  std::atomic<bool> pausing{false};
  std::int64_t paused = 0, waited = 0;
  auto worker = StartWorker([&](kit::WorkerContext &c) {
    const std::int64_t start = c.nowNs();
    pausing = true;
    c.input().sleep(100);
    paused = c.nowNs() - start;
    const std::int64_t before = c.nowNs();
    c.waitUntil(before + 5000 * kMs);
    waited = c.nowNs() - before;
  });
  ASSERT_TRUE(worker);
  while (!pausing) std::this_thread::yield();
  worker->wake(); // during the pause, or just before it
  worker.reset();
  EXPECT_GE(paused, 100 * kMs) << "a wake does not cut the pause short";
  EXPECT_LT(paused, 2000 * kMs);
  EXPECT_LT(waited, 2000 * kMs) << "the wake ended the next wait";
  EXPECT_GE(waited, 0);
}

} // namespace

#ifndef _WIN32
// The click thread sees the desktop's own answers about input (consent, an
// ended session), and a wake reaches a wait for the user's consent.
TEST(WorkerThread, TheDesktopsInputAnswersReachTheBodyAndAWakeInterruptsAsking) {
  struct ConsentRefused final : kit::Injector {
    explicit ConsentRefused(std::atomic<int> &interrupts) : interrupts_(interrupts) {}
    kit::InputAccess request() override { return kit::InputAccess::Refused; }
    kit::InputAccess access() override { return kit::InputAccess::Ended; }
    void interrupt() override { ++interrupts_; }
    kit::Rect screen() override { return {0, 0, 1, 1}; }
    bool moveTo(kit::Point) override { return false; }
    bool click(kit::MouseButton) override { return false; }
    bool press(kit::MouseButton) override { return false; }
    bool release(kit::MouseButton) override { return false; }
    void sleep(std::uint32_t) override {}
    std::atomic<int> &interrupts_;
  };
  std::atomic<int> seen{-1};
  std::atomic<int> interrupts{0};
  auto worker =
      backend::WorkerThread::start(std::make_unique<ConsentRefused>(interrupts), [&](kit::WorkerContext &context) {
        const bool refused = context.input().request() == kit::InputAccess::Refused;
        const bool ended = context.input().access() == kit::InputAccess::Ended;
        seen = refused && ended ? 1 : 0;
      });
  ASSERT_TRUE(worker);
  worker->wake();
  EXPECT_EQ(interrupts, 1);
  worker.reset(); // joins
  EXPECT_EQ(seen, 1);
}

// A wake a wait took (the start of a run) is over for the desktop: the
// next request asks. One that came after the last wait (a stop just
// before the request) ends that request before it asks.
TEST(WorkerThread, AWakeAWaitTookNoLongerInterruptsTheDesktop) {
  struct Consent final : kit::Injector {
    kit::InputAccess request() override { return interrupted ? kit::InputAccess::Refused : kit::InputAccess::Granted; }
    void interrupt() override { interrupted = true; }
    void rearm() override { interrupted = false; }
    kit::Rect screen() override { return {0, 0, 1, 1}; }
    bool moveTo(kit::Point) override { return false; }
    bool click(kit::MouseButton) override { return false; }
    bool press(kit::MouseButton) override { return false; }
    bool release(kit::MouseButton) override { return false; }
    void sleep(std::uint32_t) override {}
    std::atomic<bool> interrupted{false};
  };
  std::atomic<int> phase{0};
  std::vector<kit::InputAccess> asked;
  auto worker = backend::WorkerThread::start(std::make_unique<Consent>(), [&](kit::WorkerContext &context) {
    context.waitUntil(kit::WorkerContext::kForever); // the start
    asked.push_back(context.input().request());
    phase = 1;
    while (phase != 2) std::this_thread::yield(); // a stop comes now
    asked.push_back(context.input().request());
    context.waitUntil(context.nowNs() + 5000 * kMs); // ends at once: the stop is taken
    asked.push_back(context.input().request());
  });
  ASSERT_TRUE(worker);
  worker->wake();
  while (phase != 1) std::this_thread::yield();
  worker->wake();
  phase = 2;
  worker.reset(); // joins
  EXPECT_EQ(asked, (std::vector<kit::InputAccess>{kit::InputAccess::Granted, kit::InputAccess::Refused,
                                                  kit::InputAccess::Granted}));
}
#endif

#ifdef _WIN32
// Under Wine the thread sleeps up to each deadline on Wine's own precise
// pause and spins only the little it wakes late: waiting for deadlines a
// millisecond apart takes a small part of a core (a busy wait up to each
// deadline, as Windows' coarse timers need, would take most of the time the
// thread is given). On Windows there is nothing to check: its spin stays.
TEST(WorkerThread, UnderWineTheWaitBlocksUntilShortlyBeforeEachDeadline) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) GTEST_SKIP() << "not under Wine";
  const auto cpuNs = [] {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ns = [](FILETIME t) {
      return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100;
    };
    return ns(kernel) + ns(user);
  };
  std::int64_t cpu = 0, elapsed = 0;
  auto worker = StartWorker([&](kit::WorkerContext &c) {
    const std::int64_t cpu0 = cpuNs(), start = c.nowNs();
    for (int k = 1; k <= 1000; ++k) c.waitUntil(start + k * kMs);
    elapsed = c.nowNs() - start;
    cpu = cpuNs() - cpu0;
  });
  ASSERT_TRUE(worker);
  worker.reset();
  ASSERT_GT(elapsed, 0);
  // Measured here: a few per cent blocking, against all the time the
  // thread gets when it spins.
  EXPECT_LT(static_cast<double>(cpu) / static_cast<double>(elapsed), 0.2)
      << "cpu " << cpu / kMs << " ms in " << elapsed / kMs << " ms";
}
#endif

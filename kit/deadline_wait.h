#pragma once
// Waits for an absolute deadline on a system timer that wakes late (by tens
// of microseconds on Linux, a tenth of a millisecond with Wine's own pause,
// up to a millisecond with Windows' timers): the timer is
// asked for a margin before the deadline, and whatever is left when it wakes
// is a busy wait that ends on the deadline. The margin follows a percentile
// of the lateness seen at run time, never above the latest lateness, so no
// wait spins longer than the timer has been late. A tight timer (a fixed
// delay and a little jitter) gets a low percentile: most wakes land just
// past the deadline by that jitter and spin not at all. A coarse one, whose
// lateness spreads over a millisecond or more (Windows' timers), gets a high
// one with room above it: a wake that late would cost the tick its
// precision, or the next tick altogether.
// Portable: each backend supplies its clock and timer as a DeadlineClock.

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

namespace kit {

// The system behind one wait, on the waiting thread.
class DeadlineClock {
public:
  static constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();
  // Monotonic nanoseconds.
  virtual std::int64_t now() = 0;
  // Blocks on the system's timer until `at` (kForever: no timer) or a wake,
  // whichever comes first; may return early for no reason, never too late
  // on purpose.
  virtual void sleepUntil(std::int64_t at) = 0;
  // True once a wake came since the last one taken; takes it. Cheap: it is
  // asked on every step of the busy wait.
  virtual bool takeWake() = 0;
  // One step of the busy wait (a pause instruction).
  virtual void relax() = 0;

protected:
  ~DeadlineClock() = default;
};

// Wakes sent from any thread and taken by the waiting one. The count is what
// a wait takes; the system's event beside it only ends a blocked wait.
class WakeCount {
public:
  void send() { sent_.fetch_add(1, std::memory_order_release); }
  // On the waiting thread only.
  bool take() {
    const std::uint64_t sent = sent_.load(std::memory_order_acquire);
    if (sent == taken_) return false;
    taken_ = sent;
    return true;
  }

private:
  std::atomic<std::uint64_t> sent_{0};
  std::uint64_t taken_ = 0;
};

// One step of a busy wait: the processor's pause where it has one.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// A worker thread's clock: `clock` and `block(at)` are its system's, `wakes`
// its wakes (null: a pause that no wake cuts short).
template <typename Now, typename Block> class SystemDeadlineClock final : public DeadlineClock {
public:
  SystemDeadlineClock(Now clock, Block block, WakeCount *wakes) : now_(clock), block_(block), wakes_(wakes) {}
  std::int64_t now() override { return now_(); }
  void sleepUntil(std::int64_t at) override { block_(at); }
  bool takeWake() override { return wakes_ != nullptr && wakes_->take(); }
  void relax() override { CpuRelax(); }

private:
  Now now_;
  Block block_;
  WakeCount *wakes_;
};

class DeadlineWait {
public:
  enum class Timer { Tight, Coarse };

  // Bounds of the margin: a couple of microseconds, what a wake costs anyway;
  // never longer than a busy wait we accept once per tick.
  static constexpr std::int64_t kMinMarginNs = 2'000;
  static constexpr std::int64_t kMaxMarginNs = 2'000'000;

  explicit DeadlineWait(Timer timer = Timer::Tight)
      : coarse_(timer == Timer::Coarse), typical_(coarse_ ? 160'000 : 20'000), margin_(coarse_ ? 220'000 : 20'000) {}

  // Returns at `deadline` (never before) or at once on a wake; with
  // kForever, only on a wake.
  void wait(DeadlineClock &clock, std::int64_t deadline);

  // Learns from a timer asked for `asked` that woke the thread at `woke`.
  void learn(std::int64_t asked, std::int64_t woke);

  std::int64_t marginNs() const { return margin_; }

private:
  void setMargin();

  bool coarse_;
  // The timer's lateness at the percentile its kind follows. A tight
  // timer's first guess is below any real one's, so the first wakes spin
  // little; a coarse one's is near Windows' usual, so ticks are exact soon.
  std::int64_t typical_;
  std::int64_t margin_;
};

} // namespace kit

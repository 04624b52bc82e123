#include "kit/deadline_wait.h"

#include <algorithm>

namespace kit {

void DeadlineWait::wait(DeadlineClock &clock, std::int64_t deadline) {
  if (clock.takeWake()) return;
  if (deadline == DeadlineClock::kForever) {
    while (!clock.takeWake()) clock.sleepUntil(DeadlineClock::kForever);
    return;
  }
  bool slept = false;
  for (;;) {
    const std::int64_t now = clock.now();
    if (now >= deadline) return;
    if (deadline - now <= margin_) break;
    const std::int64_t asked = deadline - margin_;
    clock.sleepUntil(asked);
    if (clock.takeWake()) return;
    const std::int64_t woke = clock.now();
    if (woke < asked) continue; // ended early for no reason: asked again
    learn(asked, woke);
    slept = true;
    break;
  }
  // A margin longer than the whole wait is never put to the test by the
  // timer: it shrinks slowly until the timer is asked again and tells.
  if (!slept) {
    typical_ -= typical_ / 256;
    setMargin();
  }
  // Inside the margin: the timer would wake us late, so the rest is spun.
  while (clock.now() < deadline) {
    if (clock.takeWake()) return;
    clock.relax();
  }
}

void DeadlineWait::learn(std::int64_t asked, std::int64_t woke) {
  // A return before the time asked (a signal, a stale wake) tells nothing
  // about the timer.
  if (woke < asked) return;
  const std::int64_t late = woke - asked;
  if (coarse_) {
    // The 75th percentile: up by an eighth when a wake came later, down by
    // a twenty-fourth otherwise, it settles where one wake in four is later.
    if (late > typical_) {
      typical_ += std::max<std::int64_t>(typical_ / 8, 1'000);
    } else {
      typical_ -= typical_ / 24;
    }
  } else if (late >= typical_) {
    // The 20th percentile: up by a sixteenth when a wake came as late or
    // later, down by a quarter otherwise, four wakes in five land past the
    // deadline by the timer's own jitter, with no busy wait. It never grows
    // past the lateness seen, so no wait spins longer than the timer was
    // late.
    typical_ = std::min(typical_ + std::max<std::int64_t>(typical_ / 16, 500), late);
  } else {
    typical_ -= typical_ / 4;
  }
  // A rare long delay (the thread waiting for a core) moves it by one step
  // only: spinning could not have hidden it anyway.
  typical_ = std::clamp(typical_, kMinMarginNs, kMaxMarginNs);
  setMargin();
}

void DeadlineWait::setMargin() {
  // A coarse timer's jitter around its usual lateness stays inside a quarter
  // more, and a little for the wake itself.
  margin_ = std::clamp(coarse_ ? typical_ + typical_ / 4 + 20'000 : typical_, kMinMarginNs, kMaxMarginNs);
}

} // namespace kit

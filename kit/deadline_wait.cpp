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
  // The lateness at its percentile p: up by a sixteenth when a wake came as
  // late or later, down by (100 - p) / p sixteenths otherwise, it settles
  // where p wakes in a hundred come earlier (20: down by a quarter, and four
  // wakes in five land past the deadline by the timer's own jitter, with no
  // busy wait). A rare long delay (the thread waiting for a core) moves it by one small
  // step: spinning could not have hidden it anyway. It never grows past the
  // lateness seen, so no wait spins longer than the timer was late.
  const std::int64_t late = woke - asked;
  if (late >= typical_) {
    typical_ = std::min(typical_ + std::max<std::int64_t>(typical_ / 16, 500), late);
  } else {
    typical_ -= typical_ * (100 - percentile_) / (16 * percentile_);
  }
  typical_ = std::clamp(typical_, kMinMarginNs, kMaxMarginNs);
  setMargin();
}

void DeadlineWait::setMargin() { margin_ = std::clamp(typical_, kMinMarginNs, kMaxMarginNs); }

} // namespace kit

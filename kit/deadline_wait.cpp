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
  // The usual lateness, as its 75th percentile: up by an eighth when a wake
  // came later, down by a twenty-fourth otherwise, it settles where one wake
  // in four is later. A rare long delay (the thread waiting for a core) moves
  // it by one step only: spinning could not have hidden it anyway.
  const std::int64_t late = woke - asked;
  if (late > typical_) {
    typical_ += std::max<std::int64_t>(typical_ / 8, 1'000);
  } else {
    typical_ -= typical_ / 24;
  }
  typical_ = std::min(typical_, kMaxMarginNs);
  setMargin();
}

void DeadlineWait::setMargin() {
  // A quarter more than the usual lateness, and a little for the wake itself:
  // the jitter around it stays inside.
  margin_ = std::clamp(typical_ + typical_ / 4 + 20'000, kMinMarginNs, kMaxMarginNs);
}

} // namespace kit

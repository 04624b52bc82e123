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
  if (!slept) margin_ = std::max(kMinMarginNs, margin_ - margin_ / 256);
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
  // A quarter more than seen: jitter around the usual lateness stays inside.
  const std::int64_t late = woke - asked;
  const std::int64_t want = std::min(late + late / 4, kMaxMarginNs);
  // Up fast (each late wake is a tick off the period), down slowly (one
  // precise wake says little about the next).
  if (want > margin_) {
    margin_ += (want - margin_ + 1) / 2;
  } else {
    margin_ -= (margin_ - want) / 32;
  }
  margin_ = std::clamp(margin_, kMinMarginNs, kMaxMarginNs);
}

} // namespace kit

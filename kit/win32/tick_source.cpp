/*
 * Turns a waitable timer into window messages from a dedicated thread. start() fills in every
 * field before launching run(), which arms the timer for the schedule's next deadline, waits, and
 * posts unless pending_ is still set. The UI thread clears that flag through delivered(); the
 * destructor ends the loop through stop_.
 */
#include "kit/win32/tick_source.h"

#include "kit/tick_schedule.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kit::win32 {
namespace {

// Monotonic time in 100 ns units, without overflow for any uptime.
std::int64_t now100ns() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // Whole seconds and remainder are scaled apart so the product stays small: 25 counts at 10 per
  // second give 20,000,000 + 5,000,000.
  return (c.QuadPart / frequency) * 10'000'000 + (c.QuadPart % frequency) * 10'000'000 / frequency;
}

} // namespace

std::unique_ptr<TickSource> TickSource::start(HWND target, UINT message, WPARAM id, std::uint32_t periodMs) {
  std::unique_ptr<TickSource> source(new TickSource());
  source->target_ = target;
  source->message_ = message;
  source->id_ = id;
  source->period100ns_ = static_cast<std::int64_t>(periodMs) * 10'000;
  source->timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  source->highResolution_ = source->timer_ != nullptr;
  if (!source->timer_) {
    // Older systems: an ordinary waitable timer.
    source->timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  source->stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Dropping the half-built source runs the destructor, which tests each handle and the thread.
  if (!source->timer_ || !source->stop_) return nullptr;
  try {
    source->thread_ = std::thread([s = source.get()] { s->run(); });
  } catch (...) {
    return nullptr;
  }
  return source;
}

TickSource::~TickSource() {
  if (stop_) SetEvent(stop_);
  // Joined before the handles close, since run() waits on both.
  if (thread_.joinable()) thread_.join();
  if (timer_) CloseHandle(timer_);
  if (stop_) CloseHandle(stop_);
}

void TickSource::run() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  TickSchedule schedule(now100ns(), period100ns_);
  // stop_ comes first because the lowest signalled index wins, so stopping beats a due tick.
  const HANDLE handles[] = {stop_, timer_};
  for (;;) {
    const std::int64_t deadline = schedule.deadline();
    LARGE_INTEGER due;
    due.QuadPart = -(deadline - now100ns()); // relative; 0 or positive means "now"
    // A positive due time would be read as an absolute date: 300 units late gives +300, clamped to
    // -1.
    if (due.QuadPart > -1) due.QuadPart = -1;
    SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    const std::int64_t now = now100ns();
    if (now < deadline) continue; // woke early: wait for the rest
    if (!pending_.exchange(true, std::memory_order_acq_rel)) {
      if (!PostMessageW(target_, message_, id_, 0)) pending_.store(false);
    }
    // Advances even when the post was skipped, so the next wait targets a new deadline.
    schedule.passed(now);
  }
}

} // namespace kit::win32

#pragma once
// A tick source for UI timers: a timerfd on CLOCK_MONOTONIC armed with
// absolute deadlines on a fixed schedule (start + k * period), watched by
// the GLib main loop, so modal loops keep ticking. However many deadlines
// passed before the loop got to it, one tick is delivered; the missed ones
// are dropped.

#include <cstdint>
#include <functional>
#include <memory>

#include "kit/tick_schedule.h"

namespace kit::gtk {

class TickSource {
public:
  // nullptr when the system gives no timer.
  static std::unique_ptr<TickSource> start(std::uint32_t periodMs, std::function<void()> tick);
  ~TickSource();
  TickSource(const TickSource &) = delete;
  TickSource &operator=(const TickSource &) = delete;

  // Ticks delivered so far.
  std::uint64_t delivered() const { return delivered_; }

  // Called by the main loop when the timer fired; false ends the watch.
  bool ready();

private:
  TickSource(int fd, std::int64_t startNs, std::int64_t periodNs, std::function<void()> tick);
  void arm();

  int fd_;
  unsigned source_ = 0;
  TickSchedule schedule_;
  std::function<void()> tick_;
  std::uint64_t delivered_ = 0;
};

// Monotonic time in nanoseconds.
std::int64_t MonotonicNs();

} // namespace kit::gtk

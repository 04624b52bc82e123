#pragma once
// The fixed schedule of a tick source: tick k falls due at start + k * period,
// so rounding never accumulates; after an overrun the next deadline is the
// first one still ahead, so missed ticks are dropped rather than bunched.
// Any time unit works; 64-bit throughout, so the longest UI-timer period
// (2^32 - 1 ms) cannot overflow even in 100 ns units.

#include <cstdint>

namespace kit {

class TickSchedule {
public:
  TickSchedule(std::int64_t start, std::int64_t period) : start_(start), period_(period > 0 ? period : 1) {}

  std::int64_t deadline() const { return start_ + k_ * period_; }
  std::int64_t index() const { return k_; }

  // Call after a tick at time `now` (>= deadline()): moves to the first
  // deadline after now.
  void passed(std::int64_t now) {
    const std::int64_t next = (now - start_) / period_ + 1;
    k_ = next > k_ ? next : k_ + 1;
  }

private:
  std::int64_t start_;
  std::int64_t period_;
  std::int64_t k_ = 1;
};

} // namespace kit

#pragma once
// A run of clicks with no window (`pelorin click`): the point, the period
// with its jitter, the button and its hold, and the limits, clicked on the
// click thread until a limit or a stop.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "kit/platform.h"

namespace pelorin {

struct ClickPlan {
  std::optional<kit::Point> at; // none: where the pointer is at the start
  std::uint32_t periodMs = 1000;
  bool dbl = false; // two clicks with the window's pause; they count as one
  kit::MouseButton button = kit::MouseButton::Left;
  std::uint32_t holdMs = 0;   // 0: released at once
  std::uint32_t jitterMs = 0; // below the period
  std::uint64_t count = 0;    // 0: no limit
  std::uint64_t forMs = 0;    // 0: no limit
  bool quiet = false;         // no progress line, no summary
};

// The periods of a run: each drawn uniformly from [period - jitter,
// period + jitter] (whole milliseconds), so that their mean is the period.
class PeriodDraw {
public:
  PeriodDraw(std::uint32_t periodMs, std::uint32_t jitterMs, std::uint64_t seed);
  std::int64_t nextNs();

private:
  std::mt19937_64 engine_;
  std::uniform_int_distribution<std::int64_t> ms_;
};

// How a run ended.
enum class RunEnd {
  Limit,   // the count or the time was reached
  Stopped, // stop() (a key, a command, a signal)
  Refused, // the desktop's consent was refused
  Ended,   // the desktop ended the input session
  Failed,  // the desktop could not be asked; message() says why
};

class ClickRun {
public:
  // `point` is where every click goes (clamped to the nearest monitor).
  ClickRun(const ClickPlan &plan, kit::Point point, std::uint64_t seed);

  // The click thread's body: asks for input where the desktop wants
  // consent, clicks at once, then every drawn period until a limit or a
  // stop. Never returns with a button down.
  void run(kit::WorkerContext &context);

  // Any thread: the run ends as soon as it can (the caller wakes the
  // thread, which also ends a wait for the desktop's consent).
  void stop();

  // Any thread, at any moment.
  std::uint64_t clicks() const { return clicks_.load(); }
  // Whether the first click came, and the monotonic time it came.
  bool started() const { return startedNs_.load() >= 0; }
  std::int64_t startedNs() const { return startedNs_.load(); }
  // Set once a click or move was refused or could not land (told once).
  bool blocked() const { return blocked_.load(); }

  // Once run() returned.
  RunEnd end() const;
  std::int64_t endedNs() const { return endedNs_.load(); }
  std::string message() const;       // the desktop's words for Failed
  kit::InputFailure failure() const; // and what it was, where the desktop told

private:
  bool stopped() const { return stopRequested_.load(); }
  // One click (or double click) at the point; false when the desktop ended
  // the input session.
  bool clickOnce(kit::WorkerContext &context);
  // Presses and releases the button, held for the plan's time unless a
  // stop comes first; false when it did not land.
  bool pressAndRelease(kit::WorkerContext &context);
  void finish(RunEnd end, kit::WorkerContext &context, std::string message = {},
              kit::InputFailure failure = kit::InputFailure::Unknown);

  const ClickPlan plan_;
  const kit::Point point_;
  PeriodDraw periods_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::uint64_t> clicks_{0};
  std::atomic<std::int64_t> startedNs_{-1};
  std::atomic<std::int64_t> endedNs_{0};
  std::atomic<bool> blocked_{false};
  mutable std::mutex lock_;
  RunEnd end_ = RunEnd::Stopped;
  std::string message_;
  kit::InputFailure failure_ = kit::InputFailure::Unknown;
};

} // namespace pelorin

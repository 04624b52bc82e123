#include "clicker/click_run.h"

#include <algorithm>

#include "clicker/click_controller.h"
#include "kit/screen_layout.h"

namespace pelorin {

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
} // namespace

PeriodDraw::PeriodDraw(std::uint32_t periodMs, std::uint32_t jitterMs, std::uint64_t seed)
    : engine_(seed), ms_(static_cast<std::int64_t>(periodMs) - std::min(jitterMs, periodMs - 1),
                         static_cast<std::int64_t>(periodMs) + std::min(jitterMs, periodMs - 1)) {}

std::int64_t PeriodDraw::nextNs() { return ms_(engine_) * kNsPerMs; }

ClickRun::ClickRun(const ClickPlan &plan, kit::Point point, std::uint64_t seed)
    : plan_(plan), point_(point), periods_(std::max<std::uint32_t>(plan.periodMs, 1), plan.jitterMs, seed) {}

void ClickRun::stop() { stopRequested_.store(true); }

RunEnd ClickRun::end() const {
  const std::lock_guard lock(lock_);
  return end_;
}

std::string ClickRun::message() const {
  const std::lock_guard lock(lock_);
  return message_;
}

kit::InputFailure ClickRun::failure() const {
  const std::lock_guard lock(lock_);
  return failure_;
}

void ClickRun::finish(RunEnd end, kit::WorkerContext &context, std::string message, kit::InputFailure failure) {
  {
    const std::lock_guard lock(lock_);
    end_ = end;
    message_ = std::move(message);
    failure_ = failure;
  }
  endedNs_.store(context.nowNs());
}

void ClickRun::run(kit::WorkerContext &context) {
  kit::Injector &input = context.input();
  // A stop while the desktop asks the user ends the wait as a refusal: the
  // stop is what is reported.
  switch (input.request()) {
  case kit::InputAccess::Granted: break;
  case kit::InputAccess::Refused: return finish(stopped() ? RunEnd::Stopped : RunEnd::Refused, context);
  case kit::InputAccess::Ended: return finish(stopped() ? RunEnd::Stopped : RunEnd::Ended, context);
  case kit::InputAccess::Failed:
    return finish(stopped() ? RunEnd::Stopped : RunEnd::Failed, context, input.failure(), input.failureKind());
  }
  if (stopped()) return finish(RunEnd::Stopped, context);

  const std::int64_t start = context.nowNs();
  startedNs_.store(start);
  const std::int64_t limit =
      plan_.forMs > 0 ? start + static_cast<std::int64_t>(plan_.forMs) * kNsPerMs : kit::WorkerContext::kForever;
  // Each deadline follows the one before by a drawn period, never the
  // moment a click ended: lateness does not add up.
  std::int64_t deadline = start;
  for (;;) {
    if (stopped()) return finish(RunEnd::Stopped, context);
    std::int64_t now = context.nowNs();
    if (now >= limit) return finish(RunEnd::Limit, context);
    if (now < deadline) {
      context.waitUntil(std::min(deadline, limit));
      continue;
    }
    if (!clickOnce(context)) return finish(stopped() ? RunEnd::Stopped : RunEnd::Ended, context);
    const std::uint64_t done = clicks_.fetch_add(1) + 1;
    if (plan_.count > 0 && done >= plan_.count) return finish(RunEnd::Limit, context);
    // Deadlines missed while a click ran are dropped, never bunched.
    now = context.nowNs();
    do {
      deadline += periods_.nextNs();
    } while (deadline <= now);
  }
}

bool ClickRun::pressAndRelease(kit::WorkerContext &context) {
  kit::Injector &input = context.input();
  if (plan_.holdMs == 0) return input.click(plan_.button);
  const bool down = input.press(plan_.button);
  // A stop ends the hold at once: the button never stays down.
  context.waitUntil(context.nowNs() + static_cast<std::int64_t>(plan_.holdMs) * kNsPerMs);
  const bool up = input.release(plan_.button);
  return down && up;
}

bool ClickRun::clickOnce(kit::WorkerContext &context) {
  kit::Injector &input = context.input();
  bool landed = input.moveTo(kit::NearestOnMonitors(point_, input.monitors()));
  // A move that did not land leaves the pointer elsewhere: no click there.
  if (landed) {
    landed = pressAndRelease(context);
    if (plan_.dbl) {
      context.waitUntil(context.nowNs() + static_cast<std::int64_t>(kDoubleClickPauseMs) * kNsPerMs);
      if (!stopped()) landed = pressAndRelease(context) && landed;
    }
  }
  if (landed) return true;
  // A stop cuts the desktop's call under way (a portal's): that call did
  // not fail, and nothing is told.
  if (stopped()) return true;
  // Nothing may land anywhere once the desktop ended the session; a click
  // that did not land otherwise (a window of higher rights) is told once
  // and clicking goes on, as in the window.
  if (input.access() != kit::InputAccess::Granted) return false;
  blocked_.store(true);
  return true;
}

} // namespace pelorin

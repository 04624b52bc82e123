#include "kit/timer.h"

#include "kit/application.h"
#include "kit/exceptions.h"

namespace kit {

Timer::Timer(Application &app, std::string name, bool enabled, std::uint32_t interval)
    : app_(app), name_(std::move(name)), enabled_(enabled), interval_(interval) {}

Timer::~Timer() {
  if (running_) app_.platform().stopTimer(*this);
}

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  update();
}

void Timer::SetInterval(std::uint32_t interval) {
  if (interval == interval_) return;
  interval_ = interval;
  update();
}

void Timer::SetOnTimer(std::function<void()> handler) {
  onTimer_ = std::move(handler);
  update();
}

void Timer::update() {
  if (running_) {
    app_.platform().stopTimer(*this);
    running_ = false;
  }
  if (enabled_ && interval_ != 0 && onTimer_) {
    if (!app_.platform().startTimer(*this, interval_)) {
      throw EOutOfResources("Not enough timers available");
    }
    running_ = true;
  }
}

void Timer::tick() {
  // Ticks never overlap, and none is taken while a report raised by this
  // timer's own tick is still open: reports cannot pile up. Nothing ticks
  // once the application is closing.
  if (!running_ || inTick_ || app_.terminated()) return;
  inTick_ = true;
  app_.dispatch(onTimer_);
  inTick_ = false;
}

} // namespace kit

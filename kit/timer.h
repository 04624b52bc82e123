#pragma once
// UI timer: ticks on the UI thread every Interval milliseconds while Enabled
// is true, Interval is not 0 and a tick handler is attached. Setting a
// property to its current value does nothing; a new value stops the countdown
// and, when the three conditions hold, starts a full new period. The tick
// source itself is the backend's business.

#include <cstdint>
#include <functional>
#include <string>

#include "kit/platform.h"

namespace kit {

class Application;

class Timer final : private TimerSink {
public:
  Timer(Application &app, std::string name, bool enabled, std::uint32_t interval);
  ~Timer();
  Timer(const Timer &) = delete;
  Timer &operator=(const Timer &) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled); // throws EOutOfResources
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval); // throws EOutOfResources
  void SetOnTimer(std::function<void()> handler); // throws EOutOfResources

  const std::string &name() const { return name_; }
  // True while the tick source runs.
  bool running() const { return running_; }

private:
  void tick() override;
  void update();

  Application &app_;
  std::string name_;
  bool enabled_;
  std::uint32_t interval_;
  std::function<void()> onTimer_;
  bool running_ = false;
  bool inTick_ = false;
};

} // namespace kit

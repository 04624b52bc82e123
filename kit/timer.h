#pragma once
// UI timer: ticks every Interval milliseconds while Enabled is true,
// Interval is not 0 and a tick handler is attached. Setting a property to
// its current value does nothing; a new value stops the countdown and, when
// the three conditions hold, starts a full new period.
//
// An ordinary timer ticks on the UI thread with the platform's own UI
// timer. A timer on a thread of its own ticks on a worker thread, on a fixed
// schedule (start + k * period) that the UI thread never delays; its handler
// may touch only what was handed to it and the worker's injected input. An
// error raised by such a tick is shown by the UI thread, and no further tick
// runs until that report is closed; an ERunEnded error ends the run first.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kit/platform.h"

namespace kit {

class Application;

class Timer final : private TimerSink {
public:
  enum class Thread { Ui, Own };

  Timer(Application &app, std::string name, bool enabled, std::uint32_t interval, Thread thread = Thread::Ui);
  ~Timer();
  Timer(const Timer &) = delete;
  Timer &operator=(const Timer &) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled); // throws EOutOfResources
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t interval); // throws EOutOfResources
  // The handler of an ordinary timer.
  void SetOnTimer(std::function<void()> handler); // throws EOutOfResources
  // The handler of a timer on its own thread; runs on that thread.
  void SetOnThreadTimer(std::function<void(Injector &)> handler); // throws EOutOfResources
  // Runs on the UI thread when a tick on the own thread ended its run
  // (ERunEnded), before that tick's report shows.
  void SetOnRunEnded(std::function<void()> handler);

  const std::string &name() const { return name_; }
  Thread thread() const { return thread_; }
  // True while ticks are due: the tick source runs.
  bool running() const { return running_; }
  // Ends the worker thread (after the tick under way): nothing ticks after.
  void StopThread();

private:
  struct Shared;

  void tick() override;
  void update();
  void updateWorker(bool run);
  void workerBody(WorkerContext &context);
  // Posts the report to the UI thread; false when it is not announced yet.
  bool reportFromWorker(std::uint64_t generation, std::string message, bool ends);

  Application &app_;
  std::string name_;
  Thread thread_;
  bool enabled_;
  std::uint32_t interval_;
  std::function<void()> onTimer_;
  std::function<void()> onRunEnded_;
  bool running_ = false;
  bool inTick_ = false;
  bool threadHandlerSet_ = false;

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Worker> worker_;
};

} // namespace kit

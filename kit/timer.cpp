#include "kit/timer.h"

#include <utility>

#include "kit/application.h"
#include "kit/exceptions.h"
#include "kit/tick_schedule.h"

namespace kit {

namespace {
// How often a report the system would not announce is announced again.
constexpr std::int64_t kAnnounceAgainNs = 10'000'000;
} // namespace

// What the UI thread hands to the worker thread, under the lock.
struct Timer::Shared {
  std::mutex mutex;
  std::function<void(Injector &)> handler;
  bool quit = false;
  bool running = false;
  // A report raised by a tick is open: no tick runs until it is closed.
  bool held = false;
  // The system refused to announce that report (a full queue): it is
  // announced again until the UI thread takes it.
  bool unannounced = false;
  // Counts every start and stop, so that a schedule, or a report, of an
  // earlier run is never taken for the current one.
  std::uint64_t generation = 0;
  std::int64_t startNs = 0;
  std::int64_t periodNs = 1;
  // False once the timer is gone (UI thread only): posted work then does
  // nothing.
  bool alive = true;
};

Timer::Timer(Application &app, std::string name, bool enabled, std::uint32_t interval, Thread thread)
    : app_(app), name_(std::move(name)), thread_(thread), enabled_(enabled), interval_(interval),
      shared_(std::make_shared<Shared>()) {}

Timer::~Timer() {
  StopThread();
  shared_->alive = false;
  if (running_ && thread_ == Thread::Ui) app_.platform().stopTimer(*this);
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

void Timer::SetOnThreadTimer(std::function<void(Injector &)> handler) {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
    threadHandlerSet_ = static_cast<bool>(shared_->handler);
  }
  update();
}

void Timer::SetOnRunEnded(std::function<void()> handler) { onRunEnded_ = std::move(handler); }

void Timer::update() {
  if (thread_ == Thread::Own) {
    updateWorker(enabled_ && interval_ != 0 && threadHandlerSet_);
    return;
  }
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

void Timer::updateWorker(bool run) {
  if (run && !worker_) {
    // The thread is made on the first start and kept, idle, between runs:
    // stopping never waits for it.
    worker_ = app_.platform().startWorker([this](WorkerContext &context) { workerBody(context); });
    if (!worker_) {
      running_ = false;
      throw EOutOfResources("Not enough timers available");
    }
  }
  running_ = run;
  if (!worker_) return;
  {
    const std::lock_guard lock(shared_->mutex);
    ++shared_->generation;
    shared_->running = run;
    // A full new period from this moment.
    shared_->startNs = app_.platform().nowNs();
    shared_->periodNs = static_cast<std::int64_t>(interval_) * 1'000'000;
  }
  worker_->wake();
}

void Timer::StopThread() {
  if (!worker_) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
  }
  worker_->wake();
  worker_.reset(); // joins: a tick under way ends first
  running_ = false;
}

void Timer::workerBody(WorkerContext &context) {
  Shared &s = *shared_;
  std::unique_lock lock(s.mutex);
  std::uint64_t generation = 0;
  TickSchedule schedule(0, 1);
  for (;;) {
    if (s.quit) return;
    if (s.held && s.unannounced) {
      lock.unlock();
      context.waitUntil(context.nowNs() + kAnnounceAgainNs);
      const bool announced = app_.platform().post(nullptr);
      lock.lock();
      if (announced) s.unannounced = false;
      continue;
    }
    if (!s.running || s.held) {
      lock.unlock();
      context.waitUntil(WorkerContext::kForever);
      lock.lock();
      continue;
    }
    if (s.generation != generation) {
      generation = s.generation;
      schedule = TickSchedule(s.startNs, s.periodNs);
    }
    const std::int64_t deadline = schedule.deadline();
    lock.unlock();
    context.waitUntil(deadline);
    lock.lock();
    if (s.quit || !s.running || s.held || s.generation != generation) continue;
    if (context.nowNs() < deadline) continue; // woken early: wait for the rest
    if (app_.terminated()) {                  // the window is closing: nothing ticks
      s.running = false;
      continue;
    }
    const auto handler = s.handler;
    lock.unlock();
    std::string error;
    bool failed = false;
    bool ends = false;
    try {
      handler(context.input());
    } catch (const ERunEnded &e) {
      failed = ends = true;
      error = e.what();
    } catch (const std::exception &e) {
      failed = true;
      error = e.what();
    }
    lock.lock();
    // Ticks missed while this one ran are dropped, never bunched.
    schedule.passed(context.nowNs());
    if (failed && s.generation == generation) {
      s.held = true;
      s.unannounced = !reportFromWorker(generation, std::move(error), ends);
    }
  }
}

bool Timer::reportFromWorker(std::uint64_t generation, std::string message, bool ends) {
  return app_.platform().post([shared = shared_, this, generation, message = std::move(message), ends] {
    if (!shared->alive) return;
    bool current;
    {
      const std::lock_guard lock(shared->mutex);
      current = shared->running && shared->generation == generation;
    }
    // A run stopped or restarted since the error was raised: its report is
    // out of date, and not shown.
    if (current && !app_.terminated()) {
      // The run is over before its report shows: nothing ticks meanwhile.
      if (ends && onRunEnded_) app_.dispatch(onRunEnded_);
      app_.ShowException(Exception(message));
    }
    if (!shared->alive) return;
    {
      const std::lock_guard lock(shared->mutex);
      shared->held = false;
    }
    if (worker_) worker_->wake();
  });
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

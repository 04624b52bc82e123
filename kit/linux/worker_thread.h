#pragma once
// The worker thread of the Linux editions (any toolkit): it waits for
// absolute deadlines on a timerfd (CLOCK_MONOTONIC, no timer slack) finished
// by a short busy wait (kit/deadline_wait.h), and for wakes on an eventfd;
// it injects input through the toolkit's injector, whose pauses it times
// itself the same way.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "kit/deadline_wait.h"
#include "kit/platform.h"

namespace kit::linuxos {

class WorkerThread final : public Worker, private WorkerContext, private Injector {
public:
  // nullptr when the system gives no timer, event or thread.
  static std::unique_ptr<WorkerThread> start(std::unique_ptr<Injector> input,
                                             std::function<void(WorkerContext &)> body);
  ~WorkerThread() override;
  WorkerThread(const WorkerThread &) = delete;
  WorkerThread &operator=(const WorkerThread &) = delete;

  void wake() override;

private:
  WorkerThread(int timer, int event, std::unique_ptr<Injector> input);
  // Blocks until `at` on the timer (kForever: no timer), or until the
  // eventfd is readable when `wakeable`.
  void block(std::int64_t at, bool wakeable);

  // WorkerContext
  std::int64_t nowNs() override;
  void waitUntil(std::int64_t deadlineNs) override;
  Injector &input() override { return *this; }
  // Injector: the toolkit's, but for the pause
  // Everything but the pause is the desktop's own injector's.
  InputAccess request() override { return input_->request(); }
  InputAccess access() override { return input_->access(); }
  std::string failure() override { return input_->failure(); }
  InputFailure failureKind() override { return input_->failureKind(); }
  void interrupt() override { input_->interrupt(); }
  void rearm() override { input_->rearm(); }
  Rect screen() override { return input_->screen(); }
  std::vector<Rect> monitors() override { return input_->monitors(); }
  bool moveTo(Point pos) override { return input_->moveTo(pos); }
  bool click(MouseButton button) override { return input_->click(button); }
  bool press(MouseButton button) override { return input_->press(button); }
  bool release(MouseButton button) override { return input_->release(button); }
  void sleep(std::uint32_t ms) override;

  int timer_;
  int event_;
  std::unique_ptr<Injector> input_;
  // Wakes sent, and taken by the thread: the busy wait sees a wake without
  // a system call.
  WakeCount wakes_;
  // A timerfd without slack: late by a fixed delay and a little jitter.
  DeadlineWait deadlines_{DeadlineWait::Timer::Tight};
  std::thread thread_;
};

// Monotonic time in nanoseconds.
std::int64_t MonotonicNs();

} // namespace kit::linuxos

#pragma once
// The worker thread of the Linux editions (any toolkit): it waits for absolute deadlines on a timerfd
// (CLOCK_MONOTONIC, no timer slack) and for wakes on an eventfd, and injects
// input through a display connection of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "kit/platform.h"

namespace kit::linuxos {

class WorkerThread final : public Worker, private WorkerContext {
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
  std::int64_t nowNs() override;
  void waitUntil(std::int64_t deadlineNs) override;
  Injector &input() override { return *input_; }

  int timer_;
  int event_;
  std::unique_ptr<Injector> input_;
  std::thread thread_;
};

// Monotonic time in nanoseconds.
std::int64_t MonotonicNs();

} // namespace kit::linuxos

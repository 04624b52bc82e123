#pragma once
// A worker thread for Windows: it waits for deadlines on a high-resolution
// waitable timer and for wakes on an event, runs at time-critical priority,
// and injects input itself with the fewest calls that land on the exact
// pixel (SetCursorPos, then one SendInput for press and release).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "kit/platform.h"

namespace kit::win32 {

class WorkerThread final : public Worker, private WorkerContext, private Injector {
public:
  // nullptr when the system gives no timer, event or thread.
  static std::unique_ptr<WorkerThread> start(std::function<void(WorkerContext &)> body);
  ~WorkerThread() override;
  WorkerThread(const WorkerThread &) = delete;
  WorkerThread &operator=(const WorkerThread &) = delete;

  void wake() override;

private:
  WorkerThread() = default;
  void run(const std::function<void(WorkerContext &)> &body);
  bool setTimer(std::int64_t deadlineNs);

  // WorkerContext
  std::int64_t nowNs() override;
  void waitUntil(std::int64_t deadlineNs) override;
  Injector &input() override { return *this; }
  // Injector
  Rect screen() override;
  bool moveTo(Point pos) override;
  bool leftClick() override;
  void sleep(std::uint32_t ms) override;

  HANDLE timer_ = nullptr;
  HANDLE wake_ = nullptr;
  bool raisedResolution_ = false;
  // The last check of the rights of the window under the point.
  std::int64_t rightsCheckedNs_ = -1'000'000'000'000;
  bool higherRights_ = false;
  std::thread thread_;
};

// Monotonic time in nanoseconds, without overflow for any uptime.
std::int64_t MonotonicNs();

} // namespace kit::win32

#pragma once
// A worker thread for Windows: it waits for deadlines on a high-resolution
// waitable timer finished by a short busy wait (kit/deadline_wait.h; under
// Wine, by Wine's own precise pause first), and
// for wakes on an event, runs at time-critical priority,
// and injects input itself with the fewest calls that land on the exact
// pixel (SetCursorPos, then one SendInput for press and release).

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

#include "kit/deadline_wait.h"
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
  // Blocks until `at` on the timer (kForever: no timer), or until the wake
  // event when `wakeable`.
  void block(std::int64_t at, bool wakeable);
  // Sends the mouse events (at most two) in one call; false as for click().
  bool send(std::initializer_list<DWORD> flags);

  // WorkerContext
  std::int64_t nowNs() override;
  void waitUntil(std::int64_t deadlineNs) override;
  Injector &input() override { return *this; }
  // Injector
  Rect screen() override;
  bool moveTo(Point pos) override;
  bool click(MouseButton button) override;
  bool press(MouseButton button) override;
  bool release(MouseButton button) override;
  void sleep(std::uint32_t ms) override;

  HANDLE timer_ = nullptr;
  HANDLE wake_ = nullptr;
  // An ordinary timer (no high-resolution one): the system's timer
  // resolution is raised to 1 ms while a deadline is waited for, and given
  // back while the thread idles. Both on the worker thread only.
  bool coarseTimer_ = false;
  bool raisedResolution_ = false;
  // Under Wine: a pause the process times itself, late by about a tenth of
  // a millisecond where Wine's waitable timer is late by a whole one; it
  // takes the last stretch before each deadline (see block). Null on
  // Windows, whose own pauses are no finer than its timers.
  LONG(WINAPI *preciseDelay_)(BOOLEAN, PLARGE_INTEGER) = nullptr;
  // Wakes sent, and taken by the thread: the busy wait sees a wake without
  // a system call.
  WakeCount wakes_;
  // Windows' timers are late by up to half a millisecond (a high-resolution
  // timer) or more: spread too wide to land on time without a busy wait.
  // Wine's precise pause is tight (set in start).
  DeadlineWait deadlines_{DeadlineWait::Timer::Coarse};
  // The virtual screen as last read, when, and the display changes told
  // by then.
  Rect screen_{};
  std::int64_t screenReadNs_ = -1;
  std::uint32_t screenChanges_ = 0;
  // The last check of the rights of the window under the point.
  std::int64_t rightsCheckedNs_ = -1'000'000'000'000;
  bool higherRights_ = false;
  std::thread thread_;
};

// Tells every click thread that the displays changed (WM_DISPLAYCHANGE):
// the next click reads the virtual screen again. Any thread.
void NoteDisplayChange();

// Monotonic time in nanoseconds, without overflow for any uptime.
std::int64_t MonotonicNs();

} // namespace kit::win32

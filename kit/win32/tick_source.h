#pragma once
// A tick source for UI timers: a helper thread waits on a high-resolution
// waitable timer for deadlines on a fixed schedule (start + k * period) and
// posts each tick to a window of the UI thread, so that modal loops keep
// ticking. At most one tick is pending at a time: ticks missed while the UI
// thread was busy are dropped, never delivered in a burst.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace kit::win32 {

class TickSource {
public:
  // Posts `message` with wParam `id` to `target` on every tick. Returns
  // nullptr when the system cannot give a timer or a thread.
  static std::unique_ptr<TickSource> start(HWND target, UINT message, WPARAM id, std::uint32_t periodMs);
  ~TickSource(); // stops and joins the thread

  TickSource(const TickSource &) = delete;
  TickSource &operator=(const TickSource &) = delete;

  // Called on the UI thread when the posted tick arrives.
  void delivered() { pending_.store(false, std::memory_order_release); }

  // True when the system gave a high-resolution timer.
  bool highResolution() const { return highResolution_; }

private:
  TickSource() = default;
  void run();

  HWND target_ = nullptr;
  UINT message_ = 0;
  WPARAM id_ = 0;
  std::int64_t period100ns_ = 0;
  HANDLE timer_ = nullptr;
  HANDLE stop_ = nullptr;
  bool highResolution_ = false;
  std::atomic<bool> pending_{false};
  std::thread thread_;
};

} // namespace kit::win32

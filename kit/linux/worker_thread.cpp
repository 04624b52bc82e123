#include "kit/linux/worker_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <utility>

namespace kit::linuxos {

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::unique_ptr<WorkerThread> WorkerThread::start(std::unique_ptr<Injector> input,
                                                  std::function<void(WorkerContext &)> body) {
  if (!input) return nullptr;
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const int event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (timer < 0 || event < 0) {
    if (timer >= 0) close(timer);
    if (event >= 0) close(event);
    return nullptr;
  }
  std::unique_ptr<WorkerThread> worker(new WorkerThread(timer, event, std::move(input)));
  try {
    worker->thread_ = std::thread([w = worker.get(), body = std::move(body)] {
      // Wake-ups on the deadline, not up to 50 us after it.
      prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
      body(*w);
    });
  } catch (...) {
    return nullptr;
  }
  return worker;
}

WorkerThread::WorkerThread(int timer, int event, std::unique_ptr<Injector> input)
    : timer_(timer), event_(event), input_(std::move(input)) {}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.join();
  input_.reset();
  close(timer_);
  close(event_);
}

void WorkerThread::wake() {
  // The desktop's call under way (a wait for the user's consent, a click)
  // ends too. Told before the count: a wait that takes this wake sees the
  // interrupt already given, and rearms past it.
  input_->interrupt();
  // Counted before the eventfd: the eventfd only ends a blocked wait, the
  // count is what the wait takes.
  wakes_.send();
  const std::uint64_t one = 1;
  while (write(event_, &one, sizeof one) < 0 && errno == EINTR) {}
}

std::int64_t WorkerThread::nowNs() { return MonotonicNs(); }

namespace {

// The thread's clock for a wait that a wake ends: a wake it takes is one
// the body sees now (it looks at its state after every wait), so the
// injector's interrupt from it is over; only a wake that comes after this
// wait ends the desktop's next call.
class WakeableClock final : public DeadlineClock {
public:
  WakeableClock(std::function<void(std::int64_t)> block, WakeCount &wakes, Injector &input)
      : block_(std::move(block)), wakes_(wakes), input_(input) {}
  std::int64_t now() override { return MonotonicNs(); }
  void sleepUntil(std::int64_t at) override { block_(at); }
  bool takeWake() override {
    if (!wakes_.take()) return false;
    input_.rearm();
    return true;
  }
  void relax() override { CpuRelax(); }

private:
  std::function<void(std::int64_t)> block_;
  WakeCount &wakes_;
  Injector &input_;
};

} // namespace

void WorkerThread::waitUntil(std::int64_t deadlineNs) {
  // Ended at once by a wake.
  WakeableClock clock([this](std::int64_t at) { block(at, true); }, wakes_, *input_);
  deadlines_.wait(clock, deadlineNs);
}

void WorkerThread::sleep(std::uint32_t ms) {
  SystemDeadlineClock clock(
      MonotonicNs, [this](std::int64_t at) { block(at, false); }, nullptr);
  deadlines_.wait(clock, MonotonicNs() + static_cast<std::int64_t>(ms) * 1'000'000);
}

void WorkerThread::block(std::int64_t at, bool wakeable) {
  itimerspec expiry{};
  if (at != kForever) {
    // 0 would disarm the timer: a time in the past is "now".
    const std::int64_t when = at > 0 ? at : 1;
    expiry.it_value.tv_sec = static_cast<time_t>(when / 1'000'000'000);
    expiry.it_value.tv_nsec = static_cast<long>(when % 1'000'000'000);
  }
  pollfd fds[2] = {{timer_, POLLIN, 0}, {wakeable ? event_ : -1, POLLIN, 0}};
  int timeoutMs = -1;
  if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &expiry, nullptr) != 0) {
    // The system would not set the timer: a coarser wait, rounded up. Should
    // it still end early, the deadline wait asks again.
    const std::int64_t leftNs = at - MonotonicNs();
    if (leftNs <= 0) return;
    timeoutMs = static_cast<int>(std::min<std::int64_t>((leftNs + 999'999) / 1'000'000, INT_MAX));
    fds[0].fd = -1; // poll skips it
  }
  // Interrupted, it returns early: the deadline wait asks again.
  poll(fds, 2, timeoutMs);
  // The expired timer is not read: setting it again clears its count, and
  // one system call less on every tick is what the wait costs.
  // Any wake is taken through the count; the eventfd is only emptied.
  std::uint64_t count = 0;
  if (fds[1].revents & POLLIN) (void)!read(event_, &count, sizeof count);
}

} // namespace kit::linuxos

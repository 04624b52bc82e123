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
  const std::uint64_t one = 1;
  while (write(event_, &one, sizeof one) < 0 && errno == EINTR) {}
}

std::int64_t WorkerThread::nowNs() { return MonotonicNs(); }

void WorkerThread::waitUntil(std::int64_t deadlineNs) {
  itimerspec expiry{};
  if (deadlineNs != kForever) {
    // 0 would disarm the timer: a deadline in the past is "now".
    const std::int64_t at = deadlineNs > 0 ? deadlineNs : 1;
    expiry.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    expiry.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
  }
  pollfd fds[2] = {{event_, POLLIN, 0}, {timer_, POLLIN, 0}};
  int timeoutMs = -1;
  if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &expiry, nullptr) != 0) {
    // The system would not set the timer: a coarser wait for the wake
    // alone, rounded up. Should it still end early, the caller waits again.
    const std::int64_t leftNs = deadlineNs - MonotonicNs();
    if (leftNs <= 0) return;
    timeoutMs = static_cast<int>(std::min<std::int64_t>((leftNs + 999'999) / 1'000'000, INT_MAX));
    fds[1].fd = -1; // poll skips it
  }
  while (poll(fds, 2, timeoutMs) < 0 && errno == EINTR) {}
  std::uint64_t count = 0;
  if (fds[0].revents & POLLIN) (void)!read(event_, &count, sizeof count);
  if (fds[1].revents & POLLIN) (void)!read(timer_, &count, sizeof count);
}

} // namespace kit::linuxos

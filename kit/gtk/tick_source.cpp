/*
 * Drives a periodic callback from a kernel timer that fires once per arming. start() arms the
 * first deadline and hooks the descriptor into the GLib loop, which reaches ready() through
 * onReady. ready() drains the descriptor, moves the schedule past the current time, arms again and
 * then runs the callback.
 */
#include "kit/gtk/tick_source.h"

#include <glib-unix.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace kit::gtk {
namespace {
gboolean onReady(gint, GIOCondition, gpointer source) {
  return static_cast<TickSource *>(source)->ready() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
} // namespace

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::unique_ptr<TickSource> TickSource::start(std::uint32_t periodMs, std::function<void()> tick) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return nullptr;
  const std::int64_t periodNs = static_cast<std::int64_t>(periodMs) * 1'000'000;
  std::unique_ptr<TickSource> source(new TickSource(fd, MonotonicNs(), periodNs, std::move(tick)));
  source->arm();
  source->source_ = g_unix_fd_add(fd, G_IO_IN, onReady, source.get());
  return source;
}

TickSource::TickSource(int fd, std::int64_t startNs, std::int64_t periodNs, std::function<void()> tick)
    : fd_(fd), schedule_(startNs, periodNs), tick_(std::move(tick)) {}

TickSource::~TickSource() {
  if (source_) g_source_remove(source_);
  close(fd_);
}

void TickSource::arm() {
  const std::int64_t deadline = schedule_.deadline();
  itimerspec expiry{};
  expiry.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
  expiry.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &expiry, nullptr);
}

bool TickSource::ready() {
  std::uint64_t expirations = 0;
  if (read(fd_, &expirations, sizeof expirations) != sizeof expirations) {
    // Nothing to read yet, or a signal broke in: keep the watch and wait for the next wakeup.
    if (errno == EAGAIN || errno == EINTR) return true;
    // Returning false makes GLib drop the watch, so the id is cleared first; the destructor would
    // otherwise remove a source that is already gone.
    source_ = 0;
    return false;
  }
  // One tick for however many deadlines passed; then the next one ahead.
  schedule_.passed(MonotonicNs());
  arm();
  ++delivered_;
  // Last: the tick may stop (destroy) this very source.
  const auto tick = tick_;
  // Runs from the local copy, since destroying this object also destroys tick_; no member may be
  // touched afterwards.
  tick();
  return true;
}

} // namespace kit::gtk

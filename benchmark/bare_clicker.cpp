// The least a clicker on X11 can do, for ./bench to measure beside the
// others: a periodic timerfd, and on each expiry a left click through
// XTest, flushed. No margin, no busy wait, no toolkit: its CPU per click
// and its lateness are the floor the other rows are read against.
//   pelorin_bare_clicker X Y PERIOD_MS COUNT   (COUNT 0: until killed)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pelorin_bare_clicker X Y PERIOD_MS COUNT\n");
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const long periodMs = std::atol(argv[3]);
  const long count = std::atol(argv[4]);
  if (periodMs <= 0 || count < 0) {
    std::fprintf(stderr, "pelorin_bare_clicker: PERIOD_MS must be positive and COUNT not negative\n");
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "pelorin_bare_clicker: cannot open the display\n");
    return 1;
  }
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (timer < 0) {
    std::perror("timerfd_create");
    return 1;
  }
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  itimerspec every{};
  every.it_interval.tv_sec = periodMs / 1000;
  every.it_interval.tv_nsec = (periodMs % 1000) * 1'000'000;
  every.it_value = every.it_interval;
  if (timerfd_settime(timer, 0, &every, nullptr) != 0) {
    std::perror("timerfd_settime");
    return 1;
  }
  for (long done = 0; count == 0 || done < count;) {
    std::uint64_t expired = 0;
    if (read(timer, &expired, sizeof expired) != static_cast<ssize_t>(sizeof expired)) continue;
    // Expiries missed while the process waited for a core are dropped.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    ++done;
  }
  XCloseDisplay(display);
  close(timer);
  return 0;
}

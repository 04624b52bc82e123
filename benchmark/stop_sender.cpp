// Sends a stop for ./bench and notes when it was sent, so that a stop
// latency can run from the stop itself rather than from a process's exit.
// The time is taken just before the stop leaves: after the display is open
// and the keys are looked up, before the first key event.
//
//   pelorin_stop_sender STAMP key        Ctrl+A through XTest
//   pelorin_stop_sender STAMP kill PID   SIGTERM to PID
//   pelorin_stop_sender STAMP run CMD... CMD run in this process's place
//
// STAMP gets one line, "MONO RAW": CLOCK_MONOTONIC (the X recorder's clock)
// and CLOCK_MONOTONIC_RAW (Wine's QueryPerformanceCounter), both in ms.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Written before the stop is sent: the file is the only account of it.
bool stamp(const char *path) {
  const double mono = ms(CLOCK_MONOTONIC);
  const double raw = ms(CLOCK_MONOTONIC_RAW);
  FILE *f = std::fopen(path, "w");
  if (f == nullptr) {
    std::perror(path);
    return false;
  }
  std::fprintf(f, "%.4f %.4f\n", mono, raw);
  return std::fclose(f) == 0;
}

int usage() {
  std::fprintf(stderr, "usage: pelorin_stop_sender STAMP key | STAMP kill PID | STAMP run CMD...\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const char *path = argv[1];
  const char *how = argv[2];
  if (std::strcmp(how, "key") == 0 && argc == 3) {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      std::fprintf(stderr, "pelorin_stop_sender: cannot open the display\n");
      return 1;
    }
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode a = XKeysymToKeycode(display, XK_a);
    if (ctrl == 0 || a == 0) {
      std::fprintf(stderr, "pelorin_stop_sender: no key code for Ctrl or A\n");
      return 1;
    }
    // The stamp's write counts in the latency (microseconds): a stop sent
    // before its time is on file could be measured from too late.
    if (!stamp(path)) return 1;
    XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, a, True, CurrentTime);
    XTestFakeKeyEvent(display, a, False, CurrentTime);
    XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
  }
  if (std::strcmp(how, "kill") == 0 && argc == 4) {
    const long pid = std::strtol(argv[3], nullptr, 10);
    if (pid <= 0) return usage();
    if (!stamp(path)) return 1;
    if (kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
      std::perror("kill");
      return 1;
    }
    return 0;
  }
  if (std::strcmp(how, "run") == 0 && argc >= 4) {
    if (!stamp(path)) return 1;
    execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    return 127;
  }
  return usage();
}

// A plain Xlib window that records what reaches it, for the Linux
// end-to-end tests and the benchmark: button presses and releases with
// their root position, and the keys it receives while it has the keyboard
// focus.
//
//   pelorin_x_recorder --geometry WxH+X+Y --log FILE [--focus] [--override-redirect]
//                      [--name NAME] [--presses N] [--idle SECONDS]
//
// --name     the window's name (default "pelorin click recorder")
// --presses  leave after N presses of the left button
// --idle     leave once no left-button press has come for SECONDS (counted
//            from the last press, or from "ready" while none came)
//
// One line per event is appended to FILE and flushed at once:
//   ready <ns>                       the window is mapped (and focused with --focus)
//   down <root_x> <root_y> <ns> <button>
//   up <root_x> <root_y> <ns> <button>
//   key <root_x> <root_y> <ns> <keysym>   keysym name, "ctrl+" in front while Control is held
//   focus <ns> <yes|no>              answer to SIGUSR1: raise, take the focus, say whether it holds it
//   unmap 0 0 <ns> <window>          a top-level window of any client was unmapped
//   destroy 0 0 <ns> <window>        ... or destroyed
// <ns> is CLOCK_MONOTONIC in nanoseconds when the event was read. The lines
// come in the order the X server sent the events, so a press logged after
// another window's unmap was made after that window went.
//
// SIGUSR1 raises the window and gives it the keyboard focus, so a test can
// make "the focus is in another X client" at any time. SIGTERM and SIGINT
// end it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/e2e/common/recorder_log.h"

namespace {

struct Options {
  unsigned width = 300, height = 300;
  int x = 20, y = 20;
  const char *log = nullptr;
  bool focus = false;
  bool overrideRedirect = false;
  recorder::LeaveOptions leave;
};

[[noreturn]] void usage(const char *why) {
  std::fprintf(stderr,
               "pelorin_x_recorder: %s\n"
               "usage: pelorin_x_recorder --geometry WxH+X+Y --log FILE [--focus] [--override-redirect]\n"
               "                          [--name NAME] [--presses N] [--idle SECONDS]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--geometry" && i + 1 < argc) {
      int x = 0, y = 0;
      unsigned w = 0, h = 0;
      const int mask = XParseGeometry(argv[++i], &x, &y, &w, &h);
      const int need = WidthValue | HeightValue | XValue | YValue;
      if ((mask & need) != need || (mask & (XNegative | YNegative)) || w == 0 || h == 0) {
        usage("the geometry must look like 300x300+20+20");
      }
      o.width = w;
      o.height = h;
      o.x = x;
      o.y = y;
    } else if (a == "--log" && i + 1 < argc) {
      o.log = argv[++i];
    } else if (a == "--focus") {
      o.focus = true;
    } else if (a == "--override-redirect") {
      o.overrideRedirect = true;
    } else if (!recorder::ParseLeaveOption(argc, argv, i, o.leave, usage)) {
      usage(("unknown argument " + a).c_str());
    }
  }
  if (o.log == nullptr) usage("--log is required");
  return o;
}

// Raises the window, gives it the keyboard focus and asks the server
// whether it holds it now (the round trip makes the answer current).
bool takeFocus(Display *dpy, Window w) {
  XRaiseWindow(dpy, w);
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  Window focused = None;
  int revert = 0;
  XGetInputFocus(dpy, &focused, &revert);
  return focused == w;
}

std::string keyName(XKeyEvent &ev) {
  KeySym sym = NoSymbol;
  char buf[32];
  XKeyEvent plain = ev;
  plain.state &= ~ControlMask; // "a" rather than the control character
  XLookupString(&plain, buf, sizeof buf, &sym, nullptr);
  const char *name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
  std::string s = (ev.state & ControlMask) ? "ctrl+" : "";
  if (name != nullptr) {
    s += name;
  } else {
    s += "keycode" + std::to_string(ev.keycode);
  }
  return s;
}

} // namespace

int main(int argc, char **argv) {
  const Options opt = parse(argc, argv);
  recorder::Log log("pelorin_x_recorder", opt.log);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int sigfd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (sigfd < 0) {
    std::perror("pelorin_x_recorder: signalfd");
    return 1;
  }

  Display *dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "pelorin_x_recorder: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);

  XSetWindowAttributes attrs{};
  attrs.background_pixel = WhitePixel(dpy, screen);
  attrs.override_redirect = opt.overrideRedirect ? True : False;
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask | ExposureMask;
  const Window w = XCreateWindow(dpy, RootWindow(dpy, screen), opt.x, opt.y, opt.width, opt.height, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attrs);

  // Ask a window manager, if one runs, to keep the place and size.
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PPosition | PSize;
  hints.x = opt.x;
  hints.y = opt.y;
  hints.width = static_cast<int>(opt.width);
  hints.height = static_cast<int>(opt.height);
  XSetWMNormalHints(dpy, w, &hints);
  XWMHints wm{};
  wm.flags = InputHint;
  wm.input = True;
  XSetWMHints(dpy, w, &wm);
  XStoreName(dpy, w, opt.leave.name);

  XMapRaised(dpy, w);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify && ev.xmap.window == w) break;
  }
  if (opt.focus && !takeFocus(dpy, w)) {
    std::fprintf(stderr, "pelorin_x_recorder: could not take the keyboard focus\n");
  }
  XSelectInput(dpy, RootWindow(dpy, screen), SubstructureNotifyMask);
  XSync(dpy, False);
  long long lastPress = recorder::NowNs();
  log.line("ready %lld", lastPress);

  const int xfd = ConnectionNumber(dpy);
  long presses = 0;
  const auto enough = [&] { return opt.leave.presses > 0 && presses >= opt.leave.presses; };
  for (;;) {
    while (!enough() && XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      const long long t = recorder::NowNs();
      switch (ev.type) {
      case ButtonPress:
        log.line("down %d %d %lld %u", ev.xbutton.x_root, ev.xbutton.y_root, t, ev.xbutton.button);
        if (ev.xbutton.button == Button1) {
          lastPress = t;
          ++presses;
        }
        break;
      case ButtonRelease:
        log.line("up %d %d %lld %u", ev.xbutton.x_root, ev.xbutton.y_root, t, ev.xbutton.button);
        break;
      case KeyPress: log.line("key %d %d %lld %s", ev.xkey.x_root, ev.xkey.y_root, t, keyName(ev.xkey).c_str()); break;
      case UnmapNotify:
        if (ev.xunmap.event != ev.xunmap.window) log.line("unmap 0 0 %lld %lu", t, ev.xunmap.window);
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.event != ev.xdestroywindow.window) {
          log.line("destroy 0 0 %lld %lu", t, ev.xdestroywindow.window);
        }
        break;
      default: break;
      }
    }

    if (enough()) break;
    int timeoutMs = -1;
    if (opt.leave.idleNs > 0) {
      const long long left = lastPress + opt.leave.idleNs - recorder::NowNs();
      if (left <= 0) break;
      timeoutMs = static_cast<int>((left + 999999) / 1000000);
    }

    pollfd fds[2] = {{xfd, POLLIN, 0}, {sigfd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      std::perror("pelorin_x_recorder: poll");
      break;
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) break; // the display went away
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(sigfd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      if (info.ssi_signo == SIGUSR1) {
        const bool ok = takeFocus(dpy, w);
        log.line("focus %lld %s", recorder::NowNs(), ok ? "yes" : "no");
      } else {
        break;
      }
    }
    if (fds[0].revents & POLLIN) {
      // XPending reads what arrived; it also notices a closed connection.
      if (XEventsQueued(dpy, QueuedAfterReading) == 0) continue;
    }
  }

  XDestroyWindow(dpy, w);
  XCloseDisplay(dpy);
  close(sigfd);
  return 0;
}

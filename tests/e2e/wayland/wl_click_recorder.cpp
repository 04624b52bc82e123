// A GTK 3 window on a Wayland display that records what reaches it, for the
// Wayland end-to-end tests: the Wayland twin of the Xlib recorder
// (tests/e2e/linux/click_recorder.cpp), with the same log lines.
//
//   pelorin_wl_recorder --log FILE [--geometry WxH+X+Y | --fullscreen]
//                       [--app-id ID] [--name NAME] [--presses N] [--idle SECONDS]
//
// --geometry  the window's size, and where the test places it (a Wayland
//             client cannot place itself: on sway the test does it with
//             `for_window [app_id=ID] ... move position X Y`); X and Y are
//             added to the surface coordinates, so the log holds screen
//             coordinates once the window is there (default 300x300+0+0)
// --fullscreen the window covers the output that has the focus: surface =
//             screen coordinates on one monitor (with --geometry, its X and
//             Y give the output's place and the size is not used)
// --app-id    the Wayland app id (default "pelorin-recorder")
// --name      the window's title (default "pelorin click recorder")
// --presses   leave after N presses of the left button
// --idle      leave once no left-button press has come for SECONDS (counted
//             from the last press, or from "ready" while none came)
//
// One line per event is appended to FILE and flushed at once:
//   ready <ns> <width> <height>      the window is mapped at its final size
//   down <x> <y> <ns> <button>
//   double <x> <y> <ns> <button>     the toolkit took this press and the
//                                    one before as a double click
//   up <x> <y> <ns> <button>
//   key <x> <y> <ns> <keysym>        keysym name, "ctrl+" in front while Control is held
// <ns> is CLOCK_MONOTONIC in nanoseconds when the event was read; x and y
// are whole pixels. SIGTERM and SIGINT end it.

#include <gtk/gtk.h>

#include <glib-unix.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tests/e2e/common/recorder_log.h"

namespace {

struct Options {
  int width = 300, height = 300;
  int x = 0, y = 0;
  bool fullscreen = false;
  const char *log = nullptr;
  const char *appId = "pelorin-recorder";
  recorder::LeaveOptions leave;
};

[[noreturn]] void usage(const char *why) {
  std::fprintf(stderr,
               "pelorin_wl_recorder: %s\n"
               "usage: pelorin_wl_recorder --log FILE [--geometry WxH+X+Y | --fullscreen] [--app-id ID]\n"
               "                           [--name NAME] [--presses N] [--idle SECONDS]\n",
               why);
  std::exit(2);
}

Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--geometry" && i + 1 < argc) {
      char tail = 0;
      if (std::sscanf(argv[++i], "%dx%d+%d+%d%c", &o.width, &o.height, &o.x, &o.y, &tail) != 4 || o.width < 1 ||
          o.height < 1 || o.x < 0 || o.y < 0) {
        usage("the geometry must look like 300x300+20+20");
      }
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--log" && i + 1 < argc) {
      o.log = argv[++i];
    } else if (a == "--app-id" && i + 1 < argc) {
      o.appId = argv[++i];
    } else if (!recorder::ParseLeaveOption(argc, argv, i, o.leave, usage)) {
      usage(("unknown argument " + a).c_str());
    }
  }
  if (o.log == nullptr) usage("--log is required");
  return o;
}

struct Recorder {
  Options opt;
  std::unique_ptr<recorder::Log> log;
  GtkWidget *window = nullptr;
  bool ready = false;
  long presses = 0;
  long long lastPress = 0;
  guint idleTimer = 0;

  template <typename... Args> void line(const char *format, Args... args) { log->line(format, args...); }
  int screenX(double x) const { return opt.x + static_cast<int>(std::floor(x)); }
  int screenY(double y) const { return opt.y + static_cast<int>(std::floor(y)); }
};

void armIdle(Recorder &r);

gboolean onIdleTimeout(gpointer data) {
  auto &r = *static_cast<Recorder *>(data);
  r.idleTimer = 0;
  if (recorder::NowNs() - r.lastPress >= r.opt.leave.idleNs) {
    gtk_main_quit();
  } else {
    armIdle(r);
  }
  return G_SOURCE_REMOVE;
}

void armIdle(Recorder &r) {
  if (r.opt.leave.idleNs <= 0) return;
  if (r.idleTimer != 0) g_source_remove(r.idleTimer);
  const long long left = r.lastPress + r.opt.leave.idleNs - recorder::NowNs();
  r.idleTimer = g_timeout_add(static_cast<guint>(std::max(1LL, (left + 999999) / 1000000)), onIdleTimeout, &r);
}

gboolean onButton(GtkWidget *, GdkEventButton *ev, gpointer data) {
  auto &r = *static_cast<Recorder *>(data);
  const long long t = recorder::NowNs();
  const int x = r.screenX(ev->x), y = r.screenY(ev->y);
  switch (ev->type) {
  case GDK_BUTTON_PRESS:
    r.line("down %d %d %lld %u", x, y, t, ev->button);
    if (ev->button == GDK_BUTTON_PRIMARY) {
      r.lastPress = t;
      ++r.presses;
      armIdle(r);
      if (r.opt.leave.presses > 0 && r.presses >= r.opt.leave.presses) gtk_main_quit();
    }
    break;
  case GDK_2BUTTON_PRESS: r.line("double %d %d %lld %u", x, y, t, ev->button); break;
  case GDK_BUTTON_RELEASE: r.line("up %d %d %lld %u", x, y, t, ev->button); break;
  default: break;
  }
  return TRUE;
}

gboolean onKey(GtkWidget *, GdkEventKey *ev, gpointer data) {
  auto &r = *static_cast<Recorder *>(data);
  const char *name = gdk_keyval_name(gdk_keyval_to_lower(ev->keyval));
  std::string s = (ev->state & GDK_CONTROL_MASK) ? "ctrl+" : "";
  s += name != nullptr ? name : "unknown";
  r.line("key 0 0 %lld %s", recorder::NowNs(), s.c_str());
  return TRUE;
}

// "ready" once the compositor has shown the window at the size it keeps.
void checkReady(Recorder &r) {
  GdkWindow *w = gtk_widget_get_window(r.window);
  if (r.ready || w == nullptr || !gdk_window_is_viewable(w)) return;
  const int width = gdk_window_get_width(w), height = gdk_window_get_height(w);
  if (r.opt.fullscreen) {
    // Full screen once it has the size of a monitor (the toolkit may not
    // know yet which one it is on).
    GdkDisplay *display = gdk_window_get_display(w);
    bool monitorSized = false;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle monitor{};
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &monitor);
      monitorSized = monitorSized || (width == monitor.width && height == monitor.height);
    }
    if (!(gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) || !monitorSized) return;
  } else if (width != r.opt.width || height != r.opt.height) {
    return;
  }
  r.ready = true;
  r.lastPress = recorder::NowNs();
  armIdle(r);
  r.line("ready %lld %d %d", r.lastPress, width, height);
}

gboolean onConfigure(GtkWidget *, GdkEventConfigure *, gpointer data) {
  checkReady(*static_cast<Recorder *>(data));
  return FALSE;
}

gboolean onState(GtkWidget *, GdkEventWindowState *, gpointer data) {
  checkReady(*static_cast<Recorder *>(data));
  return FALSE;
}

gboolean onSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv) {
  gdk_set_allowed_backends("wayland");
  // The toolkit's own options leave argv first.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "pelorin_wl_recorder: no Wayland display\n");
    return 1;
  }
  Recorder r;
  r.opt = parse(argc, argv);
  r.log = std::make_unique<recorder::Log>("pelorin_wl_recorder", r.opt.log);
  g_set_prgname(r.opt.appId); // the app id on Wayland
  g_unix_signal_add(SIGTERM, onSignal, nullptr);
  g_unix_signal_add(SIGINT, onSignal, nullptr);

  r.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *window = GTK_WINDOW(r.window);
  gtk_window_set_title(window, r.opt.leave.name);
  // No client-side frame: the surface is the window, and coordinates start
  // at its corner.
  gtk_window_set_decorated(window, FALSE);
  if (!r.opt.fullscreen) {
    gtk_window_set_default_size(window, r.opt.width, r.opt.height);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_size_request(r.window, r.opt.width, r.opt.height);
  }
  gtk_widget_add_events(r.window,
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(r.window, "button-press-event", G_CALLBACK(onButton), &r);
  g_signal_connect(r.window, "button-release-event", G_CALLBACK(onButton), &r);
  g_signal_connect(r.window, "key-press-event", G_CALLBACK(onKey), &r);
  g_signal_connect(r.window, "configure-event", G_CALLBACK(onConfigure), &r);
  g_signal_connect(r.window, "window-state-event", G_CALLBACK(onState), &r);
  g_signal_connect(r.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (r.opt.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show_all(r.window);
  gtk_main();
  return 0;
}

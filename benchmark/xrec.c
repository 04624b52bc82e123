/* A native X click recorder: a window named "pelorin-xrec" at a known
 * place that notes the CLOCK_MONOTONIC time of every left-button press.
 *
 *   xrec OUT X Y W H PRESSES IDLE_S
 *
 * It stops after PRESSES presses, or when no press has come for IDLE_S
 * seconds (counted from the first press, or from the start if none came),
 * and writes the press times in ms, one a line, to OUT. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: xrec OUT X Y W H PRESSES IDLE_S\n");
    return 2;
  }
  const int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
  const long want = atol(argv[6]);
  const double idle_ms = atof(argv[7]) * 1e3;
  double *presses = calloc(want > 0 ? want : 1, sizeof *presses);
  Display *d = XOpenDisplay(NULL);
  if (!d || !presses) {
    fprintf(stderr, "xrec: cannot open the display\n");
    return 1;
  }
  XSetWindowAttributes a = {0};
  a.override_redirect = True; /* exactly where asked, window manager or not */
  a.background_pixel = WhitePixel(d, DefaultScreen(d));
  a.event_mask = ButtonPressMask;
  Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XStoreName(d, win, "pelorin-xrec");
  XMapRaised(d, win);
  XSync(d, False);

  long n = 0;
  double last = now_ms();
  struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
  while (n < want) {
    while (XPending(d) && n < want) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ButtonPress && ev.xbutton.button == Button1) last = presses[n++] = now_ms();
    }
    if (n >= want) break;
    const double left = last + idle_ms - now_ms();
    if (left <= 0) break;
    poll(&pfd, 1, (int)left + 1);
  }

  FILE *out = fopen(argv[1], "w");
  if (!out) {
    perror(argv[1]);
    return 1;
  }
  for (long i = 0; i < n; ++i) fprintf(out, "%.4f\n", presses[i]);
  fclose(out);
  XCloseDisplay(d);
  return 0;
}

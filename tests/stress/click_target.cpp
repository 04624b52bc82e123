/*
 * Shows an input-only window on its own X connection and counts the button presses the server
 * delivers to it. open comes first: it stores the connection and the window's corner, on which the
 * other methods rely. readPresses drains the queued events without blocking and checks each press
 * against the coordinates from point. pressCtrlA sends its keys over the same connection.
 */
#include "tests/stress/click_target.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pelorin::stress {

struct ClickTarget::Impl {
  Display *display = nullptr;
  int left = 0, top = 0;
};

ClickTarget::ClickTarget() : impl_(std::make_unique<Impl>()) {}

ClickTarget::~ClickTarget() {
  if (impl_->display) XCloseDisplay(impl_->display); // the window goes with it
}

bool ClickTarget::open() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return false;
  impl_->display = display;
  const int s = DefaultScreen(display);
  impl_->left = DisplayWidth(display, s) - 100;
  impl_->top = DisplayHeight(display, s) - 100;
  XSetWindowAttributes a{};
  // Keeps a window manager from moving the window, so left and top stay true root coordinates.
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | StructureNotifyMask;
  const Window w = XCreateWindow(display, RootWindow(display, s), impl_->left, impl_->top, 80, 80, 0, 0, InputOnly,
                                 CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
  XMapWindow(display, w);
  XEvent e;
  // A window gets presses only once mapped, so open waits for that event, which
  // StructureNotifyMask selects.
  do XNextEvent(display, &e);
  while (e.type != MapNotify);
  return true;
}

kit::Point ClickTarget::point(int which) const { return {impl_->left + 20 + 40 * which, impl_->top + 20 + 40 * which}; }

void ClickTarget::readPresses() {
  while (XPending(impl_->display)) {
    XEvent e;
    XNextEvent(impl_->display, &e);
    if (e.type != ButtonPress) continue;
    ++presses;
    const int x = e.xbutton.x_root, y = e.xbutton.y_root;
    if ((x != point(0).x && x != point(1).x) || (y != point(0).y && y != point(1).y)) ++elsewhere;
  }
}

void ClickTarget::pressCtrlA() {
  Display *display = impl_->display;
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L), a = XKeysymToKeycode(display, XK_a);
  // Control goes down first and up last, so it is held for the whole press of A.
  XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(display, a, True, CurrentTime);
  XTestFakeKeyEvent(display, a, False, CurrentTime);
  XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
  XFlush(display);
}

} // namespace pelorin::stress

#include "kit/x11/x11_injector.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <cerrno>

namespace kit::x11 {

struct X11Injector::Impl {
  Display *display = nullptr;
};

std::unique_ptr<X11Injector> X11Injector::open() {
  Display *display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  // Injected events must not wait for a grab another client holds.
  XTestGrabControl(display, True);
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  return std::unique_ptr<X11Injector>(new X11Injector(std::move(impl)));
}

X11Injector::X11Injector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Injector::~X11Injector() { XCloseDisplay(impl_->display); }

Rect X11Injector::screen() {
  // The root window spans every monitor of the screen.
  const int s = DefaultScreen(impl_->display);
  return {0, 0, DisplayWidth(impl_->display, s), DisplayHeight(impl_->display, s)};
}

bool X11Injector::moveTo(Point pos) {
  // XTest carries 16-bit coordinates: the caller keeps them on the screen.
  const bool queued = XTestFakeMotionEvent(impl_->display, -1, pos.x, pos.y, CurrentTime) != 0;
  return XFlush(impl_->display) != 0 && queued;
}

namespace {
// X numbers the middle button 2 and the right one 3.
unsigned int XButton(MouseButton button) {
  switch (button) {
  case MouseButton::Left: return Button1;
  case MouseButton::Middle: return Button2;
  case MouseButton::Right: return Button3;
  }
  return Button1;
}
} // namespace

bool X11Injector::click(MouseButton button) {
  // Press and release leave in one write.
  bool queued = XTestFakeButtonEvent(impl_->display, XButton(button), True, CurrentTime) != 0;
  // The release goes out even when the press did not: no button stays down.
  queued = XTestFakeButtonEvent(impl_->display, XButton(button), False, CurrentTime) != 0 && queued;
  return XFlush(impl_->display) != 0 && queued;
}

bool X11Injector::press(MouseButton button) {
  const bool queued = XTestFakeButtonEvent(impl_->display, XButton(button), True, CurrentTime) != 0;
  return XFlush(impl_->display) != 0 && queued;
}

bool X11Injector::release(MouseButton button) {
  const bool queued = XTestFakeButtonEvent(impl_->display, XButton(button), False, CurrentTime) != 0;
  return XFlush(impl_->display) != 0 && queued;
}

void X11Injector::sleep(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {}
}

} // namespace kit::x11

#include "kit/wayland/wlr_injector.h"

#include <linux/input-event-codes.h>
#include <time.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include "kit/wayland/wlr_outputs.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace kit::wayland {

namespace {

// Event times in milliseconds, as input devices give them.
std::uint32_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1'000'000);
}

} // namespace

struct WlrInjector::Impl {
  std::unique_ptr<WlrOutputs> outputs;
  zwlr_virtual_pointer_v1 *pointer = nullptr;
};

std::unique_ptr<WlrInjector> WlrInjector::open() {
  auto outputs = WlrOutputs::open();
  if (!outputs || !outputs->pointerManager()) return nullptr;
  // The compositor's seat (there is one on wlroots desktops).
  zwlr_virtual_pointer_v1 *pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(outputs->pointerManager(), nullptr);
  if (!pointer) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->outputs = std::move(outputs);
  impl->pointer = pointer;
  std::unique_ptr<WlrInjector> injector(new WlrInjector(std::move(impl)));
  if (!injector->impl_->outputs->roundtrip()) return nullptr;
  return injector;
}

WlrInjector::WlrInjector(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WlrInjector::~WlrInjector() {
  // A compositor drops what it had not read yet when the connection
  // closes: a release sent just before the end would leave the button
  // down. A round trip first, so that everything sent has been handled.
  impl_->outputs->roundtrip();
  zwlr_virtual_pointer_v1_destroy(impl_->pointer);
  impl_->outputs->flush();
}

InputAccess WlrInjector::access() { return impl_->outputs->update() ? InputAccess::Granted : InputAccess::Ended; }

Rect WlrInjector::screen() {
  impl_->outputs->update();
  return impl_->outputs->layout();
}

bool WlrInjector::moveTo(Point pos) {
  WlrOutputs &outputs = *impl_->outputs;
  if (!outputs.update()) return false;
  const Rect box = outputs.layout();
  const std::int64_t width = box.right - box.left, height = box.bottom - box.top;
  if (width <= 0 || height <= 0) return false;
  // The compositor puts the pointer at x / x_extent of the layout. Aiming at
  // the pixel's centre (twice the resolution, plus a half) lands on it even
  // where the division is not exact in floating point.
  const std::int64_t x = std::clamp<std::int64_t>(pos.x, box.left, box.right - 1) - box.left;
  const std::int64_t y = std::clamp<std::int64_t>(pos.y, box.top, box.bottom - 1) - box.top;
  zwlr_virtual_pointer_v1_motion_absolute(impl_->pointer, nowMs(), static_cast<std::uint32_t>(2 * x + 1),
                                          static_cast<std::uint32_t>(2 * y + 1), static_cast<std::uint32_t>(2 * width),
                                          static_cast<std::uint32_t>(2 * height));
  zwlr_virtual_pointer_v1_frame(impl_->pointer);
  return outputs.flush();
}

namespace {
std::uint32_t EvdevButton(MouseButton button) {
  switch (button) {
  case MouseButton::Left: return BTN_LEFT;
  case MouseButton::Right: return BTN_RIGHT;
  case MouseButton::Middle: return BTN_MIDDLE;
  }
  return BTN_LEFT;
}
} // namespace

void WlrInjector::queueButton(MouseButton button, bool pressed) {
  zwlr_virtual_pointer_v1_button(impl_->pointer, nowMs(), EvdevButton(button),
                                 pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(impl_->pointer);
}

bool WlrInjector::click(MouseButton button) {
  queueButton(button, true);
  queueButton(button, false);
  return impl_->outputs->flush();
}

bool WlrInjector::press(MouseButton button) {
  queueButton(button, true);
  return impl_->outputs->flush();
}

bool WlrInjector::release(MouseButton button) {
  queueButton(button, false);
  return impl_->outputs->flush();
}

void WlrInjector::sleep(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {}
}

} // namespace kit::wayland

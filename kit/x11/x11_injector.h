#pragma once
// Clicks injected with XTest over a display connection of their own, for the
// click thread: no other thread ever uses it, so it never waits for the UI.

#include <memory>

#include "kit/platform.h"

namespace kit::x11 {

class X11Injector final : public Injector {
public:
  // Opens the display named by DISPLAY; nullptr without one or without XTest.
  static std::unique_ptr<X11Injector> open();
  ~X11Injector() override;
  X11Injector(const X11Injector &) = delete;
  X11Injector &operator=(const X11Injector &) = delete;

  Rect screen() override;
  bool moveTo(Point pos) override;
  bool click(MouseButton button) override;
  bool press(MouseButton button) override;
  bool release(MouseButton button) override;
  void sleep(std::uint32_t ms) override;

private:
  struct Impl;
  explicit X11Injector(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace kit::x11

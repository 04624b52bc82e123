#pragma once
// Clicks on a wlroots compositor through a virtual pointer of our own, over
// a Wayland connection of its own used only by the click thread.

#include <memory>

#include "kit/platform.h"

namespace kit::wayland {

class WlrOutputs;

class WlrInjector final : public Injector {
public:
  // nullptr without a Wayland display or without the virtual pointer.
  static std::unique_ptr<WlrInjector> open();
  ~WlrInjector() override;
  WlrInjector(const WlrInjector &) = delete;
  WlrInjector &operator=(const WlrInjector &) = delete;

  // No consent on wlroots: granted while the connection lives.
  InputAccess request() override { return access(); }
  InputAccess access() override;
  Rect screen() override;
  bool moveTo(Point pos) override;
  bool click(MouseButton button) override;
  bool press(MouseButton button) override;
  bool release(MouseButton button) override;
  void sleep(std::uint32_t ms) override;

  struct Impl;

private:
  void queueButton(MouseButton button, bool pressed);
  explicit WlrInjector(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace kit::wayland

#pragma once
// The desktop of an X display (X11 or XWayland): the pointer and hot keys
// through our own Xlib connection, clicks through XTest on the click
// thread's own connection.

#include <memory>

#include "kit/linux/desktop.h"
#include "kit/x11/x11_session.h"

namespace kit::x11 {

class X11Desktop final : public linuxos::Desktop {
public:
  // Opens the display named by DISPLAY; nullptr when there is none.
  static std::unique_ptr<X11Desktop> open();
  explicit X11Desktop(std::unique_ptr<X11Session> session) : session_(std::move(session)) {}

  X11Session &session() { return *session_; }

  DesktopReach reach() override { return {}; }
  bool pointer(Point &pos) override { return session_->pointer(pos); }
  void watchPointer(bool) override {} // the pointer is asked for at each read
  bool grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                  std::function<void()> pressed) override;
  void ungrabHotKey(const void *owner, std::uint32_t id) override { session_->ungrabHotKey(owner, id); }
  void ungrabAll(const void *owner) override { session_->ungrabAll(owner); }
  std::unique_ptr<Injector> openInjector() override;

private:
  std::unique_ptr<X11Session> session_;
};

} // namespace kit::x11

#pragma once
// Our own Xlib connection for what GTK does not offer: reading the pointer
// and system-wide hot keys grabbed on the root window (clicks go through
// X11Injector, on a connection of their own). No X11 header leaks out of
// here.

#include <cstdint>
#include <functional>
#include <memory>

#include "kit/platform.h"

namespace kit::x11 {

class X11Session {
public:
  // Opens the display named by DISPLAY; nullptr when there is none.
  static std::unique_ptr<X11Session> open();
  ~X11Session();
  X11Session(const X11Session &) = delete;
  X11Session &operator=(const X11Session &) = delete;

  bool hasXTest() const;

  // The pointer in root coordinates, asked for at each read (one round
  // trip): every move shows at the next read, a warp by another client too.
  bool pointer(Point &pos);

  // Grabs the key on the root window for `owner` (Enter: both Enter keys);
  // false when the key is unknown, already used, or held by another client. `pressed` runs from
  // the main loop on each press (never for auto-repeat).
  bool grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                  std::function<void()> pressed);
  void ungrabHotKey(const void *owner, std::uint32_t id);
  void ungrabAll(const void *owner);

private:
  struct Impl;
  explicit X11Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace kit::x11

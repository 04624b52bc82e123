#pragma once
// What the Linux edition needs of the desktop session beyond its own
// windows: seeing the pointer, clicking, system-wide keys. There is one
// implementation per kind of session (an X display; a Wayland compositor
// with its own protocols; a desktop with portals), picked at start-up; the
// toolkit's backend asks only this.

#include <cstdint>
#include <functional>
#include <memory>

#include "kit/platform.h"

namespace kit::linuxos {

class Desktop {
public:
  virtual ~Desktop() = default;

  virtual DesktopReach reach() = 0;
  // The pointer in screen pixels, read on the UI thread; false when it
  // cannot be read now.
  virtual bool pointer(Point &pos) = 0;
  // The program follows the pointer from now on, or no longer.
  virtual void watchPointer(bool on) = 0;
  // See Platform::pointerLoss.
  virtual PointerLoss pointerLoss() { return PointerLoss::NotLost; }

  // Takes the key system-wide for `owner`; false when the key is unknown,
  // already used, or held by another program. `pressed` runs from the main
  // loop on each press (never for auto-repeat).
  virtual bool grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                          std::function<void()> pressed) = 0;
  virtual void ungrabHotKey(const void *owner, std::uint32_t id) = 0;
  virtual void ungrabAll(const void *owner) = 0;

  // Each top-level window the program makes (the toolkit's window, not yet
  // realized): a desktop that must show the program's windows its own way
  // (to know where they are) sets that up here.
  virtual void windowMade(void *window) { (void)window; }

  // Input for the click thread, used only there; nullptr when the session
  // gives none.
  virtual std::unique_ptr<Injector> openInjector() = 0;
};

} // namespace kit::linuxos

#pragma once
// What the Linux edition needs of the desktop session beyond its own
// windows: seeing the pointer, clicking, system-wide keys. There is one
// implementation per kind of session (an X display; a Wayland compositor
// with its own protocols; a desktop with portals), picked at start-up; the
// toolkit's backend asks only this.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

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
  // As grabHotKey on a desktop that may answer later: true when the key is
  // taken or asked for; `settled` then runs once from the main loop with
  // the outcome, never once the key was given back. Desktops that answer
  // at once never call it.
  virtual bool grabHotKeyLater(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                               std::function<void()> pressed, std::function<void(HotKeyOutcome)> settled) {
    (void)settled;
    return grabHotKey(owner, id, modifiers, key, std::move(pressed));
  }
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

#pragma once
// The pointer's position on Wayland desktops that tell it to no ordinary
// client:
// - GNOME (and any desktop whose ScreenCast portal offers cursor metadata):
//   a screen-cast session of every monitor with the cursor as metadata, its
//   streams read through PipeWire; the position of the cursor in each
//   buffer, offset by where that monitor is on the desktop.
// - KDE Plasma (KWin): a KWin script that reports workspace.cursorPos back
//   to us over the session bus, run at most as often as the window asks.
//
// The work runs on a thread of this object's own (the consent dialog may
// keep the portal's answer for long); the UI thread only reads the latest
// position. A session that ends on its own while watched (the portal's
// backend or KWin restarted, PipeWire failed, the script was unloaded) is
// set up again after a pause that doubles from half a second up to ten;
// one the user refused or stopped is not, until watched again. Nothing is written to files: a restore token that spares
// the user a second dialog lives in memory only.

#include <cstdint>
#include <memory>

#include "kit/platform.h"

namespace kit::portal {

class PortalPointer {
public:
  enum class Way { ScreenCast, KWinScript };
  enum class State {
    Idle,    // not watched
    Asking,  // starting: the consent may be on screen
    Live,    // positions arrive
    Refused, // the user (or the desktop) said no: asked again only when watched again
    Stopped, // the user stopped the sharing: set up again only when watched again
    Ended,   // the session or its stream ended on its own, or the portal went away: set up again soon
  };

  // The way this session offers, asked now on the session bus; nullptr when
  // there is none (no bus, neither KWin nor a ScreenCast portal with cursor
  // metadata). Nothing is asked of the user yet. Waits for the portal: one
  // the bus starts for this question, and one whose first answers are
  // empty as it just started, up to the 25 s the bus gives it to start.
  static std::unique_ptr<PortalPointer> open();
  ~PortalPointer();
  PortalPointer(const PortalPointer &) = delete;
  PortalPointer &operator=(const PortalPointer &) = delete;

  Way way() const { return way_; }

  // The latest position in desktop pixels; false while not watched, before
  // the first position arrived, and once the session ended or was refused.
  // UI thread.
  bool pointer(Point &pos);
  // Starts following the pointer (the first time this may ask the user), or
  // stops: the session ends, and a later start comes back without asking
  // where the desktop kept the grant. UI thread.
  void watch(bool on);
  State state() const;
  // While watched: whether the pointer went out of sight, and why. UI thread.
  PointerLoss loss() const;

private:
  class Worker;
  struct Latest;
  explicit PortalPointer(Way way);

  Way way_;
  std::shared_ptr<Latest> latest_;
  std::unique_ptr<Worker> worker_;
};

} // namespace kit::portal

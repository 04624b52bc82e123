#pragma once
// Clicks through the RemoteDesktop portal (GNOME, KDE), for the click
// thread: a remote desktop session with the pointer and the monitors'
// screen-cast streams, asked for on the first start of clicking and kept
// for the program's life. Absolute pointer motion is given per stream, in
// that monitor's own coordinates.
//
// Everything runs on a bus connection and main context of this object's
// own, iterated only by the thread that calls it: waiting for the user's
// consent never runs the UI thread's loop.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/portal/portal_request.h"
#include "kit/screen_layout.h"

namespace kit::portal {

class PortalInjector final : public Injector {
public:
  // nullptr without a session bus. The portal is asked nothing yet.
  static std::unique_ptr<PortalInjector> open();
  ~PortalInjector() override;
  PortalInjector(const PortalInjector &) = delete;
  PortalInjector &operator=(const PortalInjector &) = delete;

  InputAccess request() override;
  InputAccess access() override;
  void interrupt() override;
  Rect screen() override;
  std::vector<Rect> monitors() override;
  bool moveTo(Point pos) override;
  bool leftClick() override;
  void sleep(std::uint32_t ms) override;

  struct Stream {
    std::uint32_t node = 0;
    // Where the monitor is on the desktop (logical pixels), and the size of
    // its stream's picture, in which absolute motion is given.
    StreamPlace place;
  };

private:
  PortalInjector(std::unique_ptr<PortalBus> bus, GMainContext *context);
  InputAccess startSession();
  void closeSession();
  bool live();
  bool button(bool pressed);
  static void onSessionClosed(GVariant *, const char *, void *self);

  // Every bus of this injector waits on this context (ours, referenced).
  GMainContext *context_;
  std::atomic<bool> interrupted_{false};
  std::unique_ptr<PortalBus> bus_;
  std::string session_; // the live session's path, empty when none
  unsigned closedWatch_ = 0;
  bool ended_ = false; // the session closed, or the portal went away
  std::vector<Stream> streams_;
  std::string restoreToken_; // kept in memory only
  bool jumped_ = false;      // the pointer went to a new point since the last press
  bool moved_ = false;       // the last move landed: a click may follow
  bool placed_ = false;      // the pointer is at last_ (it may stay there after a failed move)
  Point last_{};
};

} // namespace kit::portal

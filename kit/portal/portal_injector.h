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
//
// A grant the portal can keep (RemoteDesktop version 2 and later) comes
// with a restore token, kept for the next launch (restore_token.h).

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kit/platform.h"
#include "kit/portal/display_layout.h"
#include "kit/portal/portal_request.h"
#include "kit/screen_layout.h"

namespace kit::portal {

class PortalInjector final : public Injector {
public:
  // nullptr without a session bus. The portal is asked nothing yet. The
  // consent dialogs belong to `parent`'s window (none when null).
  static std::unique_ptr<PortalInjector> open(std::shared_ptr<const ParentWindow> parent = nullptr);
  ~PortalInjector() override;
  PortalInjector(const PortalInjector &) = delete;
  PortalInjector &operator=(const PortalInjector &) = delete;

  InputAccess request() override;
  InputAccess access() override;
  std::string failure() override { return failure_; }
  InputFailure failureKind() override { return failureKind_; }
  void interrupt() override;
  void rearm() override;
  Rect screen() override;
  std::vector<Rect> monitors() override;
  bool moveTo(Point pos) override;
  bool click(MouseButton button) override;
  bool press(MouseButton button) override;
  bool release(MouseButton button) override;
  void sleep(std::uint32_t ms) override;

  using Stream = PlacedStream;

private:
  PortalInjector(std::unique_ptr<PortalBus> bus, GMainContext *context, std::shared_ptr<const ParentWindow> parent);
  bool interrupted() const;
  InputAccess startSession();
  void closeSession();
  bool live();
  bool button(MouseButton button, bool pressed);
  // The last move's motion, sent again.
  bool motion();
  // Nothing where the pointer was not put; a jump settles first.
  bool readyToClick();
  static void onSessionClosed(GVariant *, const char *, void *self);

  // Every bus of this injector waits on this context (ours, referenced).
  GMainContext *context_;
  // Set by interrupt() (any thread), cleared only by rearm(), where a new
  // start begins: a stop just before a request is kept.
  std::atomic<bool> interrupted_{false};
  GCancellable *cancel_; // cancelled with interrupted_ set: ends a call under way
  bool retry_ = false;   // the last step failed as a backend does: asked again
  std::shared_ptr<const ParentWindow> parent_;
  std::string failure_; // why the last request failed
  InputFailure failureKind_ = InputFailure::Unknown;
  std::unique_ptr<PortalBus> bus_;
  std::string session_; // the live session's path, empty when none
  unsigned closedWatch_ = 0;
  bool ended_ = false; // the session closed, or the portal went away
  std::vector<Stream> streams_;
  bool jumped_ = false; // the pointer went to a new point since the last press
  bool moved_ = false;  // the last move landed: a click may follow
  bool placed_ = false; // the pointer is at last_ (it may stay there after a failed move)
  Point last_{};
  std::uint32_t lastNode_ = 0; // the last move's stream, and where on it
  StreamPoint lastAt_{};
};

} // namespace kit::portal

#pragma once
// A desktop that lets programs act only through its portals (GNOME, KDE
// Plasma on Wayland): clicks through the RemoteDesktop portal, system-wide
// keys through the GlobalShortcuts portal where the desktop has it, the
// pointer through a screen cast's cursor (GNOME) or a KWin script (KDE).
//
// Opening asks the portal nothing that must be waited for: the window
// shows before any portal answers. Whether the keys can be taken is asked
// from the UI thread's loop (GlobalShortcuts), how the pointer can be seen
// on a thread of its own; until they answer, both are taken as there.

#include <memory>

#include "kit/linux/desktop.h"
#include "kit/portal/global_shortcuts.h"
#include "kit/portal/portal_pointer.h"
#include "kit/portal/portal_request.h"

namespace kit::portal {

class PortalDesktop final : public linuxos::Desktop {
public:
  // nullptr when the session bus has no portal (neither running nor
  // startable); asks only the bus. `keyStepTimeoutMs` bounds each question
  // of taking a key.
  static std::unique_ptr<PortalDesktop> open(int keyStepTimeoutMs = GlobalShortcuts::kStepTimeoutMs);
  // False only when the portal plainly says it has no remote desktop (no
  // way to click), again after short pauses: a backend the bus is starting
  // again says so in its first moments. A running portal that does not
  // answer within 5 s is taken as offering it; one the bus is starting
  // (which sets up its backends first, seconds on a busy machine) gets the
  // 25 s the bus gives a service to start. Runs the calling thread's
  // default main context meanwhile; for start-up, before any window.
  static bool offersClicks();
  // Returns at once whatever the portal does.
  ~PortalDesktop() override;

  DesktopReach reach() override;
  bool pointer(Point &pos) override;
  void watchPointer(bool on) override;
  PointerLoss pointerLoss() override;
  bool grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                  std::function<void()> pressed) override;
  bool grabHotKeyLater(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                       std::function<void()> pressed, std::function<void(HotKeyOutcome)> settled) override;
  void ungrabHotKey(const void *owner, std::uint32_t id) override;
  void ungrabAll(const void *owner) override;
  std::unique_ptr<Injector> openInjector() override;
  // The first window made (the program's own) is the parent of the
  // portals' consent dialogs, named once it is shown.
  void windowMade(void *window) override;

private:
  struct PointerProbe;
  PortalDesktop(std::unique_ptr<GlobalShortcuts> shortcuts, std::shared_ptr<PointerProbe> probe)
      : shortcuts_(std::move(shortcuts)), pointerProbe_(std::move(probe)) {}
  // The pointer's way once its probe answered; false while it has not.
  bool pointerKnown();

  std::unique_ptr<GlobalShortcuts> shortcuts_; // null without the bus
  std::shared_ptr<PointerProbe> pointerProbe_; // answers on a thread of its own
  std::unique_ptr<PortalPointer> pointer_;     // null when the desktop shows no one the pointer
  bool watching_ = false;
  // Named on the UI thread, read by the click thread's injector.
  std::shared_ptr<ParentWindow> parent_ = std::make_shared<ParentWindow>();
  bool parentWatched_ = false;
};

} // namespace kit::portal

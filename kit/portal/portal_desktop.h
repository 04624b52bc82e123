#pragma once
// A desktop that lets programs act only through its portals (GNOME, KDE
// Plasma on Wayland): clicks through the RemoteDesktop portal, system-wide
// keys through the GlobalShortcuts portal where the desktop has it, the
// pointer through a screen cast's cursor (GNOME) or a KWin script (KDE).

#include <memory>

#include "kit/linux/desktop.h"
#include "kit/portal/global_shortcuts.h"
#include "kit/portal/portal_pointer.h"
#include "kit/portal/portal_request.h"

namespace kit::portal {

class PortalDesktop final : public linuxos::Desktop {
public:
  // nullptr when the session bus has no RemoteDesktop portal.
  static std::unique_ptr<PortalDesktop> open();

  DesktopReach reach() override;
  bool pointer(Point &pos) override;
  void watchPointer(bool on) override;
  bool grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                  std::function<void()> pressed) override;
  void ungrabHotKey(const void *owner, std::uint32_t id) override;
  void ungrabAll(const void *owner) override;
  std::unique_ptr<Injector> openInjector() override;
  // The first window made (the program's own) is the parent of the
  // portals' consent dialogs, named once it is shown.
  void windowMade(void *window) override;

private:
  PortalDesktop(std::unique_ptr<GlobalShortcuts> shortcuts, std::unique_ptr<PortalPointer> pointer)
      : shortcuts_(std::move(shortcuts)), pointer_(std::move(pointer)) {}

  std::unique_ptr<GlobalShortcuts> shortcuts_; // null without the portal
  std::unique_ptr<PortalPointer> pointer_;     // null when the desktop shows no one the pointer
  // Named on the UI thread, read by the click thread's injector.
  std::shared_ptr<ParentWindow> parent_ = std::make_shared<ParentWindow>();
  bool parentWatched_ = false;
};

} // namespace kit::portal

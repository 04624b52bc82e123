#include "kit/portal/portal_desktop.h"

#include "kit/portal/portal_injector.h"

namespace kit::portal {

std::unique_ptr<PortalDesktop> PortalDesktop::open() {
  auto bus = PortalBus::open();
  if (!bus || !bus->property("org.freedesktop.portal.RemoteDesktop", "version")) return nullptr;
  return std::unique_ptr<PortalDesktop>(new PortalDesktop(GlobalShortcuts::open()));
}

DesktopReach PortalDesktop::reach() {
  DesktopReach reach;
  // The pointer through the portal's screen cast: not read here yet.
  reach.pointerVisible = false;
  reach.globalKeys = shortcuts_ != nullptr;
  return reach;
}

// The pointer on GNOME and KDE goes here (the portal's screen-cast cursor).
bool PortalDesktop::pointer(Point &) { return false; }

void PortalDesktop::watchPointer(bool) {}

bool PortalDesktop::grabHotKey(const void *owner, std::uint32_t id, std::uint32_t modifiers, std::uint32_t key,
                               std::function<void()> pressed) {
  return shortcuts_ && shortcuts_->grab(owner, id, modifiers, key, std::move(pressed));
}

void PortalDesktop::ungrabHotKey(const void *owner, std::uint32_t id) {
  if (shortcuts_) shortcuts_->ungrab(owner, id);
}

void PortalDesktop::ungrabAll(const void *owner) {
  if (shortcuts_) shortcuts_->ungrabAll(owner);
}

// The click thread gets a bus connection and main context of its own.
std::unique_ptr<Injector> PortalDesktop::openInjector() { return PortalInjector::open(); }

} // namespace kit::portal
